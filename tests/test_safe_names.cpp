// Names made from outside IDs: whatever the ID, the piece the store makes names
// exactly itself inside its folder under the system's path rules (held against a
// checker written apart from the code), IDs that are already sound stay as they are,
// and different hostile IDs never fall onto a sound ID's name by the system's own
// trimming.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "store/safe_name.h"
#include "tests/support/windows_path_rules.h"

namespace {

std::string Safe(const std::string& id, size_t outSize = 64) {
  char out[300];
  MakeSafeNamePiece(id.data(), id.size(), out, outSize);
  return out;
}

TEST(SafeNames, HostileIdsNameOnlyThemselves) {
  struct Case {
    const char* id;
    const char* piece;
  } cases[] = {
      {"PAT01", "PAT01"},       {"A B", "A B"},         {"..", "__"},            {".. ", "___"},
      {"", "_"},                {"a.", "a_"},           {"ok ", "ok_"},          {"../../etc", "___.._etc"},
      {"a\\b:c", "a_b_c"},      {"CON", "_CON"},        {"com1.txt", "_com1.txt"}, {"LPT9", "_LPT9"},
      {"COM\xB9", "_COM\xB9"},  {"LPT\xB2", "_LPT\xB2"}, {"lpt\xB3.x", "_lpt\xB3.x"}, {"NUL .ini", "_NUL .ini"},
      {"CONIN$", "_CONIN$"},    {"COMA", "COMA"},       {"x*?\"<>|y", "x______y"}, {".hidden", "_hidden"},
      {"tab\there", "tab_here"}, {"del\x7f", "del_"},
  };
  for (const Case& c : cases) {
    std::string piece = Safe(c.id);
    EXPECT_EQ(c.piece, piece) << c.id;
    EXPECT_STREQ("", BrokenPieceRule(piece)) << c.id;
  }
  // "a." and "a" would be one folder to the system; their pieces differ.
  EXPECT_NE(EffectivePiece(Safe("a.")), EffectivePiece(Safe("a")));
}

// Every ID of up to three bytes from the bytes that matter: the piece keeps every
// rule, is stable under a second pass, and a sound ID is kept unchanged.
TEST(SafeNames, EveryShortIdKeepsTheRules) {
  const char alphabet[] = {'.', ' ', 'a', 'C', 'O', 'N', '1', '/', '\\', ':', '*', '\t', (char)0xB9, '$'};
  const size_t n = sizeof(alphabet);
  size_t checked = 0;
  for (size_t length = 1; length <= 3; length++) {
    size_t total = 1;
    for (size_t i = 0; i < length; i++) total *= n;
    for (size_t code = 0; code < total; code++) {
      std::string id;
      for (size_t i = 0, c = code; i < length; i++, c /= n) id += alphabet[c % n];
      std::string piece = Safe(id);
      ASSERT_STREQ("", BrokenPieceRule(piece)) << "[" << id << "] -> [" << piece << "]";
      ASSERT_EQ(piece, Safe(piece)) << id;
      bool sound = !BrokenPieceRule(id)[0] && id[0] != '.' && id[0] != ' ';
      if (sound) ASSERT_EQ(id, piece);
      ASSERT_EQ(sound, IsSafeNamePiece(id.c_str())) << id;
      checked++;
    }
  }
  EXPECT_EQ(14u + 14u * 14u + 14u * 14u * 14u, checked);
}

TEST(SafeNames, CutPiecesAndFixedFields) {
  // Cut to the buffer, still safe: the trailing rule runs on what is kept.
  EXPECT_EQ("ab_", Safe("ab.  x", 5));
  EXPECT_EQ("_CON", Safe("CON", 5));
  EXPECT_EQ("CO", Safe("CON", 4));
  EXPECT_EQ("_", Safe("CON", 2));
  // A fixed field without terminator is read within its size only.
  char field[5] = {'A', 'B', 'C', 'D', 'E'};
  char out[64];
  MakeSafeNamePiece(field, sizeof(field), out, sizeof(out));
  EXPECT_STREQ("ABCDE", out);
  EXPECT_FALSE(IsSafeNamePiece(""));
  EXPECT_FALSE(IsSafeNamePiece(nullptr));
}

} // namespace
