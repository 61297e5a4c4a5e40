// The screen-format table.
#include "display/screen_formats.h"

// Side, first portal and portal count are recomputed when the portals are laid out.
ScreenFormat gFormatTable[kScreenFormats + 1] = {
    {1, 1, 0, 0, 0, 0, 1},   // 1 up
    {2, 1, 0, 0, 0, 1, 2},   // 2 up
    {2, 2, 0, 0, 0, 3, 4},   // 4 up
    {3, 2, 0, 0, 0, 7, 6},   // 6 up
    {4, 3, 0, 0, 0, 13, 12}, // 12 up
    {5, 4, 0, 0, 0, 25, 20}, // 20 up
    {0, 0, 0, 0, 0, 0, 0},
};
