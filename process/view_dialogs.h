// The Image Processing Research dialog (original and Sobel views of a copy of one
// image) and the Corvex Projections dialog (two images side by side with marks and
// the dialog's reference read-outs). Both change only their own copies.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

// The module holding the dialog resources (the program's own when null).
extern void* gViewDialogModule;
// The last result of each dialog (its end code; 0 when it could not open).
extern int32_t gResearchDlgResult;
extern int32_t gCorvexDlgResult;

// Modal; the source image is never changed.
int ShowResearchDlg(WindowHandle owner, ImageRecord* source);
// Modal, on the two selected images; its "Save" writes the picture as shown to a
// 24-bit bitmap file the user names.
int ShowCorvexProjectionsDlg(WindowHandle owner, ImageRecord* first, ImageRecord* second);
// The Corvex dialog's working copy of the left (0) or right (1) image while it is
// open, else null. The research dialog's copy is the image of portal 57 meanwhile.
const ImageRecord* CorvexWorkingImage(int which);
// Whether the pair may be shown; every pair is accepted.
int CheckCorvexImages(const ImageRecord* first, const ImageRecord* second);
