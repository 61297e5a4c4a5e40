// Presat bands.
#include "planning/presat_bands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/host_records.h"
#include "planning/plane_model.h"
#include "planning/scout_geometry.h"
#include "platform/os.h"
#include "store/geometry.h"
#include "store/ini.h"
#include "store/si_chunks.h"

// Turns the bands of a presat file into pairs of face lines on the single scout frame, and sets up
// the one-line stacks that stand for bands in presat mode. LoadPresatBands runs the file side in a
// fixed order: read the bands, shift each centre to its two faces, then cut the faces with the
// frame's plane. The three arrays run in parallel by band index and are allocated and freed
// together. Presat mode works on the shared stack list instead, and takes its thickness and band
// limit from TakePresatLimits, which has to run before it.
PresatBand* gPresatBands = nullptr;
PresatBand* gPresatFacesA = nullptr;
PresatBand* gPresatFacesB = nullptr;
int32_t gPresatFileCount = 0;
int32_t gActivePresats = -1;
int32_t gPrescribedPresats = 0;
int32_t gMaxPresats = 0;
float gPresatThickness = 0;

static const double kZoomUpperBound = 4.0;

// The reserved words are copied to bytes and decoded there: the count from the first two, the
// thickness from byte 2 on. A count of 300 becomes 256, a negative one 0.
void TakePresatLimits(const ScoutLimits* limits) {
  uint8_t bytes[sizeof(limits->reserved)];
  memcpy(bytes, limits->reserved, sizeof(bytes));
  int32_t count = GetWire16(bytes);
  gMaxPresats = count < 0 ? 0 : count > kMaxPresatBands ? kMaxPresatBands : count;
  gPresatThickness = GetWireFloat(bytes + 2);
}

// The pointers are nulled and the count zeroed, so a second call does no harm. gActivePresats
// keeps its value.
void FreePresatBands() {
  free(gPresatBands);
  free(gPresatFacesA);
  free(gPresatFacesB);
  gPresatBands = gPresatFacesA = gPresatFacesB = nullptr;
  gPresatFileCount = 0;
}

// "Left" with i = 2 gives the key "Left[2]".
static void BandKey(char* key, size_t size, const char* name, int32_t i) { snprintf(key, size, "%s[%d]", name, (int)i); }

void ReadPresatBands(const char* path, PresatBand* bands, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    char key[64], text[kIniTextSize] = "";
    BandKey(key, sizeof(key), "Left", i);
    ReadIniString(path, "ExamGeometry", key, "", 0, text);
    // The remaining elements keep what the caller put there; from LoadPresatBands these are zeros.
    if (!text[0]) return;
    PresatBand& b = bands[i];
    b.left = (float)strtod(text, nullptr);
    BandKey(key, sizeof(key), "Anterior", i);
    b.ant = GetProfileFloat("ExamGeometry", key, 0, path);
    BandKey(key, sizeof(key), "Superior", i);
    b.sup = GetProfileFloat("ExamGeometry", key, 0, path);
    BandKey(key, sizeof(key), "SliceThickness", i);
    b.thick = GetProfileFloat("ExamGeometry", key, 0, path);
    BandKey(key, sizeof(key), "FOView", i);
    b.fov = GetProfileFloat("ExamGeometry", key, 0, path);
    int32_t v = 0;
    BandKey(key, sizeof(key), "Theta", i);
    v = 0;
    ReadIniInt(path, "ExamGeometry", key, "0", 0, &v);
    b.theta = (int16_t)v;
    BandKey(key, sizeof(key), "Phi", i);
    // v goes back to 0 before each angle, so a read that leaves it untouched gives 0 and not the
    // angle before.
    v = 0;
    ReadIniInt(path, "ExamGeometry", key, "0", 0, &v);
    b.phi = (int16_t)v;
    BandKey(key, sizeof(key), "Psi", i);
    v = 0;
    ReadIniInt(path, "ExamGeometry", key, "0", 0, &v);
    b.psi = (int16_t)v;
  }
}

// Each face is the band's centre moved half the thickness along the normal, one to either side.
// With thickness 40, normal (0, 1, 0) and left 10, face A gets left 30 and face B left -10. The
// superior term has the opposite sign because the normal's first component points to inferior:
// normal (1, 0, 0) and sup 10 give -10 for A and 30 for B.
void ComputePresatFaces(const PresatBand* bands, PresatBand* facesA, PresatBand* facesB, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    PresatBand b = bands[i];
    RotationMatrixFromAngles(b.vectors[0], b.vectors[1], b.vectors[2], b.theta, b.phi, b.psi);
    double h = b.thick * 0.5;
    const double* n = b.vectors[0];
    PresatBand a = b, c = b;
    // Placement may stop early, and a face it does not reach then has a line of zeros.
    memset(a.line, 0, sizeof(a.line));
    memset(c.line, 0, sizeof(c.line));
    a.left = (float)(b.left + h * n[1]);
    a.ant = (float)(b.ant + h * n[2]);
    a.sup = (float)(b.sup - h * n[0]);
    c.left = (float)(b.left - h * n[1]);
    c.ant = (float)(b.ant - h * n[2]);
    c.sup = (float)(b.sup + h * n[0]);
    facesA[i] = a;
    facesB[i] = c;
  }
}

// Places one face; false when its plane is parallel to the frame's.
static bool PlaceFace(PresatBand* face, const ScoutFrame* frame) {
  // The face is described as an image, so that the routine for two image planes can intersect it
  // with the frame. The fields not set here stay zero.
  ImageChunk plane;
  memset(&plane, 0, sizeof(plane));
  plane.planeAngle1 = face->theta;
  plane.planeAngle2 = face->phi;
  plane.planeAngle3 = face->psi;
  plane.sliceCentre1 = face->left;
  plane.sliceCentre2 = face->ant;
  plane.sliceCentre3 = face->sup;
  plane.fovCm = 1000;
  PlaneVectors facePlane, framePlane;
  double direction[3], point[3];
  int32_t faceCodes[3] = {0, 0, 0}, frameCodes[3] = {0, 0, 0};
  if (!IntersectImagePlanes(&plane, frame->image, &facePlane, &framePlane, direction, point, faceCodes, frameCodes))
    return false;
  double e1[3], e2[3];
  // The line's length comes from the frame's image field; the band's own fov plays no part in the
  // placement.
  ClipLineToFov(frame->image, direction, point, framePlane.axis2, framePlane.axis3, e1, e2);
  // Measured in portal pixels: the pixel size scaled to the portal for the projection.
  ImageChunk scaled = *frame->image;
  // A frame 512 high showing 256 columns at 0.5 is measured at 512 * 0.5 / 256 = 1.0. Without
  // columns the value stays unscaled, which avoids a division by zero.
  if (scaled.columns > 0) scaled.pixelsPerMm = (float)(frame->height * scaled.pixelsPerMm / scaled.columns);
  IntPoint q1, q2;
  ProjectPointsOnImage(&scaled, frame->width, frame->height, framePlane.axis2, framePlane.axis3, e1, e2, &q1, &q2,
                       frameCodes[0], frameCodes[1], 1.0);
  face->line[0] = q1.x;
  face->line[1] = q1.y;
  face->line[2] = q2.x;
  face->line[3] = q2.y;
  return true;
}

void PlacePresatFaces(PresatBand* facesA, PresatBand* facesB, int32_t count, const ScoutFrame* frame) {
  if (gMultiFrame || !frame || !frame->image) return;
  for (int32_t i = 0; i < count; i++) {
    if (!PlaceFace(&facesA[i], frame)) return;
    if (!PlaceFace(&facesB[i], frame)) return;
  }
}

void LoadPresatBands(const char* path, const ScoutFrame* frame) {
  // The old bands go first, so each early return below leaves null arrays and a count of 0.
  FreePresatBands();
  if (!path || !path[0] || gMultiFrame) return;
  int32_t active = -1, count = -1;
  ReadIniInt(path, "ExamMisc", "ActivePresats", "-1", 0, &active);
  ReadIniInt(path, "ExamMisc", "NSlices", "-1", 0, &count);
  gActivePresats = active;
  if (!OsFileExists(path) || count <= 0) return;
  if (count > kMaxPresatBands) count = kMaxPresatBands;
  gPresatBands = (PresatBand*)calloc((size_t)count, sizeof(PresatBand));
  gPresatFacesA = (PresatBand*)calloc((size_t)count, sizeof(PresatBand));
  gPresatFacesB = (PresatBand*)calloc((size_t)count, sizeof(PresatBand));
  // One failed allocation drops all three arrays, so they exist together or not at all.
  if (!gPresatBands || !gPresatFacesA || !gPresatFacesB) {
    FreePresatBands();
    return;
  }
  gPresatFileCount = count;
  ReadPresatBands(path, gPresatBands, count);
  ComputePresatFaces(gPresatBands, gPresatFacesA, gPresatFacesB, count);
  PlacePresatFaces(gPresatFacesA, gPresatFacesB, count, frame);
  // A negative ActivePresats, the default for a missing key, makes the whole held count active: 6
  // bands in the file give 6.
  if (gActivePresats < 0) gActivePresats = count;
}

void EnterPresatMode(const ScoutFrame* frame) {
  gCursorType = CursorPresat;
  gTotalImagesFloor = gScoutLimits.totalImages;
  FreeStackList();
  ScoutStack* s = AllocateStack(1);
  if (!s) return;
  AppendStack(s);
  gActiveStack = s;
  const ImageChunk* image = frame ? frame->image : nullptr;
  s->pix_per_mm = image ? image->pixelsPerMm : 0;
  gPrescribedPresats = 1;
  // This is three quarters of a turn: the cosine is practically 0 and the sine -1, so the band's
  // line stands upright.
  s->RefAngle = 4.71238898038469;
  s->Fov = (float)((image ? image->fovCm : 0) * kZoomUpperBound * 10);
  s->Thick = gPresatThickness;
  // The thickness may range from a quarter to four times the console's value, for example 10 to
  // 160 for 40. This overwrites the shared scout limits.
  gScoutLimits.minThick = gPresatThickness * 0.25f;
  gScoutLimits.maxThick = gPresatThickness * 4;
  s->Interval = 1000000.0f;
  double w = frame ? frame->width : 0, h = frame ? frame->height : 0;
  double length = image && image->columns > 0 ? w * s->pix_per_mm * s->Fov * 10 / image->columns : 0;
  double c = cos(s->RefAngle), n = sin(s->RefAngle);
  // The ends lie half the length either side of the frame's centre. A 512 by 512 frame and a
  // length of 400 give Start (256, 456) and End (256, 56). With length 0 both ends fall on the
  // centre.
  s->lines[0].Start = IntPoint{RoundToInt(w / 2 - c * length / 2), RoundToInt(h / 2 - n * length / 2)};
  s->lines[0].End = IntPoint{RoundToInt((c * length + w) / 2), RoundToInt((n * length + h) / 2)};
  s->RefImgNum = frame ? frame->imageIndex : -1;
  gCurrentRefImage = gMultiFrame ? -1 : s->RefImgNum;
  UpdateStackPositions(s, frame);
}

int AddPresatStack(ScoutStack* stack) {
  if (!stack || gPrescribedPresats >= gMaxPresats) return 0;
  ScoutStack* band = AllocateStack(1);
  if (!band) return 0;
  // The struct copy below also overwrites the lines pointer. The band's own array is kept here and
  // put back, otherwise both stacks would share one array and the new one would be lost.
  StackLine* lines = band->lines;
  *band = *stack;
  band->lines = lines;
  // One line was allocated, whatever number the source stack holds.
  band->LinesInStack = 1;
  band->lines[0] = stack->lines[0];
  // The copied links point to the source's neighbours, so they are cleared before the band joins
  // the list.
  band->next = band->prior = nullptr;
  ResetStackHandles(band);
  AppendStack(band);
  gActiveStack = band;
  gPrescribedPresats++;
  return 1;
}
