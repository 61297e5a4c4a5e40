// The spine table's update of a table of any text: the update reads the stored quad
// and diameter counts and corners back before it writes, and the first bytes choose
// the suffix and what is updated. Whatever the table held, the update either writes
// the screen's marks so that they read back as written, or refuses the diameters it
// has no key for and leaves them without a key; no count runs past its limit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "spine/spine_table.h"
#include "store/si_chunks.h"
#include "tests/fuzz/support.h"

static void PlanePositions(const ImageRecord*, double x, double y, double* s, double* a, double* l) {
  *s = y;
  *a = x;
  *l = 0;
}

static std::string Value(const char* path, const char* section, const char* key) {
  char text[256];
  OsGetProfileString(section, key, "", text, sizeof(text), path);
  return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PatientChunk patient;
  static ScanChunk scan;
  static ImageChunk chunk;
  static std::vector<SpineMeasurementSet> sets(1);
  static bool ready = false;
  if (!ready) {
    FuzzQuietProgram();
    snprintf(patient.patientId, sizeof(patient.patientId), "PAT01");
    snprintf(scan.seriesDate, sizeof(scan.seriesDate), "14-MAR-2007");
    chunk.pixelsPerMm = 1.0f;
    gSpinePatientCoords = PlanePositions;
    ready = true;
  }
  if (size < 1) return 0;
  // Byte 0: region and posture (0..8), the kinds updated (bit 4 quads, bit 5
  // diameters), and whether the screen's boxes already hold key numbers (bit 6).
  uint8_t choice = data[0];
  data++;
  size--;
  std::string path = FuzzWriteFile("update.ini", data, size);
  OsWriteProfileString(nullptr, nullptr, nullptr, nullptr);

  SpineDisplayFlags flags;
  memset(&flags, 0, sizeof(flags));
  flags.autoLabel = 1;
  flags.region = (choice & 15) % 9 / 3;
  flags.posture = (choice & 15) % 9 % 3;
  int quads = (choice >> 4) & 1, diameters = (choice >> 5) & 1;
  SpineMeasurementSet* set = &sets[0];
  ClearSpineSet(set);
  set->quadCount = 2;
  set->quadCornersPlaced = 4;
  for (int q = 0; q < 2; q++) {
    set->quads[q].labelIndex = q;
    for (int c = 0; c < 4; c++) set->quads[q].corners[c] = {100.0 + 10 * (c % 2), 80.0 + 50 * q + 20 * (c / 2)};
  }
  set->diameterCount = 2;
  set->diameterPointsPlaced = 4;
  for (int d = 0; d < 2; d++) {
    set->diameters[d].keyNumber = (choice & 64) ? d * 7 : -1;
    set->diameters[d].type = d == 0 ? DiameterCanal : DiameterLForamen;
    set->diameters[d].value1 = 10.5;
    set->diameters[d].value2 = 20.5;
  }
  SpineTableInput in;
  memset(&in, 0, sizeof(in));
  in.patient = &patient;
  in.scan = &scan;
  in.measuredChunk = &chunk;
  in.view = {0, 0, 512, 512, 512, 512, 2.0};
  in.operatorId = "Tech1";
  in.measurementTime = "Wed Mar 14 10:00:00 2007";

  bool fresh[2] = {set->diameters[0].keyNumber < 0, set->diameters[1].keyNumber < 0};
  FuzzDescriptorsBefore();
  WriteStatsToIni(nullptr, set, quads, diameters, "u.bmp", flags, path.c_str(), in);
  FuzzDescriptorsAfter("a table update");

  const char* suffix = CurrentSuffix(flags);
  char section[64], key[64];
  if (quads) {
    snprintf(section, sizeof(section), "QuadInfo_%s", suffix);
    int n = atoi(Value(path.c_str(), section, "NumQuads").c_str());
    if (n < 2 || n > kSpineMarks) abort();
    for (int q = 0; q < 2; q++)
      for (int c = 0; c < 4; c++) {
        snprintf(key, sizeof(key), "%s_Corner_%d_X", q ? "B" : "A", c);
        if (std::fabs(atof(Value(path.c_str(), section, key).c_str()) - set->quads[q].corners[c].x) > 0.05) abort();
      }
  }
  if (diameters) {
    snprintf(section, sizeof(section), "DiamInfo_%s", suffix);
    int n = atoi(Value(path.c_str(), section, "NumDiams").c_str());
    if (n < 0 || n > kSpineStoredDiameters) abort();
    static const char* const kTypes[] = {"Canal", "Right Foramen", "Left Foramen", "Other"};
    for (int d = 0; d < 2; d++) {
      int k = set->diameters[d].keyNumber;
      if (k < -1 || k >= kSpineStoredDiameters) abort();
      if (k < 0) continue;  // refused: the table had no key left for it
      // A key given by this update lies below the count it wrote.
      if (fresh[d] && k >= n) abort();
      snprintf(key, sizeof(key), "%d_Type", k);
      if (Value(path.c_str(), section, key) != kTypes[set->diameters[d].type]) abort();
    }
  }
  // What was written reads back within its limits.
  static SpineTableStats stats[kSpineSuffixes];
  ReadStatsFromIni(nullptr, stats, path.c_str());
  for (const SpineTableStats& t : stats)
    if (t.NumQuads < 0 || t.NumQuads > kSpineMarks || t.NumDiams < 0 || t.NumDiams > kSpineStoredDiameters) abort();
  OsWriteProfileString(nullptr, nullptr, nullptr, nullptr);
  return 0;
}
