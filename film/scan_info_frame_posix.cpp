// Native stand-in: nothing to draw on.
#include "film/scan_info_frame.h"

void PrintScanInfoFrame(StudyRecord*, int32_t, void*) {}
