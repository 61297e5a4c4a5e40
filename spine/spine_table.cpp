// The spine measurement table ini: its name and folder, the scan-date parser, the
// ordering check, the writer and the reader.
#include "spine/spine_table.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "store/errors.h"
#include "store/ini.h"
#include "store/patient_text.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

// A writable buffer, so the name can be replaced at run time. ReadOperatorId looks the operator up
// in this file, and WriteStatsToIni names it in its notice when no operator is known.
char gSpineLoginIni[260] = "VorelinLogin.ini";
const char kSpineVersionText[] = "1.0";
// An optional hook. While it is null, OpenAndCheckTableFile2 has no way to offer older tables, so
// a No answer there keeps the new file.
SpineChooseTableFn gSpineChooseTableFile = nullptr;

namespace {

const char kLocation[] = "SpineScreen.c";

// Null text is copied as an empty string and text that is too long is cut to fit. With outSize 0
// nothing is written, not even a terminator.
void CopyText(char* out, size_t outSize, const char* text) {
  if (outSize == 0) return;
  std::snprintf(out, outSize, "%s", text ? text : "");
}

// A fixed chunk field as a terminated text.
void FieldText(char* out, size_t outSize, const char* field, size_t fieldSize) {
  // The field may fill its whole width without a terminator, so the scan stops at the first zero
  // byte or at fieldSize, whichever comes first. outSize must be at least 1, because the cut below
  // uses outSize - 1.
  size_t n = 0;
  while (n < fieldSize && field[n]) n++;
  if (n >= outSize) n = outSize - 1;
  std::memcpy(out, field, n);
  out[n] = 0;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Keeps everything up to and including the last separator, so a file name can be appended
// directly: "C:\a\b.img" gives "C:\a\". A path without a separator, or a folder too long for out,
// gives an empty string rather than a cut-off folder.
void FolderOf(const char* path, char* out, size_t outSize) {
  size_t cut = 0;
  for (size_t i = 0; path[i]; i++)
    if (IsSeparator(path[i])) cut = i + 1;
  if (cut >= outSize) cut = 0;
  std::memcpy(out, path, cut);
  out[cut] = 0;
}

// Reads a value; 0 when absent or empty.
uint32_t ReadValue(const char* path, const char* section, const char* key, char* out, uint32_t size) {
  // Emptied first so that out is a valid string whatever the call does. Callers rely on this when
  // they ignore the result and copy the buffer anyway.
  out[0] = 0;
  return OsGetProfileString(section, key, "", out, size, path);
}

bool WriteValue(const char* path, const char* section, const char* key, const char* text) {
  return OsWriteProfileString(section, key, text, path);
}

// The format must take exactly one double. The number of decimals in it fixes the precision kept
// in the table, so "%.1f" stores 12.34 as 12.3 and that is what later reads get back.
bool WriteFormat(const char* path, const char* section, const char* key, const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof(text), format, v);
  return WriteValue(path, section, key, text);
}

bool WriteInt(const char* path, const char* section, const char* key, int v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%d", v);
  return WriteValue(path, section, key, text);
}

// The fallback covers an absent or empty key only. Text that doesn't start with a number is
// present, so strtol turns it into 0.
int ReadIntValue(const char* path, const char* section, const char* key, int fallback) {
  char text[kSpineTableText];
  if (!ReadValue(path, section, key, text, sizeof(text))) return fallback;
  // Saturating: a damaged number never overflows on the way in.
  long v = std::strtol(text, nullptr, 10);
  // Matters where long is wider than 32 bits; there strtol can return values that the cast to int
  // could not hold.
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return (int)v;
}

// A count read from the table, held to 0 .. limit.
int ReadCountValue(const char* path, const char* section, const char* key, int limit) {
  // Counts become loop bounds and array indexes, so a stored -3 becomes 0 and anything above limit
  // becomes limit. An absent count is 0.
  int n = ReadIntValue(path, section, key, 0);
  return n < 0 ? 0 : n > limit ? limit : n;
}

// An absent key and a stored 0 look the same to the caller. ReadStatsFromIni calls ReadValue
// directly for the numbers whose absence has to be noticed.
double ReadDoubleValue(const char* path, const char* section, const char* key) {
  char text[kSpineTableText];
  if (!ReadValue(path, section, key, text, sizeof(text))) return 0;
  return std::atof(text);
}

// Sections that belong to one region and posture carry the suffix, as in "QuadInfo_" plus suffix.
// The writer, the reader and the ordering check build their names here, so they agree on the
// section.
void MakeSuffixSection(char* out, size_t size, const char* prefix, const char* suffix) {
  std::snprintf(out, size, "%s_%s", prefix, suffix);
}

} // namespace

// An index outside 0 to 2 falls back to 0, so the lookup stays inside the table. ReadStatsFromIni
// visits the same entries as s = region * 3 + posture; region 2 with posture 1 is its s = 7.
const char* CurrentSuffix(const SpineDisplayFlags& flags) {
  int region = flags.region >= 0 && flags.region < 3 ? flags.region : 0;
  int posture = flags.posture >= 0 && flags.posture < 3 ? flags.posture : 0;
  return kTableSuffixTable[region][posture];
}

// Accepts day, month and year as three numbers, or a day and a year with an English month
// abbreviation, such as "5 MAR 2004". Returns 1 for an accepted date. The outputs stay untouched
// when the text can't be split into a date, but are filled when only the range check fails.
int ParseScanDateAt(const char* text, int currentYear, int* year, int* month, int* day) {
  char buffer[101];
  FieldText(buffer, sizeof(buffer), text ? text : "", 100);
  const char* p = buffer;
  long numbers[3];
  int found = 0;
  // Collects up to three runs of digits. Whatever lies between them is skipped, a minus sign
  // included, so "12-03-1998" gives 12, 3 and 1998. An unbroken "20040312" is a single number and
  // is refused below.
  while (found < 3) {
    while (*p && !std::isdigit((unsigned char)*p)) p++;
    if (!*p) break;
    char* end = nullptr;
    numbers[found++] = std::strtol(p, &end, 10);
    p = end;
  }
  if (found < 2) return 0;
  int d, m, y;
  if (found == 3) {
    d = (int)numbers[0];
    m = (int)numbers[1];
    y = (int)numbers[2];
  } else {
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Upper-casing the buffer in place is harmless here because the numbers have already been
    // taken from it. The month name may stand anywhere in the text; if several match, the earliest
    // in the calendar wins.
    for (char* c = buffer; *c; c++) *c = (char)std::toupper((unsigned char)*c);
    m = 0;
    for (int i = 0; i < 12 && !m; i++)
      if (std::strstr(buffer, kMonths[i])) m = i + 1;
    if (!m) return 0;
    d = (int)numbers[0];
    y = (int)numbers[1];
  }
  // Short years are placed in the current century and moved back 100 years if that lies in the
  // future. With currentYear 2005, 5 becomes 2005, 98 becomes 2098 and then 1998, and 104 becomes
  // 2104 and then 2004.
  if (y >= 0 && y <= 138) {
    int century = currentYear / 100 * 100;
    int full = century + y;
    if (full > currentYear) full -= 100;
    y = full;
  }
  *year = y;
  *month = m;
  *day = d;
  static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The outputs are already stored at this point, so a caller that ignores the result still gets
  // the numbers. The month must be checked before it indexes kLengths.
  if (m < 1 || m > 12 || d < 1 || y < 1860 || y > 2038) return 0;
  int length = kLengths[m - 1];
  if (m == 2 && y % 4 == 0) length = 29;
  return d <= length ? 1 : 0;
}

int ParseScanDate(const char* text, int* year, int* month, int* day) {
  std::time_t now = std::time(nullptr);
  std::tm* local = std::localtime(&now);
  // tm_year counts from 1900. If the local time can't be had, 2000 stands in as the reference for
  // short years.
  int currentYear = local ? local->tm_year + 1900 : 2000;
  return ParseScanDateAt(text, currentYear, year, month, day);
}

// Joins the cleaned pieces with dots, the date zero-padded so that names sort by date for one
// patient. If cleaning leaves the pieces as they are, ID A1, 5 March 2004, operator AB and bed
// position 0 give "A1.2004.03.05.AB.0". The caller adds the running number and ".ini".
void BuildTableBaseName(const char* patientId, size_t idSize, int year, int month, int day,
                        const char* operatorId, int bedPosition, char* out, size_t outSize) {
  char id[100], op[100];
  MakeSafeNamePiece(patientId, idSize, id, sizeof(id));
  MakeSafeNamePiece(operatorId, 260, op, sizeof(op));
  std::snprintf(out, outSize, "%s.%04d.%02d.%02d.%s.%d", id, year, month, day, op, bedPosition);
}

// No separator is put between home, pix and the ID, so both settings must bring their own:
// "C:\home\" and "pix\" with ID A1 give "C:\home\pix\A1\".
bool PatientTableFolder(const char* home, const char* pix, const char* patientId, size_t idSize, char* out,
                        size_t outSize) {
  char id[100];
  MakeSafeNamePiece(patientId, idSize, id, sizeof(id));
  int n = std::snprintf(out, outSize, "%s%s%s\\", home, pix, id);
  // snprintf returns the length it needed, so a value of outSize or more means the path was cut.
  // Emptying out keeps a caller from creating or using a truncated folder.
  if (n < 0 || (size_t)n >= outSize) {
    if (outSize) out[0] = 0;
    return false;
  }
  return true;
}

void ReadOperatorId(const char* defaultText, char* out, size_t outSize) {
  char value[kSpineTableText];
  OsGetProfileString("Operator", "ID", defaultText, value, sizeof(value), gSpineLoginIni);
  CopyText(out, outSize, value);
}

// Picks the folder from the kind of study, builds the base name, then takes the first free number
// and creates that file empty to claim it. If older tables exist, the user may choose one of them
// instead. Returns 1 with path set, or 0 with path empty; folder may already be filled when it
// returns 0.
int OpenAndCheckTableFile2(WindowHandle owner, const StudyRecord* study, char* folder, size_t folderSize,
                           char* path, size_t pathSize) {
  // Cleared before any check so that the early returns leave empty strings behind. Both buffers
  // must hold at least one character.
  path[0] = 0;
  folder[0] = 0;
  if (!study || !study->patientChunk || !study->scanChunk) return 0;
  const PatientChunk* patient = study->patientChunk;
  const ScanChunk* scan = study->scanChunk;
  char safeId[100];
  MakeSafeNamePiece(patient->patientId, sizeof(patient->patientId), safeId, sizeof(safeId));
  // For these kinds the table lies beside the study file itself; received studies get a patient
  // folder built from the settings instead.
  if (study->kind == StudyFromFile || study->kind == StudyMip) {
    FolderOf(study->studyPath, folder, folderSize);
  } else if (study->kind == StudyReceived) {
    char home[kSpineTableText], pix[kSpineTableText];
    // "0" is the default text for both settings, so getting "0" back is how the check below
    // recognizes a missing entry. If both are missing, HomePath is the one reported.
    OsGetProfileString("FilePaths", "HomePath", "0", home, sizeof(home), gMakerIniName);
    OsGetProfileString("FilePaths", "PixFiles", "0", pix, sizeof(pix), gMakerIniName);
    const char* missing = std::strcmp(home, "0") == 0   ? "HomePath not found."
                          : std::strcmp(pix, "0") == 0 ? "PixFiles not found."
                                                        : nullptr;
    if (missing) {
      static const char kTitle[] = "OpenAndCheckTableFile GetPrivateProfileString error.";
      ShowMessageBox(owner, missing, kTitle, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
      ReportError(kLocation, kTitle, ReportTrace);
      return 0;
    }
    if (!PatientTableFolder(home, pix, patient->patientId, sizeof(patient->patientId), folder, folderSize)) return 0;
    // The result is not looked at here; a folder that could not be created shows up when the table
    // file is opened below.
    OsCreateFolder(folder);
  } else {
    return 0;
  }

  char op[kSpineTableText];
  ReadOperatorId("Default_User", op, sizeof(op));
  // An entry that comes back empty also gets the default name, so the operator piece of the file
  // name is not built from an empty text.
  if (!op[0]) CopyText(op, sizeof(op), "Default_User");
  char date[13];
  FieldText(date, sizeof(date), scan->seriesDate, sizeof(scan->seriesDate));
  int year = 0, month = 0, day = 0;
  // The result is ignored, so an unreadable date doesn't stop the table: the zeros remain and the
  // name carries "0000.00.00".
  ParseScanDate(date, &year, &month, &day);
  char base[400];
  BuildTableBaseName(patient->patientId, sizeof(patient->patientId), year, month, day, op,
                     scan->bedPosition, base, sizeof(base));

  bool switched = false;
  int n = 0;
  char candidate[1024];
  // Tries numbers 0 to 199 in the current folder and leaves by break once a file has been created.
  // A move to the fallback folder starts the numbering again.
  for (;;) {
    if (n > 199) {
      static const char kText[] = "OpenAndCheckTableFile2 Too Many Table Files error";
      ShowMessageBox(owner, kText, kText, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
      ReportError(kLocation, "OpenAndCheckTableFile2 Too Many Table Files error.", ReportTrace);
      return 0;
    }
    std::snprintf(candidate, sizeof(candidate), "%s%s.%d.ini", folder, base, n);
    if (OsFileExists(candidate)) {
      n++;
      continue;
    }
    errno = 0;
    // Append mode creates the file but would not empty one that appeared since the check above. It
    // also proves that the folder can be written; the handle is closed at once because later
    // access goes by path.
    FILE* file = std::fopen(candidate, "ab");
    if (file) {
      std::fclose(file);
      break;
    }
    // A folder that denies access, such as a read-only medium, is replaced once by a patient
    // folder under SMDir. The switched flag ensures that a second refusal ends in the error
    // message instead of an endless loop.
    if (errno == EACCES && !switched) {
      char smDir[kSpineTableText];
      OsGetProfileString("MenuSettings", "SMDir", "", smDir, sizeof(smDir), gProgramIniPath);
      std::snprintf(folder, folderSize, "%s\\%s\\", smDir, safeId);
      // The parent comes first, since the patient folder can't be created inside a folder that
      // doesn't exist.
      OsCreateFolder(smDir);
      OsCreateFolder(folder);
      switched = true;
      // The numbers already tried belong to the old folder, so the search restarts at 0 in the new
      // one.
      n = 0;
      continue;
    }
    static const char kTitle[] = "OpenAndCheckTableFile2 Create Table File error";
    char system[300];
    OsSystemMessage(OsLastError(), system, sizeof(system));
    ShowMessageBox(owner, system[0] ? system : std::strerror(errno), kTitle,
                   QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError(kLocation, "OpenAndCheckTableFile2 Create Table File error.", ReportTrace);
    return 0;
  }
  CopyText(path, pathSize, candidate);
  // Number 0 was free, so this folder has no older table in the sequence and there is nothing to
  // ask. With .0 and .1 present, candidate ends in .2.ini and the question follows.
  if (n == 0) return 1;

  char question[1200];
  std::snprintf(question, sizeof(question),
                "Do you want to create a new data file named \n%s?\nYes = Create new file.  No = Select "
                "old file to overwrite.",
                candidate);
  // Asks again when the chooser returns 0, so leaving it without a choice leads back to the
  // question. Any answer but No keeps the new file.
  for (;;) {
    int answer = ShowMessageBox(owner, question, "Old Data File Exists.", QMB_YESNO | QMB_ICONQUESTION);
    if (answer != QID_NO || !gSpineChooseTableFile) return 1;
    char chosen[1024];
    if (gSpineChooseTableFile(owner, folder, chosen, sizeof(chosen))) {
      // The empty file made to claim the name is no longer wanted. Deleting it before the open
      // matters: if the user picked that very file, the append open creates it again.
      OsDeleteFile(candidate);
      FILE* file = std::fopen(chosen, "ab");
      if (!file) {
        ShowMessageBox(owner, std::strerror(errno), "OpenAndCheckTableFile2 Create Table File error",
                       QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
        return 1;
      }
      std::fclose(file);
      CopyText(path, pathSize, chosen);
      return 1;
    }
  }
}

// Fills one entry per suffix; all must have room for kSpineSuffixes of them. Returns 1 if at least
// one suffix was written and no required number is missing. On failure, what was read so far stays
// in the array, after the user has been told.
int ReadStatsFromIni(WindowHandle owner, SpineTableStats* all, const char* path) {
  // Zeroing first leaves suffixes that are skipped below with an empty MeasurementTime and counts
  // of 0.
  std::memset(all, 0, sizeof(SpineTableStats) * kSpineSuffixes);
  bool ok = true;
  bool anyWritten = false;
  char v[kSpineTableText];
  char section[64], key[64];
  for (int s = 0; s < kSpineSuffixes; s++) {
    SpineTableStats* t = &all[s];
    // Unfolds the running index into region and posture: s = 5 is region 1, posture 2.
    const char* suffix = kTableSuffixTable[s / 3][s % 3];
    MakeSuffixSection(section, sizeof(section), "QMVInfo", suffix);
    // A suffix no update has written yet is absent, not faulty.
    if (!ReadValue(path, section, "MeasurementTime", t->MeasurementTime, sizeof(t->MeasurementTime)))
      continue;
    anyWritten = true;
    ReadValue(path, section, "UserID", t->UserID, sizeof(t->UserID));
    t->majorVersion = ReadIntValue(path, section, "QMVMajorVer", 0);
    t->minorVersion = ReadIntValue(path, section, "QMVMinorVer", 0);
    // WriteStatsToIni stores the version as a single text, so the two numbers are usually split
    // from it: "1.0" gives 1 and 0. A text with only a major number is accepted too, with minor 0.
    if (!t->majorVersion && !t->minorVersion && ReadValue(path, section, "QMVVer", v, sizeof(v))) {
      int major = 0, minor = 0;
      if (std::sscanf(v, "%d.%d", &major, &minor) >= 1) {
        t->majorVersion = major;
        t->minorVersion = minor;
      }
    }

    // PatientInfo has no suffix. Its values are shared by the whole table and copied into each
    // entry that has been written.
    ReadValue(path, "PatientInfo", "ID", t->ID, sizeof(t->ID));
    ReadValue(path, "PatientInfo", "Name", t->Name, sizeof(t->Name));
    ReadValue(path, "PatientInfo", "Sex", v, sizeof(v));
    CopyText(t->Sex, sizeof(t->Sex), v);
    ReadValue(path, "PatientInfo", "Date_Of_Scan", t->Date_Of_Scan, sizeof(t->Date_Of_Scan));
    // Numbers the writer always writes: absent ones mean a damaged table.
    if (ReadValue(path, "PatientInfo", "Accession", v, sizeof(v))) t->Accession = std::atoi(v); else ok = false;
    // The writer stores "-" for an unknown age. That counts as present, so it reads as 0 without
    // marking the table as damaged.
    if (ReadValue(path, "PatientInfo", "Age", v, sizeof(v))) t->Age = std::atoi(v); else ok = false;
    if (ReadValue(path, "PatientInfo", "Height", v, sizeof(v))) t->Height = std::atof(v); else ok = false;
    if (ReadValue(path, "PatientInfo", "Weight", v, sizeof(v))) t->Weight = std::atof(v); else ok = false;

    MakeSuffixSection(section, sizeof(section), "ImageInfo", suffix);
    // Pairs each key with the field it fills, so that the loop below applies one rule to all five:
    // a missing number marks the table as damaged.
    struct {
      const char* key;
      double* value;
    } doubles[] = {{"mm_per_pixel", &t->mm_per_pixel}, {"thickness", &t->thickness}, {"te", &t->te},
                   {"tr", &t->tr}, {"Interp_mm_per_pixel", &t->Interp_mm_per_pixel}};
    if (ReadValue(path, section, "Bed_Pos", v, sizeof(v))) t->Bed_Pos = std::atoi(v); else ok = false;
    for (auto& d : doubles) {
      if (ReadValue(path, section, d.key, v, sizeof(v)))
        *d.value = std::atof(v);
      else
        ok = false;
    }

    MakeSuffixSection(section, sizeof(section), "QuadInfo", suffix);
    // A suffix that has had only diameter updates has no QuadInfo section, so missing values here
    // mean 0 and not damage.
    t->scan_number = ReadIntValue(path, section, "scan_number", 0);
    t->NumQuads = ReadIntValue(path, section, "NumQuads", 0);
    // NumQuads bounds the indexes into the label table and the corner arrays, so it is held to 0
    // .. kSpineMarks.
    if (t->NumQuads < 0) t->NumQuads = 0;
    if (t->NumQuads > kSpineMarks) t->NumQuads = kSpineMarks;
    ReadValue(path, section, "QuadImage", t->QuadImage, sizeof(t->QuadImage));
    static const char* const kSal[] = {"S", "A", "L"};
    static const char* const kXY[] = {"X", "Y"};
    for (int q = 0; q < t->NumQuads; q++) {
      const char* label = kVertebraLabelTable[q];
      for (int c = 0; c < 4; c++) {
        for (int j = 0; j < 3; j++) {
          std::snprintf(key, sizeof(key), "%s_Corner_%d_%s", label, c, kSal[j]);
          t->cornerSal[q][c][j] = ReadDoubleValue(path, section, key);
        }
        for (int j = 0; j < 2; j++) {
          std::snprintf(key, sizeof(key), "%s_Corner_%d_%s", label, c, kXY[j]);
          t->cornerXY[q][c][j] = ReadDoubleValue(path, section, key);
        }
      }
      // Disc values are filed under the lower vertebra of the pair, with a key naming the upper
      // one first. The first label has nothing above it, so index 0 keeps its zeros.
      if (q == 0) continue;
      const char* upper = kVertebraLabelTable[q - 1];
      std::snprintf(key, sizeof(key), "%s/%s_Shift", upper, label);
      t->Shift[q] = ReadDoubleValue(path, section, key);
      std::snprintf(key, sizeof(key), "%s/%s_Height_Ant", upper, label);
      t->Height_Ant[q] = ReadDoubleValue(path, section, key);
      std::snprintf(key, sizeof(key), "%s/%s_Height_Post", upper, label);
      t->Height_Post[q] = ReadDoubleValue(path, section, key);
    }

    MakeSuffixSection(section, sizeof(section), "DiamInfo", suffix);
    // Without stored diameters the count is 0 and the loop below doesn't run, so a suffix with
    // quads only passes as undamaged.
    t->NumDiams = ReadCountValue(path, section, "NumDiams", kSpineStoredDiameters);
    ReadValue(path, section, "CanalImage", t->CanalImage, sizeof(t->CanalImage));
    ReadValue(path, section, "RForImage", t->RForImage, sizeof(t->RForImage));
    ReadValue(path, section, "LForImage", t->LForImage, sizeof(t->LForImage));
    for (int d = 0; d < t->NumDiams; d++) {
      std::snprintf(key, sizeof(key), "%d_Type", d);
      // ReadValue has emptied v when the key is missing, so the copy below stores an empty type
      // and not the previous diameter's.
      if (!ReadValue(path, section, key, v, sizeof(v))) ok = false;
      CopyText(t->Type[d], sizeof(t->Type[d]), v);
      static const char* const kCentre[] = {"%d_Center_S", "%d_Center_A", "%d_Center_L"};
      for (int j = 0; j < 3; j++) {
        std::snprintf(key, sizeof(key), kCentre[j], d);
        if (ReadValue(path, section, key, v, sizeof(v))) t->centre[d][j] = std::atof(v); else ok = false;
      }
      std::snprintf(key, sizeof(key), "%d_V_Label", d);
      ReadValue(path, section, key, v, sizeof(v));
      CopyText(t->V_Label[d], sizeof(t->V_Label[d]), v);
      std::snprintf(key, sizeof(key), "%d_V_Diam", d);
      if (ReadValue(path, section, key, v, sizeof(v))) t->V_Diam[d] = std::atof(v); else ok = false;
      std::snprintf(key, sizeof(key), "%d_H_Label", d);
      ReadValue(path, section, key, v, sizeof(v));
      CopyText(t->H_Label[d], sizeof(t->H_Label[d]), v);
      std::snprintf(key, sizeof(key), "%d_H_Diam", d);
      if (ReadValue(path, section, key, v, sizeof(v))) t->H_Diam[d] = std::atof(v); else ok = false;
      std::snprintf(key, sizeof(key), "%d_Space_Label", d);
      ReadValue(path, section, key, v, sizeof(v));
      // "None" is also what WriteStatsToIni stores for a diameter without a disc space, so an
      // absent label reads the same.
      CopyText(t->Space_Label[d], sizeof(t->Space_Label[d]), v[0] ? v : "None");
    }
  }
  // An empty or unrelated file finds no missing number, since every suffix is skipped; anyWritten
  // is what makes it fail.
  if (ok && anyWritten) return 1;
  char text[1200];
  std::snprintf(text, sizeof(text), "Problem reading %s.\r\nFile may be empty.", path);
  ShowMessageBox(owner, text, "ReadStatsFromIni GetPrivateProfileString error",
                 QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  ReportError(kLocation, "ReadStatsFromIni GetPrivateProfileString error.", ReportTrace);
  return 0;
}

// Keeps the vertebrae in the table without gaps. With three stored quads, a set starting at label
// index 3 continues the table, one starting at 5 is refused, and one starting at 1 overwrites and
// needs consent. Kinds other than "Quad" pass unchecked. Returns 1 if the update may go on.
int CheckTableUpdate(WindowHandle owner, const char* path, const SpineDisplayFlags& flags,
                     const SpineMeasurementSet* set, const char* kind) {
  if (std::strcmp(kind, "Quad") != 0) return 1;
  // The stored count of the current suffix only: an untouched suffix counts 0.
  char section[64];
  MakeSuffixSection(section, sizeof(section), "QuadInfo", CurrentSuffix(flags));
  int n = ReadIntValue(path, section, "NumQuads", 0);
  if (n < 0) n = 0;
  if (n > kSpineMarks) n = kSpineMarks;
  // An empty set counts as starting at the first label.
  int f = set->quadCount > 0 ? set->quads[0].labelIndex : 0;
  static const char kTitle[] = "CheckTableUpdate:  Quad Ordering Warning.";
  if (n < f) {
    char text[200];
    std::snprintf(text, sizeof(text), "Last quad in table is %s, you must start with %s.",
                  n >= 1 ? kVertebraLabelTable[n - 1] : "", kVertebraLabelTable[n]);
    ShowMessageBox(owner, text, kTitle, QMB_OK | QMB_ICONSTOP);
    return 0;
  }
  if (n > f) {
    int answer = ShowMessageBox(owner, "This update will overwrite quad table data.  Do you want to proceed?",
                                kTitle, QMB_YESNO | QMB_ICONQUESTION);
    if (answer == QID_NO) return 0;
  }
  return 1;
}

// Writes the common sections, then quads and diameters as the two flags ask, and last derives disc
// values and disc spaces from what the table now holds. It also changes set: quads receive their
// patient coordinates and diameters their table number. Returns 0 after a failed write or when a
// diameter found no room.
int WriteStatsToIni(WindowHandle owner, SpineMeasurementSet* set, int quads, int diameters,
                    const char* imageName, const SpineDisplayFlags& flags, const char* path,
                    const SpineTableInput& in) {
  // Results are gathered with &=, which still makes each call after one has failed. One bad write
  // therefore doesn't stop the rest, and a single message at the end covers them.
  bool ok = true;
  const char* suffix = CurrentSuffix(flags);
  char section[64], key[64], text[kSpineTableText];
  const PatientChunk* patient = in.patient;
  const ScanChunk* scan = in.scan;
  const ImageChunk* chunk = in.measuredChunk;

  if (patient) {
    FieldText(text, sizeof(text), patient->patientName, sizeof(patient->patientName));
    ok &= WriteValue(path, "PatientInfo", "Name", text);
    FieldText(text, sizeof(text), patient->sex, sizeof(patient->sex));
    ok &= WriteValue(path, "PatientInfo", "Sex", text);
    // The age is taken at the scan date, so without a scan it is unknown and "-" is written.
    int age = scan ? ComputeAgeYears(patient->birthDate, sizeof(patient->birthDate), scan->seriesDate,
                                     sizeof(scan->seriesDate))
                   : -1;
    if (age < 0)
      ok &= WriteValue(path, "PatientInfo", "Age", "-");
    else
      ok &= WriteInt(path, "PatientInfo", "Age", age);
    ok &= WriteFormat(path, "PatientInfo", "Height", "%.1f", patient->heightM);
    ok &= WriteFormat(path, "PatientInfo", "Weight", "%.1f", patient->weightKg);
    FieldText(text, sizeof(text), patient->patientId, sizeof(patient->patientId));
    ok &= WriteValue(path, "PatientInfo", "ID", text);
  }
  if (scan) {
    ok &= WriteInt(path, "PatientInfo", "Accession", scan->studyNumber);
    FieldText(text, sizeof(text), scan->seriesDate, sizeof(scan->seriesDate));
    ok &= WriteValue(path, "PatientInfo", "Date_Of_Scan", text);
  }

  MakeSuffixSection(section, sizeof(section), "ImageInfo", suffix);
  ok &= WriteInt(path, section, "Bed_Pos", scan ? scan->bedPosition : 0);
  // Falls back to 1 pixel per mm when the scale is missing, which avoids dividing by zero. A scale
  // of 2 pixels per mm is stored as 0.50.
  double ppm = chunk && chunk->pixelsPerMm > 0 ? chunk->pixelsPerMm : 1;
  ok &= WriteFormat(path, section, "mm_per_pixel", "%.2f", 1.0 / ppm);
  ok &= WriteFormat(path, section, "thickness", "%.1f", chunk ? chunk->sliceThickness : 0);
  ok &= WriteFormat(path, section, "te", "%.1f", chunk ? chunk->te : 0);
  ok &= WriteFormat(path, section, "tr", "%.1f", chunk ? chunk->tr : 0);
  double copyPpm = in.view.copyPixelsPerMm > 0 ? in.view.copyPixelsPerMm : 1;
  ok &= WriteFormat(path, section, "Interp_mm_per_pixel", "%.2f", 1.0 / copyPpm);

  MakeSuffixSection(section, sizeof(section), "QMVInfo", suffix);
  const char* op = in.operatorId ? in.operatorId : "";
  // An unknown operator is told as such: it is no write failure.
  bool unknownOperator = !op[0];
  ok &= WriteValue(path, section, "UserID", op);
  char timeText[32];
  if (in.measurementTime) {
    CopyText(timeText, sizeof(timeText), in.measurementTime);
  } else {
    std::time_t now = std::time(nullptr);
    const char* c = std::ctime(&now);
    // ctime ends its 24 characters with a line break; cutting there keeps the value on a single
    // line of the ini.
    std::snprintf(timeText, sizeof(timeText), "%.24s", c ? c : "");
  }
  // Written on each update, whether quads or diameters, because ReadStatsFromIni takes a suffix
  // without this key as never written.
  ok &= WriteValue(path, section, "MeasurementTime", timeText);
  ok &= WriteValue(path, section, "QMVVer", kSpineVersionText);

  MakeSuffixSection(section, sizeof(section), "QuadInfo", suffix);
  // Starts from the stored count, so rewriting part of the table can't shorten it: with 5 stored,
  // an update of the first two vertebrae still leaves 5.
  int numQuads = ReadIntValue(path, section, "NumQuads", 0);
  double pixelsPerMm = SpinePixelsPerMm(in.view);
  static const char* const kSal[] = {"S", "A", "L"};
  if (quads) {
    ok &= WriteValue(path, section, "QuadImage", imageName ? imageName : "");
    ok &= WriteInt(path, section, "scan_number", scan ? scan->scanNumber : 0);
    int complete = set->quadCount;
    // A last quad that lacks some of its four corners is still being drawn and is left out. With
    // three quads and two corners placed on the third, two are written.
    if (complete > 0 && set->quadCornersPlaced < 4 && complete == set->quadCount) complete--;
    if (complete > 0) {
      // The count is one past the label index of the last complete quad, so the set must be in
      // label order for it to cover them all.
      int last = set->quads[complete - 1].labelIndex + 1;
      if (last > numQuads) numQuads = last;
    }
    if (numQuads > kSpineMarks) numQuads = kSpineMarks;
    ok &= WriteInt(path, section, "NumQuads", numQuads);
    double c = in.view.copyColumns > 0 ? in.view.copyColumns : 1;
    double side = in.view.paneSide > 0 ? in.view.paneSide : 1;
    for (int q = 0; q < complete; q++) {
      VertebraQuad* quad = &set->quads[q];
      if (quad->labelIndex < 0 || quad->labelIndex >= kSpineMarks) continue;
      const char* label = kVertebraLabelTable[quad->labelIndex];
      for (int k = 0; k < 4; k++) {
        double x = quad->corners[k].x, y = quad->corners[k].y;
        // Turns a pane position into millimetres from the centre of the copy: scale to the visible
        // part, add its offset, subtract half the copy, divide by the scale. With side 512, vw
        // 256, vx 128, c 512 and 2 pixels per mm, x = 256 gives 0 and x = 384 gives 32. The sign
        // of y is flipped, so a larger y gives a smaller yMm.
        double xMm = ((x / side) * in.view.vw + in.view.vx - c / 2) / copyPpm;
        double yMm = -(((y / side) * in.view.vh + in.view.vy - c / 2) / copyPpm);
        // Zeroed first, so that without the coordinate hook the table gets 0.0 and not leftovers
        // from an earlier update.
        quad->patient[k][0] = quad->patient[k][1] = quad->patient[k][2] = 0;
        if (gSpinePatientCoords)
          gSpinePatientCoords(in.measured, xMm, yMm, &quad->patient[k][0], &quad->patient[k][1],
                              &quad->patient[k][2]);
        for (int j = 0; j < 3; j++) {
          std::snprintf(key, sizeof(key), "%s_Corner_%d_%s", label, k, kSal[j]);
          ok &= WriteFormat(path, section, key, "%.1f", quad->patient[k][j]);
        }
        std::snprintf(key, sizeof(key), "%s_Corner_%d_X", label, k);
        // X and Y are stored as pane positions, unlike the patient coordinates above. The disc
        // values further down are computed from these stored numbers.
        ok &= WriteFormat(path, section, key, "%.1f", x);
        std::snprintf(key, sizeof(key), "%s_Corner_%d_Y", label, k);
        ok &= WriteFormat(path, section, key, "%.1f", y);
      }
    }
  }

  char diamSection[64];
  MakeSuffixSection(diamSection, sizeof(diamSection), "DiamInfo", suffix);
  int refusedDiameters = 0;
  if (diameters) {
    int numDiams = ReadCountValue(path, diamSection, "NumDiams", kSpineStoredDiameters);
    for (int d = 0; d < set->diameterCount && d < kSpineMarks; d++) {
      DiameterBox* box = &set->diameters[d];
      // A number beyond the table's capacity can't name an entry, so the box is treated as new.
      if (box->keyNumber >= kSpineStoredDiameters) box->keyNumber = -1;
      if (box->keyNumber < 0) {
        // Goes on after a refusal because later boxes may already own an entry and can still be
        // rewritten. The refused box keeps -1, so it counts as new on the next update.
        if (numDiams >= kSpineStoredDiameters) {
          refusedDiameters++;
          continue;
        }
        // A new box takes the next entry: with 4 stored it gets number 4 and the count becomes 5.
        // The number stays in the box, so a later update rewrites the same entry instead of adding
        // another.
        box->keyNumber = numDiams++;
      }
      int n = box->keyNumber;
      // The three lists run parallel, indexed by type, with unknown types taken as "Other". The
      // type texts are compared word for word when the disc spaces are assigned below, so both
      // places must change together.
      static const char* const kTypes[] = {"Canal", "Right Foramen", "Left Foramen", "Other"};
      static const char* const kV[] = {"A/P", "S/I", "S/I", "V"};
      static const char* const kH[] = {"L/R", "A/P", "A/P", "H"};
      int type = box->type >= 0 && box->type < 4 ? box->type : 3;
      std::snprintf(key, sizeof(key), "%d_Type", n);
      ok &= WriteValue(path, diamSection, key, kTypes[type]);
      static const char* const kCentre[] = {"%d_Center_S", "%d_Center_A", "%d_Center_L"};
      for (int j = 0; j < 3; j++) {
        std::snprintf(key, sizeof(key), kCentre[j], n);
        ok &= WriteFormat(path, diamSection, key, "%.1f", box->centre[j]);
      }
      std::snprintf(key, sizeof(key), "%d_V_Label", n);
      ok &= WriteValue(path, diamSection, key, kV[type]);
      std::snprintf(key, sizeof(key), "%d_V_Diam", n);
      ok &= WriteFormat(path, diamSection, key, "%.1f", box->value1);
      std::snprintf(key, sizeof(key), "%d_H_Label", n);
      ok &= WriteValue(path, diamSection, key, kH[type]);
      std::snprintf(key, sizeof(key), "%d_H_Diam", n);
      ok &= WriteFormat(path, diamSection, key, "%.1f", box->value2);
    }
    ok &= WriteInt(path, diamSection, "NumDiams", numDiams);
    // The image name goes under the key for the first diameter's type, the one key written per
    // update. "Other" has no image key.
    if (set->diameterCount > 0) {
      static const char* const kImageKeys[] = {"CanalImage", "RForImage", "LForImage", nullptr};
      int type = set->diameters[0].type;
      if (type >= 0 && type < 3) ok &= WriteValue(path, diamSection, kImageKeys[type], imageName ? imageName : "");
    }
  }

  if (quads) {
    // Works from the table and not from the set, so a disc between a vertebra written now and one
    // stored earlier is updated too. Five quads give discs 1 to 4, each k pairing label k - 1 with
    // label k; none or one quad gives no disc.
    int last = numQuads - 1 < 28 ? numQuads - 1 : 28;
    for (int k = 1; k <= last; k++) {
      SpinePoint u[4], l[4];
      for (int c = 0; c < 4; c++) {
        std::snprintf(key, sizeof(key), "%s_Corner_%d_X", kVertebraLabelTable[k - 1], c);
        u[c].x = ReadDoubleValue(path, section, key);
        std::snprintf(key, sizeof(key), "%s_Corner_%d_Y", kVertebraLabelTable[k - 1], c);
        u[c].y = ReadDoubleValue(path, section, key);
        std::snprintf(key, sizeof(key), "%s_Corner_%d_X", kVertebraLabelTable[k], c);
        l[c].x = ReadDoubleValue(path, section, key);
        std::snprintf(key, sizeof(key), "%s_Corner_%d_Y", kVertebraLabelTable[k], c);
        l[c].y = ReadDoubleValue(path, section, key);
      }
      DiscMetrics m = ComputeDiscMetrics(u, l, pixelsPerMm);
      const char* a = kVertebraLabelTable[k - 1];
      const char* b = kVertebraLabelTable[k];
      FormatShift(m, text, sizeof(text));
      std::snprintf(key, sizeof(key), "%s/%s_Shift", a, b);
      ok &= WriteValue(path, section, key, text);
      std::snprintf(key, sizeof(key), "%s/%s_Height_Ant", a, b);
      ok &= WriteFormat(path, section, key, "%.1f", m.heightAnt);
      std::snprintf(key, sizeof(key), "%s/%s_Height_Post", a, b);
      ok &= WriteFormat(path, section, key, "%.1f", m.heightPost);
    }
  }

  // Disc spaces of the stored diameters from the stored corner positions.
  int storedQuads = ReadCountValue(path, section, "NumQuads", kSpineMarks);
  // Tells a missing count from a stored 0: a suffix without a diameter section is skipped. The
  // block also runs after an update of quads alone, since new corners can change the disc space of
  // diameters stored earlier.
  char probe[kSpineTableText];
  if (ReadValue(path, diamSection, "NumDiams", probe, sizeof(probe))) {
    int numDiams = ReadCountValue(path, diamSection, "NumDiams", kSpineStoredDiameters);
    // Static storage keeps these arrays off the stack, so calls must not overlap. Values of an
    // earlier call remain in them; only the first storedQuads and numDiams entries are filled and
    // used here.
    static double corners[kSpineMarks][4][3];
    static double centres[kSpineStoredDiameters][3];
    static int32_t types[kSpineStoredDiameters], spaces[kSpineStoredDiameters];
    for (int q = 0; q < storedQuads; q++)
      for (int c = 0; c < 4; c++)
        for (int j = 0; j < 3; j++) {
          std::snprintf(key, sizeof(key), "%s_Corner_%d_%s", kVertebraLabelTable[q], c, kSal[j]);
          corners[q][c][j] = ReadDoubleValue(path, section, key);
        }
    for (int d = 0; d < numDiams; d++) {
      std::snprintf(key, sizeof(key), "%d_Type", d);
      ReadValue(path, diamSection, key, text, sizeof(text));
      types[d] = std::strcmp(text, "Canal") == 0           ? DiameterCanal
                 : std::strcmp(text, "Right Foramen") == 0 ? DiameterRForamen
                 : std::strcmp(text, "Left Foramen") == 0  ? DiameterLForamen
                                                           : DiameterOther;
      static const char* const kCentre[] = {"%d_Center_S", "%d_Center_A", "%d_Center_L"};
      for (int j = 0; j < 3; j++) {
        std::snprintf(key, sizeof(key), kCentre[j], d);
        centres[d][j] = ReadDoubleValue(path, diamSection, key);
      }
    }
    AssignDiscSpaces(storedQuads, corners, numDiams, centres, types, spaces);
    for (int d = 0; d < numDiams; d++) {
      std::snprintf(key, sizeof(key), "%d_Space_Label", d);
      // A positive result is the index of the lower vertebra, so 3 is written as label 2 / label
      // 3. Zero or less means no space was found.
      if (spaces[d] > 0)
        std::snprintf(text, sizeof(text), "%s/%s", kVertebraLabelTable[spaces[d] - 1],
                      kVertebraLabelTable[spaces[d]]);
      else
        CopyText(text, sizeof(text), "None");
      ok &= WriteValue(path, diamSection, key, text);
    }
  }

  // Shown before the write check, so a full table is reported even if writes failed as well. The
  // diameters that did fit are already stored.
  if (refusedDiameters) {
    char text[300];
    std::snprintf(text, sizeof(text),
                  "The %s diameter table is full (%d diameters).\n%d new diameter(s) were not stored.", suffix,
                  kSpineStoredDiameters, refusedDiameters);
    ShowMessageBox(owner, text, "Data File Update", QMB_OK | QMB_ICONSTOP);
  }
  if (!ok) {
    static const char kTitle[] = "WriteStatsToIni WritePrivateProfileString error";
    ShowMessageBox(owner, kTitle, kTitle, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError(kLocation, "WriteStatsToIni WritePrivateProfileString error.", ReportTrace);
    return 0;
  }
  if (unknownOperator) {
    char text[600];
    std::snprintf(text, sizeof(text),
                  "The operator is unknown: %s holds no operator ID.\nThe table was written without a UserID.",
                  gSpineLoginIni);
    ShowMessageBox(owner, text, "Data File Update", QMB_OK | QMB_ICONINFORMATION);
  }
  // A refused diameter makes the result 0 although the rest of the update is in the table; an
  // unknown operator does not.
  return refusedDiameters ? 0 : 1;
}
