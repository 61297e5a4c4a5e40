/*
 * Places one centering cursor on an image, turns its position into slab and rail travel for the
 * bed, and hands that travel to the console through the maker's ini. A position check first reads
 * the bed into gBedReadings, and the reach outline and the cursor's colour are judged against
 * those readings. A drag moves only the image point; UpdateCenteringCursorOffsets turns it into
 * patient coordinates and then into gSlab and gRail, which the colour, the corner text and the
 * write on release share. Two hooks let image closing and the text overlay reach this state.
 */
#include "measure/iso_cursor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/text_overlay.h"
#include "measure/cursors.h"
#include "state/main_window.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

ImageRecord* gIsoCursorList = nullptr;

// A closed image leaves the centering cursor's list.
static void ForgetClosedImage(const ImageRecord* image) {
  // The pointer is not owned, so it is dropped here before later calls can reach through it to a
  // closed image.
  if (gIsoCursorList == image) gIsoCursorList = nullptr;
}
// The comma expression installs the hook during static initialisation; the bool only gives the
// assignment a place to run.
static const bool sClosingHookSet = (gImageClosingHook = ForgetClosedImage, true);
double gSlab = 0, gRail = 0;
int32_t* gBedLimits = nullptr;
int32_t gBedLimitCount = 0;
double gIsoS = 0, gIsoA = 0, gIsoL = 0;
BedReadings gBedReadings;

static const char kBedOffsets[] = "BedOffsets";

// Leaves a terminated string in out, which must hold kIniTextSize bytes: a failed read gives an
// empty string, and the not-found marker is replaced by the fallback.
static void ReadMaker(const char* section, const char* key, const char* fallback, char* out) {
  out[0] = 0;
  if (!ReadIni(out, gMakerIniName, section, key, fallback, 0, 0)) out[0] = 0;
  if (strcmp(out, kIniKeyNotFound) == 0) snprintf(out, kIniTextSize, "%s", fallback);
}
// atof yields 0 for text without a leading number, so an empty fallback reads as 0.
static double MakerDouble(const char* section, const char* key, const char* fallback) {
  char text[kIniTextSize];
  ReadMaker(section, key, fallback, text);
  return atof(text);
}
static int32_t MakerInt(const char* section, const char* key, const char* fallback) {
  char text[kIniTextSize];
  ReadMaker(section, key, fallback, text);
  return atoi(text);
}

static ImageRecord* ActivePortalImage() {
  if (gActivePortal < 0) return nullptr;
  ImageRecord* image = PortalImage(gActivePortal);
  return image && image != gBlankImage ? image : nullptr;
}

// The result is used as a divisor, so a missing, zero, negative, infinite or NaN scale becomes
// 1.0; NaN already fails the p > 0 test.
static double PixelsPerMm(const ImageRecord* image) {
  double p = image && image->imageChunk ? image->imageChunk->pixelsPerMm : 0;
  return p > 0 && std::isfinite(p) ? p : 1.0;
}
static int32_t Columns(const ImageRecord* image) {
  int32_t cols = image && image->imageChunk ? image->imageChunk->columns : 0;
  if (cols <= 0 && image && image->study) cols = image->study->columns;
  return cols;
}
static int32_t Rows(const ImageRecord* image) {
  int32_t rows = image && image->imageChunk ? image->imageChunk->rows : 0;
  if (rows <= 0 && image && image->study) rows = image->study->rows;
  return rows;
}

// The bed code carries the angle with 1000 added: 1015 gives 15, and a study without a scan chunk
// counts as 0.
static int32_t BedAngle(const StudyRecord* study) {
  return study && study->scanChunk ? study->scanChunk->bedPosition - 1000 : 0;
}
static int32_t Orientation(const StudyRecord* study) {
  return study && study->scanChunk ? study->scanChunk->patientOrientation : 0;
}

double ComputeBedRotationOffset() {
  const StudyRecord* study = gActiveStudy;
  if (!study || !study->scanChunk) return 0;
  return BedRotationOffset(study->scanChunk->bedPosition, study->scanChunk->rotationReading);
}

static void WriteMaker(const char* key, const char* value) {
  WriteIniString(gMakerIniName, kBedOffsets, key, value);
}

void CancelCenteringCursor() {
  ImageRecord* image = ActivePortalImage();
  if (!image || !image->centeringCursor.present) return;
  image->centeringCursor.present = 0;
  gSubMode = 0;
  WriteMaker("TimeStamp", "");
  PaintPortal(gActivePortal);
}

// Gathers the bed's current readings and the scan's recorded ones, lets CheckBedPosition compare
// them, and returns its verdict. With show, a finding also cancels the active image's cursor even
// if the verdict allows it, so a caller must look at the present flag again afterwards.
int CheckCurrentPatientAndPosition(int show) {
  const StudyRecord* study = gActiveStudy;
  if (!study || !study->scanChunk) return 0;
  const ScanChunk* scan = study->scanChunk;
  char id[kIniTextSize];
  ReadMaker("LastPatient", "ID", "", id);
  BedCheckInput in = {};
  in.bypass = MakerInt(kBedOffsets, "IsoCursorCheckBypass", "0");
  in.bedCode = scan->bedPosition;
  in.currentId = id;
  // patientId need not end in a null, so the copy is bounded by the field's size, with one byte
  // more for the terminator.
  char studyId[sizeof(study->patientChunk->patientId) + 1] = "";
  if (study->patientChunk)
    snprintf(studyId, sizeof(studyId), "%.*s", (int)sizeof(study->patientChunk->patientId),
             study->patientChunk->patientId);
  in.studyId = studyId;
  in.currentStudy = MakerInt("LastPatient", "Study", "");
  in.studyNumber = scan->studyNumber;
  // These readings stay behind after the call, whatever the verdict, because the reach outline and
  // the colour code use them.
  gBedReadings.rail = MakerDouble("BedEncoders", "Rail", "");
  gBedReadings.slab = MakerDouble("BedEncoders", "Slab", "");
  gBedReadings.rotation = MakerInt("BedEncoders", "Rotation", "");
  in.currentRail = gBedReadings.rail;
  in.scanRail = scan->railPosition;
  in.currentSlab = gBedReadings.slab;
  in.scanSlab = scan->slabPosition;
  in.currentRotation = gBedReadings.rotation;
  in.scanRotation = scan->rotationReading;
  gBedReadings.limits.slabUp = MakerDouble("BedEncoders", "SlabLimitUp", "0");
  gBedReadings.limits.slabDown = MakerDouble("BedEncoders", "SlabLimitDown", "0");
  gBedReadings.limits.railIn = MakerDouble("BedEncoders", "RailLimitIn", "0");
  gBedReadings.limits.railOut = MakerDouble("BedEncoders", "RailLimitOut", "0");
  in.limits = gBedReadings.limits;
  BedCheckResult result;
  CheckBedPosition(in, &result);
  // Whoever sets the bypass must see it in every box it lets pass.
  const char* bypassNote = in.bypass ? "\n[BedOffsets] IsoCursorCheckBypass is set: the cursor is not refused.\n" : "";
  if (result.changed) {
    if (show) {
      char text[sizeof(result.message) + 128];
      snprintf(text, sizeof(text), "%s%s", result.message, bypassNote);
      ShowMessageBox(gMainWindow, text, "Centering Cursor Not Available", QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
      ReportError("IsoCursor", "CheckCurrentPatientAndPosition error.", ReportTrace);
      CancelCenteringCursor();
    }
  }
  if (result.noLimits && show) {
    char text[256];
    snprintf(text, sizeof(text),
             "This operation cannot be performed.\nBed limits not found.\nTry turning the bed on and then off.%s",
             bypassNote);
    ShowMessageBox(gMainWindow, text, "Centering Cursor error", QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    ReportError("IsoCursor", "CheckCurrentPatientAndPosition error.", ReportTrace);
    CancelCenteringCursor();
  }
  return result.allowed;
}

// The globals change on each call, so the colour and the corner text follow a drag, while the ini
// is touched only with write set.
void WriteBedOffsets(ImageRecord* image, double slab, double rail, int write) {
  gSlab = slab;
  gRail = rail;
  if (!write) return;
  // A cursor the check cancelled tells the console nothing.
  if (!image || !image->centeringCursor.present || image != gIsoCursorList) return;
  const StudyRecord* study = gActiveStudy;
  char id[80] = "", text[80];
  if (study && study->patientChunk) {
    char raw[sizeof(study->patientChunk->patientId) + 1];
    snprintf(raw, sizeof(raw), "%.*s", (int)sizeof(study->patientChunk->patientId), study->patientChunk->patientId);
    CleanIniValue(id, sizeof(id), raw);
  }
  WriteMaker("ID", id);
  snprintf(text, sizeof(text), "%d", study && study->scanChunk ? (int)study->scanChunk->studyNumber : 0);
  WriteMaker("Study", text);
  snprintf(text, sizeof(text), "%.1f", slab);
  WriteMaker("Slab", text);
  snprintf(text, sizeof(text), "%.1f", rail);
  WriteMaker("Rail", text);
  // The stamp goes last: a console that sees it finds the offsets it stamps.
  time_t now = time(nullptr);
  struct tm local;
  const struct tm* t = localtime(&now);
  if (t) {
    local = *t;
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 are passed as 2025 and 1.
    FormatBedTimeStamp(text, sizeof(text), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
    WriteMaker("TimeStamp", text);
  }
}

// Marks each matrix pixel whose point the bed could bring to the centre, then traces the edge of
// the marked area. It needs gBedReadings from an earlier position check.
void ComputeBedTravelLimits(StudyRecord* study) {
  ImageRecord* image = ActivePortalImage();
  // The old outline goes first, so every early return below leaves an empty one and not the
  // outline of another image.
  free(gBedLimits);
  gBedLimits = nullptr;
  gBedLimitCount = 0;
  if (!image || !study) return;
  // One cell per pixel of the matrix, its centre at (columns / 2, rows / 2).
  int32_t w = Columns(image), h = Rows(image);
  if (w < 3 || w > 4096 || h < 3 || h > 4096) return;
  double p = PixelsPerMm(image), cx = w / 2.0, cy = h / 2.0;
  int32_t angle = BedAngle(study), orientation = Orientation(study);
  double offset = ComputeBedRotationOffset();
  uint8_t* grid = (uint8_t*)calloc((size_t)w * h, 1);
  if (!grid) return;
  for (int32_t i = 0; i < h; i++)
    for (int32_t j = 0; j < w; j++) {
      double s, a, l, slab, rail;
      // Rows count downwards but millimetres upwards, hence cy - i: on a 256 x 256 matrix at 2
      // pixels per mm, pixel (0, 0) lies at (-64, 64) mm.
      ImageToPatientCoords(image, (j - cx) / p, (cy - i) / p, &s, &a, &l);
      ComputeBedOffsets(s, a, l, angle, offset, orientation, &slab, &rail);
      grid[(size_t)i * w + j] =
          BedOffsetsReachable(slab, rail, gBedReadings.slab, gBedReadings.rail, gBedReadings.limits) ? 1 : 0;
    }
  // The first call has no buffer and only counts the points; the second fills a buffer of that
  // many pairs. If malloc fails, the count stays 0.
  int32_t count = BedLimitOutline(grid, w, h, nullptr, 0);
  if (count > 0) {
    gBedLimits = (int32_t*)malloc(sizeof(int32_t) * 2 * (size_t)count);
    if (gBedLimits) gBedLimitCount = BedLimitOutline(grid, w, h, gBedLimits, count);
  }
  free(grid);
}

int PlaceCenteringCursor(ImageRecord* image) {
  if (!image || image->centeringCursor.present) return 0;
  StudyRecord* study = gActiveStudy;
  if (!study || !study->scanChunk) return 0;
  if (!CheckCurrentPatientAndPosition(1)) return 0;
  if (gIsoCursorList && gIsoCursorList->centeringCursor.present) gIsoCursorList->centeringCursor.present = 0;
  gSubMode = 4;
  int32_t portal = gActivePortal;
  if (portal < 0) return 0;
  const PortalRecord& r = gPortalTable[portal];
  // Portal centre to image pixel: with left 0, right 512, scale 2 and sourceX 0 this is 256 / 2 +
  // 0.5, cut to 128.
  image->centeringCursor.x = (int16_t)(((r.left + r.right) / 2 - r.left) / DisplayScaleX(image) + image->sourceX + 0.5);
  image->centeringCursor.y = (int16_t)(((r.top + r.bottom) / 2 - r.top) / DisplayScaleY(image) + image->sourceY + 0.5);
  image->centeringCursor.present = 1;
  image->centeringCursor.value = 0;
  double slab, rail;
  ComputeBedOffsets(image->readouts.CursorS, image->readouts.CursorA, image->readouts.CursorL, BedAngle(study),
                    ComputeBedRotationOffset(), Orientation(study), &slab, &rail);
  WriteBedOffsets(image, slab, rail, 0);
  // Must be set before a release, because WriteBedOffsets writes the ini only for the image held
  // here.
  gIsoCursorList = image;
  ComputeBedTravelLimits(study);
  return 1;
}

// Outside mode 4 the image's read-outs are left alone, and the offsets are computed again from the
// last gIsoS, gIsoA and gIsoL.
bool UpdateCenteringCursorOffsets(ImageRecord* image) {
  if (!image || !image->centeringCursor.present) return false;
  if (gSubMode == 4) {
    // Millimetres from the matrix centre (columns / 2, rows / 2), upwards positive.
    int32_t cols = Columns(image), rows = Rows(image);
    double p = PixelsPerMm(image);
    int32_t x = image->centeringCursor.x, y = image->centeringCursor.y;
    // A cursor on the portal's right or lower edge can fall just past the matrix, so it is
    // measured at the last column or row; the stored position stays as it is.
    if (cols > 0 && x > cols - 1) x = cols - 1;
    if (rows > 0 && y > rows - 1) y = rows - 1;
    MeasureReadouts& r = image->readouts;
    // With 256 columns and 2 pixels per mm, x = 192 gives (192 - 128) / 2 = 32 mm right of the
    // centre.
    r.CursorXmm = (x - cols / 2.0) / p;
    r.CursorYmm = (rows / 2.0 - y) / p;
    ImageToPatientCoords(image, r.CursorXmm, r.CursorYmm, &r.CursorS, &r.CursorA, &r.CursorL);
    gIsoS = r.CursorS;
    gIsoA = r.CursorA;
    gIsoL = r.CursorL;
  }
  double slab, rail;
  const StudyRecord* study = gActiveStudy;
  ComputeBedOffsets(gIsoS, gIsoA, gIsoL, BedAngle(study), ComputeBedRotationOffset(), Orientation(study), &slab,
                    &rail);
  WriteBedOffsets(image, slab, rail, 0);
  return true;
}

// The 5 mm test comes first, so a cursor near the centre gets 0 whatever the limits say: offsets 4
// and -5 give 0, while 5.1 goes on to the reach test.
int32_t CenteringCursorColourCode() {
  if (std::fabs(gSlab) <= 5 && std::fabs(gRail) <= 5) return 0;
  if (BedOffsetsReachable(gSlab, gRail, gBedReadings.slab, gBedReadings.rail, gBedReadings.limits)) return 1;
  return 2;
}

int HitTestCenteringCursor(uint32_t buttonFlags, int32_t x, int32_t y, int32_t* kind) {
  ImageRecord* image = ActivePortalImage();
  if (!image || !image->centeringCursor.present) return 0;
  const PortalRecord& r = gPortalTable[gActivePortal];
  int32_t px = (int32_t)(DisplayScaleX(image) * (image->centeringCursor.x - image->sourceX) + r.left + 0.5);
  int32_t py = (int32_t)(DisplayScaleY(image) * (image->centeringCursor.y - image->sourceY) + r.top + 0.5);
  // The target is 12 pixels square with its right and lower edges left out: for px = 100, x hits
  // from 94 to 105.
  if (x < px - 6 || x >= px + 6 || y < py - 6 || y >= py + 6 || !(buttonFlags & kMouseLeftButton)) return 0;
  int result = CheckCurrentPatientAndPosition(1);
  // The check may have cancelled the cursor (a changed patient or bed let through by
  // the bypass): there is nothing left to drag.
  if (!image->centeringCursor.present) return 0;
  if (result) {
    gSubMode = 4;
    PaintPortal(gActivePortal);
    if (kind) *kind = 2;
  }
  return result;
}

void MoveCenteringCursor(int32_t x, int32_t y) {
  ImageRecord* image = ActivePortalImage();
  if (!image || !image->centeringCursor.present) return;
  const PortalRecord& r = gPortalTable[gActivePortal];
  image->centeringCursor.x = (int16_t)((x - r.left) / DisplayScaleX(image) + image->sourceX + 0.5);
  image->centeringCursor.y = (int16_t)((y - r.top) / DisplayScaleY(image) + image->sourceY + 0.5);
}

void DragCenteringCursor(int32_t x, int32_t y) {
  if (gActivePortal < 0) return;
  const PortalRecord& r = gPortalTable[gActivePortal];
  MoveCenteringCursor(ClampInt(r.left, x, r.right), ClampInt(r.top, y, r.bottom));
  PaintPortal(gActivePortal);
}

void ReleaseCenteringCursor() {
  ImageRecord* image = ActivePortalImage();
  if (!image) return;
  // The offsets are brought up to the final position first, so that the write below passes on
  // current values of gSlab and gRail.
  UpdateCenteringCursorOffsets(image);
  WriteBedOffsets(image, gSlab, gRail, 1);
}

// The signs are turned for display only: a gRail of 12.5 reads "Rail= -12.5" here but goes to the
// ini as 12.5.
void FormatBedOffsetReadout(char* out, size_t size) {
  snprintf(out, size, "Rail= %.1f\nSlab= %.1f", -gRail, -gSlab);
}

// The measurement under way, for the corner texts of every painted portal.
static void GetMeasureOverlayState(MeasureOverlayState* state) {
  state->subMode = gSubMode;
  state->centeringImage = gIsoCursorList;
  FormatBedOffsetReadout(state->bedOffsets, sizeof(state->bedOffsets));
}
static const bool sOverlayHookSet = (gMeasureOverlayHook = GetMeasureOverlayState, true);
