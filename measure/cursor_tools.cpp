// Measurement cursors created from the menus, and copying them.
#include "measure/cursor_tools.h"

#include "display/portals.h"
#include "measure/cursors.h"
#include "measure/rect_cursor.h"

// Forwards the menu commands to the placing functions with the active portal, and copies one
// image's cursors across its study.
int CreateDistanceCursor(ImageRecord* image, int32_t pair) { return PlaceDistanceCursor(image, gActivePortal); }

int CreateAngleCursor(ImageRecord* image) { return PlaceAngleCursor(image, gActivePortal); }

int CreateRectangleCursor(ImageRecord* image) { return CreateRectangleCursorIn(image, gActivePortal); }

int CopyCursors(ImageRecord* image) {
  if (!image || !image->study || !image->study->images) return 0;
  StudyRecord* study = image->study;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* target = &study->images[i];
    if (target == image || target->scoutChunk) continue;
    // Slots are copied whether present or not, so cursors the target already had are overwritten
    // or removed, and the active and other slot stay in step with them.
    for (int32_t s = 0; s < kCursorsPerImage; s++) target->cursors[s] = image->cursors[s];
    target->ActiveCursor = image->ActiveCursor;
    target->OtherCursor = image->OtherCursor;
    target->rectCursor = image->rectCursor;
  }
  return 1;
}
