/*
 * Finds bright regions in a square image, grows them pixel by pixel and measures them.
 * SegmentRegion builds a seed mask and hands it to GrowRegions, which labels the seeds, then
 * proposes neighbours, spreads labels into them and measures again until a pass neither spreads
 * nor widens the box. These steps share the RegionContext stored on the image: pixels carry
 * temporary labels, a union-find table joins labels that meet, and objectByLabel maps each root to
 * an object number. Renumbering makes the measurements stale, so ComputeObjectStats has to follow
 * NumberObjects before stats are read by object number.
 */
#include "process/region_segment.h"
#include "store/si_chunks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

char gAnalyzeFolder[260] = ".";

void AnalyzeFilePath(char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  const char* folder = gAnalyzeFolder[0] ? gAnalyzeFolder : ".";
  size_t length = strlen(folder);
  // A folder that already ends in a separator gets no second one: "out/" and "out" lead to the
  // same file.
  bool slash = length > 0 && (folder[length - 1] == '\\' || folder[length - 1] == '/');
#ifdef _WIN32
  const char* separator = slash ? "" : "\\";
#else
  const char* separator = slash ? "" : "/";
#endif
  snprintf(out, outSize, "%s%sanalyze.txt", folder, separator);
}

namespace {

const double kPi = 4 * atan2(1.0, 1.0);

// Follows the chain to the root, the label that points to itself, and shortens the path on the
// way. With 5 -> 4 -> 2 -> 1, a call for 5 makes 5 point to 2 and returns 1.
int32_t Find(RegionContext* c, int32_t label) {
  while (c->equivalence[label] != label) {
    c->equivalence[label] = c->equivalence[c->equivalence[label]];
    label = c->equivalence[label];
  }
  return label;
}

// Leaves the chains as they are, so ObjectAt can read a context it must not change.
int32_t FindConst(const RegionContext* c, int32_t label) {
  while (c->equivalence[label] != label) label = c->equivalence[label];
  return label;
}

// The smaller of two equivalent labels stands for both.
void Unite(RegionContext* c, int32_t a, int32_t b) {
  // Linking roots only keeps every chain running down to a smaller label, so no cycle can form.
  // Uniting 3 and 7 when 7 already points to 2 makes 3 point to 2.
  a = Find(c, a);
  b = Find(c, b);
  if (a == b) return;
  if (a < b)
    c->equivalence[b] = a;
  else
    c->equivalence[a] = b;
}

// Neighbours outside the image are left out, so a corner of a 512 x 512 image averages 4 pixels
// instead of 9.
void LocalMeanStd3x3(RegionContext* c, const int16_t* pixels, int32_t n) {
  for (int32_t y = 0; y < n; y++) {
    for (int32_t x = 0; x < n; x++) {
      double sum = 0, squares = 0;
      int count = 0;
      for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) {
          int32_t yy = y + dy, xx = x + dx;
          if (yy < 0 || yy >= n || xx < 0 || xx >= n) continue;
          double v = pixels[(size_t)yy * n + xx];
          sum += v;
          squares += v * v;
          count++;
        }
      double mean = sum / count;
      // Mean of the squares less the square of the mean: eight pixels of 0 and one of 9 give 9 - 1
      // = 8, stored as 2 once the root is truncated. Rounding can push a flat area just below 0,
      // hence the clamp before the root.
      double variance = squares / count - mean * mean;
      c->localMean[(size_t)y * n + x] = (int32_t)mean;
      c->localStd[(size_t)y * n + x] = (int32_t)std::sqrt(variance > 0 ? variance : 0);
    }
  }
}

RegionContext* CreateContext(const int16_t* pixels, int32_t n) {
  RegionContext* c = (RegionContext*)calloc(1, sizeof(RegionContext));
  if (!c) return nullptr;
  size_t cells = (size_t)n * (size_t)n;
  c->size = n;
  c->labels = (int32_t*)calloc(cells, sizeof(int32_t));
  c->mask = (int32_t*)calloc(cells, sizeof(int32_t));
  c->localMean = (int32_t*)calloc(cells, sizeof(int32_t));
  c->localStd = (int32_t*)calloc(cells, sizeof(int32_t));
  if (!c->labels || !c->mask || !c->localMean || !c->localStd) {
    free(c->labels);
    free(c->mask);
    free(c->localMean);
    free(c->localStd);
    free(c);
    return nullptr;
  }
  // Each label starts as its own root. Labels stop at 10000, so the 10001 entries cover them all,
  // with 0 left for "no label".
  for (int32_t i = 0; i < kMaxRegionObjects; i++) c->equivalence[i] = i;
  // Done once per context; later segmentations of the same image reuse these maps.
  LocalMeanStd3x3(c, pixels, n);
  return c;
}

void FreeStats(RegionContext* c) {
  for (int32_t i = 0; i < kMaxRegionObjects; i++) {
    free(c->stats[i]);
    c->stats[i] = nullptr;
  }
}

struct Touch {
  bool top, bottom, left, right;
};

// Notes the box sides a pixel lies on, for Widen. The tests are inequalities because
// PropagateLabels also scans one step outside the box.
void NoteTouch(const RegionContext* c, int32_t y, int32_t x, Touch* t) {
  if (y <= c->top) t->top = true;
  if (y >= c->bottom - 1) t->bottom = true;
  if (x <= c->left) t->left = true;
  if (x >= c->right - 1) t->right = true;
}

// Labels the set pixels of the box (mask set, or labelled in labels mode) by 8-connected
// components. False when more temporary labels would be needed than there are.
bool LabelComponents(RegionContext* c, bool labelsMode, Touch* touch) {
  int32_t n = c->size;
  for (int32_t y = c->top; y < c->bottom; y++) {
    for (int32_t x = c->left; x < c->right; x++) {
      size_t at = (size_t)y * n + x;
      // In labels mode every set pixel already has a label, so that pass adds none and only joins
      // regions that have grown together.
      bool set = labelsMode ? c->labels[at] != 0 : c->mask[at] != 0;
      if (!set) continue;
      NoteTouch(c, y, x, touch);
      // Labels from earlier segmentations of the image are kept and labelsUsed counts on, so the
      // limit holds for the life of the context, not for one call.
      if (!c->labels[at]) {
        if (c->labelsUsed >= kMaxRegionLabels) return false;
        c->labels[at] = ++c->labelsUsed;
      }
      // A label is pushed to unlabelled neighbours and united with differing ones. The arms of a U
      // start as labels 1 and 2 and become one region under 1 where the bottom row connects them.
      for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) {
          if (!dy && !dx) continue;
          int32_t yy = y + dy, xx = x + dx;
          if (yy < c->top || yy >= c->bottom || xx < c->left || xx >= c->right) continue;
          size_t q = (size_t)yy * n + xx;
          bool qset = labelsMode ? c->labels[q] != 0 : c->mask[q] != 0;
          if (!qset) continue;
          if (!c->labels[q])
            c->labels[q] = c->labels[at];
          else
            Unite(c, c->labels[at], c->labels[q]);
        }
    }
  }
  return true;
}

// Every equivalence value in use, in the order of the temporary labels, gets the next
// object number from 1.
void NumberObjects(RegionContext* c) {
  // A root is the smallest label of its group, so older regions come first and new ones get the
  // higher numbers, which KeepLargestObjects relies on. With labels 1, 2 and 3 on pixels and 3
  // joined to 1, label 1 becomes object 1 and label 2 object 2.
  int32_t n = c->size;
  std::vector<char> used((size_t)c->labelsUsed + 1, 0);
  size_t cells = (size_t)n * n;
  // Scans the whole image, as objects outside the box keep their place in the count. A label whose
  // pixels were all cleared gets no number.
  for (size_t i = 0; i < cells; i++)
    if (c->labels[i]) used[(size_t)Find(c, c->labels[i])] = 1;
  memset(c->objectByLabel, 0, sizeof(c->objectByLabel));
  int32_t count = 0;
  for (int32_t t = 1; t <= c->labelsUsed; t++) {
    int32_t v = Find(c, t);
    if (used[(size_t)v] && !c->objectByLabel[v]) c->objectByLabel[v] = ++count;
  }
  c->objectCount = count;
  // Old objects can merge, so the earlier count must not stay above the total.
  if (count < c->objectCountBefore) c->objectCountBefore = count;
}

// Only roots have an entry in objectByLabel, so the label goes through Find first.
int32_t ObjectOf(RegionContext* c, size_t at) {
  int32_t label = c->labels[at];
  return label ? c->objectByLabel[Find(c, label)] : 0;
}

// Widens the box by one on each touched side the image allows; true when any did.
bool Widen(RegionContext* c, const Touch& t) {
  bool widened = false;
  if (t.top && c->top > 0) {
    c->top--;
    widened = true;
  }
  if (t.bottom && c->bottom < c->size) {
    c->bottom++;
    widened = true;
  }
  if (t.left && c->left > 0) {
    c->left--;
    widened = true;
  }
  if (t.right && c->right < c->size) {
    c->right++;
    widened = true;
  }
  return widened;
}

// Judges each unlabelled 4-neighbour of an object by that object's latest measurements. It only
// marks the mask; PropagateLabels does the joining.
void GrowMask(RegionContext* c, const int16_t* pixels) {
  int32_t n = c->size;
  static const int kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
  for (int32_t y = c->top; y < c->bottom; y++) {
    for (int32_t x = c->left; x < c->right; x++) {
      size_t at = (size_t)y * n + x;
      if (!c->labels[at]) continue;
      int32_t k = ObjectOf(c, at);
      const ObjectStats* s = k ? c->stats[k] : nullptr;
      if (!s) continue;
      for (int d = 0; d < 4; d++) {
        int32_t yy = y + kDy[d], xx = x + kDx[d];
        if (yy < c->top || yy >= c->bottom || xx < c->left || xx >= c->right) continue;
        size_t q = (size_t)yy * n + xx;
        if (c->labels[q]) continue;
        // The verdict is made anew in every pass because the averages move as the object grows.
        // Beside several labelled pixels, the last one scanned decides.
        c->mask[q] = 0;
        int v = pixels[q];
        // Brighter than the midpoint between surroundings and border is enough: with averages of
        // 1000 and 1200, a value of 1101 joins.
        if (v > (s->surroundAverage + s->borderAverage) / 2) {
          c->mask[q] = 1;
        } else if (s->area > 15) {
          // Below the midpoint, a pixel can still join an object of more than 15 pixels if its
          // neighbourhood varies more than the calmest border pixel's and it is brighter than its
          // local mean.
          if (c->localStd[q] > s->minBorderStd && v > c->localMean[q]) c->mask[q] = 1;
        } else {
          // Small objects get looser limits. With minBorderStd 50, an area of 10 gives 47.5, cut
          // to 47, so a local deviation of 48 passes; an area of 5 lowers the limit to 45.
          double factor = s->area >= 6 ? 0.95 : 0.9;
          if (c->localStd[q] > (int32_t)(s->minBorderStd * factor) && v > (int32_t)(c->localMean[q] * factor))
            c->mask[q] = 1;
        }
      }
    }
  }
}

// Unlabelled masked 4-neighbours of labelled pixels take their label (collected over
// the box widened by one, applied after the scan). True when any label spread.
bool PropagateLabels(RegionContext* c, Touch* touch) {
  int32_t n = c->size;
  int32_t top = c->top > 0 ? c->top - 1 : 0, bottom = c->bottom < n ? c->bottom + 1 : n;
  int32_t left = c->left > 0 ? c->left - 1 : 0, right = c->right < n ? c->right + 1 : n;
  static const int kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
  std::vector<std::pair<size_t, int32_t>> spread;
  for (int32_t y = top; y < bottom; y++) {
    for (int32_t x = left; x < right; x++) {
      size_t at = (size_t)y * n + x;
      if (c->labels[at] || !c->mask[at]) continue;
      for (int d = 0; d < 4; d++) {
        int32_t yy = y + kDy[d], xx = x + kDx[d];
        if (yy < 0 || yy >= n || xx < 0 || xx >= n) continue;
        int32_t label = c->labels[(size_t)yy * n + xx];
        if (label) {
          spread.push_back({at, label});
          NoteTouch(c, y, x, touch);
          // One labelled neighbour is enough; if another belongs to a different object, the
          // following LabelComponents pass joins the two.
          break;
        }
      }
    }
  }
  // Writing labels only now keeps growth to one pixel per pass, so the measurements are refreshed
  // before the next ring is judged.
  for (const auto& s : spread) c->labels[s.first] = s.second;
  return !spread.empty();
}

// The names repeat after seven objects: 1 is blue, 7 is orange and 8 is blue again.
const char* ColourName(int32_t object) {
  static const char* const kNames[7] = {"orange", "blue", "green", "red", "cyan", "magenta", "yellow"};
  return kNames[object % 7];
}

bool WriteStats(const RegionContext* c, int32_t slice) {
  // The longest folder, 259 characters, plus separator, file name and terminator needs 272 bytes.
  char path[300];
  AnalyzeFilePath(path, sizeof(path));
  FILE* f = fopen(path, "a+");
  if (!f) return false;
  int32_t objects = 0;
  double areas = 0, perimeters = 0, intensities = 0, volumes = 0;
  for (int32_t k = 1; k <= c->objectCount; k++) {
    const ObjectStats* s = c->stats[k];
    // ComputeObjectStats resets every record but fills only those with pixels in the box. A minX
    // still at 5000 marks an object outside it, which is neither listed nor averaged.
    if (!s || s->minX == 5000) continue;
    objects++;
    areas += s->area;
    perimeters += s->perimeter;
    intensities += s->averageIntensity;
    volumes += s->volume;
    fprintf(f, "\n\nSLICE:  %d\n", slice);
    fprintf(f, "OBJECT:  %d  %s\n", k, ColourName(k));
    fprintf(f, "    Area:  %d\n", s->area);
    fprintf(f, "    Perimeter:  %d\n", s->perimeter);
    fprintf(f, "    Compactness / 4pi:  %f\n", s->compactness);
    fprintf(f, "    Centroid X:  %f\n", s->centroidX);
    fprintf(f, "    Centroid Y:  %f\n", s->centroidY);
    fprintf(f, "    Min X:  %d\n", s->minX);
    fprintf(f, "    Max X:  %d\n", s->maxX);
    fprintf(f, "    Min Y:  %d\n", s->minY);
    fprintf(f, "    Max Y:  %d\n", s->maxY);
    fprintf(f, "    X Length:  %d\n", s->xLength);
    fprintf(f, "    Y Length:  %d\n", s->yLength);
    fprintf(f, "    2nd Order Moment XX:  %f\n", s->momentXX);
    fprintf(f, "    2nd Order Moment YY:  %f\n", s->momentYY);
    fprintf(f, "    2nd Order Moment XY:  %f\n", s->momentXY);
    fprintf(f, "    Major axis:  %f\n", s->majorAxis);
    fprintf(f, "    Minor axis:  %f\n", s->minorAxis);
    fprintf(f, "    Orientation:  %f\n", s->orientation);
    fprintf(f, "    Minimum Intensity:  %d\n", s->minIntensity);
    fprintf(f, "    Maximum Intensity:  %d\n", s->maxIntensity);
    fprintf(f, "    Average Intensity:  %f\n", s->averageIntensity);
    fprintf(f, "    Stdev Intensity:  %f\n", s->stdevIntensity);
    fprintf(f, "    Volume:  %f\n", s->volume);
    fprintf(f, "    Weighted Centroid X:  %f\n", s->weightedX);
    fprintf(f, "    Weighted Centroid Y:  %f\n", s->weightedY);
  }
  // An empty summary writes its averages as 0.
  double count = objects ? objects : 1;
  fprintf(f, "\n");
  fprintf(f, "Combined Object Summary Data:\n");
  fprintf(f, "    Number of objects = %lu\n", (unsigned long)objects);
  fprintf(f, "    Average area = %f\n", areas / count);
  fprintf(f, "    Average perimeter = %f\n", perimeters / count);
  fprintf(f, "    Average intensity = %f\n", intensities / count);
  fprintf(f, "    Average volume = %f\n", volumes / count);
  // fclose writes out what is still buffered, so its result counts as much as ferror's.
  bool ok = !ferror(f);
  if (fclose(f) != 0) ok = false;
  return ok;
}

void ResetStats(ObjectStats* s) {
  memset(s, 0, sizeof(*s));
  s->minX = s->minY = 5000;
  s->minIntensity = 4095;
  // No local deviation of 16-bit pixels reaches this value, so the deviation tests in GrowMask
  // fail until a border pixel has been found.
  s->minBorderStd = 1000000;
  s->minBorder = 1000000;
  s->surroundMin = 1000000;
}

// Grows the seeded regions; SegmentDone or a failure.
int GrowRegions(RegionContext* c, const int16_t* pixels, int32_t objectLimit, int32_t* newObjects,
                int32_t slice, int* kept) {
  Touch touch = {};
  if (!LabelComponents(c, false, &touch)) return SegmentTooManyLabels;
  NumberObjects(c);
  // GrowMask needs the seeds' averages before its first pass. A negative slice measures without
  // writing to the file.
  int r = ComputeObjectStats(c, pixels, -3);
  if (r != SegmentDone) return r;
  // Seeds on the edge of the box get a free row or column to grow into.
  Widen(c, touch);
  for (;;) {
    GrowMask(c, pixels);
    Touch t = {};
    bool spread = PropagateLabels(c, &t);
    if (!LabelComponents(c, true, &t)) return SegmentTooManyLabels;
    NumberObjects(c);
    r = ComputeObjectStats(c, pixels, -2);
    if (r != SegmentDone) return r;
    bool widened = Widen(c, t);
    // A widened box needs another pass even if nothing spread, because its new rim is untested.
    // Each further pass has labelled a pixel or widened the box, so the loop ends, and then no
    // labelled pixel lies on a side that could still move outward.
    if (!spread && !widened) break;
  }
  *kept = KeepLargestObjects(c, objectLimit, newObjects);
  // KeepLargestObjects may have renumbered the objects, so the old records go and the final set is
  // measured afresh. This is the one measurement here that can reach the file.
  FreeStats(c);
  return ComputeObjectStats(c, pixels, slice);
}

}  // namespace

// Positions outside the image and a null context give 0, the same as background.
int32_t ObjectAt(const RegionContext* c, int32_t row, int32_t column) {
  if (!c || row < 0 || column < 0 || row >= c->size || column >= c->size) return 0;
  int32_t label = c->labels[(size_t)row * c->size + column];
  return label ? c->objectByLabel[FindConst(c, label)] : 0;
}

// Uses the same fields twice: the pixel loop collects sums in them, then the object loop turns
// those into means, moments and axes. Only pixels in the box count, so an object reaching beyond
// it is measured by its inside part.
int ComputeObjectStats(RegionContext* c, const int16_t* pixels, int32_t slice) {
  int32_t n = c->size;
  // Record 0 takes the unlabelled pixels, so the pixel loop has a record for every number ObjectOf
  // returns.
  for (int32_t k = 0; k <= c->objectCount; k++) {
    if (!c->stats[k]) c->stats[k] = (ObjectStats*)malloc(sizeof(ObjectStats));
    if (!c->stats[k]) return SegmentNoMemory;
    ResetStats(c->stats[k]);
  }
  static const int kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
  for (int32_t y = c->top; y < c->bottom; y++) {
    for (int32_t x = c->left; x < c->right; x++) {
      size_t at = (size_t)y * n + x;
      int32_t k = ObjectOf(c, at);
      ObjectStats* s = c->stats[k];
      int v = pixels[at];
      s->area++;
      s->centroidX += x;
      s->centroidY += y;
      s->momentXX += (double)x * x;
      s->momentYY += (double)y * y;
      s->momentXY += (double)x * y;
      if (x > s->maxX) s->maxX = x;
      if (x < s->minX) s->minX = x;
      if (y > s->maxY) s->maxY = y;
      if (y < s->minY) s->minY = y;
      if (v < s->minIntensity) s->minIntensity = v;
      if (v > s->maxIntensity) s->maxIntensity = v;
      s->averageIntensity += v;
      s->stdevIntensity += (double)v * v;
      s->weightedX += (double)x * v;
      s->weightedY += (double)y * v;
      if (k) {
        if (x == 0 || y == 0 || x == n - 1 || y == n - 1) {
          s->perimeter++;
          if (c->localStd[at] < s->minBorderStd) s->minBorderStd = c->localStd[at];
        } else if (y > c->top && y < c->bottom - 1 && x > c->left && x < c->right - 1) {
          bool border = false;
          for (int d = 0; d < 4 && !border; d++)
            border = ObjectOf(c, (size_t)(y + kDy[d]) * n + (x + kDx[d])) == 0;
          if (border) {
            s->perimeter++;
            s->borderAverage += v;
            if (v < s->minBorder) s->minBorder = v;
            if (v > s->maxBorder) s->maxBorder = v;
            if (c->localStd[at] < s->minBorderStd) s->minBorderStd = c->localStd[at];
          }
        }
      } else {
        // Makes a background pixel count once per object: with object 3 on both sides it enters
        // 3's surroundings once, between 3 and 5 it enters both.
        int32_t seen[4];
        int seenCount = 0;
        for (int d = 0; d < 4; d++) {
          int32_t yy = y + kDy[d], xx = x + kDx[d];
          if (yy < c->top || yy >= c->bottom || xx < c->left || xx >= c->right) continue;
          int32_t j = ObjectOf(c, (size_t)yy * n + xx);
          bool again = j == 0;
          for (int i = 0; i < seenCount && !again; i++) again = seen[i] == j;
          if (again) continue;
          seen[seenCount++] = j;
          ObjectStats* o = c->stats[j];
          o->surroundCount++;
          o->surroundAverage += v;
          if (v < o->surroundMin) o->surroundMin = v;
          if (v > o->surroundMax) o->surroundMax = v;
        }
      }
    }
  }
  for (int32_t k = 0; k <= c->objectCount; k++) {
    ObjectStats* s = c->stats[k];
    // Objects without pixels in the box keep their reset values; dividing by their area would
    // fail.
    if (s->area == 0) continue;
    double A = s->area, P = s->perimeter;
    // A circle gives 1. The 3 x 3 block with P = 8 and A = 9 gives 64 / (36 pi), about 0.57.
    s->compactness = P * P / (4 * kPi * A);
    s->centroidX /= A;
    s->centroidY /= A;
    s->xLength = s->maxX - s->minX + 1;
    s->yLength = s->maxY - s->minY + 1;
    double cx = s->centroidX, cy = s->centroidY;
    // Moments about the centroid: mean square less squared mean, so columns 2 and 4 give 10 - 9 =
    // 1. fabs absorbs slightly negative rounding results.
    double xx = std::fabs(s->momentXX / A - cx * cx), yy = std::fabs(s->momentYY / A - cy * cy);
    double xy = s->momentXY / A - cx * cy;
    s->momentXX = xx;
    s->momentYY = yy;
    s->momentXY = xy;
    // u + r and u - r are the eigenvalues of the 2 x 2 moment matrix, the variances along the long
    // and the short axis.
    double u = (xx + yy) / 2, r = std::sqrt(std::fabs((xx - yy) * (xx - yy) + 4 * xy * xy)) / 2;
    double major = std::sqrt(std::fabs(u + r)), minor = std::sqrt(std::fabs(u - r));
    // A straight line one pixel wide has no spread across it; 0.25 keeps the division below
    // finite.
    if (major == 0) major = 0.25;
    if (minor == 0) minor = 0.25;
    // Scales the ellipse to the object's area and keeps the ratio of its axes. A single pixel has
    // both spreads at 0.25 and f about 2.257, so both full axes are about 1.128 and the ellipse
    // covers one pixel.
    double f = std::sqrt(std::fabs(A / (kPi * major * minor)));
    s->majorAxis = major * 2 * f;
    s->minorAxis = minor * 2 * f;
    // In degrees, from -45 to 45; equal spreads get 0 because the quotient would divide by zero.
    s->orientation = xx != yy ? 0.5 * std::atan(2 * xy / (xx - yy)) * 180 / kPi : 0;
    // The sum is set aside before averageIntensity becomes the mean, which the deviation below
    // then needs.
    double sumI = s->averageIntensity;
    s->weightedX = sumI > 0 ? s->weightedX / sumI : cx;
    s->weightedY = sumI > 0 ? s->weightedY / sumI : cy;
    s->volume = sumI;
    s->averageIntensity = sumI / A;
    s->stdevIntensity = std::sqrt(std::fabs(s->stdevIntensity / A - s->averageIntensity * s->averageIntensity));
    s->borderAverage = P > 0 ? s->borderAverage / P : s->averageIntensity;
    // Without surrounding pixels the border stands in for them.
    s->surroundAverage = s->surroundCount ? s->surroundAverage / s->surroundCount : s->borderAverage;
    s->borderThreshold = (int32_t)((s->surroundAverage + s->borderAverage) / 2);
  }
  if (slice >= 0 && !WriteStats(c, slice)) return SegmentCannotWrite;
  return SegmentDone;
}

// Reads areas by object number, so the records must match the current numbering on entry. After a
// drop they no longer do, and the caller has to run ComputeObjectStats before using them.
int KeepLargestObjects(RegionContext* c, int32_t limit, int32_t* newObjects) {
  int32_t first = c->objectCountBefore + 1;
  int32_t fresh = c->objectCount - c->objectCountBefore;
  if (fresh < 0) fresh = 0;
  if (fresh > limit) {
    std::vector<int32_t> order;
    for (int32_t k = first; k <= c->objectCount; k++) order.push_back(k);
    // Largest first; of equal areas the later one.
    for (size_t i = 0; i < order.size(); i++) {
      size_t best = i;
      for (size_t j = i + 1; j < order.size(); j++) {
        int32_t aj = c->stats[order[j]] ? c->stats[order[j]]->area : 0;
        int32_t ab = c->stats[order[best]] ? c->stats[order[best]]->area : 0;
        if (aj >= ab) best = j;
      }
      int32_t t = order[i];
      order[i] = order[best];
      order[best] = t;
    }
    std::vector<char> drop((size_t)c->objectCount + 1, 0);
    // order holds only new objects, so earlier ones are never dropped; a limit of 0 drops all the
    // new ones.
    for (size_t i = (size_t)(limit > 0 ? limit : 0); i < order.size(); i++) drop[(size_t)order[i]] = 1;
    size_t cells = (size_t)c->size * c->size;
    for (size_t i = 0; i < cells; i++) {
      int32_t k = ObjectOf(c, i);
      // objectByLabel is not touched here, so ObjectOf keeps giving the old numbers until
      // NumberObjects closes the gaps.
      if (k && drop[(size_t)k]) c->labels[i] = 0;
    }
    NumberObjects(c);
    fresh = c->objectCount - c->objectCountBefore;
    if (fresh < 0) fresh = 0;
  }
  int32_t listed = 0;
  // The list has room for 10, so the returned count stops there even if more objects were kept.
  for (int32_t k = c->objectCountBefore + 1; k <= c->objectCount && listed < 10; k++) newObjects[listed++] = k;
  return listed;
}

int SegmentRegion(ImageRecord* image, const ImageRecord* previous, const int16_t* pixels, int32_t n, int32_t top,
                  int32_t bottom, int32_t left, int32_t right, int32_t objectLimit, int32_t* newObjects,
                  int32_t threshold) {
  if (!image || !pixels || n <= 0 || !newObjects) return SegmentBadInput;
  RegionContext* c = (RegionContext*)image->regionData;
  if (c && c->size != n) return SegmentBadInput;
  if (!c) {
    c = CreateContext(pixels, n);
    if (!c) return SegmentNoMemory;
    image->regionData = c;
  }
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom > n) bottom = n;
  if (right > n) right = n;
  if (top >= bottom || left >= right) return 0;
  c->top = top;
  c->bottom = bottom;
  c->left = left;
  c->right = right;
  // Has to be taken before labelling starts, as it separates the old objects from the new.
  c->objectCountBefore = c->objectCount;
  memset(c->mask, 0, sizeof(int32_t) * (size_t)n * n);
  const RegionContext* p = previous ? (const RegionContext*)previous->regionData : nullptr;
  if (p && p->size != n) p = nullptr;
  for (int32_t y = top; y < bottom; y++) {
    for (int32_t x = left; x < right; x++) {
      size_t at = (size_t)y * n + x;
      // The threshold picks seeds only when there is no previous image. A previous image without a
      // context of the same size gives no seeds.
      if (!previous) {
        c->mask[at] = pixels[at] >= threshold;
      } else if (p) {
        int32_t k = ObjectAt(p, y, x);
        const ObjectStats* s = k ? p->stats[k] : nullptr;
        // A seed must lie under an object of the previous slice and be labelled here already or
        // reach that object's border average: with 1180.7, cut to 1180, a pixel of 1180 passes.
        c->mask[at] = k && (c->labels[at] != 0 || (s && pixels[at] >= (int32_t)s->borderAverage));
      }
    }
  }
  int32_t slice = image->imageChunk ? image->imageChunk->sliceNumber : 0;
  int kept = 0;
  int result = GrowRegions(c, pixels, objectLimit, newObjects, slice, &kept);
  if (result == SegmentDone) return kept;
  // A pass that could not finish leaves nothing half labelled behind.
  FreeRegionContext(image);
  return result;
}

// Clearing the pointer makes a second call harmless and lets the next SegmentRegion start over
// with an empty context.
void FreeRegionContext(ImageRecord* image) {
  if (!image || !image->regionData) return;
  RegionContext* c = (RegionContext*)image->regionData;
  FreeStats(c);
  free(c->labels);
  free(c->mask);
  free(c->localMean);
  free(c->localStd);
  free(c);
  image->regionData = nullptr;
}
