/*
 * Defines the process-wide handles of os.h, null until set.
 */
#include "platform/os.h"

WindowHandle gMainWindow = nullptr;
void* gInstance = nullptr;
