// The screen-format table and the change of the current format.
#include "display/screen_formats.h"

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/render.h"
#include "state/command_ids.h"
#include "state/display_state.h"
#include "store/si_chunks.h"

// Side, first portal and portal count are recomputed when the portals are laid out.
ScreenFormat gFormatTable[kScreenFormats + 1] = {
    {1, 1, 0, 0, 0, 0, 1},   // 1 up
    {2, 1, 0, 0, 0, 1, 2},   // 2 up
    {2, 2, 0, 0, 0, 3, 4},   // 4 up
    {3, 2, 0, 0, 0, 7, 6},   // 6 up
    {4, 3, 0, 0, 0, 13, 12}, // 12 up
    {5, 4, 0, 0, 0, 25, 20}, // 20 up
    {0, 0, 0, 0, 0, 0, 0},
};

// The walk starts at the first non-scout image and steps by images per slice; past the end it
// restarts one image later, for the next echo. With 6 images, 2 per slice and no scout it visits
// 2, 4, 1, 3, 5 at positions 1 to 5, so image 1 gets position 3. Image 0 keeps position 0 in
// either order.
int32_t DisplayPositionOfImage(int32_t n, int32_t imageCount, int32_t slices, int32_t imagesPerSlice,
                               bool scout, bool byEcho) {
  if (!byEcho || n == 0 || slices <= 1) return n;
  int32_t step = imagesPerSlice > 0 ? imagesPerSlice : 1;
  int32_t h = scout ? 1 : step;
  int32_t w = scout ? 1 : 0;
  int32_t position = 1;
  for (int32_t i = 0; i < imageCount; i++) {
    if (h == n) return position;
    h += step;
    position++;
    if (h >= imageCount) {
      w++;
      h = w;
    }
  }
  // An image number that the walk never meets, such as one past the image count, keeps its own
  // number as position.
  return n;
}

void ComputeFormatPlacement(const StudyRecord* study, int32_t activePortal, int32_t format, bool byEcho,
                            FormatPlacement* out) {
  // The "nothing active" result is stored first, so each early return below leaves a complete
  // placement.
  out->page = 0;
  out->activePortal = -1;
  out->scoutFirst = 0;
  if (format < 0 || format >= kScreenFormats || !study || !study->images || study->imageCount < 1) return;
  if (activePortal < 0 || activePortal >= kPortals) return;
  const PortalRecord* active = &gPortalTable[activePortal];
  if (!active->image || active->image == gBlankImage) return;

  int32_t slices = study->imageCount, perSlice = 1;
  if (study->scanChunk) {
    slices = study->scanChunk->slices;
    perSlice = study->scanChunk->imagesPerSlice;
  }
  bool scout = study->images[0].scoutChunk != nullptr;
  int32_t n = active->studyImageNumber;
  int32_t p = DisplayPositionOfImage(n, study->imageCount, slices, perSlice, scout, byEcho);
  const ScreenFormat* f = &gFormatTable[format];
  int32_t count = f->portalCount;
  if (count < 1) return;
  // Each page of a multi-portal format repeats the scout, which leaves count - 1 portals for other
  // images. In 4 up (first portal 3), position 5 gives page 4 / 3 = 1 and portal 3 + 5 - 3 = 5.
  // The scout itself needs the test for n == 0: in 2 up, (0 - 1) / 1 would give page -1.
  if (scout && format != 0 && count > 1) {
    out->page = n == 0 ? 0 : (p - 1) / (count - 1);
    out->activePortal = f->firstPortal + p - (count - 1) * out->page;
    out->scoutFirst = 1;
  } else {
    // Without a repeated scout, position 5 in 4 up gives page 1 and portal 3 + 5 - 4 = 4.
    out->page = p / count;
    out->activePortal = f->firstPortal + p - count * out->page;
  }
}

// The ROI read-outs of the active image follow its new portal.
static void RefreshActiveRoiStats(ImageRecord* image, int32_t portal) {
  if (image && image != gBlankImage && gRoiStatsHook) gRoiStatsHook(image);
}

void SetScreenFormat(StudyRecord* study, int32_t format) {
  if (format < 0 || format >= kScreenFormats) return;
  if (gStackMode) {
    gScreenFormat = format;
    gFormatTable[format].page = 0;
    CheckFormatMenu(format);
    gRenderFormat = format;
    gActivePortal = -1;
    ClearAndRepaintStudy(study);
    return;
  }
  // The placement is worked out before any global changes, because it reads the old active portal
  // and that portal's table entry, which the scout assignment below may overwrite.
  FormatPlacement placement;
  ComputeFormatPlacement(study, gActivePortal, format, gDisplayByEcho != 0, &placement);
  gFormatTable[format].page = (uint16_t)placement.page;
  if (placement.scoutFirst) {
    PortalRecord* first = &gPortalTable[gFormatTable[format].firstPortal];
    first->image = &study->images[0];
    first->studyImageNumber = 0;
  }
  gScreenFormat = format;
  gRenderFormat = format;
  gActivePortal = placement.activePortal;
  ClearAndRepaintStudy(study);
  // The read-outs come after the repaint, so the image is looked up in the new active portal.
  if (gActivePortal >= 0) RefreshActiveRoiStats(PortalImage(gActivePortal), gActivePortal);
  CheckFormatMenu(format);
}

int CountStudyPages(const StudyRecord* study) {
  if (!study) return 0;
  bool scout = study->scoutChunk != nullptr;
  int32_t n = study->imageCount - (scout ? 1 : 0);
  if (n < 1) n = 1;
  for (int f = 0; f < kScreenFormats && gFormatTable[f].columns != 0; f++) {
    ScreenFormat* format = &gFormatTable[f];
    format->page = 0;
    int32_t perPage = format->columns * format->rows - (scout ? 1 : 0);
    if (perPage < 1) perPage = 1;
    // A study of 7 images with a scout has n = 6: 4 up holds 3 per page and gets 2 pages, while 1
    // up adds the scout back as a page of its own and gets 7.
    int32_t pages = (f == 0 && scout) ? (n + 1) / perPage : n / perPage;
    if (n % perPage) pages++;
    // The page count is stored in 16 bits; a larger number would wrap.
    if (pages > 0xFFFF) pages = 0xFFFF;
    format->pageCount = (uint16_t)pages;
  }
  return 1;
}

// The search starts at entry 1, so a single image gives 2 up, never 1 up; 7 images give 12 up.
int32_t FormatForImageCount(int32_t count) {
  if (count >= 20) return 5;
  for (int32_t f = 1; f < kScreenFormats; f++)
    if (gFormatTable[f].columns * gFormatTable[f].rows >= count) return f;
  return 5;
}

void SetScreenFormatForCount(int32_t count) {
  int32_t format = FormatForImageCount(count);
  // A format that is already current, other than 20 up, keeps its page and active portal.
  if (format == 5 || format != gScreenFormat) SetScreenFormat(nullptr, format);
}

uint32_t FormatMenuCommand(int32_t format) {
  static const uint32_t kCommands[kScreenFormats] = {CmdFormat1Up, CmdFormat2Up, CmdFormat4Up,
                                                     CmdFormat6Up, CmdFormat12Up, CmdFormat20Up};
  return format >= 0 && format < kScreenFormats ? kCommands[format] : 0;
}
