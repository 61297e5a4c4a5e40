// Settings files of any text, read through the typed ini layer, and key templates of
// any text: every read gives a bounded, terminated value or the default.
#include <cstdint>
#include <cstring>
#include <string>

#include "store/ini.h"
#include "store/ini_text.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  std::string path = FuzzWriteIniFile("fuzz.ini", data, size);
  const char* p = path.c_str();
  char text[kIniTextSize];
  int16_t s = 0;
  int32_t i = 0;
  float f = 0;
  double d = 0;
  ReadIniString(p, "Display", "Key", "default", 0, text);
  if (strnlen(text, sizeof(text)) == sizeof(text)) abort();
  char field[40];
  ReadIniStringN(p, "Display", "Key", "", 0, sizeof(field), field);
  ReadIniShort(p, "Display", "Short", "1", 0, &s);
  ReadIniInt(p, "Display", "Int", "1", 0, &i);
  ReadIniLong(p, "Display", "Long", "1", 0, &i);
  ReadIniFloat(p, "Display", "Float", "1", 0, &f);
  ReadIniDouble(p, "Display", "Double", "1", 0, &d);
  ReadIniFloatIndexed(p, "Display", "TE[]", &f, 3);
  double values[4];
  ReadIniDoubleArray(p, "Display", "V[]", values, 0, 4);

  // The same bytes as a key template and as a number with a unit.
  std::string templ((const char*)data, strnlen((const char*)data, size));
  char key[64];
  MakeIniKey(templ.c_str(), key, sizeof(key), (int)(size % 1000) - 1);
  if (strnlen(key, sizeof(key)) == sizeof(key)) abort();
  double unit = 0;
  ParseDoubleWithUnit(templ.c_str(), &unit);
  char number[64];
  FormatIniDouble(d, number, sizeof(number));
  FormatIniFloat(f, number, sizeof(number));
  FuzzForgetSettings();
  return 0;
}
