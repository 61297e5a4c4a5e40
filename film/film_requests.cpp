// The 'F', 'S' and 'E' blocks.
#include "film/film_requests.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "net/host_request.h"
#include "store/image_flips.h"
#include "store/si_chunks.h"

// Turns the images of a study into the value records of the host's request blocks. A block is
// zeroed and given its command and host study name, then gets one record for each image from
// kImageValuesOffset on, and a terminator behind the last. Both record kinds start from the same
// common values; the film record then adds ROI and arrows as shown, the study record adds them
// mapped back through the image's flips. Fields with no ROI or arrow hold kNone. A result other
// than FilmBlockDone leaves the block unfinished.
static const int16_t kNone = -1;

// Only the first image decides whether there is a scout: index 0 is sent as 0 with one and as 1
// without.
int16_t ImageValuesOrdinal(const StudyRecord* study, int32_t index) {
  bool scout = study && study->images && study->imageCount > 0 && study->images[0].scoutChunk;
  return (int16_t)(scout ? index : index + 1);
}

static void ClearRoiValues(ImageValuesRecord* r) {
  r->roiKind = r->roiCenterX = r->roiCenterY = r->roiWidth = r->roiHeight = r->roiLevel = r->roiWindow = kNone;
}

static void ClearArrows(ImageValuesRecord* r) {
  for (ImageValuesArrow& a : r->arrows) a.number = a.x = a.y = a.angle = kNone;
}

// The values both records share: numbers, window, zoom, view centre, orientation.
static void CommonValues(const ImageRecord* image, int16_t ordinal, ImageValuesRecord* out) {
  // Must come first: it would wipe the kNone marks that the two clearing calls at the end set.
  memset(out, 0, sizeof(*out));
  const ImageChunk* chunk = image->imageChunk;
  out->ordinal = ordinal;
  out->imageNumber = chunk ? chunk->sliceNumber : 0;
  out->windowLevel = (int16_t)image->windowLevel;
  out->windowWidth = (int16_t)image->windowWidth;
  int32_t matrix = chunk ? chunk->columns : 0;
  // A 512-column matrix showing 256 source columns gives 2.0. A source width of 0 would divide by
  // zero, so it gives 1.0.
  out->zoom = image->sourceWidth > 0 ? (float)matrix / (float)image->sourceWidth : 1.0f;
  // Half the width is cut to a whole number: sourceX 100 and width 255 give 227.
  out->centerX = (int16_t)(image->sourceX + image->sourceWidth / 2);
  out->centerY = (int16_t)(image->sourceY + image->sourceHeight / 2);
  out->orientation = chunk ? chunk->flipFlags : 0;
  ClearRoiValues(out);
  ClearArrows(out);
}

// The first present rectangle ROI, else the first present ellipse ROI: kind and
// corners (x1, y1, x2, y2) with the window stored with it. 0 when there is none.
static int FirstRoi(const ImageRecord* image, int32_t corners[4], int32_t* level, int32_t* width) {
  for (const RectRoi& r : image->rectRois) {
    if (!r.present) continue;
    corners[0] = r.left, corners[1] = r.top, corners[2] = r.right, corners[3] = r.bottom;
    *level = r.windowLevel, *width = r.windowWidth;
    return 1;
  }
  for (const CircRoi& r : image->circRois) {
    if (!r.present) continue;
    corners[0] = r.left, corners[1] = r.top, corners[2] = r.right, corners[3] = r.bottom;
    *level = r.windowLevel, *width = r.windowWidth;
    return 2;
  }
  return 0;
}

void FilmValuesRecord(const ImageRecord* image, int16_t ordinal, int negate, ImageValuesRecord* out) {
  CommonValues(image, ordinal, out);
  out->invert = (int16_t)image->invert;
  // Overwrites the values set by CommonValues: level 40 and width 400 go out as -40 and -400.
  if (negate) {
    out->windowLevel = (int16_t)-image->windowLevel;
    out->windowWidth = (int16_t)-image->windowWidth;
  }
  // The corners are set only when FirstRoi returns nonzero, so they must not be read outside the
  // test below.
  int32_t c[4], level = 0, width = 0;
  int kind = FirstRoi(image, c, &level, &width);
  if (kind) {
    out->roiKind = (int16_t)kind;
    if (kind == 1) {
      out->roiCenterX = (int16_t)((c[0] + c[2]) / 2);
      out->roiCenterY = (int16_t)((c[1] + c[3]) / 2);
    } else {
      // The ellipse centre rounds a half up where the rectangle's cuts it off: corners 10 and 15
      // give 13 here and 12 above.
      out->roiCenterX = (int16_t)(int32_t)((c[0] + c[2] + 1) * 0.5);
      out->roiCenterY = (int16_t)(int32_t)((c[1] + c[3] + 1) * 0.5);
    }
    out->roiWidth = (int16_t)(c[2] - c[0]);
    out->roiHeight = (int16_t)(c[3] - c[1]);
    out->roiLevel = (int16_t)level;
    out->roiWindow = (int16_t)width;
  }
  for (int i = 0; i < kArrowsPerImage; i++) {
    const ArrowRecord& a = image->arrows[i];
    // Length 0 marks an unused arrow; its slot keeps kNone in all fields, and the later arrows
    // keep their own index.
    if (a.length == 0) continue;
    out->arrows[i].number = (int16_t)i;
    out->arrows[i].x = a.tipX;
    out->arrows[i].y = a.tipY;
    out->arrows[i].angle = (int16_t)-a.angle;
  }
}

// The mirrors work on the shown matrix, so they must come before the swap. With 512 columns, 256
// rows and flags 5, the point (10, 20) is mirrored to (246, 20) and then swapped to (20, 246).
// Coordinate 0 maps to the full width, not to width - 1.
void UnflipPoint(int16_t flipFlags, int32_t columns, int32_t rows, int32_t* x, int32_t* y) {
  // The shown matrix is rows wide after a transpose.
  int32_t shownColumns = (flipFlags & 4) ? rows : columns;
  int32_t shownRows = (flipFlags & 4) ? columns : rows;
  if (flipFlags & 1) *x = shownColumns - *x;
  if (flipFlags & 2) *y = shownRows - *y;
  if (flipFlags & 4) {
    int32_t t = *x;
    *x = *y;
    *y = t;
  }
}

// Flags 5 turn 30 first into 150, then into 120. Flag 4 alone turns 0 into 270, which wraps to
// -90.
int32_t UnflipAngle(int16_t flipFlags, int32_t angle) {
  if (flipFlags & 1) angle = 180 - angle;
  if (flipFlags & 2) angle = -angle;
  if (flipFlags & 4) angle = 270 - angle;
  // The remainder lies within -359..359, so a single step of 360 is enough afterwards. Both 180
  // and -180 are left as they are.
  angle %= 360;
  if (angle > 180) angle -= 360;
  if (angle < -180) angle += 360;
  return angle;
}

void StudyValuesRecord(const ImageRecord* image, int16_t ordinal, ImageValuesRecord* out) {
  CommonValues(image, ordinal, out);
  const ImageChunk* chunk = image->imageChunk;
  int16_t flips = chunk ? chunk->flipFlags : 0;
  int32_t columns = chunk ? chunk->columns : 0, rows = chunk ? chunk->rows : 0;
  int32_t c[4], level = 0, width = 0;
  int kind = FirstRoi(image, c, &level, &width);
  if (kind) {
    int32_t x1 = c[0], y1 = c[1], x2 = c[2], y2 = c[3];
    UnflipPoint(flips, columns, rows, &x1, &y1);
    UnflipPoint(flips, columns, rows, &x2, &y2);
    // A mirror swaps the order of the corners, which would make the width negative: 10 and 30 in
    // 512 columns become 502 and 482, sorted back to 482 and 502.
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    out->roiKind = (int16_t)kind;
    // Rounds a half up: 482 and 503 give 493.
    out->roiCenterX = (int16_t)(int32_t)((x1 + x2) * 0.5 + 0.5);
    out->roiCenterY = (int16_t)(int32_t)((y1 + y2) * 0.5 + 0.5);
    out->roiWidth = (int16_t)(x2 - x1);
    out->roiHeight = (int16_t)(y2 - y1);
    out->roiLevel = (int16_t)level;
    out->roiWindow = (int16_t)width;
  }
  // Arrow tips are pixel positions: mapped back the way the study file's arrow
  // records are (x becomes columns - 1 - x, never a column outside the image).
  int16_t records[3 * kArrowsPerImage];
  // Every slot is filled, used or not, because UnflipArrowRecords gets the whole array at once;
  // the loop after it copies only arrows with a length. The angle's sign is turned before the
  // mapping.
  for (int i = 0; i < kArrowsPerImage; i++) {
    const ArrowRecord& a = image->arrows[i];
    records[3 * i] = a.tipX;
    records[3 * i + 1] = a.tipY;
    records[3 * i + 2] = (int16_t)-a.angle;
  }
  UnflipArrowRecords(image, records);
  for (int i = 0; i < kArrowsPerImage; i++) {
    if (image->arrows[i].length == 0) continue;
    out->arrows[i].number = (int16_t)i;
    out->arrows[i].x = records[3 * i];
    out->arrows[i].y = records[3 * i + 1];
    out->arrows[i].angle = records[3 * i + 2];
  }
}

// Checks the image count before any record is written, so the callers' loops stay within
// kMaxImageValues. A count of 0 passes and gives a block with only the terminator. A null study or
// one without images gets the same result as too many.
static FilmBlockResult BeginStudyBlock(MsgBlock* block, char command, const StudyRecord* study) {
  memset(block, 0, sizeof(*block));
  if (!study || !study->images || study->imageCount < 0 || study->imageCount > kMaxImageValues)
    return FilmBlockTooManyImages;
  char name[kMsgPathSize];
  if (!ToHostStudyName(study->studyPath, name, sizeof(name))) return FilmBlockBadName;
  if (!BeginMsgBlock(block, command, name)) return FilmBlockBadName;
  return FilmBlockDone;
}

// Goes into the slot behind the last record: slot 3 after three images, slot 0 when there are
// none.
static void PutTerminator(MsgBlock* block, int32_t count) {
  ImageValuesRecord end;
  SetImageValuesTerminator(&end);
  uint8_t* at = (uint8_t*)block + kImageValuesOffset + (size_t)count * sizeof(ImageValuesRecord);
  PutImageValuesRecord(at, &end);
}

FilmBlockResult FillFilmValuesBlock(MsgBlock* block, const StudyRecord* study, int32_t copies, int32_t format,
                                    int frameSelection) {
  FilmBlockResult r = BeginStudyBlock(block, MsgFilmValues, study);
  if (r != FilmBlockDone) return r;
  uint8_t* bytes = (uint8_t*)block;
  bytes[kFilmCopiesOffset] = (uint8_t)copies;
  bytes[kFilmFormatOffset] = (uint8_t)format;
  for (int32_t i = 0; i < study->imageCount; i++) {
    const ImageRecord* image = &study->images[i];
    ImageValuesRecord record;
    FilmValuesRecord(image, ImageValuesOrdinal(study, i), frameSelection && !(image->flags & ImageSelected), &record);
    PutImageValuesRecord(bytes + kImageValuesOffset + (size_t)i * sizeof(record), &record);
  }
  PutTerminator(block, study->imageCount);
  return FilmBlockDone;
}

// Unlike the film block it carries no copies or format, and the window is never negated for frame
// selection.
FilmBlockResult FillStudyValuesBlock(MsgBlock* block, const StudyRecord* study) {
  FilmBlockResult r = BeginStudyBlock(block, MsgSaveValues, study);
  if (r != FilmBlockDone) return r;
  uint8_t* bytes = (uint8_t*)block;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageValuesRecord record;
    StudyValuesRecord(&study->images[i], ImageValuesOrdinal(study, i), &record);
    PutImageValuesRecord(bytes + kImageValuesOffset + (size_t)i * sizeof(record), &record);
  }
  PutTerminator(block, study->imageCount);
  return FilmBlockDone;
}

// Names no study and has no value records.
void FillExposeFilmBlock(MsgBlock* block) { BeginMsgBlock(block, MsgExposeFilm, nullptr); }
