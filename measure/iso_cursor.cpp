#include "measure/iso_cursor.h"

ImageRecord* gIsoCursorList = nullptr;
