// The rectangle cursor.
#include "measure/rect_cursor.h"

#include "measure/cursors.h"

void DeleteRectangleCursor(ImageRecord* image) {
  if (!image || image->rectCursor.present != 1) return;
  image->rectCursor.present = 0;
  gSubMode = 0;
}
