/*
 * Works out how far slab and rail must travel to centre a patient point, and whether the displayed
 * study may still be used for that. The orientation becomes two signed axis codes, these pick two
 * of the three coordinates, and the bed angle and rotation offset turn them into travel that can
 * be held against the limits. The position check runs apart from this geometry: it gathers
 * mismatches into one message and sets the result flags. The remaining helpers outline the
 * reachable grid cells and prepare text. Nothing is kept between calls; results go to the caller's
 * variables and buffers.
 */
#include "measure/bed_offsets.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cctype>

#include "store/numeric.h"

bool BedAxisCodes(int32_t orientation, int32_t* code1, int32_t* code2) {
  static const int32_t kCodes[8][2] = {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}, {1, -3}, {1, 3}, {-1, -3}, {-1, 3}};
  if (orientation < 0 || orientation > 7) {
    *code1 = 1;
    *code2 = 2;
    return false;
  }
  *code1 = kCodes[orientation][0];
  *code2 = kCodes[orientation][1];
  return true;
}

static double Coordinate(int32_t code, double s, double a, double l) {
  int32_t axis = code < 0 ? -code : code;
  double value = axis == 1 ? s : axis == 2 ? a : l;
  return -(SignOf(code) * value);
}

void ComputeBedOffsets(double s, double a, double l, int32_t bedAngle, double rotationOffset,
                       int32_t orientation, double* slab, double* rail) {
  int32_t c1, c2;
  BedAxisCodes(orientation, &c1, &c2);
  double p = Coordinate(c1, s, a, l), q = Coordinate(c2, s, a, l);
  double r = std::atan2(1.0, 1.0) / 45;
  double th = bedAngle * r, ph = rotationOffset * r;
  double de = th - ph;
  // Guards the divisions by sin(de) below. A difference under 0.01 radian, about 0.57 degrees,
  // becomes +0.01 whatever its sign. With both angles 0 the slab comes to about -100 q, so q = 2
  // gives roughly -200.
  if (std::fabs(de) < 0.01) de = 0.01;
  // Dividing by the cosine below 45 degrees and by the sine from there on keeps that divisor at
  // 0.7 or more for angles 0 to 90.
  if (bedAngle < 45) {
    double a1 = p / std::cos(th);
    double v = q + a1 * std::sin(th);
    *rail = a1 - v * std::cos(ph) / std::sin(de);
    *slab = -v * std::cos(th) / std::sin(de);
  } else {
    double b1 = q / std::sin(th);
    double w1 = p + b1 * std::cos(th);
    *rail = -(b1 + w1 * std::sin(ph) / std::sin(de));
    *slab = -w1 * std::sin(th) / std::sin(de);
  }
}

bool BedOffsetsReachable(double slab, double rail, double currentSlab, double currentRail, const BedLimits& limits) {
  // The slab offset is a target, so the current position is subtracted; the rail offset is a
  // movement added to the current position. Slab 120 with the bed at 100 tests 20, rail 30 at 100
  // tests 130. slabUp and railOut are the lower bounds, and the bounds themselves count as
  // reachable.
  double slabTravel = slab - currentSlab, railTravel = currentRail + rail;
  return limits.slabUp <= slabTravel && slabTravel <= limits.slabDown && limits.railOut <= railTravel &&
         railTravel <= limits.railIn;
}

double BedRotationOffset(int32_t bedCode, double scanRotation) { return (bedCode - 1000) - scanRotation; }

static bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
  return *a == *b;
}

static void Append(char* out, size_t size, const char* text) {
  size_t used = strlen(out);
  if (used + 1 >= size) return;
  snprintf(out + used, size - used, "%s", text);
}

// Without bypass the first failing stage returns with allowed still 0. With bypass the later
// stages run too, so changed and allowed can both be 1 and the message still lists the
// differences.
void CheckBedPosition(const BedCheckInput& in, BedCheckResult* out) {
  memset(out, 0, sizeof(*out));
  char line[256];
  snprintf(out->message, sizeof(out->message), "This scan is no longer valid for Centering Cursor use.\n\n");
  if (in.bedCode < 910 || in.bedCode > 1090) {
    snprintf(line, sizeof(line), "Displayed Study Bed Rotation = %d; This magnet is not an Trelline.\n",
             (int)in.bedCode);
    Append(out->message, sizeof(out->message), line);
    if (!in.bypass) return;
  }
  bool identity = false, bed = false;
  const char* currentId = in.currentId ? in.currentId : "";
  const char* studyId = in.studyId ? in.studyId : "";
  if (!SameIgnoringCase(currentId, studyId)) {
    snprintf(line, sizeof(line), "Current Patient ID = %.64s,   Displayed Patient ID = %.64s\n", currentId, studyId);
    Append(out->message, sizeof(out->message), line);
    identity = true;
  }
  if (in.currentStudy != in.studyNumber) {
    snprintf(line, sizeof(line), "Current Study Number = %d,   Displayed Study Number = %d\n", (int)in.currentStudy,
             (int)in.studyNumber);
    Append(out->message, sizeof(out->message), line);
    identity = true;
  }
  if (std::fabs(in.currentRail - in.scanRail) > 5) {
    snprintf(line, sizeof(line), "Current Rail Pos = %.1f,   Displayed Rail Pos = %.1f\n", in.currentRail, in.scanRail);
    Append(out->message, sizeof(out->message), line);
    bed = true;
  }
  if (std::fabs(in.currentSlab - in.scanSlab) > 5) {
    snprintf(line, sizeof(line), "Current Slab Pos = %.1f,   Displayed Slab Pos = %.1f\n", in.currentSlab, in.scanSlab);
    Append(out->message, sizeof(out->message), line);
    bed = true;
  }
  double offset = BedRotationOffset(in.bedCode, in.scanRotation);
  // The fraction of the offset is dropped before the subtraction: code 1030 with a reading of 27.4
  // gives offset 2.6, taken as 2, and a displayed rotation of 28.
  int32_t displayed = in.bedCode - (int32_t)offset - 1000;
  if (std::abs(in.currentRotation - displayed) > 3) {
    snprintf(line, sizeof(line), "Current Bed Rotation = %d,   Displayed Bed Rotation = %d\n", (int)in.currentRotation,
             (int)displayed);
    Append(out->message, sizeof(out->message), line);
    bed = true;
  }
  if (identity) Append(out->message, sizeof(out->message), "\nThe Patient ID and/or Study # has changed.\n");
  if (bed) Append(out->message, sizeof(out->message), "\nThe bed position has changed.\n");
  if (identity || bed) {
    out->changed = 1;
    if (!in.bypass) return;
  }
  const double limits[4] = {in.limits.slabUp, in.limits.slabDown, in.limits.railIn, in.limits.railOut};
  // One limit away from zero is enough to allow the cursor; noLimits needs all four within 0.001
  // of zero.
  for (double limit : limits)
    if (std::fabs(limit) > 0.001) {
      out->allowed = 1;
      return;
    }
  out->noLimits = 1;
  out->allowed = in.bypass ? 1 : 0;
}

int32_t BedLimitOutline(const uint8_t* grid, int32_t columns, int32_t rows, int32_t* points, int32_t room) {
  int32_t found = 0;
  // The outer ring is skipped so that the eight neighbour reads stay inside the grid.
  for (int32_t row = 1; row < rows - 1; row++)
    for (int32_t col = 1; col < columns - 1; col++) {
      if (!grid[(size_t)row * columns + col]) continue;
      bool edge = false;
      for (int dr = -1; dr <= 1 && !edge; dr++)
        for (int dc = -1; dc <= 1; dc++)
          if (!grid[(size_t)(row + dr) * columns + col + dc]) {
            edge = true;
            break;
          }
      if (!edge) continue;
      if (found < room && points) {
        points[2 * found] = col;
        points[2 * found + 1] = row;
      }
      found++;
    }
  return found;
}

void FormatBedTimeStamp(char* out, size_t size, int year, int month, int day, int hour, int minute, int second) {
  snprintf(out, size, "%d-%d-%d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

void CleanIniValue(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  size_t used = 0;
  // The unsigned comparison keeps bytes above 127, which a signed char would make negative and
  // drop.
  for (const char* c = text ? text : ""; *c && used + 1 < size; c++)
    if ((unsigned char)*c >= 32 && *c != 127) out[used++] = *c;
  out[used] = 0;
}
