// The filter panel screen (operating mode 49) and the filters started from it:
// unsharp filtering, copying and removing a filter, normalising. The pixel steps are
// in process/filter_image.h.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

// Takes over the window with the filter panel for the portal's image; 1 when it runs
// (it then owns the command stream until it closes).
int OpenFilterPanel(int32_t portal);
// While mode 49 lasts: every WM_COMMAND (low word control id, high word
// notification), scroll-bar messages, mouse moves and right-button presses.
void FilterPanelCommand(uint32_t wParam);
void FilterPanelScroll(uint32_t scrollCode, WindowHandle scrollBar);
void FilterPanelMouseMove(uint32_t keys, int32_t x, int32_t y);
void FilterPanelRightButton();
// Closes the panel whatever its drag state (the program's close and exit commands).
void CloseFilterPanel();
// The panes and the area below them again (after the main window's own paint).
void PaintFilterPanel();
// The image last shown in the panel, or null.
extern ImageRecord* gFilterPanelImage;
// That image while it is still an image of an open study, else null: what commands
// 4197 and 4198 act on.
ImageRecord* FilterPanelLastImage();
// Drag state: 0 none, 1 detail-map drag, 2 mean-map drag, 3 window drag, 4 applied.
extern int32_t gFilterPanelDrag;
// What the panel reaches of the shell; set when the program starts. The closed hook
// returns the program to Idle, refreshes the menus, repaints the active study and
// releases the program lock.
extern void (*gFilterPanelGrayMenusHook)();
extern void (*gFilterPanelClosedHook)();
// The source image's filter applied to every image of the study; 1 when done.
int CopyFilterToStudy(StudyRecord* study, ImageRecord* source);
// The image's unfiltered pixels back; 1 when done.
int RemoveFilter(ImageRecord* image);
// The study's slices brought to the intensity scale of its first slice, re-windowed
// and re-rendered (process/normalisation.cpp); 1 when done.
int NormalizeImages(StudyRecord* study);
