// The 'C' scout readback: a two-stack prescription against bytes put together by
// hand from the request's layout (big-endian numbers, the byte-sum checksum), the
// slab, presat, scout-plane and cancel forms, and the exchange with a stand-in for
// the scanner host: decoded there to the same slices, refusals and lost
// connections told to the user.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/host_request.h"
#include "net/net_io.h"
#include "planning/prescription_file.h"
#include "planning/scout_readback.h"
#include "planning/scouting.h"
#include "state/operating_mode.h"
#include "store/ini.h"
#include "store/study_table.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/scout_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The masks keep the two's complement bytes, so a negative value is laid down correctly as well:
// -2 becomes ff fe. The vector must already reach past at + 1, since operator[] does not grow it.
void Be16(Bytes* b, size_t at, int v) {
  (*b)[at] = (uint8_t)((v >> 8) & 0xff);
  (*b)[at + 1] = (uint8_t)(v & 0xff);
}
// The shift runs 24, 16, 8, 0, so the highest byte lands first whatever the byte order of the
// machine running the test.
void Be32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + (size_t)i] = (uint8_t)(v >> (24 - 8 * i));
}

// One record: floats given by their IEEE bit patterns.
void Record(Bytes* b, int index, uint32_t thick, uint32_t fov, uint32_t left, uint32_t ant, uint32_t sup, int theta,
            int phi, int psi, int stack) {
  // A record is five 4-byte floats and four 2-byte integers, 28 bytes. Record 1 therefore starts
  // at 570, and 256 records would end at 7710, exactly where the image total is written.
  size_t at = 542 + 28 * (size_t)index;
  Be32(b, at, thick);
  Be32(b, at + 4, fov);
  Be32(b, at + 8, left);
  Be32(b, at + 12, ant);
  Be32(b, at + 16, sup);
  Be16(b, at + 20, theta);
  Be16(b, at + 22, phi);
  Be16(b, at + 24, psi);
  Be16(b, at + 26, stack);
}

// Written as bit patterns so that the expected bytes do not depend on the float conversion under
// test. For example 0x41C80000 has exponent 131 - 127 = 4 and mantissa 1.5625, giving 1.5625 * 16
// = 25; the negative constants differ from the positive ones only in the top bit.
const uint32_t k0 = 0, k5 = 0x40A00000, kMinus5 = 0xC0A00000, k25 = 0x41C80000, k2_5 = 0x40200000,
               k20 = 0x41A00000, k10 = 0x41200000, kMinus10 = 0xC1200000;

// Stack 0: three axial-ish slices 5 mm apart; stack 1: one slice.
Bytes GoldenTwoStackBlock() {
  // Everything not set below is expected to be zero. The length matters too, because
  // FirstDifference also reports blocks of unequal size.
  Bytes b(66072, 0);
  b[4] = 'C';
  const char* path = "/usr/si/40/5.1";
  // The path is copied without its terminator; the zero fill supplies it.
  memcpy(&b[8], path, strlen(path));
  Be16(&b, 536, 4);
  Be16(&b, 538, 7);
  Be16(&b, 540, 0);
  Record(&b, 0, k5, k25, k0, k0, kMinus5, 90, 0, 0, 0);
  Record(&b, 1, k5, k25, k0, k0, k0, 90, 0, 0, 0);
  Record(&b, 2, k5, k25, k0, k0, k5, 90, 0, 0, 0);
  Record(&b, 3, k2_5, k20, k10, kMinus10, k0, 0, 90, 0, 1);
  // The total occupies bytes 7710 and 7711, the last two the checksum covers.
  Be16(&b, 7710, 4);
  uint32_t sum = 0;
  // The sum starts at the slice count, so the type byte and the path are left out, and it stops
  // before the four bytes that hold the sum itself.
  for (size_t i = 536; i < 7712; i++) sum += b[i];
  Be32(&b, 7712, sum);
  return b;
}

// Allocates a stack, sets the geometry shared by its lines and puts it on the model's list. Line
// positions are filled in afterwards through the returned pointer, and callers choose gActiveStack
// themselves.
ScoutStack* AddStack(int lines, float thick, float fov, int16_t theta, int16_t phi) {
  ScoutStack* s = AllocateStack(lines);
  s->Thick = thick;
  s->Fov = fov;
  s->Theta = theta;
  s->Phi = phi;
  AppendStack(s);
  return s;
}

void BuildTwoStacks() {
  ScoutStack* a = AddStack(3, 5, 25, 90, 0);
  // Gives -5, 0 and 5, all exact in a float, so the bytes can match the hand-written patterns
  // without rounding.
  for (int i = 0; i < 3; i++) a->lines[i].Sup = -5.0f + 5.0f * i;
  ScoutStack* b = AddStack(1, 2.5f, 20, 0, 90);
  b->lines[0].Left = 10;
  b->lines[0].Ant = -10;
  // The active stack has three lines while the prescription has four, so a block that counted only
  // the active stack would not match the golden bytes.
  gActiveStack = a;
}

// Takes a snapshot of the globals, so call it after the stacks, cursor type and slab state are
// set. The table is passed by pointer, not copied, and must be filled before the block is built.
// The label and the total of 4 match the golden block.
ReadbackInputs Inputs() {
  ReadbackInputs in;
  memset(&in, 0, sizeof(in));
  in.table = &gReadbackTable;
  in.cursorType = gCursorType;
  in.threeD = gSlabState.threeD;
  in.slabCount = gSlabState.slabCount;
  in.sessionActive = 1;
  in.label = "/usr/si/40/5.1";
  in.activeStackLines = gActiveStack ? gActiveStack->LinesInStack : 0;
  in.totalImages = 4;
  return in;
}

// Copies the raw memory of the block, unused areas included. The tests do not clear a block before
// building it, so a comparison also shows whether the builder zeroes what it does not fill.
Bytes BlockBytes(const MsgBlock* block) {
  const uint8_t* p = (const uint8_t*)block;
  return Bytes(p, p + sizeof(*block));
}

// The first byte where two blocks differ, or -1.
long FirstDifference(const Bytes& a, const Bytes& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); i++)
    if (a[i] != b[i]) return (long)i;
  // Reached when the common part is equal; a longer block then differs at the first byte the
  // shorter one lacks.
  return a.size() == b.size() ? -1 : (long)std::min(a.size(), b.size());
}

}  // namespace

TEST(ScoutReadback, TwoStackBlockMatchesTheHandBuiltBytes) {
  ScoutModelFixture f;
  BuildTwoStacks();
  FillReadbackTable(&f.scout);
  ReadbackInputs in = Inputs();
  MsgBlock* block = new MsgBlock;
  int16_t sent = 0;
  int32_t sum = 0;
  BuildScoutReadback(block, &in, &sent, &sum);
  Bytes golden = GoldenTwoStackBlock();
  // Comparing an offset with -1 makes a failure print the position of the first wrong byte instead
  // of dumping 66072 of them.
  EXPECT_EQ(FirstDifference(BlockBytes(block), golden), -1);
  EXPECT_EQ(sent, 4);
  EXPECT_EQ(std::string(ReadbackTypeOf(sent)), "OK");
  delete block;
}

TEST(ScoutReadback, CountsAndRecordsOfEachForm) {
  MsgBlock* block = new MsgBlock;
  int16_t sent = 0;
  int32_t sum = 0;
  {
    // The checksum rule: a count of 5 alone sums to 5, sent as 00 05.
    ReadbackTable table;
    memset(&table, 0, sizeof(table));
    table.count = 5;
    ReadbackInputs in;
    memset(&in, 0, sizeof(in));
    in.table = &table;
    in.slabCount = 1;
    in.sessionActive = 1;
    in.label = "x";
    BuildScoutReadback(block, &in, &sent, &sum);
    Bytes b = BlockBytes(block);
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(b[536], 0);
    EXPECT_EQ(b[537], 5);
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 7712, b.begin() + 7716)), (std::vector<uint8_t>{0, 0, 0, 5}));
  }
  // The count sent and the records written are separate expectations. Two slabs halve the lines
  // (32 gives 16, 8 gives 4) yet send one record; a presat sends its two lines as -2 with both
  // records; a scout plane sends 1 however many lines it has.
  struct Case {
    const char* name;
    int cursor, threeD, slabs, lines;
    bool cancel;
    int count, records;
  } cases[] = {
      {"3-D, one slab", CursorParallel, 1, 1, 32, false, 32, 1},
      {"3-D, two slabs", CursorParallel, 1, 2, 32, false, 16, 1},
      {"2-D, two slabs", CursorParallel, 0, 2, 8, false, 4, 1},
      {"presat", CursorPresat, 0, 1, 2, false, -2, 2},
      {"scout plane", CursorScoutPlane, 0, 1, 9, false, 1, 1},
      {"cancel", CursorParallel, 0, 1, 3, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoutModelFixture f(256);
    gCursorType = c.cursor;
    gSlabState.threeD = c.threeD;
    gSlabState.slabCount = c.slabs;
    ScoutStack* s = AddStack(c.lines, 3, 20, 0, 0);
    // Each line's Sup is its own index, so the value found in a record tells which line was sent.
    for (int i = 0; i < c.lines; i++) s->lines[i].Sup = (float)i;
    gActiveStack = s;
    FillReadbackTable(&f.scout);
    // Zeroed after the fill, so the slices already in the table stay there; the builder must go by
    // the count and write no record.
    if (c.cancel) gReadbackTable.count = 0;
    ReadbackInputs in = Inputs();
    BuildScoutReadback(block, &in, &sent, &sum);
    Bytes b = BlockBytes(block);
    EXPECT_EQ(sent, c.count);
    EXPECT_EQ(GetWire16(&b[536]), c.count);
    int written = 0;
    for (int r = 0; r < 256; r++) {
      bool any = false;
      for (int k = 0; k < 28; k++) any = any || b[542 + 28 * r + k] != 0;
      // Keeps one past the last non-zero record, looking at all 256 places, so stray data beyond
      // the expected records is caught as well.
      if (any) written = r + 1;
    }
    // A middle record of Sup 0 would be all zero but its Thick and Fov.
    EXPECT_EQ(written, c.records);
    if (c.records == 1 && c.cursor != CursorPresat) {
      ReadbackSlice r;
      GetReadbackSlice(&b[542], &r);
      // The single record must be the middle line, by integer division: 32 lines give Sup 16, 8
      // give 4 and 9 give 4.
      EXPECT_FLOAT_EQ(r.Sup, (float)(c.lines / 2));
    }
    uint32_t expected = 0;
    for (size_t i = 536; i < 7712; i++) expected += b[i];
    EXPECT_EQ((uint32_t)sum, expected);
    EXPECT_EQ((uint32_t)GetWire32(&b[7712]), expected);
    if (c.cancel) {
      // Only the scout slice (7) and totalImages (4) are left to sum.
      EXPECT_EQ(sum, 11);
      EXPECT_EQ(std::string(ReadbackTypeOf(sent)), "Cancel");
    }
  }
  // A label longer than its field is cut and terminated.
  ReadbackTable table;
  memset(&table, 0, sizeof(table));
  ReadbackInputs in;
  memset(&in, 0, sizeof(in));
  in.table = &table;
  // 600 characters cannot fit, as the path starts at byte 8 and the count at 536. A length of
  // exactly the field size less one shows both that the label fills the field and that the last
  // byte is the terminator.
  std::string longLabel(600, 'L');
  in.label = longLabel.c_str();
  BuildScoutReadback(block, &in, &sent, &sum);
  EXPECT_EQ(strnlen(block->path, sizeof(block->path)), sizeof(block->path) - 1);
  delete block;
}

// Points the program at a temporary ini file naming a local host, and records message boxes so
// that tests can check what the user was told.
class ReadbackExchange : public ::testing::Test {
 protected:
  ReadbackExchange() {
    // Copied before InitApp runs, so the destructor puts back the path as it stood before the
    // test.
    snprintf(savedIni_, sizeof(savedIni_), "%s", gProgramIniPath);
    EXPECT_EQ(InitApp(), 1);
  }
  ~ReadbackExchange() override { snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", savedIni_); }
  // The order matters: prescription_ is set first because the ini text contains it, and
  // gProgramIniPath must point at the new file before ReadServerAddress reads it. The failure
  // state is cleared so that one case cannot affect the next.
  void UseHost(int port, int timeOutMs = 3000) {
    prescription_ = dir_.File("prescription.ini");
    std::string ini = "[Communications]\r\nHostAddress=127.0.0.1\r\nUnixServerPort=" + std::to_string(port) +
                      "\r\nTimeOut=" + std::to_string(timeOutMs) + "\r\n[Scouting]\r\nPrescriptionFile=" +
                      prescription_ + "\r\n";
    std::string path = dir_.WriteText("Zrt.ini", ini);
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", path.c_str());
    ReadServerAddress();
    ClearNetFailure();
  }
  TempDir dir_;
  MessageBoxRecorder boxes_;
  std::string prescription_;
  char savedIni_[260];
};

TEST_F(ReadbackExchange, HostStandInDecodesTheSameSlices) {
  ScoutModelFixture f;
  BuildTwoStacks();
  FillReadbackTable(&f.scout);
  ReadbackInputs in = Inputs();
  MsgBlock* block = new MsgBlock;
  int32_t sum = 0;
  BuildScoutReadback(block, &in, nullptr, &sum);

  HostStandIn host;
  ASSERT_NE(host.Port(), 0);
  UseHost(host.Port());
  StandInScript script;
  script.expectBytes = kMsgBlockSize;
  // The second byte is where the refusal test below puts its error codes; zero there is taken as
  // accepted.
  script.reply = {0, 0, 2, 0};
  host.Serve({script});
  EXPECT_EQ(SendScoutReadback(block), 1);
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 1u);
  const Bytes& got = seen[0].received;
  ASSERT_EQ(got.size(), (size_t)kMsgBlockSize);
  EXPECT_EQ(FirstDifference(got, GoldenTwoStackBlock()), -1);
  // Decoded on the host side: the same slices and checksum.
  EXPECT_EQ(got[4], 'C');
  EXPECT_EQ(GetWire16(&got[536]), 4);
  uint32_t total = 0;
  for (size_t i = 536; i < 7712; i++) total += got[i];
  EXPECT_EQ((uint32_t)GetWire32(&got[7712]), total);
  EXPECT_EQ(GetWire32(&got[7712]), sum);
  for (int r = 0; r < 4; r++) {
    ReadbackSlice slice;
    GetReadbackSlice(&got[542 + 28 * (size_t)r], &slice);
    // Compared byte for byte against the table, so the floats must survive the trip to the wire
    // and back without any rounding.
    EXPECT_EQ(memcmp(&slice, &gReadbackTable.slices[r], sizeof(slice)), 0) << r;
  }
  EXPECT_EQ(boxes_.BoxCount(), 0u);
  delete block;
}

TEST_F(ReadbackExchange, UndeliveredReadbacksAreTold) {
  MsgBlock* block = new MsgBlock;
  ReadbackTable table;
  memset(&table, 0, sizeof(table));
  ReadbackInputs in;
  memset(&in, 0, sizeof(in));
  in.table = &table;
  in.label = "/usr/si/1/2.1";
  BuildScoutReadback(block, &in, nullptr, nullptr);
  // All three connect but end without acceptance, for which SendScoutReadback returns 0 and shows
  // one box. A connection that cannot be made at all returns -1, checked after the loop.
  struct Case {
    const char* name;
    Bytes reply;
    bool close;
  } cases[] = {
      {"refused", {0, RqstRefused, 0, 0}, false},
      {"processing error", {0, RQST_PROC_ERROR, 0, 0}, false},
      {"no answer", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.Clear();
    HostStandIn host;
    // Each pass has a new host with its own port, so the address has to be read again.
    UseHost(host.Port(), 1000);
    StandInScript script;
    script.expectBytes = kMsgBlockSize;
    script.reply = c.reply;
    script.closeAfterReply = c.close;
    host.Serve({script});
    EXPECT_EQ(SendScoutReadback(block), 0);
    host.Finish();
    ASSERT_EQ(boxes_.BoxCount(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "TransmitScoutValues error.  ");
  }
  boxes_.Clear();
  RefusedPort refused;
  UseHost(refused.Port(), 1000);
  EXPECT_EQ(SendScoutReadback(block), -1);
  ASSERT_EQ(boxes_.BoxCount(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("Socket communications problem."), std::string::npos);
  delete block;
}

TEST_F(ReadbackExchange, TransmitSendsOnlyForAConsoleScoutStudy) {
  ScoutModelFixture f;
  BuildTwoStacks();
  FillReadbackTable(&f.scout);
  HostStandIn host;
  UseHost(host.Port());
  snprintf(gScoutImagePath, sizeof(gScoutImagePath), "%s", "/usr/si/40/5.1");
  gScoutSessionActive = 1;

  // A study opened from disk: nothing sent, the type recorded.
  StudyRecord* disk = &gStudyTable[0];
  memset(disk, 0, sizeof(*disk));
  disk->kind = StudyFromFile;
  gActiveStudy = disk;
  // The host has been given no script yet. The result is 0, but ReadbackType must still reach the
  // prescription file.
  EXPECT_EQ(TransmitScoutValues(), 0);
  char type[kIniTextSize] = "";
  ReadIniString(prescription_.c_str(), "General", "ReadbackType", "", 0, type);
  EXPECT_EQ(std::string(type), "OK");
  EXPECT_EQ(disk->kind, StudyFromFile);

  // The console's scout study, also one of the series: sent, and closed once.
  StudyRecord* console = &gStudyTable[1];
  memset(console, 0, sizeof(*console));
  console->kind = StudyConsoleScout;
  gActiveStudy = console;
  // The same record is now both the active study and a series entry. After sending, the record
  // must be free and the series slot empty, with no box raised.
  gScoutSeries[0] = console;
  StandInScript script;
  script.expectBytes = kMsgBlockSize;
  script.reply = {0, 0, 2, 0};
  host.Serve({script});
  // TransmitScoutValues gathers its own inputs from the globals, so the total the golden block
  // holds at 7710 has to be set here.
  gScoutLimits.totalImages = 4;
  EXPECT_EQ(TransmitScoutValues(), 1);
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(FirstDifference(seen[0].received, GoldenTwoStackBlock()), -1);
  EXPECT_EQ(console->kind, StudyFree);
  EXPECT_EQ(gScoutSeries[0], nullptr);
  EXPECT_EQ(boxes_.BoxCount(), 0u);
  // These globals outlive the test, so they are reset for whichever test runs next.
  gScoutSessionActive = 0;
  gActiveStudy = nullptr;
  disk->kind = StudyFree;
}

TEST_F(ReadbackExchange, PrescriptionBuiltWrittenReadBackAndSent) {
  ScoutModelFixture f;
  // Built through the model: a grown stack and a one-line duplicate.
  ASSERT_TRUE(BuildInitialStack(2, &f.frame));
  // The slice arithmetic is 2 + 1 = 3 lines, duplicated to 3 more, then two removed from one
  // stack: 3 + 1 = 4 in all.
  ASSERT_EQ(ChangeSliceCount(1, &f.frame), 1);
  ASSERT_EQ(DuplicateStack(gActiveStack), 1);
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  ASSERT_EQ(ChangeSliceCount(-1, &f.frame), 1);
  FillReadbackTable(&f.scout);
  // A copy by value, because the second fill overwrites gReadbackTable.
  ReadbackTable before = gReadbackTable;

  HostStandIn host;
  // Needed before writing as well as before sending, since it sets prescription_.
  UseHost(host.Port());
  PrescriptionGeneral g;
  memset(&g, 0, sizeof(g));
  g.imageIndex[1] = g.imageIndex[2] = -1;
  ASSERT_EQ(WritePrescriptionFile(prescription_.c_str(), &g), 1);
  // Empties the model so that the stacks in the rebuilt table can only have come from the file.
  FreeStackList();
  PrescriptionGeneral back;
  memset(&back, 0, sizeof(back));
  ASSERT_EQ(ReadPrescriptionFile(prescription_.c_str(), &back), 1);
  FillReadbackTable(&f.scout);
  // Positions pass through the file with seven digits; the table is rebuilt the same.
  ASSERT_EQ(gReadbackTable.count, 4);
  for (int i = 0; i < 4; i++) {
    // Only the position gets a tolerance, for the digits lost in the text; angles and stack
    // numbers are integers and must be equal.
    EXPECT_NEAR(gReadbackTable.slices[i].Ant, before.slices[i].Ant, 1e-4) << i;
    EXPECT_EQ(gReadbackTable.slices[i].Theta, before.slices[i].Theta);
    EXPECT_EQ(gReadbackTable.slices[i].stackIndex, before.slices[i].stackIndex);
  }

  ReadbackInputs in = Inputs();
  MsgBlock* block = new MsgBlock;
  int32_t sum = 0;
  BuildScoutReadback(block, &in, nullptr, &sum);
  StandInScript script;
  script.expectBytes = kMsgBlockSize;
  script.reply = {0, 0, 2, 0};
  host.Serve({script});
  EXPECT_EQ(SendScoutReadback(block), 1);
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 1u);
  const Bytes& got = seen[0].received;
  ASSERT_EQ(got.size(), (size_t)kMsgBlockSize);
  EXPECT_EQ(GetWire16(&got[536]), 4);
  EXPECT_EQ(GetWire32(&got[7712]), sum);
  for (int r = 0; r < 4; r++) {
    ReadbackSlice slice;
    GetReadbackSlice(&got[542 + 28 * (size_t)r], &slice);
    // Checked against the table rebuilt from the file, not the earlier copy, so the match can be
    // exact.
    EXPECT_EQ(memcmp(&slice, &gReadbackTable.slices[r], sizeof(slice)), 0) << r;
  }
  delete block;
}
