// Without windows there is no filter panel screen.
#include "process/filter_panel.h"

ImageRecord* gFilterPanelImage;
int32_t gFilterPanelDrag;
void (*gFilterPanelGrayMenusHook)();
void (*gFilterPanelClosedHook)();

// Returning 0 tells the caller that no panel took over the window, so the empty handlers below
// have no screen state to keep.
int OpenFilterPanel(int32_t) { return 0; }
void FilterPanelCommand(uint32_t) {}
void FilterPanelScroll(uint32_t, WindowHandle) {}
void FilterPanelMouseMove(uint32_t, int32_t, int32_t) {}
void FilterPanelRightButton() {}
void CloseFilterPanel() {}
void PaintFilterPanel() {}
