// Image enhancement and bright balance: the entry points of the commands.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

// The Image Enhancement dialog (its settings from [Enhance]); after OK the active
// study (or the active image) is enhanced at once, after Preview the five-set
// preview study is shown. 1 when it ran.
int ShowImageEnhancementDialog(WindowHandle owner);
// The custom filter preview (dialog 112) while it is open: the window of its two
// copies, the side of its panes, the columns of the panes' resampled copies and
// whether the Window drag runs. 1 while open, else 0.
struct CustomPreviewInfo {
  int32_t level, width;
  int32_t paneSide, shownColumns;
  int32_t dragging;
};
int GetCustomPreviewInfo(CustomPreviewInfo* out);
// Commands 4243 to 4252: the parameter set in use becomes 0-9. 1.
int EnhanceActiveImage(int32_t parameterSet);
// Command 4300 on the preview study: the set of the preview image shown in the
// active portal is applied to the study the preview was made from. 1 when enhanced.
int EnhanceStudy(StudyRecord* study);
// Automatic enhancement of a study just opened: its own "+QMV_" request or [Enhance]
// ParamSetNum, unless it is refused; every image re-rendered. 1 when enhanced.
int EnhanceOpenedStudy(StudyRecord* study);
// Command 4307: the study's brightness balanced across its images, re-windowed,
// re-rendered and repainted. 1 when done.
int BrightBalanceStudy(StudyRecord* study);

// The preview: six images of the active portal's image (or of the active study's
// middle image), images 0 to 4 filtered with sets 0 to 4 and image 5 as it is, shown
// 6 up as a study of kind StudyEnhancePreview. 1 when shown, 0 when it could not be
// made.
int EnhancePreview();
// What the dialog's OK runs: the active study (gEnhanceWholeStudy 1) or the active
// portal's image with set gEnhanceState, re-rendered, balanced when
// gEnhanceBrightBalance is 1, repainted; then the save of gEnhanceSaveMode (2 sends
// command 4127 through the hook below, which records the send itself).
void RunEnhancement();

// The study the preview was made from, and the screen format then current.
extern StudyRecord* gPreviewSourceStudy;
extern int32_t gSavedScreenFormat;
// The module holding the dialog templates; null: the program itself.
extern void* gEnhanceDialogModule;
// Sends a command to the main window; set by the shell. Null: nothing is sent.
extern void (*gEnhanceSendCommandHook)(int32_t command);
