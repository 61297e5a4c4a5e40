#include "platform/os.h"

WindowHandle gMainWindow = nullptr;
