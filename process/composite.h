// The Composite Study dialog: a new study assembled from single images picked one by
// one from the displayed studies. The composite is made at START as a regular-slot
// study of kind 9 with "size" images of the active study's matrix; ADD fills them in
// order, END shows it (trimmed to the images added), Cancel closes it again.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

const int32_t kCompositeMaxSize = 100;

// Modeless; the dialog, or null when it could not open.
WindowHandle OpenCompositeDialog(WindowHandle owner);
// The open dialog, or null.
extern WindowHandle gCompositeDialog;

// What the dialog reaches of the shell; set when the program starts.
extern void (*gCompositeGrayMenusHook)();
extern void (*gCompositeRefreshMenusHook)();
// The module holding the dialog resource (the program's own when null).
extern void* gCompositeDialogModule;
// Makes the study the current and active one and shows it.
extern void (*gCompositeShowStudyHook)(StudyRecord* study);

// The size typed or stepped, kept within 1..100.
int32_t ClampCompositeSize(int32_t size);
// A composite of size blank images of columns x rows, or null.
StudyRecord* CreateCompositeStudy(int32_t size, int32_t columns, int32_t rows);
enum CompositeAddResult { CompositeAdded = 1, CompositeFull = 0, CompositeWrongMatrix = -1, CompositeNoImage = -2 };
// Copies the source image into image index of the composite: its pixels, an
// automatic window on them and its shown part, then renders it. An image whose
// matrix differs from the composite's is refused.
int AddCompositeImage(StudyRecord* composite, int32_t index, const ImageRecord* source);
// Keeps only the first count images of the composite (count >= 1).
void TrimCompositeStudy(StudyRecord* composite, int32_t count);
