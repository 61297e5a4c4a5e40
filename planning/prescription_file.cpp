// The prescription file and the exam levels.
#include "planning/prescription_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "planning/scout_stacks.h"
#include "platform/os.h"
#include "store/errors.h"
#include "store/ini.h"

// Saves the stacks of a prescription with their frames, series and slab values to an ini file, and
// rebuilds them from it. Writer and reader mirror each other: stack i has the sections
// Stack<i>Info and Stack<i>Lines, and a key renamed on one side must be renamed on the other.
// Besides the caller's PrescriptionGeneral, both sides work on shared state: the stack ring, the
// active stack, the slab state, the cursor type and the current reference image. The exam levels
// are derived from that same state and written into two exam files.
static const char kGeneral[] = "General";

// out is emptied first, so a failure never leaves an old path in it. A value of "0" counts as not
// configured. A path too long for out, or of 260 characters or more, is refused rather than cut,
// since a cut path would name another file.
int GetScoutExamPathIn(const char* makerIni, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = 0;
  char value[kIniTextSize] = "0";
  ReadIniString(makerIni, "FilePaths", "ScanFile", "0", 0, value);
  if (!value[0] || strcmp(value, "0") == 0 || strlen(value) >= outSize || strlen(value) >= 260) return 0;
  snprintf(out, outSize, "%s", value);
  return 1;
}

int GetScoutExamPath(char* out, size_t outSize) { return GetScoutExamPathIn(gMakerIniName, out, outSize); }

// Follows the same length rules as the scout exam path, but here "0" is not taken as unset.
int GetPrescriptionPath(char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = 0;
  char value[kIniTextSize] = "";
  ReadIniString(gProgramIniPath, "Scouting", "PrescriptionFile", "", 0, value);
  if (!value[0] || strlen(value) >= outSize || strlen(value) >= 260) return 0;
  snprintf(out, outSize, "%s", value);
  return 1;
}

// ---- writing ----

static void PutInt(const char* path, const char* section, const char* key, int32_t v) {
  WriteIniInt(path, section, key, v);
}

// Line values carry the line index in the key: "Start.x" with i = 3 gives "Start.x_3".
static void PutLineKey(const char* path, const char* section, const char* name, int32_t i, int32_t v) {
  char key[64];
  snprintf(key, sizeof(key), "%s_%d", name, (int)i);
  WriteIniInt(path, section, key, v);
}

static void PutLineFloat(const char* path, const char* section, const char* name, int32_t i, float v) {
  char key[64];
  snprintf(key, sizeof(key), "%s_%d", name, (int)i);
  WriteIniFloat(path, section, key, v);
}

// The order matters: key k belongs to vector k / 3 and component k % 3 in both WriteStack and
// ReadStack. For k = 5 that is RefVY, third component, "RefVY.A".
static const char* const kVectorKeys[9] = {"RefVX.I", "RefVX.L", "RefVX.A", "RefVY.I", "RefVY.L",
                                           "RefVY.A", "RefVZ.I", "RefVZ.L", "RefVZ.A"};

static void WriteStack(const char* path, int32_t index, const ScoutStack* s) {
  char info[32], lines[32];
  snprintf(info, sizeof(info), "Stack%dInfo", (int)index);
  snprintf(lines, sizeof(lines), "Stack%dLines", (int)index);
  // The reader sizes the stack by this count before it reads a line, so it must match the number
  // of lines written below.
  PutInt(path, info, "LinesInStack", s->LinesInStack);
  WriteIniShort(path, info, "Theta", s->Theta);
  WriteIniShort(path, info, "Phi", s->Phi);
  WriteIniShort(path, info, "Psi", s->Psi);
  PutInt(path, info, "RefImgNum", s->RefImgNum);
  WriteIniFloat(path, info, "Thick", s->Thick);
  WriteIniFloat(path, info, "Fov", s->Fov);
  WriteIniFloat(path, info, "Interval", s->Interval);
  WriteIniFloat(path, info, "pix_per_mm", s->pix_per_mm);
  WriteIniDouble(path, info, "RefAngle", s->RefAngle);
  WriteIniDouble(path, info, "RefAngle2", s->RefAngle2);
  const double* vectors[3] = {s->RefVX, s->RefVY, s->RefVZ};
  for (int k = 0; k < 9; k++) WriteIniDouble(path, info, kVectorKeys[k], vectors[k / 3][k % 3]);
  PutInt(path, info, "nEastAxisID", s->nEastAxisID);
  PutInt(path, info, "nOrthAxisID", s->nOrthAxisID);
  PutInt(path, info, "nSouthAxisID", s->nSouthAxisID);
  for (int32_t i = 0; i < s->LinesInStack; i++) {
    const StackLine& l = s->lines[i];
    PutLineKey(path, lines, "Start.x", i, l.Start.x);
    PutLineKey(path, lines, "Start.y", i, l.Start.y);
    PutLineKey(path, lines, "End.x", i, l.End.x);
    PutLineKey(path, lines, "End.y", i, l.End.y);
    PutLineKey(path, lines, "Start2.x", i, l.Start2.x);
    PutLineKey(path, lines, "Start2.y", i, l.Start2.y);
    PutLineKey(path, lines, "End2.x", i, l.End2.x);
    PutLineKey(path, lines, "End2.y", i, l.End2.y);
    PutLineKey(path, lines, "Start3.x", i, l.Start3.x);
    PutLineKey(path, lines, "Start3.y", i, l.Start3.y);
    PutLineKey(path, lines, "End3.x", i, l.End3.x);
    PutLineKey(path, lines, "End3.y", i, l.End3.y);
    PutLineFloat(path, lines, "Sup", i, l.Sup);
    PutLineFloat(path, lines, "Ant", i, l.Ant);
    PutLineFloat(path, lines, "Left", i, l.Left);
  }
}

int WritePrescriptionFile(const char* path, const PrescriptionGeneral* g) {
  if (!path || !path[0] || !g) return 0;
  // The new file is written beside the old one and replaces it only when complete,
  // so a failed write never leaves half a prescription to resume from.
  char fresh[300];
  int n = snprintf(fresh, sizeof(fresh), "%s.new", path);
  // A name that does not fit is refused, since a cut one would point to another file. With ".new"
  // and the terminator, path may have up to 295 characters.
  if (n < 0 || (size_t)n >= sizeof(fresh)) return 0;
  // The ini writes set single keys in whatever file is there, so keys left by an earlier attempt
  // would mix with the new ones.
  OsDeleteFile(fresh);
  int32_t index = 0, active = 0;
  ScoutStack* s = gFirstStack;
  // The stacks form a ring, so the walk ends on meeting the first one again. The null test covers
  // an empty list, and the index test bounds the number of stacks written.
  while (s && index < kMaxPrescribedSlices) {
    // The active stack is saved as its position in the ring, because a pointer means nothing to a
    // later run. It stays 0 when the active stack is not met.
    if (s == gActiveStack) active = index;
    WriteStack(fresh, index, s);
    index++;
    s = s->next;
    if (s == gFirstStack) break;
  }
  WriteIniString(fresh, kGeneral, "Series0", g->series[0]);
  int32_t frame1 = g->imageIndex[0];
  PutInt(fresh, kGeneral, "ImageIndex0", frame1);
  for (int f = 1; f < 3; f++) {
    char key[32];
    // Frames 2 and 3 are written only when used. The reader takes a missing image index as -1.
    if (g->series[f][0]) {
      snprintf(key, sizeof(key), "Series%d", f);
      WriteIniString(fresh, kGeneral, key, g->series[f]);
    }
    if (g->imageIndex[f] >= 0) {
      snprintf(key, sizeof(key), "ImageIndex%d", f);
      PutInt(fresh, kGeneral, key, g->imageIndex[f]);
    }
  }
  WriteIniString(fresh, kGeneral, "BaseExam", g->baseExam);
  PutInt(fresh, kGeneral, "CursorType", gCursorType);
  PutInt(fresh, kGeneral, "nSeries", g->nSeries);
  // After the walk, index is the number of stacks written. An empty ring gives 0, which the reader
  // answers with 0 and no message.
  PutInt(fresh, kGeneral, "nStacks", index);
  PutInt(fresh, kGeneral, "FrameToFile", g->frameToFile);
  PutInt(fresh, kGeneral, "FrameToScroll", g->frameToScroll);
  WriteIniDouble(fresh, kGeneral, "SlabThick", gSlabState.slabThick);
  WriteIniDouble(fresh, kGeneral, "SlabOver", gSlabState.slabOver);
  PutInt(fresh, kGeneral, "ActiveStack", active);
  PutInt(fresh, kGeneral, "RefStudyNum", g->refStudyNum);
  // Without a reference image, frame 1's image stands in, and the global follows so that memory
  // and file agree: refImgNum -1 with ImageIndex0 7 writes 7.
  int32_t ref = g->refImgNum >= 0 ? g->refImgNum : frame1;
  if (g->refImgNum < 0) gCurrentRefImage = frame1;
  PutInt(fresh, kGeneral, "RefImgNum", ref);
  // ReadPrescriptionFile does not take this value back; with more than one slab it works the
  // coverage out from the lines.
  WriteIniDouble(fresh, "ExamMisc", "MustCoverage", gSlabState.mustCoverage);
  // Flush the profile cache before the file is moved.
  OsWriteProfileString(nullptr, nullptr, nullptr, fresh);
  if (!OsFileExists(fresh)) {
    ReportError("WritePrescriptionFile", "prescription file not written", ReportTrace);
    return 0;
  }
  // On Windows rename fails when the target exists, so the old file has to go first.
  OsDeleteFile(path);
  if (rename(fresh, path) != 0) {
    ReportError("WritePrescriptionFile", "prescription file not put in place", ReportTrace);
    return 0;
  }
  return 1;
}

void WriteReadbackType(const char* path, const char* type) {
  if (path && path[0]) WriteIniString(path, kGeneral, "ReadbackType", type);
}

// ---- reading ----

static int32_t GetInt(const char* path, const char* section, const char* key, int32_t v) {
  // v comes in as the caller's fallback and is returned as the read leaves it. The other Get
  // helpers work the same way.
  ReadIniLongRequired(path, section, key, &v);
  return v;
}
static float GetFloat(const char* path, const char* section, const char* key, float v) {
  ReadIniFloatRequired(path, section, key, &v);
  return v;
}
static double GetDouble(const char* path, const char* section, const char* key, double v) {
  ReadIniDoubleRequired(path, section, key, &v);
  return v;
}
static int16_t GetShort(const char* path, const char* section, const char* key, int16_t v) {
  ReadIniShortRequired(path, section, key, &v);
  return v;
}
static int32_t GetLineInt(const char* path, const char* section, const char* name, int32_t i, int32_t v) {
  char key[64];
  snprintf(key, sizeof(key), "%s_%d", name, (int)i);
  return GetInt(path, section, key, v);
}
static float GetLineFloat(const char* path, const char* section, const char* name, int32_t i, float v) {
  char key[64];
  snprintf(key, sizeof(key), "%s_%d", name, (int)i);
  return GetFloat(path, section, key, v);
}

// The stack must already be allocated for its lines. LinesInStack is not read here, because
// ReadPrescriptionFile has checked it and sized the stack by it. Each field's present value is
// passed as the fallback for its key.
static void ReadStack(const char* path, int32_t index, ScoutStack* s) {
  char info[32], lines[32];
  snprintf(info, sizeof(info), "Stack%dInfo", (int)index);
  snprintf(lines, sizeof(lines), "Stack%dLines", (int)index);
  s->Theta = GetShort(path, info, "Theta", s->Theta);
  s->Phi = GetShort(path, info, "Phi", s->Phi);
  s->Psi = GetShort(path, info, "Psi", s->Psi);
  s->RefImgNum = GetInt(path, info, "RefImgNum", s->RefImgNum);
  s->Thick = GetFloat(path, info, "Thick", s->Thick);
  s->Fov = GetFloat(path, info, "Fov", s->Fov);
  s->Interval = GetFloat(path, info, "Interval", s->Interval);
  s->pix_per_mm = GetFloat(path, info, "pix_per_mm", s->pix_per_mm);
  s->RefAngle = GetDouble(path, info, "RefAngle", s->RefAngle);
  s->RefAngle2 = GetDouble(path, info, "RefAngle2", s->RefAngle2);
  double* vectors[3] = {s->RefVX, s->RefVY, s->RefVZ};
  for (int k = 0; k < 9; k++)
    vectors[k / 3][k % 3] = GetDouble(path, info, kVectorKeys[k], vectors[k / 3][k % 3]);
  s->nEastAxisID = GetInt(path, info, "nEastAxisID", s->nEastAxisID);
  s->nOrthAxisID = GetInt(path, info, "nOrthAxisID", s->nOrthAxisID);
  s->nSouthAxisID = GetInt(path, info, "nSouthAxisID", s->nSouthAxisID);
  for (int32_t i = 0; i < s->LinesInStack; i++) {
    StackLine& l = s->lines[i];
    l.Start.x = GetLineInt(path, lines, "Start.x", i, l.Start.x);
    l.Start.y = GetLineInt(path, lines, "Start.y", i, l.Start.y);
    l.End.x = GetLineInt(path, lines, "End.x", i, l.End.x);
    l.End.y = GetLineInt(path, lines, "End.y", i, l.End.y);
    l.Start2.x = GetLineInt(path, lines, "Start2.x", i, l.Start2.x);
    l.Start2.y = GetLineInt(path, lines, "Start2.y", i, l.Start2.y);
    l.End2.x = GetLineInt(path, lines, "End2.x", i, l.End2.x);
    l.End2.y = GetLineInt(path, lines, "End2.y", i, l.End2.y);
    l.Start3.x = GetLineInt(path, lines, "Start3.x", i, l.Start3.x);
    l.Start3.y = GetLineInt(path, lines, "Start3.y", i, l.Start3.y);
    l.End3.x = GetLineInt(path, lines, "End3.x", i, l.End3.x);
    l.End3.y = GetLineInt(path, lines, "End3.y", i, l.End3.y);
    l.Sup = GetLineFloat(path, lines, "Sup", i, l.Sup);
    l.Ant = GetLineFloat(path, lines, "Ant", i, l.Ant);
    l.Left = GetLineFloat(path, lines, "Left", i, l.Left);
  }
}

// why completes the sentence, as in "The prescription file X does not exist." The refusal is both
// reported and shown in a box; the caller still has to return 0 itself.
static void RefuseFile(const char* path, const char* why) {
  char text[600];
  snprintf(text, sizeof(text), "The prescription file %s %s.\nScouting starts from the exam's defaults.", path, why);
  ReportError("ReadPrescriptionFile", text, ReportTrace);
  ShowMessageBox(nullptr, text, "ReadPrescriptionFile", QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
}

// Works in three stages: check the counts, build the stacks apart from the ring, then swap them in
// and read the general values. Until the swap neither the ring nor g is changed. gCursorType must
// be set before the call, since it is written to the file but not read back, and the check of the
// total depends on it. The series names, nSeries and the base exam are not read back either.
int ReadPrescriptionFile(const char* path, PrescriptionGeneral* g) {
  if (!path || !path[0] || !g) return 0;
  if (!OsFileExists(path)) {
    RefuseFile(path, "does not exist");
    return 0;
  }
  int32_t stacks = GetInt(path, kGeneral, "nStacks", 0);
  if (stacks <= 0) return 0;
  // The console's slice limit applies when it is positive, otherwise the built-in maximum.
  int32_t maxTotal = gScoutLimits.maxSlices > 0 ? gScoutLimits.maxSlices : kMaxPrescribedSlices;
  if (stacks > maxTotal) {
    RefuseFile(path, "holds more stacks than the limits allow");
    return 0;
  }
  // Every count is checked before anything is built.
  int32_t counts[kMaxPrescribedSlices];
  int32_t total = 0;
  for (int32_t i = 0; i < stacks; i++) {
    char info[32];
    snprintf(info, sizeof(info), "Stack%dInfo", (int)i);
    // A missing count comes back as -1 and is refused by the test below.
    counts[i] = GetInt(path, info, "LinesInStack", -1);
    if (counts[i] < 1 || counts[i] > kMaxPrescribedSlices) {
      RefuseFile(path, "holds a stack with a line count outside the limits");
      return 0;
    }
    total += counts[i];
  }
  // Scout plane mode is exempt from the limit on the sum, though each stack's own count is still
  // checked. With a limit of 20, two stacks of 12 lines make 24 and are refused in the other
  // modes.
  if (gCursorType != CursorScoutPlane && total > maxTotal) {
    RefuseFile(path, "holds more slices than the limits allow");
    return 0;
  }
  // The new stacks stay in this array until the last one is read, so running out of memory costs
  // only them and the old ring survives.
  ScoutStack* built[kMaxPrescribedSlices];
  for (int32_t i = 0; i < stacks; i++) {
    built[i] = AllocateStack(counts[i]);
    if (!built[i]) {
      // Entry i is null here, so only the entries before it are released.
      for (int32_t j = 0; j < i; j++) FreeStack(built[j]);
      ReportError("ReadPrescriptionFile", "no memory for the stacks", ReportTrace);
      return 0;
    }
    ReadStack(path, i, built[i]);
  }
  // From here on nothing returns early: the old ring is released and the new stacks are appended
  // in file order, so built[i] is also the ring's position i.
  FreeStackList();
  for (int32_t i = 0; i < stacks; i++) AppendStack(built[i]);
  // The former active stack was released with the old ring, so the pointer is set at once. The
  // saved index may move it further down.
  gActiveStack = gFirstStack;

  g->refStudyNum = GetInt(path, kGeneral, "RefStudyNum", -1);
  g->refImgNum = GetInt(path, kGeneral, "RefImgNum", -1);
  gCurrentRefImage = g->refImgNum;
  g->imageIndex[0] = GetInt(path, kGeneral, "ImageIndex0", -1);
  for (int f = 1; f < 3; f++) {
    char key[32];
    snprintf(key, sizeof(key), "ImageIndex%d", f);
    int32_t v = -1;
    // These two keys may rightly be absent, so they are read with a default of -1 instead of
    // through the required read used for frame 1.
    ReadIniLong(path, kGeneral, key, "-1", 0, &v);
    g->imageIndex[f] = v;
  }
  int32_t active = GetInt(path, kGeneral, "ActiveStack", 0);
  g->activeStack = 0;
  // An index outside 0 .. stacks - 1 is ignored and the first stack stays active.
  if (active >= 0 && active < stacks) {
    gActiveStack = built[active];
    g->activeStack = active;
  }
  // The caller's values in g are the fallbacks for both frame settings, so g must hold sensible
  // ones before the call.
  g->frameToFile = GetInt(path, kGeneral, "FrameToFile", g->frameToFile);
  g->frameToScroll = GetInt(path, kGeneral, "FrameToScroll", g->frameToScroll);
  gFrameToFile = g->frameToFile;
  gSlabState.slabThick = GetDouble(path, kGeneral, "SlabThick", gSlabState.slabThick);
  gSlabState.slabOver = GetDouble(path, kGeneral, "SlabOver", gSlabState.slabOver);
  double mustStep = fabs(gSlabState.mustStep);
  // With more than one slab, count and coverage follow the lines of the active stack, which is why
  // the active stack is settled first.
  if (gSlabState.slabCount > 1) {
    if (!gSlabState.threeD) {
      // Outside 3D each line is one slab: 5 lines at a step of 30 give a coverage of 150 and a
      // count of 5. With a step of 0 the count is left alone, to avoid dividing by zero.
      gSlabState.mustCoverage = gActiveStack->LinesInStack * mustStep;
      if (mustStep > 0) gSlabState.slabCount = (int32_t)lround(gSlabState.mustCoverage / mustStep);
    } else if (gSlabState.slicesPerSlab > 0) {
      // In 3D the lines are grouped into slabs by whole division: 64 lines at 16 per slab give 4
      // slabs, and a step of 40 then covers 160. 70 lines would also give 4.
      gSlabState.slabCount = gActiveStack->LinesInStack / gSlabState.slicesPerSlab;
      gSlabState.mustCoverage = mustStep * gSlabState.slabCount;
    }
  }
  CountPrescribedSlices();
  return 1;
}

// Without an active stack neither file is touched. Otherwise each path stands by itself, and a
// null or empty one skips only its own file.
void WriteExamLevels(const char* examPath, const char* baseExamPath, double prFovRatio) {
  if (!gActiveStack) return;
  // The slice count is the slab thickness with its oversampling divided by the slice thickness,
  // rounded: 64 * 1.25 / 2 gives 40.
  double thick = gActiveStack->Thick;
  // A slice thickness of 0 does not divide: the count stays as it is.
  if (thick > 0) gSlabState.oversampledSlices = (int32_t)lround(gSlabState.slabThick * gSlabState.slabOver / thick);
  if (examPath && examPath[0]) {
    WriteIniInt(examPath, "ExamMisc", "p3_def_nfft", gSlabState.oversampledSlices);
    WriteIniDouble(examPath, "ExamMisc", "InnerThick", gSlabState.slabThick);
    WriteIniFloat(examPath, "ExamLevels", "PRFovRatio", (float)prFovRatio);
    // For a single slab the exam file keeps whatever coverage it already had.
    if (gSlabState.slabCount > 1) WriteIniDouble(examPath, "ExamMisc", "MustCoverage", gSlabState.mustCoverage);
  }
  if (baseExamPath && baseExamPath[0]) {
    int32_t lines = gFirstStack ? gFirstStack->LinesInStack : 0;
    // The line count of the first stack is written only for several stacks outside radial mode:
    // three stacks of 5 lines give 5, while a single stack of 5 gives 0.
    if (CountStacks() <= 1 || gCursorType == CursorRadial) lines = 0;
    WriteIniInt(baseExamPath, "ExamMisc", "SlcDefSli", lines);
    if (!gMultiFrame) WriteIniDouble(baseExamPath, "ExamMisc", "RadialStep", gSlabState.radialStep);
  }
}
