/*
 * Turns the shown region of an image into an 8-bit grey BMP file. SaveImageAsBitmap asks for a
 * path, reads the resolution and print size, and passes them to WriteBitmapFileSized, which works
 * out a square side, resamples the 16-bit pixels to it, maps them through the image's window table
 * and hands the bytes to WriteGrayBitmap. WriteBitmapFile takes the same route without any dialog.
 * The side has to be a multiple of 4, a rule that ComputeBitmapSide sets up and WriteGrayBitmap
 * checks.
 */
#include "display/bitmap_export.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/portals.h"
#include "display/interpolation.h"
#include "store/errors.h"
#include "store/file_dialog.h"
#include "store/system_services.h"
#include "state/main_window.h"
#include "store/ini.h"
#include "display/render.h"

int32_t ComputeBitmapSide(int32_t shownHeight, int32_t dpi, double inches) {
  if (dpi <= 0 || !(inches > 0.0) || !std::isfinite(inches)) return 0;
  double wanted = (double)dpi * inches + 0.5;
  // Tested while still a double, so the cast below cannot overflow. 300 dpi over 5.0 inches gives
  // 1500.5 and a side of 1500; a shown height of 1501 would raise that to 1504.
  if (wanted >= (double)kMaxBitmapSide + 1.0) return 0;
  int32_t side = (int32_t)wanted;
  if (shownHeight > side) side = shownHeight;
  side = (side + 3) & ~3;
  if (side <= 0 || side > kMaxBitmapSide) return 0;
  return side;
}

int32_t BitmapPelsPerMeter(int32_t side, double inches) {
  if (!(inches > 0.0)) return 0;
  // The density comes from the final side rather than the dpi, so a side that was raised or
  // rounded up still prints at the asked size: 1500 over 5 inches gives 1500 / 0.127, or 11811.
  double ppm = side / (inches * 0.0254) + 0.5;
  if (ppm > 2147483647.0) return 2147483647;
  return (int32_t)ppm;
}

void ReadBitmapSettings(int32_t* dpi, double* inches) {
  *dpi = 300;
  ReadIniInt(gProgramIniPath, "MenuSettings", "BmpDpi", "300", 0, dpi);
  char text[300] = "5.0";
  ReadIniString(gProgramIniPath, "MenuSettings", "BmpPrintInches", "5.0", 0, text);
  double value = 5.0;
  if (sscanf(text, "%lf", &value) != 1) value = 5.0;
  *inches = value;
}

static void Put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

bool WriteGrayBitmap(const char* path, const uint8_t* topDownRows, int32_t side, int32_t pelsPerMeter) {
  // BMP rows are padded to 4 bytes; with a side that is a multiple of 4 the rows can be written as
  // they are.
  if (side <= 0 || side > kMaxBitmapSide || (side & 3)) return false;
  // 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes make 1078, which
  // is also the offset of the pixels.
  uint8_t head[1078];
  memset(head, 0, sizeof(head));
  uint32_t imageSize = (uint32_t)side * (uint32_t)side;
  head[0] = 'B';
  head[1] = 'M';
  Put32(head + 2, imageSize + 1078);
  Put32(head + 10, 1078);
  Put32(head + 14, 40);
  Put32(head + 18, (uint32_t)side);
  Put32(head + 22, (uint32_t)side);
  Put16(head + 26, 1);
  Put16(head + 28, 8);
  Put32(head + 34, imageSize);
  Put32(head + 38, (uint32_t)pelsPerMeter);
  Put32(head + 42, (uint32_t)pelsPerMeter);
  for (int i = 0; i < 256; i++) {
    uint8_t* c = head + 54 + 4 * i;
    c[0] = c[1] = c[2] = (uint8_t)i;
  }
  FILE* file = fopen(path, "wb");
  if (!file) return false;
  bool ok = fwrite(head, 1, sizeof(head), file) == sizeof(head);
  // A positive height in the header means the bottom row is stored first, so the rows are written
  // in reverse.
  for (int32_t row = side - 1; ok && row >= 0; row--)
    ok = fwrite(topDownRows + (size_t)row * side, 1, (size_t)side, file) == (size_t)side;
  // Buffered bytes may reach the disk only at the close, so a failure here counts as a failed
  // write.
  if (fclose(file) != 0) ok = false;
  return ok;
}

int WriteBitmapFileSized(const char* path, const ImageRecord* image, int32_t dpi, double inches) {
  if (!image || !image->pixels || !image->lut || !image->study) return BitmapBadSize;
  int32_t side = ComputeBitmapSide(image->sourceHeight, dpi, inches);
  if (side == 0) return BitmapBadSize;
  int32_t columns = 0, rows = 0;
  GetImageDisplaySize(image->study, image, &columns, &rows);
  size_t count = (size_t)side * (size_t)side;
  int16_t* resampled = (int16_t*)malloc(count * sizeof(int16_t));
  uint8_t* bits = (uint8_t*)malloc(count);
  if (!resampled || !bits) {
    free(resampled);
    free(bits);
    return BitmapNoMemory;
  }
  // Stays the result when ResamplePixels16 fails, so that case is reported as lack of memory too.
  int result = BitmapNoMemory;
  if (ResamplePixels16(image->pixels, rows, columns, image->sourceX, image->sourceY, image->sourceWidth,
                       image->sourceHeight, side, side, resampled)) {
    // The mask keeps the index within 0 to 4095 even for a negative sample.
    for (size_t i = 0; i < count; i++) bits[i] = image->lut[resampled[i] & 0x0FFF];
    result = WriteGrayBitmap(path, bits, side, BitmapPelsPerMeter(side, inches)) ? BitmapWritten : BitmapWriteFailed;
  }
  free(resampled);
  free(bits);
  return result;
}

int WriteBitmapFile(const char* path, const ImageRecord* image) {
  int32_t dpi;
  double inches;
  ReadBitmapSettings(&dpi, &inches);
  return WriteBitmapFileSized(path, image, dpi, inches);
}

int SaveImageAsBitmap() {
  const ImageRecord* image = PortalImage(gActivePortal);
  if (!image || image == gBlankImage) return 0;
  char folder[260] = "";
  ReadIniString(gProgramIniPath, "FileSystem", "SaveBMPPath", "", 0, folder);
  FileNameRequest request = {};
  request.save = 1;
  request.filter = "Bitmap Files (*.bmp)\0*.bmp\0";
  request.defaultExt = "bmp";
  request.bitmap = 1;
  request.initialDir = folder[0] ? folder : nullptr;
  char path[260] = "";
  if (!ChooseFileName(request, path, sizeof(path))) return 0;
  char chosenFolder[260];
  snprintf(chosenFolder, sizeof(chosenFolder), "%s", path);
  char* slash = strrchr(chosenFolder, '\\');
  if (slash) {
    // Cuts behind the last backslash, so "C:\out\a.bmp" is remembered as "C:\out\". This comes
    // before the write, so the folder is kept even when the write fails.
    slash[1] = 0;
    WriteIniString(gProgramIniPath, "FileSystem", "SaveBMPPath", chosenFolder);
  }
  if (!CheckWriteAccess(path)) return 0;
  int32_t dpi;
  double inches;
  ReadBitmapSettings(&dpi, &inches);
  int result = WriteBitmapFileSized(path, image, dpi, inches);
  char text[400];
  switch (result) {
    case BitmapWritten: return 1;
    case BitmapBadSize:
      snprintf(text, sizeof(text),
               "The bitmap size is out of range (%d dpi, %.3f inches).\n"
               "Resolution and print size must be above 0 and give at most %d pixels.",
               (int)dpi, inches, (int)kMaxBitmapSide);
      break;
    case BitmapNoMemory: snprintf(text, sizeof(text), "Not enough memory for the bitmap."); break;
    default: snprintf(text, sizeof(text), "The bitmap file %s could not be written.", path); break;
  }
  ShowMessageBox(gMainWindow, text, "Save Bitmap Error", QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
  return 0;
}
