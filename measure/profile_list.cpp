/*
 * Keeps the measuring lines of an intensity profile in one global state, gProfile, as a circular
 * doubly linked list with one active record that the geometry and cursor steps change.
 * SetProfileImage must run first, since the scales, limits and array sizes made by InitProfileList
 * come from its layout and view. The ends are whole screen pixels, while length is in cm,
 * thickness in mm and cursor offsets in image pixels, so most steps convert through m or the zoom.
 * A geometry change takes effect in the curves once sampled is cleared and SampleAllProfiles has
 * run; cursor points read those samples and come after it.
 */
#include "measure/profile_list.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "store/geometry.h"
#include "store/numeric.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

ProfileScreenState gProfile;
int32_t gProfileRecordCount = 0;

static const double kPi = 3.14159265358979323846;

// Screen pixels per image pixel: a side of 512 showing 256 columns gives 2. Without a visible
// width it falls back to 1, which keeps the divisions by it defined.
static double Zoom() { return gProfile.sampling.vw > 0 ? (double)gProfile.side / gProfile.sampling.vw : 1.0; }
static double Unzoom() { return gProfile.side > 0 ? (double)gProfile.sampling.vw / gProfile.side : 1.0; }

static bool InRect(const IntRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Truncates the half and then lowers an odd result by one: 1023 gives 511, then 510. A negative
// height ends as 0.
int32_t ProfileQuadrantSide(int32_t areaBottom) {
  int32_t s = (int32_t)(areaBottom / 2.0);
  if (s % 2) s -= 1;
  return s < 0 ? 0 : s;
}

// The image sits top left, the intensity graph top right, the first derivative bottom right and
// the second bottom left. With a null image the layout is still set, but the view stays zeroed
// apart from side and pixelsPerMm, so the zoom falls back to 1.
void SetProfileImage(ImageRecord* image, int32_t side, int32_t areaWidth, int32_t areaHeight) {
  gProfile.image = image;
  gProfile.side = side;
  gProfile.areaWidth = areaWidth;
  gProfile.areaHeight = areaHeight;
  int32_t s = side;
  gProfile.quads[ProfileQuadImage] = {0, 0, s, s};
  gProfile.quads[ProfileQuadIntensity] = {s, 0, 2 * s, s};
  gProfile.quads[ProfileQuadFirst] = {s, s, 2 * s, 2 * s};
  gProfile.quads[ProfileQuadSecond] = {0, s, s, 2 * s};
  gProfile.centreX = s / 2.0;
  gProfile.centreY = s / 2.0;
  ProfileImage& view = gProfile.sampling;
  memset(&view, 0, sizeof(view));
  view.side = s;
  view.pixelsPerMm = 1.0;
  if (!image) return;
  view.pixels = image->pixels;
  const ImageChunk* chunk = image->imageChunk;
  int32_t cols = chunk ? chunk->columns : 0, rows = chunk ? chunk->rows : 0;
  // The chunk's matrix size has precedence; the study's fills in a dimension the chunk lacks or
  // gives as zero or less.
  if (cols <= 0 && image->study) cols = image->study->columns;
  if (rows <= 0 && image->study) rows = image->study->rows;
  // Never read past the image's pixels, whatever the chunk says.
  int32_t available = 0;
  if (image->study) available = image->scoutChunk ? image->study->scoutPixels : image->study->pixelsPerImage;
  // Cuts to whole rows: 256 columns with 60000 pixels available leave 234 rows. The product is
  // taken in 64 bits so that large dimensions cannot overflow the comparison.
  if (cols > 0 && available > 0 && (int64_t)cols * rows > available) rows = available / cols;
  view.cols = cols;
  view.rows = rows;
  view.vx = image->sourceX;
  view.vy = image->sourceY;
  view.vw = image->sourceWidth > 0 ? image->sourceWidth : cols;
  view.vh = image->sourceHeight > 0 ? image->sourceHeight : rows;
  if (chunk && chunk->pixelsPerMm > 0 && std::isfinite(chunk->pixelsPerMm)) view.pixelsPerMm = chunk->pixelsPerMm;
  // A null pixel pointer marks a view without a usable matrix, even when the image itself has
  // pixels.
  if (!view.pixels || cols <= 0 || rows <= 0) view.pixels = nullptr;
}

// Returns a zeroed record that is not yet linked, or null when memory runs out. The arrays share
// one room, taken from the visible width at this moment; a later change of view does not resize
// them.
ProfileRecord* NewProfileRecord() {
  ProfileRecord* r = (ProfileRecord*)calloc(1, sizeof(ProfileRecord));
  if (!r) return nullptr;
  int32_t room = ProfileRoom(gProfile.sampling.vw);
  if (room < 1) room = 1;
  r->room = room;
  r->values = (double*)calloc((size_t)room, sizeof(double));
  r->first = (double*)calloc((size_t)room, sizeof(double));
  r->second = (double*)calloc((size_t)room, sizeof(double));
  r->valuePoints = (IntPoint*)calloc((size_t)room, sizeof(IntPoint));
  r->firstPoints = (IntPoint*)calloc((size_t)room, sizeof(IntPoint));
  r->secondPoints = (IntPoint*)calloc((size_t)room, sizeof(IntPoint));
  // Counted before the arrays are checked, because FreeProfileRecord lowers the count again on the
  // failure path.
  gProfileRecordCount++;
  if (!r->values || !r->first || !r->second || !r->valuePoints || !r->firstPoints || !r->secondPoints) {
    FreeProfileRecord(r);
    return nullptr;
  }
  return r;
}

// Does not unlink the record, so a listed one must be taken out first, as DeleteActiveProfile
// does. Arrays that were never allocated are null, which free accepts.
void FreeProfileRecord(ProfileRecord* r) {
  if (!r) return;
  free(r->values);
  free(r->first);
  free(r->second);
  free(r->valuePoints);
  free(r->firstPoints);
  free(r->secondPoints);
  free(r);
  gProfileRecordCount--;
}

void FreeProfileList() {
  ProfileRecord* r = gProfile.head;
  while (r) {
    // The link is read before the record holding it is freed. The list is a ring, so the walk ends
    // on coming back to head and not on a null pointer.
    ProfileRecord* next = r->next;
    FreeProfileRecord(r);
    if (next == gProfile.head) break;
    r = next;
  }
  gProfile.head = gProfile.tail = gProfile.active = nullptr;
  gProfile.activeCursor = -1;
}

int32_t ProfileCount() {
  int32_t n = 0;
  ProfileRecord* r = gProfile.head;
  while (r) {
    n++;
    r = r->next;
    if (r == gProfile.head) break;
  }
  return n;
}

// cx and cy are a copy of the midpoint, kept as doubles: ends at 10 and 15 give 12.5. It has to
// run after the ends change or another record becomes active, because rotation, lengthening and
// the cursors work from this copy.
void UpdateProfileCentre() {
  ProfileRecord* r = gProfile.active;
  if (!r) return;
  gProfile.cx = (r->x1 + r->x2) / 2.0;
  gProfile.cy = (r->y1 + r->y2) / 2.0;
}

// Source and target may be the same record, as in InitProfileList. The width handle lies half the
// thickness to the side of the centre, along (sin a, -cos a): at angle 0 with 20 screen pixels of
// thickness it is 10 pixels above the line.
void CreateProfileHandles(const ProfileRecord* source, ProfileRecord* target) {
  double a = source->angle, w = gProfile.m * source->thickness;
  target->centreHandle = CreatePointRegion((source->x1 + source->x2) / 2, (source->y1 + source->y2) / 2);
  target->lengthHandle = CreatePointRegion(source->x1, source->y1);
  target->rotationHandle = {source->x2 - 10, source->y2 - 10, source->x2 + 10, source->y2 + 10};
  target->widthHandle = CreatePointRegion((int32_t)((std::sin(a) * w + source->x2 + source->x1 + 1) / 2),
                                          (int32_t)((source->y1 + source->y2) / 2 - w * std::cos(a) / 2 + 0.5));
}

void AppendProfile(ProfileRecord* q) {
  if (!gProfile.head) {
    // A single record is its own neighbour on both sides, so the ring has no null links and
    // DeleteActiveProfile can recognise the last one by next == r.
    q->next = q->prior = q;
    gProfile.head = gProfile.tail = q;
    return;
  }
  q->next = gProfile.head;
  q->prior = gProfile.tail;
  gProfile.head->prior = q;
  gProfile.tail->next = q;
  gProfile.tail = q;
}

// Copies field by field, because copying the whole struct would also take over the source's arrays
// and links, and both records would then free the same memory. The samples are not copied; sampled
// stays 0 until SampleAllProfiles fills the new arrays.
int AddProfile(const ProfileRecord* source) {
  if (!source) return 0;
  ProfileRecord* r = NewProfileRecord();
  if (!r) return 0;
  memcpy(r->patientOffset, source->patientOffset, sizeof(r->patientOffset));
  r->thickness = source->thickness;
  r->length = source->length;
  r->x1 = source->x1;
  r->y1 = source->y1;
  r->x2 = source->x2;
  r->y2 = source->y2;
  memcpy(r->outline, source->outline, 3);
  memcpy(r->controls, source->controls, 3);
  r->angle = source->angle;
  r->sampled = 0;
  CreateProfileHandles(source, r);
  memcpy(r->cursors, source->cursors, sizeof(r->cursors));
  AppendProfile(r);
  gProfile.active = r;
  UpdateProfileCentre();
  return 1;
}

// The following record becomes active, so deleting the tail activates the head. The last record is
// returned untouched, and null comes back when nothing is active.
ProfileRecord* DeleteActiveProfile() {
  ProfileRecord* r = gProfile.active;
  if (!r || r->next == r) return r;
  r->next->prior = r->prior;
  r->prior->next = r->next;
  if (gProfile.head == r) gProfile.head = r->next;
  if (gProfile.tail == r) gProfile.tail = r->prior;
  // Saved here because r is freed before its successor is made active.
  ProfileRecord* next = r->next;
  FreeProfileRecord(r);
  gProfile.active = next;
  gProfile.activeCursor = -1;
  UpdateProfileCentre();
  return next;
}

// Gives the second end from the centre, angle and length; an active profile is required. Feeding
// the result to RotateProfileToPoint rebuilds both ends after the angle was set directly.
void ProfileEndPoint(int32_t* x, int32_t* y) {
  ProfileRecord* r = gProfile.active;
  // Half the length in screen pixels: cm times 10 is mm, halved is 5. With m = 2 and 10 cm this is
  // 100 pixels.
  double half = gProfile.m * r->length * 5;
  *x = RoundToInt(gProfile.cx + half * std::cos(r->angle));
  *y = RoundToInt(gProfile.cy + half * std::sin(r->angle));
}

// Turns atan2's range into 0 to 2 pi: straight up on the screen (dx 0, dy -1) gives -pi/2, then 3
// pi/2. Two equal points give 0.
static double DirectionOf(double dx, double dy) {
  double d = (dx == 0 && dy == 0) ? 0 : std::atan2(dy, dx);
  if (d < 0) d += 2 * kPi;
  return d;
}

// The pointer gives the direction only; its distance from the centre does not matter and the
// length stays.
void RotateProfileToPoint(int32_t x, int32_t y) {
  ProfileRecord* r = gProfile.active;
  double d = DirectionOf(x - gProfile.cx, y - gProfile.cy);
  double l = gProfile.m * r->length * 5;
  r->x1 = RoundToInt(gProfile.cx - l * std::cos(d));
  r->y1 = RoundToInt(gProfile.cy - l * std::sin(d));
  r->x2 = RoundToInt(gProfile.cx + l * std::cos(d));
  r->y2 = RoundToInt(gProfile.cy + l * std::sin(d));
  UpdateProfileCentre();
  // Taken again from the rounded ends, so the stored angle belongs to the line as it lies on whole
  // pixels and may differ slightly from d. This also brings an angle that was set negative back
  // into 0 to 2 pi.
  r->angle = DirectionOf(r->x2 - r->x1, r->y2 - r->y1);
}

// Shifts both ends by the same amount, keeping length and angle up to rounding: ends 10 and 20
// moved to 50 become 45 and 55.
void MoveProfileCentre(int32_t x, int32_t y) {
  ProfileRecord* r = gProfile.active;
  double hx = (r->x1 + r->x2) / 2.0, hy = (r->y1 + r->y2) / 2.0;
  r->x1 = RoundToInt(x + r->x1 - hx);
  r->x2 = RoundToInt(x + r->x2 - hx);
  r->y1 = RoundToInt(y + r->y1 - hy);
  r->y2 = RoundToInt(y + r->y2 - hy);
  UpdateProfileCentre();
}

// The inverse of the two FromMouse setters. It also stores the wrap counts in gProfile, which the
// setter of the same kind needs to turn the pointer back into the value; thickness is measured at
// a right angle to the line, hence the added pi/2.
void ProfileValueToMouse(int32_t kind, double value, int32_t* x, int32_t* y) {
  double a = gProfile.active ? gProfile.active->angle : 0;
  if (kind == ProfileDragLength)
    ProfileValueToPointer(value, a, gProfile.areaWidth, gProfile.areaHeight, &gProfile.lengthWraps, x, y);
  else
    ProfileValueToPointer(value, a + kPi / 2, gProfile.areaWidth, gProfile.areaHeight, &gProfile.thickWraps, x, y);
}

// Clamps the value. While it stays out of range, atLimit flips with each call (1, 0, 1 and so on),
// and a value in range clears it. Length and thickness share this one flag.
static double LimitWithFlag(double value, double low, double high) {
  if (value < low || value > high) {
    gProfile.atLimit = !gProfile.atLimit;
    return value < low ? low : high;
  }
  gProfile.atLimit = 0;
  return value;
}

// The profile grows or shrinks evenly about its centre, with the angle kept. It does not clear
// sampled, so the caller has to do so for the curves to follow.
void SetProfileLengthFromMouse(int32_t x, int32_t y) {
  ProfileRecord* r = gProfile.active;
  double u, v;
  ProfileUnwrapPointer(gProfile.lengthWraps, x, y, gProfile.areaWidth, gProfile.areaHeight, &u, &v);
  r->length = LimitWithFlag(ProfileLengthFromPointer(u, v, r->angle), gProfile.lengthMin, gProfile.lengthMax);
  double f = r->length * gProfile.m * 5;
  for (ProfileCursor& c : r->cursors) {
    if (!c.present) continue;
    // Pulls a cursor beyond the new end back onto it, keeping its side: with zoom 2 and a half
    // length of 60 screen pixels, an offset of -40 becomes -30.
    if (std::abs(c.offset) * Zoom() > f) c.offset = (c.offset < 0 ? -1 : 1) * RoundToInt(f * Unzoom());
  }
  double a = r->angle;
  r->x1 = RoundToInt(gProfile.cx - f * std::cos(a));
  r->y1 = RoundToInt(gProfile.cy - f * std::sin(a));
  r->x2 = RoundToInt(gProfile.cx + f * std::cos(a));
  r->y2 = RoundToInt(gProfile.cy + f * std::sin(a));
  UpdateProfileCentre();
}

void SetProfileThicknessFromMouse(int32_t x, int32_t y) {
  ProfileRecord* r = gProfile.active;
  double u, v;
  ProfileUnwrapPointer(gProfile.thickWraps, x, y, gProfile.areaWidth, gProfile.areaHeight, &u, &v);
  r->thickness = LimitWithFlag(ProfileThicknessFromPointer(u, v, r->angle), gProfile.thickMin, gProfile.thickMax);
}

double ProfileAngleDegrees(double angle) {
  // The sign changes because y runs downward on the screen: pi/2 gives -90, shown as 270.
  double d = -angle * 180 / kPi;
  if (d < 0) d += 360;
  return d;
}

// When no record can be made, the old list is already gone and 0 is returned with an empty list.
int InitProfileList() {
  FreeProfileList();
  int32_t s = gProfile.side;
  const ProfileImage& view = gProfile.sampling;
  int32_t graphWidth = gProfile.quads[ProfileQuadIntensity].right - gProfile.quads[ProfileQuadIntensity].left;
  int32_t graphHeight = gProfile.quads[ProfileQuadIntensity].bottom - gProfile.quads[ProfileQuadIntensity].top;
  // Leaves 5 pixels of margin on each side and room for 1.5 times the visible width in samples,
  // which matches the greatest length of 1.5 sides. A 512 pixel graph with 256 columns gives 502 /
  // 384, about 1.31 pixels per sample.
  gProfile.xs = view.vw > 0 ? (graphWidth - 10) / (1.5 * view.vw) : 0;
  gProfile.ys = (graphHeight - 10) / 4096.0;
  gProfile.m = view.vw > 0 ? s * view.pixelsPerMm / view.vw : 1.0;
  // Written as a negated comparison so that NaN is caught along with zero and negative values; m
  // is a divisor below.
  if (!(gProfile.m > 0)) gProfile.m = 1.0;
  double m = gProfile.m;
  ProfileRecord* r = NewProfileRecord();
  if (!r) return 0;
  gProfile.drag = ProfileDragNone;
  gProfile.activeCursor = -1;
  r->next = r->prior = r;
  gProfile.head = gProfile.tail = gProfile.active = r;
  memset(r->outline, 255, 3);
  memset(r->controls, 255, 3);
  r->angle = 0;
  // One full side in cm: with s = 512 and m = 2 it is 25.6 cm. Dividing by m makes the other
  // defaults and limits screen sizes too: 20 pixels of thickness, and at least 3 pixels for
  // thickness and length.
  r->length = s / m * 0.1;
  r->thickness = 20 / m;
  r->sampled = 0;
  gProfile.thickMin = 3 / m;
  gProfile.thickMax = 1.5 * s / m;
  gProfile.lengthMin = 0.3 / m;
  gProfile.lengthMax = 0.15 * s / m;
  double lp = m * r->length * 10, a = r->angle;
  r->x1 = (int32_t)(s / 2.0 - lp * std::cos(a) / 2 + 0.5);
  r->y1 = (int32_t)(s / 2.0 - lp * std::sin(a) / 2 + 0.5);
  r->x2 = (int32_t)((lp * std::cos(a) + s + 1) / 2);
  r->y2 = (int32_t)((lp * std::sin(a) + s + 1) / 2);
  UpdateProfileCentre();
  CreateProfileHandles(r, r);
  memset(r->cursors, 0, sizeof(r->cursors));
  int32_t x, y;
  // The values go through the whole-pixel pointer mapping and back before they are kept as
  // defaults. ResetActiveProfile takes the same way and compares within 0.001, so the unrounded
  // values could fail to match.
  ProfileValueToMouse(ProfileDragLength, r->length, &x, &y);
  SetProfileLengthFromMouse(x, y);
  gProfile.defaultLength = r->length;
  ProfileEndPoint(&x, &y);
  RotateProfileToPoint(x, y);
  gProfile.defaultAngle = r->angle;
  ProfileValueToMouse(ProfileDragWidth, r->thickness, &x, &y);
  SetProfileThicknessFromMouse(x, y);
  gProfile.defaultThickness = r->thickness;
  // The limiting steps above may have set the flag, though no drag has taken place.
  gProfile.atLimit = 0;
  return 1;
}

static bool Near(double a, double b) { return std::fabs(a - b) <= 0.001; }

void ResetActiveProfile() {
  ProfileRecord* r = gProfile.active;
  if (!r) return;
  // Hit boxes are removed before the line moves and rebuilt at the end, since cursor points depend
  // on the new geometry and samples.
  DeletePresentCursorRegions();
  const IntRect& q = gProfile.quads[ProfileQuadImage];
  int32_t u = (int32_t)((q.right + 1) * 0.5), v = (int32_t)((q.bottom + 1) * 0.5);
  double a = r->angle;
  bool quarter = Near(a, 0) || Near(a, kPi / 2) || Near(a, kPi) || Near(a, 3 * kPi / 2) || Near(a, 2 * kPi);
  int32_t x, y;
  // The cast truncates toward zero, so a centre less than one pixel from the target passes,
  // allowing for the half pixels that rounding leaves.
  if (quarter && (int32_t)(gProfile.cx + 0.5 - u) == 0 && (int32_t)(gProfile.cy + 0.5 - v) == 0 &&
      Near(r->thickness, gProfile.defaultThickness) && Near(r->length, gProfile.defaultLength)) {
    // A quarter turn counter-clockwise on the screen. From 0 this is -pi/2 for a moment;
    // RotateProfileToPoint stores it as 3 pi/2.
    r->angle = a - kPi / 2;
    ProfileEndPoint(&x, &y);
    RotateProfileToPoint(x, y);
  } else {
    // The centre comes first because the ends are rebuilt around it, and the angle precedes length
    // and thickness because their pointer mapping uses it.
    MoveProfileCentre(u, v);
    r->angle = gProfile.defaultAngle;
    ProfileEndPoint(&x, &y);
    RotateProfileToPoint(x, y);
    ProfileValueToMouse(ProfileDragLength, gProfile.defaultLength, &x, &y);
    SetProfileLengthFromMouse(x, y);
    ProfileValueToMouse(ProfileDragWidth, gProfile.defaultThickness, &x, &y);
    SetProfileThicknessFromMouse(x, y);
  }
  gProfile.atLimit = 0;
  r->sampled = 0;
  SampleAllProfiles();
  UpdateProfileCentre();
  CreatePresentCursorRegions();
}

void SetProfileAngleDegrees(double b) {
  ProfileRecord* r = gProfile.active;
  if (!r) return;
  DeletePresentCursorRegions();
  // The negated test also catches NaN. The current angle is then converted to degrees, so the
  // steps below rebuild the same direction.
  if (!(b >= -360 && b <= 360)) b = -r->angle * 180 / kPi;
  if (b < 0) b += 360;
  r->angle = -b * kPi / 180;
  int32_t x, y;
  ProfileEndPoint(&x, &y);
  RotateProfileToPoint(x, y);
  r->sampled = 0;
  SampleAllProfiles();
  CreatePresentCursorRegions();
}

void ComputeProfileCurves(ProfileRecord* r) {
  int32_t n = r->sampleCount;
  const IntRect& g1 = gProfile.quads[ProfileQuadIntensity];
  const IntRect& g2 = gProfile.quads[ProfileQuadFirst];
  const IntRect& g3 = gProfile.quads[ProfileQuadSecond];
  // The two derivative graphs share top and bottom, so one zero line serves both.
  int32_t ym = (g2.bottom + g2.top + 1) / 2;
  for (int32_t i = 0; i < n && i < r->room; i++) {
    // Value 0 lies 5 pixels above the graph's bottom and 4096 lies 5 below its top. The factors
    // 4/3 and 8/3 let a first derivative of 1536 and a second of 768 reach the same distance from
    // the middle as half the intensity range.
    r->valuePoints[i] = {(int32_t)(i * gProfile.xs + g1.left + 5 + 0.5),
                         (int32_t)(g1.bottom - gProfile.ys * r->values[i] - 5 + 0.5)};
    r->firstPoints[i] = {(int32_t)(i * gProfile.xs + g2.left + 5 + 0.5),
                         RoundToInt(ym - gProfile.ys * r->first[i] * 4 / 3)};
    r->secondPoints[i] = {(int32_t)(i * gProfile.xs + g3.left + 5 + 0.5),
                          RoundToInt(ym - gProfile.ys * r->second[i] * 8 / 3)};
  }
}

// Colours repeat after seven profiles. Curve points are recomputed for each record, including
// those whose samples are still current.
void SampleAllProfiles() {
  ProfileRecord* r = gProfile.head;
  int32_t counter = 0;
  while (r) {
    r->colourIndex = counter++ % 7;
    if (!r->sampled) {
      ProfileBand band = {r->thickness, r->length, r->x1, r->y1, r->x2, r->y2, r->angle};
      int32_t n = SampleProfileBand(gProfile.sampling, band, r->values, r->first, r->second, r->room);
      // A negative result keeps the earlier count. The record is still marked as sampled, so it is
      // not tried again until the flag is cleared.
      if (n >= 0) r->sampleCount = n;
      r->sampled = 1;
    }
    ComputeProfileCurves(r);
    r = r->next;
    if (r == gProfile.head) break;
  }
}

// ---- Cursors ----

int32_t ComputeCursorPoints(int32_t k) {
  ProfileRecord* r = gProfile.active;
  ProfileCursor& c = r->cursors[k];
  double z = Zoom(), a = r->angle;
  IntPoint p = {RoundToInt(gProfile.cx + z * c.offset * std::cos(a)),
                RoundToInt(gProfile.cy + z * c.offset * std::sin(a))};
  c.points[ProfileQuadImage] = p;
  double distance = std::hypot((double)p.x - r->x1, (double)p.y - r->y1);
  int32_t n = r->sampleCount;
  // One sample stands for one image pixel, counted from the first end: with zoom 2, a point 276
  // screen pixels along gives sample 138.
  int32_t q = (int32_t)(distance / z + 0.5);
  // The upper clamp comes first: with no samples it yields -1, which the next line lifts to 0, and
  // the curve values are then taken as 0.
  if (q > n - 1) q = n - 1;
  if (q < 0) q = 0;
  double v = n > 0 ? r->values[q] : 0, d1 = n > 0 ? r->first[q] : 0, d2 = n > 0 ? r->second[q] : 0;
  const IntRect& g1 = gProfile.quads[ProfileQuadIntensity];
  const IntRect& g2 = gProfile.quads[ProfileQuadFirst];
  const IntRect& g3 = gProfile.quads[ProfileQuadSecond];
  int32_t ym = (g2.bottom + g2.top + 1) / 2;
  c.points[ProfileQuadIntensity] = {(int32_t)(q * gProfile.xs + g1.left + 5 + 0.5),
                                    (int32_t)(g1.bottom - gProfile.ys * v - 5 + 0.5)};
  c.points[ProfileQuadFirst] = {g2.left + (int32_t)(q * gProfile.xs + 0.5) + 5,
                                (int32_t)(ym - gProfile.ys * d1 * 4 / 3 + 0.5)};
  c.points[ProfileQuadSecond] = {g3.left + (int32_t)(q * gProfile.xs + 0.5) + 5,
                                 (int32_t)(ym - gProfile.ys * d2 * 8 / 3 + 0.5)};
  return q;
}

// k is 0 or 2, the first cursor of a pair. The inner pair lies at a sixth of the half length on
// both sides of the centre, the outer at half of it: with a half length of 240 screen pixels and
// zoom 2, offsets of 20 and 60.
void PlaceCursorPair(int32_t k) {
  ProfileRecord* r = gProfile.active;
  double c = gProfile.m * r->length * 5 * (k == 0 ? 1.0 / 6 : 0.5);
  r->cursors[k].offset = -(int32_t)(c * Unzoom() + 0.5);
  r->cursors[k + 1].offset = -r->cursors[k].offset;
  ComputeCursorPoints(k);
  ComputeCursorPoints(k + 1);
}

// Fills the inner pair before the outer one. When both exist it returns 0 and leaves k unwritten.
// Hit boxes are not made here; CreateCursorRegions builds them from the points just computed.
int AddCursorPair(int32_t* k) {
  ProfileRecord* r = gProfile.active;
  if (!r) return 0;
  if (!r->cursors[0].present)
    *k = 0;
  else if (!r->cursors[2].present)
    *k = 2;
  else
    return 0;
  PlaceCursorPair(*k);
  r->cursors[*k].present = r->cursors[*k + 1].present = 1;
  return 1;
}

void CreateCursorRegions(int32_t k) {
  ProfileRecord* r = gProfile.active;
  for (int32_t i = k; i <= k + 1; i++) {
    ProfileCursor& c = r->cursors[i];
    for (int q = 0; q < 4; q++) c.regions[q] = {c.points[q].x - 6, c.points[q].y - 6, c.points[q].x + 6, c.points[q].y + 6};
    c.present = 1;
  }
}

// Zeroed boxes contain no point, as InRect excludes the right and bottom edges. The present flags
// stay, which is how CreatePresentCursorRegions knows what to restore.
void DeleteCursorRegions(int32_t k) {
  ProfileRecord* r = gProfile.active;
  for (int32_t i = k; i <= k + 1; i++) memset(r->cursors[i].regions, 0, sizeof(r->cursors[i].regions));
}

void CreatePresentCursorRegions() {
  ProfileRecord* r = gProfile.active;
  if (!r) return;
  for (int32_t k = 0; k <= 2; k += 2)
    if (r->cursors[k].present) {
      ComputeCursorPoints(k);
      ComputeCursorPoints(k + 1);
      CreateCursorRegions(k);
    }
}

void DeletePresentCursorRegions() {
  ProfileRecord* r = gProfile.active;
  if (!r) return;
  for (int32_t k = 0; k <= 2; k += 2)
    if (r->cursors[k].present) DeleteCursorRegions(k);
}

int DeleteCursorPair() {
  ProfileRecord* r = gProfile.active;
  if (!r) return 0;
  int32_t k = r->cursors[2].present ? 2 : r->cursors[0].present ? 0 : -1;
  if (k < 0) return 0;
  DeleteCursorRegions(k);
  r->cursors[k].present = r->cursors[k + 1].present = 0;
  gProfile.activeCursor = -1;
  return 1;
}

// Sets the offset alone; the points and boxes stay as they were until computed again. A point in
// none of the quadrants changes nothing.
void SetCursorFromPoint(int32_t cursor, int32_t x, int32_t y) {
  ProfileRecord* r = gProfile.active;
  ProfileCursor& c = r->cursors[cursor];
  double a = r->angle;
  if (InRect(gProfile.quads[ProfileQuadImage], x, y)) {
    // Projects the pointer onto the line, so it need not be on it; the signed distance from the
    // centre is then held within the half length.
    double e = std::sin(a) * (y - gProfile.cy) + std::cos(a) * (x - gProfile.cx);
    double half = gProfile.m * r->length * 10 / 2;
    if (std::fabs(e) > half) e = e < 0 ? -half : half;
    c.offset = RoundToInt(Unzoom() * e);
    return;
  }
  double toCentre = std::hypot(gProfile.cx - r->x1, gProfile.cy - r->y1);
  // The sample index of the centre. The graphs count from the first end but offsets from the
  // centre: with xs = 2, a point 200 pixels past the margin is sample 100, and with q0 = 128 the
  // offset is -28.
  int32_t q0 = (int32_t)(Unzoom() * toCentre + 0.5);
  for (int q = ProfileQuadIntensity; q <= ProfileQuadSecond; q++)
    if (InRect(gProfile.quads[q], x, y) && gProfile.xs > 0) {
      c.offset = RoundToInt((x - gProfile.quads[q].left - 5) / gProfile.xs - q0);
      return;
    }
}

void NudgeActiveCursor(int32_t step) {
  ProfileRecord* r = gProfile.active;
  int32_t k = gProfile.activeCursor;
  if (!r || k < 0 || k > 3 || !r->cursors[k].present) return;
  int32_t pair = k < 2 ? 0 : 2;
  DeleteCursorRegions(pair);
  ProfileCursor& c = r->cursors[k];
  c.offset += step;
  // Half the profile in image pixels, the limit on both sides that keeps a nudged cursor on the
  // line.
  int32_t t = (int32_t)(std::hypot(gProfile.cx - r->x1, gProfile.cy - r->y1) * Unzoom() + 0.5);
  if (c.offset >= t) c.offset = t;
  if (c.offset < -t) c.offset = -t;
  ComputeCursorPoints(pair);
  ComputeCursorPoints(pair + 1);
  CreateCursorRegions(pair);
}

// ---- Handles ----

// The second end, or where the line from the first end leaves the image quadrant.
static IntPoint ClippedSecondEnd(const ProfileRecord* r) {
  const IntRect& q = gProfile.quads[ProfileQuadImage];
  if (InRect(q, r->x2, r->y2)) return {r->x2, r->y2};
  double x0 = r->x1, y0 = r->y1, dx = r->x2 - r->x1, dy = r->y2 - r->y1;
  double t0 = 0, t1 = 1;
  double p[4] = {-dx, dx, -dy, dy};
  // The last pixel inside is right - 1 and bottom - 1. The default line from 0 to 512 in a 512
  // pixel quadrant therefore has its handle at 511.
  double d[4] = {x0 - q.left, q.right - 1 - x0, y0 - q.top, q.bottom - 1 - y0};
  for (int i = 0; i < 4; i++) {
    if (p[i] == 0) {
      if (d[i] < 0) return {0, 0};
      continue;
    }
    double t = d[i] / p[i];
    // A negative p means the line enters across that edge, which raises t0; a positive one means
    // it leaves, which lowers t1. If nothing remains between them the result is (0, 0).
    if (p[i] < 0) {
      if (t > t0) t0 = t;
    } else if (t < t1) {
      t1 = t;
    }
  }
  if (t0 >= t1) return {0, 0};
  return {RoundToInt(x0 + t1 * dx), RoundToInt(y0 + t1 * dy)};
}

void PlaceProfileHandles() {
  ProfileRecord* r = gProfile.active;
  if (!r) return;
  double a = r->angle, w = gProfile.m * r->thickness;
  // Unlike CreateProfileHandles, this puts the width handle two thirds of the way to the second
  // end, clear of the centre handle on a long enough line, and keeps the rotation handle inside
  // the image quadrant.
  CenterRegionAt(&r->centreHandle, (r->x1 + r->x2) / 2, (r->y1 + r->y2) / 2);
  CenterRegionAt(&r->widthHandle, (int32_t)(r->x1 / 3.0 + 2 * r->x2 / 3.0 + (w * std::sin(a) + 1) / 2),
                 (int32_t)(r->y1 / 3.0 + 2 * r->y2 / 3.0 - w * std::cos(a) / 2 + 0.5));
  CenterRegionAt(&r->lengthHandle, r->x1, r->y1);
  IntPoint end = ClippedSecondEnd(r);
  r->rotationHandle = {end.x - 10, end.y - 10, end.x + 10, end.y + 10};
}

static bool InEllipse(const IntRect& box, int32_t x, int32_t y) {
  double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
  if (rx <= 0 || ry <= 0) return false;
  // Tests the pixel's middle, scaled so that the ellipse becomes a unit circle; an empty box was
  // refused above because its radii would be divisors.
  double dx = (x + 0.5 - (box.left + rx)) / rx, dy = (y + 0.5 - (box.top + ry)) / ry;
  return dx * dx + dy * dy <= 1;
}

// The order decides where handles overlap, as on a short profile: rotation wins, then length, move
// and width.
int32_t HitProfileHandle(int32_t x, int32_t y) {
  ProfileRecord* r = gProfile.active;
  if (!r) return 0;
  if (InEllipse(r->rotationHandle, x, y)) return ProfileDragRotate;
  if (InRect(r->lengthHandle, x, y)) return ProfileDragLength;
  if (InRect(r->centreHandle, x, y)) return ProfileDragMove;
  if (InRect(r->widthHandle, x, y)) return ProfileDragWidth;
  return 0;
}

// ---- Patient position ----

void ProfileCentreMm(double* right, double* up) {
  const ProfileImage& v = gProfile.sampling;
  double p = v.pixelsPerMm > 0 ? v.pixelsPerMm : 1.0;
  *right = (v.vw / 2 + v.vx - v.cols / 2) / p + (gProfile.cx - gProfile.centreX) / gProfile.m;
  *up = (gProfile.centreY - gProfile.cy) / gProfile.m - (v.vh / 2 + v.vy - v.rows / 2) / p;
}

int ComputeProfilePatientOffset() {
  ProfileRecord* r = gProfile.active;
  if (!r) return 0;
  // Cleared first, so each failing return below leaves a zero offset and not that of an earlier
  // position.
  r->patientOffset[0] = r->patientOffset[1] = r->patientOffset[2] = 0;
  const ImageRecord* image = gProfile.image;
  if (!image || !image->imageChunk) return 0;
  const ImageChunk* chunk = image->imageChunk;
  double P[3], Q[3], R[3];
  RotationMatrixFromAngles(P, Q, R, chunk->planeAngle1, chunk->planeAngle2, chunk->planeAngle3);
  int cls = -1, ci = 0, cl = 0, ca = 0;
  ClassifyPlaneOrientation(P, Q, R, &cls, &ci, &cl, &ca);
  double right, up;
  ProfileCentreMm(&right, &up);
  double point[3];
  // The in-plane shift is placed on the two axes of the plane's class, with 0 for the axis across
  // it, before the rotation is applied.
  if (cls == 0) {
    point[0] = 0, point[1] = up, point[2] = right;
  } else if (cls == 1) {
    point[0] = up, point[1] = 0, point[2] = right;
  } else if (cls == 2) {
    point[0] = up, point[1] = -right, point[2] = 0;
  } else {
    return 0;
  }
  double d[3];
  TransformByAxisCodes(d, P, Q, R, point, ci, cl, ca);
  r->patientOffset[0] = -d[0];
  r->patientOffset[1] = d[2];
  r->patientOffset[2] = d[1];
  return 1;
}
