#include "process/mip_settings.h"

#include "process/mip_kernels.h"

// The values the program starts with; the dialog reads [Mip] InitProjections.
MipSettings gMipSettings = {MipOrthogonalViews, 8, 5, 1, MipNoAveraging, 0, 0, 1, 0, 0, 0, 0};
