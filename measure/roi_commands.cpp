// ROI copy, the last-ROI store and its recall, the ROI report and the default ROI.
#include "measure/roi_commands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "display/image_update.h"
#include "display/portals.h"
#include "measure/roi_edit.h"
#include "measure/roi_shapes.h"
#include "measure/roi_stats.h"
#include "platform/os.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/safe_name.h"
#include "store/si_chunks.h"

// Copies ROIs across a study, keeps the last box-shaped ROIs in the program's ini file, and writes
// the statistics of a study to two text files. The ini section holds coordinates together with the
// image width they belong to, so a recall on an image of another matrix can scale them. An ROI
// number selects both the slot in the image and the group of four ini keys. The report also fills
// this graph array with converted means, one series for each ROI number and one entry for each
// image, and gRoiGraphCount tells how many entries count.
double gRoiGraphSeries[kRoiGraphColumns][kRoiGraphCapacity];
int32_t gRoiGraphCount = 0;

static bool IsScoutImage(const ImageRecord* image) { return image->scoutChunk != nullptr; }

// Rectangles are passed by their ROI number, the other two kinds by an index that starts at 0
// within the kind.
static void DeleteRoiNumber(ImageRecord* image, int32_t roi) {
  if (roi <= RoiRect2) DeleteRectRoi(image, roi);
  else if (roi <= RoiEllipse2) DeleteEllipseRoi(image, roi - RoiEllipse1);
  else DeleteArbitraryRoi(image, roi - RoiArbitrary1);
}

static int32_t StudyColumns(const ImageRecord* image) {
  int32_t c = ImageColumns(image);
  // The study's width stands in when the image has none. The result can still be 0, which ScaleTo
  // treats as scale 1.
  if (c <= 0 && image->study) c = image->study->columns;
  return c;
}

int CopyRois(ImageRecord* source) {
  if (!source || !source->study || !source->study->images) return 0;
  StudyRecord* study = source->study;
  // Put back after the loop, so that copying leaves the source's selected ROI as it was.
  int32_t saveActive = source->activeRoi;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* target = &study->images[i];
    if (target == source || IsScoutImage(target)) continue;
    for (int32_t roi = RoiRect1; roi < RoiArbitrary1 + kArbitRois; roi++) {
      int32_t level = target->windowLevel, width = target->windowWidth;
      // The window has to be read before the delete below: an ROI already on the target keeps its
      // own level and width, and a new one takes those of the target image.
      if (RoiIsPresent(target, roi)) GetRoiWindow(target, roi, &level, &width);
      DeleteRoiNumber(target, roi);
      // The target's ROI is already gone here, so the copy also removes ROIs that the source
      // lacks. Targets end up mirroring the source instead of merging with it.
      if (!RoiIsPresent(source, roi)) continue;
      if (roi <= RoiRect2) {
        const RectRoi& s = source->rectRois[roi];
        RectRoi* t = &target->rectRois[roi];
        t->left = s.left, t->top = s.top, t->right = s.right, t->bottom = s.bottom;
      } else if (roi <= RoiEllipse2) {
        const CircRoi& s = source->circRois[roi - RoiEllipse1];
        CircRoi* t = &target->circRois[roi - RoiEllipse1];
        t->left = s.left, t->top = s.top, t->right = s.right, t->bottom = s.bottom;
      } else {
        const ArbitRoi& s = source->arbitRois[roi - RoiArbitrary1];
        ArbitRoi* t = &target->arbitRois[roi - RoiArbitrary1];
        int32_t capacity = ArbitVertexCapacity(target);
        // The outline must fit the target's own vertex capacity. If it doesn't, or the allocation
        // fails, the slot stays without an ROI, since the present flag is set only at the end of
        // the pass.
        if (!s.points || s.lastIndex < 0 || s.lastIndex >= capacity) continue;
        // The target gets its own buffer, sized for the full capacity and not just for the copied
        // vertices; sharing the source's pointer would tie the two ROIs to one outline.
        t->points = (RoiPoint*)calloc((size_t)capacity, sizeof(RoiPoint));
        if (!t->points) continue;
        // lastIndex is the index of the final vertex, not a count: 4 means five points are copied.
        memcpy(t->points, s.points, sizeof(RoiPoint) * (size_t)(s.lastIndex + 1));
        t->lastIndex = s.lastIndex;
        t->fillMode = s.fillMode;
      }
      SetRoiWindow(target, roi, level, width);
      SetRoiPresent(target, roi, 1);
    }
    // Runs once, after every slot of this target is settled, and before the image is updated.
    UpdateRoiStats(target, -1);
    update_image(target);
  }
  source->activeRoi = saveActive;
  return 1;
}

// ---- The last-ROI store ----

static const char* const kLastRoiKeys[16] = {
    "RectRoi1Left", "RectRoi1Top", "RectRoi1Right", "RectRoi1Bottom", "RectRoi2Left", "RectRoi2Top",
    "RectRoi2Right", "RectRoi2Bottom", "CircRoiLeft", "CircRoiTop", "CircRoiRight", "CircRoiBottom",
    "CircRoi2Left", "CircRoi2Top", "CircRoi2Right", "CircRoi2Bottom"};

// The section is read and written straight through the profile functions: a
// missing key reads as 0 and nothing here shows a box.
static int32_t ReadLastRoi(const char* key) {
  char text[20];
  // Stays empty when there is no ini path, so that case reads as 0 just like a missing key.
  text[0] = 0;
  if (gProgramIniPath[0]) OsGetProfileString("LastRoi", key, "", text, sizeof(text), gProgramIniPath);
  return (int32_t)atol(text);
}

static void WriteLastRoi(const char* key, int32_t value) {
  if (!gProgramIniPath[0]) return;
  char text[24];
  snprintf(text, sizeof(text), "%d", (int)value);
  OsWriteProfileString("LastRoi", key, text, gProgramIniPath);
}

// The stored section's scale to the image: a missing or zero ImageSize counts as
// the image's own, so the stored values are taken as they are.
static double ScaleTo(int32_t columns) {
  int32_t stored = ReadLastRoi("ImageSize");
  if (stored <= 0 || columns <= 0) return 1.0;
  // Values stored for a width of 256 and recalled on 512 columns get a factor of 2, so a left edge
  // of 40 lands at 80. The same factor serves both axes.
  return (double)columns / stored;
}

double GetLastRoiScale(const ImageRecord* image) { return image ? ScaleTo(StudyColumns(image)) : 1.0; }

void ScaleLastRoi(double factor) {
  // The width and all sixteen coordinates are scaled together, because they're only meaningful as
  // a set. The width is rounded, so a product that falls just short of a whole number, such as
  // 255.9999, still gives 256; the coordinates are truncated.
  WriteLastRoi("ImageSize", (int32_t)(ReadLastRoi("ImageSize") * factor + 0.5));
  for (const char* key : kLastRoiKeys) WriteLastRoi(key, (int32_t)(ReadLastRoi(key) * factor));
}

void SaveLastRoi(const ImageRecord* image, int32_t code) {
  if (!image) return;
  // Written even when the code names no rectangle or ellipse; such a call changes the stored width
  // and no coordinates.
  WriteLastRoi("ImageSize", StudyColumns(image));
  int32_t roi = RoiOfHitCode(code);
  if (roi < RoiRect1 || roi > RoiEllipse2) return;
  IntRect box;
  if (roi <= RoiRect2) {
    const RectRoi& r = image->rectRois[roi];
    box = IntRect{r.left, r.top, r.right, r.bottom};
  } else {
    const CircRoi& c = image->circRois[roi - RoiEllipse1];
    box = IntRect{c.left, c.top, c.right, c.bottom};
  }
  const int32_t values[4] = {box.left, box.top, box.right, box.bottom};
  // The key table runs four entries per ROI number in the order left, top, right, bottom, so the
  // second rectangle, number 1, uses entries 4 to 7. The other ROIs' keys aren't touched.
  for (int32_t i = 0; i < 4; i++) WriteLastRoi(kLastRoiKeys[roi * 4 + i], values[i]);
}

void RememberLastRoi(const ImageRecord* image) {
  if (!image) return;
  // Must come before the save, which overwrites ImageSize and with it the old scale. Without this
  // step the ROIs not being saved would keep coordinates of the former width under the new one.
  ScaleLastRoi(GetLastRoiScale(image));
  SaveLastRoi(image, image->activeRoi);
}

int RecallLastRoi(ImageRecord* image, int32_t command) {
  if (!image || IsScoutImage(image)) return 0;
  int32_t roi;
  switch (command) {
    case 4208: roi = RoiRect1; break;
    case 4218: roi = RoiRect2; break;
    case 4219: roi = RoiEllipse1; break;
    case 4318: roi = RoiEllipse2; break;
    default: return 0;
  }
  double r = GetLastRoiScale(image);
  int32_t values[4];
  for (int32_t i = 0; i < 4; i++) values[i] = (int32_t)(ReadLastRoi(kLastRoiKeys[roi * 4 + i]) * r);
  DeleteRoiNumber(image, roi);
  // The loop below writes through this pointer as an array of four, so left, top, right and bottom
  // must stay adjacent and in this order in both ROI types.
  int32_t* box = roi <= RoiRect2 ? &image->rectRois[roi].left : &image->circRois[roi - RoiEllipse1].left;
  for (int32_t i = 0; i < 4; i++) box[i] = values[i];
  SetRoiWindow(image, roi, image->windowLevel, image->windowWidth);
  // The box and window are in place before the ROI is marked present, and the statistics follow
  // last.
  SetRoiPresent(image, roi, 1);
  UpdateRoiStats(image, gActivePortal);
  if ((int32_t)(r + 0.1) != 1) ScaleLastRoi(r);
  return 1;
}

int CreateDefaultRectRoi(ImageRecord* image) {
  if (!image || gActivePortal < 0) return 0;
  for (int32_t roi = RoiRect1; roi < RoiArbitrary1 + kArbitRois; roi++)
    if (RoiIsPresent(image, roi)) DeleteRoiNumber(image, roi);
  // The image under the portal's screen pixels 1..6 across and 70..75 down.
  double zx = DisplayScaleX(image), zy = DisplayScaleY(image);
  RectRoi* r = &image->rectRois[0];
  r->windowLevel = image->windowLevel;
  r->windowWidth = image->windowWidth;
  // Dividing by the scale turns screen distances into image pixels, and 0.5 rounds. At scale 2
  // with sourceX 10, the left edge becomes 11 and the right edge 13.
  r->left = (int32_t)(image->sourceX + 1 / zx + 0.5);
  r->top = (int32_t)(image->sourceY + 70 / zy + 0.5);
  r->right = (int32_t)(image->sourceX + 6 / zx + 0.5);
  r->bottom = (int32_t)(image->sourceY + 75 / zy + 0.5);
  // The first rectangle is active only while it is normalized and measured; afterwards no ROI is
  // selected.
  image->activeRoi = RoiRect1;
  NormalizeRectRoi(image, gActivePortal, RoiRect1);
  ComputeRoiStats(image);
  image->activeRoi = RoiNone;
  return 1;
}

// ---- The report ----

void SafeFileNamePiece(const char* text, char* out, size_t outSize) {
  // A null text is passed on with length 0, so strlen never sees it.
  MakeSafeNamePiece(text, text ? strlen(text) : 0, out, outSize);
}

static const char kReportLine3[] = "|------------------------------------Rect 1------------------------------------| |------------------------------------Rect 2------------------------------------| |------------------------------------Circ 1------------------------------------| |------------------------------------Circ 2------------------------------------| |------------------------------------Arbit 1-----------------------------------| ";
static const char kReportLine4[] = " S# I#    Area      Mean    StdDev    Width   Height    X       Y     Max   Min   S# I#    Area      Mean    StdDev    Width   Height    X       Y     Max   Min   S# I#    Area      Mean    StdDev    XAxis   YAxis     X       Y     Max   Min   S# I#    Area      Mean    StdDev    XAxis   YAxis     X       Y     Max   Min   S# I#    Area      Mean    StdDev    XExt    YExt      X       Y     Max   Min  ";
static const char kReportLine5[] = "--- -- ---------- ------- ---------- ------- ------- ------- ------- ----- ----- --- -- ---------- ------- ---------- ------- ------- ------- ------- ----- ----- --- -- ---------- ------- ---------- ------- ------- ------- ------- ----- ----- --- -- ---------- ------- ---------- ------- ------- ------- ------- ----- ----- --- -- ---------- ------- ---------- ------- ------- ------- ------- ----- ----- ";

// The statistics of an ROI slot, present or not (the report follows the active
// image's slots).
static const RoiStats* SlotStats(const ImageRecord* image, int32_t roi) {
  if (roi <= RoiRect2) return &image->rectRois[roi].stats;
  if (roi <= RoiEllipse2) return &image->circRois[roi - RoiEllipse1].stats;
  return &image->arbitRois[roi - RoiArbitrary1].stats;
}

static double ConvertedMean(const ImageRecord* image, double mean) {
  if (!image->imageChunk) return mean;
  // Linear conversion to the unit named in the data file's header: slope 2 and intercept -10 turn
  // a mean of 50 into 90. Without a chunk the raw mean is used.
  return mean * image->imageChunk->pixelSlope + image->imageChunk->pixelIntercept;
}

int WriteRoiReport(ImageRecord* active) {
  if (!active || !active->study || !active->study->images) return 0;
  char folder[kIniTextSize];
  folder[0] = 0;
  ReadIniString(gProgramIniPath, "MenuSettings", "RoiDir", "", 0, folder);
  // Limits the folder to 259 characters, which leaves ample room in the 600-byte paths for the ID
  // and the numbers.
  folder[259] = 0;
  if (!folder[0]) return 0;
  StudyRecord* study = active->study;
  char id[80];
  // The ID becomes part of a file name and so goes through the name filter; the header inside the
  // files prints it unfiltered.
  SafeFileNamePiece(study->patientChunk ? study->patientChunk->patientId : "", id, sizeof(id));
  int studyNumber = study->scanChunk ? (int)study->scanChunk->studyNumber : 0;
  int scanNumber = study->scanChunk ? (int)study->scanChunk->scanNumber : 0;
  char reportPath[600], dataPath[600];
  snprintf(reportPath, sizeof(reportPath), "%s\\%s_%d.%d.txt", folder, id, studyNumber, scanNumber);
  snprintf(dataPath, sizeof(dataPath), "%s\\%s_%d.%d_Data.txt", folder, id, studyNumber, scanNumber);
  FILE* report = fopen(reportPath, "w");
  if (!report) return 0;
  FILE* data = fopen(dataPath, "w");
  if (!data) {
    // Both files are needed, so the first is closed again. The graph data hasn't been touched yet
    // and keeps its previous content.
    fclose(report);
    return 0;
  }
  time_t now = time(nullptr);
  const char* when = ctime(&now);
  char header[300];
  // ctime gives text like "Thu Jan  1 00:00:00 1970" plus a newline. Skipping 4 characters drops
  // the weekday, and taking exactly 20 drops the newline.
  snprintf(header, sizeof(header), "Measured %20.20s:  PatientID=%s, Study=%d, Scan=%d", when ? when + 4 : "",
           study->patientChunk ? study->patientChunk->patientId : "", studyNumber, scanNumber);
  fprintf(report, "%s\n\n%s\n%s\n%s\n", header, kReportLine3, kReportLine4, kReportLine5);
  fprintf(data, "%s   (%s)\n", header, active->imageChunk ? active->imageChunk->pixelUnit : "");

  int32_t first = 0;
  while (first < study->imageCount && IsScoutImage(&study->images[first])) first++;
  gRoiGraphCount = 0;
  for (int32_t i = first; i < study->imageCount; i++) {
    const ImageRecord* image = &study->images[i];
    int imageNumber = image->imageChunk ? image->imageChunk->sliceNumber : 0;
    int echo = image->imageChunk ? image->imageChunk->echoNumber : 0;
    char line[600], dataLine[200];
    size_t used = 0, dataUsed = 0;
    line[0] = dataLine[0] = 0;
    dataUsed += snprintf(dataLine, sizeof(dataLine), " %3d %3d", imageNumber, echo);
    // Counts from the first image after the leading scouts: with two of them, image 2 goes to
    // graph entry 0.
    int32_t index = i - first;
    for (int32_t roi = 0; roi < kRoiGraphColumns; roi++) {
      // The active image decides which columns are filled, for every row, so the columns mean the
      // same ROI all the way down.
      const RoiStats* s = RoiIsPresent(active, roi) ? SlotStats(image, roi) : nullptr;
      if (s && used < sizeof(line)) {
        // snprintf returns the length it wanted to write, so used can pass the buffer size. The
        // test above then keeps the unsigned subtraction from wrapping round to a huge size.
        used += snprintf(line + used, sizeof(line) - used, "%3d %2d %10.2f %7.2f %10.2f %7.2f %7.2f %7.2f %7.2f %5d %5d ",
                         imageNumber, echo, s->area, s->mean, s->stdDev, s->width, s->height, s->centreX, s->centreY,
                         (int)s->maximum, (int)s->minimum);
        double converted = ConvertedMean(image, s->mean);
        if (dataUsed < sizeof(dataLine)) dataUsed += snprintf(dataLine + dataUsed, sizeof(dataLine) - dataUsed, " %7.3f", converted);
        // The graph holds the first images of a long study only.
        if (index < kRoiGraphCapacity) gRoiGraphSeries[roi][index] = converted;
      } else {
        // 81 blanks match the width of one filled block, and 8 match one data value, so later
        // columns stay under their headings.
        if (used < sizeof(line)) used += snprintf(line + used, sizeof(line) - used, "%81s", "");
        if (dataUsed < sizeof(dataLine)) dataUsed += snprintf(dataLine + dataUsed, sizeof(dataLine) - dataUsed, "%8s", "");
      }
    }
    // Images past the capacity still get their lines in both files, but the count stops at the
    // capacity.
    if (index < kRoiGraphCapacity) gRoiGraphCount = index + 1;
    fprintf(report, "%s\n", line);
    fprintf(data, "%s\n", dataLine);
  }
  fclose(report);
  fclose(data);
  return 1;
}
