// The interventional screen's link to the exam the console runs.
#include "planning/interventional.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/errors.h"
#include "store/exam_file.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

WindowHandle gInterventionalWindow = nullptr;
uint8_t* gReplyText = nullptr;
int32_t gReplyLength = 0;
void (*gKplShellHook)(int request) = nullptr;
const char* gKplMakerIni = gMakerIniName;

static void DataError(const char* key, const char* traceKey, const char* where) {
  char text[200], trace[160];
  snprintf(text, sizeof(text), "Unable to retrieve %s from QUARVEL.ini.\r\nTerminating command.\r\n", key);
  snprintf(trace, sizeof(trace), "Unable to retrieve %s from QUARVEL.ini.", traceKey);
  ShowMessageBox(nullptr, text, "Data Error.", QMB_SYSTEMMODAL | QMB_OK);
  ReportError(where, trace, ReportTrace);
}

// One [FilePaths] value of the maker ini; false when it is missing ("0").
static bool ReadFilePath(const char* makerIni, const char* key, char* out) {
  // The default passed in is "0", so a missing key and a stored "0" look the same and both give
  // false. Both callers pass a buffer of kIniTextSize characters.
  ReadIniString(makerIni, "FilePaths", key, "0", 0, out);
  return out[0] && strcmp(out, "0") != 0;
}

int GetExamPathIn(const char* makerIni, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  // Emptied first, so a failure leaves an empty string and not the caller's old text.
  out[0] = 0;
  char value[kIniTextSize] = "0";
  // The value has to fit with its terminator into outSize and into 260 characters, so 259 is the
  // longest path taken. One that is too long gets the same message as a missing one.
  if (!ReadFilePath(makerIni, "ScanFile", value) || strlen(value) >= outSize || strlen(value) >= 260) {
    DataError("ScanFile", "ScanFile", "GetExamPath");
    return 0;
  }
  snprintf(out, outSize, "%s", value);
  return 1;
}

int GetExamPath(char* out, size_t outSize) {
  return GetExamPathIn(gKplMakerIni ? gKplMakerIni : gMakerIniName, out, outSize);
}

// Asked by the console server for every scout transfer: a missing setting is traced
// and counts as an ordinary console. A box here would hold the server, and the
// console with it, until a person answered it.
int CheckInterventionalTypeIn(const char* makerIni) {
  static const char* const kKeys[3] = {"HomePath", "ProgramFiles", "ScoutInputFile"};
  static const char* const kTraces[3] = {"HomePath", "Programs", "ScoutInputFile"};
  char path[260] = "";
  size_t used = 0;
  // The values are joined as they stand, with no separator added: "C:\A\", "B\" and "in.ini" give
  // "C:\A\B\in.ini", so the first two must bring their own backslash.
  for (int i = 0; i < 3; i++) {
    char value[kIniTextSize] = "0";
    if (!ReadFilePath(makerIni, kKeys[i], value)) {
      char trace[160];
      snprintf(trace, sizeof(trace), "Unable to retrieve %s from QUARVEL.ini.", kTraces[i]);
      ReportError("CheckInterventionalType", trace, ReportTrace);
      return 0;
    }
    size_t n = strlen(value);
    // Equality is refused too, because the memcpy below also copies the terminating zero: with
    // used at 200, n may be 59 at most.
    if (used + n >= sizeof(path)) {
      ReportError("CheckInterventionalType", "The scout input file's path is too long.", ReportTrace);
      return 0;
    }
    memcpy(path + used, value, n + 1);
    used += n;
  }
  char type[kIniTextSize] = "0";
  ReadIniString(path, "Interventional", "ZMCType", "0", 0, type);
  // A missing ZMCType reads as "0", and text that does not start with a number gives 0 as well.
  return atoi(type);
}

int CheckInterventionalType() { return CheckInterventionalTypeIn(gMakerIniName); }

// For "D:\img\4711.img" the text between the last backslash and the last dot is "4711", which
// gives 4711. "47a" fails because strtol must reach the end of the text. The result is written on
// success only.
int ExamAccession(const char* name, long* accession) {
  const char* slash = strrchr(name, '\\');
  const char* dot = strrchr(name, '.');
  // Refuses a last dot that belongs to a folder name, and a name with nothing before its dot.
  if (!slash || !dot || dot <= slash + 1) return 0;
  char digits[32];
  size_t n = (size_t)(dot - slash - 1);
  if (n >= sizeof(digits)) return 0;
  memcpy(digits, slash + 1, n);
  digits[n] = 0;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an older error would otherwise reject a
  // good number.
  errno = 0;
  long value = strtol(digits, &end, 10);
  if (end == digits || *end || errno) return 0;
  *accession = value;
  return 1;
}

int CompareExamInfo(const ExamRecord* exam, const StudyRecord* first) {
  if (!first) {
    ShowMessageBox(nullptr,
                   "One, two, or three orthogonal reference images must be displayed before starting the "
                   "scan.\nPlease cancel the scan and try again.\n",
                   "Error", QMB_SYSTEMMODAL | QMB_OK);
    ReportError("CompareExamInfo", "Scout Image Not Loaded.", ReportTrace);
    return 0;
  }
  // The path may fill its field without a terminator, so the copy has one byte more for the zero
  // that the string searches in ExamAccession need.
  char name[sizeof(exam->imgPathName) + 1];
  memcpy(name, exam->imgPathName, sizeof(exam->imgPathName));
  name[sizeof(exam->imgPathName)] = 0;
  long fromExam = 0;
  bool match = ExamAccession(name, &fromExam);
  // The accession is the scan record's study number, not its RIS accession text.
  long fromStudy = first->scanChunk ? (long)first->scanChunk->studyNumber : -1;
  // The missing scan record is tested by itself and not left to the -1 above, which an image named
  // "-1" would match.
  if (!match || !first->scanChunk || fromStudy != fromExam) {
    ShowMessageBox(nullptr,
                   "The displayed reference images do not belong to the current study.\nPlease cancel the "
                   "scan and try again.\n",
                   "Error", QMB_SYSTEMMODAL | QMB_OK);
    ReportError("CompareExamInfo", "Scout/Image Accession Mismatch.", ReportTrace);
    return 0;
  }
  return 1;
}
