// Typed access to the ini files: indexed keys, required reads that report what is
// missing, and number reads and writes. Every caller passes the file explicitly.
#pragma once
#include <cstdint>

#include "store/ini_text.h"

// Full path of the program's own ini, found on the search path at start.
extern char gProgramIniPath[260];
// The maker's system ini, always passed by its bare name (the Windows folder).
extern const char gMakerIniName[];
// The default of every read: a value equal to it means the key is missing.
extern const char kIniKeyNotFound[];

// Reads one value (at most 299 characters) into out, which holds kIniTextSize
// bytes. A required read (required > 0) reports a missing or empty key, or a
// template that cannot take the index, and returns false with out unchanged; a read
// that is not required gives the default for a missing key and "" for an empty one.
bool ReadIni(char* out, const char* path, const char* section, const char* keyTemplate,
             const char* defaultText, int required, int index);
// Writes one value; every failure is reported to the user. Returns 1.
int WriteIni(const char* path, const char* section, const char* keyTemplate, const char* text,
             int index);
// Shows "message:  Path = ..., Section = ..., Key = ..." in the "Error" box when
// required > 0 and returns the button; else returns required and shows nothing.
int LogIniError(const char* message, const char* path, const char* section, const char* key,
                int required);
// Required keys that fail, gathered on this thread instead of an "Error" box each:
// a file read as a whole (an exam protocol) reports them in one box.
struct IniMissingKeys {
  int count;
  char keys[700]; // "[Section] Key" entries joined by ", ", as far as they fit
};
// From now on this thread's required-read reports go into gathered (null: boxes
// again); the gatherer before.
IniMissingKeys* GatherIniErrors(IniMissingKeys* gathered);
// False, after "File error:  <path>" in the "Error" box, when the file is missing.
bool CheckFileExists(const char* path);

// Typed reads at no index. Output is written only when the read succeeds; the
// number reads return the scan's count (1 read, 0 not a number, -1 empty text) or
// 0 when the read failed.
bool ReadIniString(const char* path, const char* section, const char* key, const char* defaultText,
                   int required, char* out);
// Copies at most maxChars characters and pads a shorter value with NULs up to
// maxChars: a fixed-width field, with no terminator when the value fills it.
bool ReadIniStringN(const char* path, const char* section, const char* key, const char* defaultText,
                    int required, int maxChars, char* out);
int ReadIniShort(const char* path, const char* section, const char* key, const char* defaultText,
                 int required, int16_t* out);
int ReadIniInt(const char* path, const char* section, const char* key, const char* defaultText,
               int required, int32_t* out);
int ReadIniLong(const char* path, const char* section, const char* key, const char* defaultText,
                int required, int32_t* out);
int ReadIniFloat(const char* path, const char* section, const char* key, const char* defaultText,
                 int required, float* out);
int ReadIniDouble(const char* path, const char* section, const char* key, const char* defaultText,
                  int required, double* out);

// The same, required, with an empty default.
bool ReadIniStringRequired(const char* path, const char* section, const char* key, char* out);
bool ReadIniStringNRequired(const char* path, const char* section, const char* key, int maxChars,
                            char* out);
int ReadIniShortRequired(const char* path, const char* section, const char* key, int16_t* out);
int ReadIniIntRequired(const char* path, const char* section, const char* key, int32_t* out);
int ReadIniLongRequired(const char* path, const char* section, const char* key, int32_t* out);
int ReadIniFloatRequired(const char* path, const char* section, const char* key, float* out);
int ReadIniDoubleRequired(const char* path, const char* section, const char* key, double* out);

// Required reads of one indexed key.
int ReadIniShortIndexed(const char* path, const char* section, const char* keyTemplate, int16_t* out,
                        int index);
int ReadIniFloatIndexed(const char* path, const char* section, const char* keyTemplate, float* out,
                        int index);
// out[i - first] from the key at index i, for i = first .. first + count - 1; a key
// that fails is reported and leaves its element unchanged.
void ReadIniDoubleArray(const char* path, const char* section, const char* keyTemplate, double* out,
                        int first, int count);

int WriteIniString(const char* path, const char* section, const char* key, const char* text);
int WriteIniShort(const char* path, const char* section, const char* key, int16_t value);
int WriteIniInt(const char* path, const char* section, const char* key, int32_t value);
int WriteIniFloat(const char* path, const char* section, const char* key, float value);
int WriteIniDouble(const char* path, const char* section, const char* key, double value);

// A plain read scanned as a float; the fallback when it is not one. Reports nothing.
float GetProfileFloat(const char* section, const char* key, float fallback, const char* path);

// Windows only: finds "Zrt.ini" on the search path into gProgramIniPath; false
// (and an empty path) when it is not found.
bool FindProgramIni();
