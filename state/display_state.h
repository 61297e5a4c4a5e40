// How the open studies are laid out on the portals: tile or stack, how stacked
// studies scroll together, and the cross-reference line.
#pragma once
#include <cstdint>

enum ScrollModeValue {
  ScrollOne = 0,    // only the active study moves
  ScrollAll = 1,    // every displayed study that can move
  ScrollLinked = 2, // all or none
};

// 0 tile (the pages of one study), 1 stack (one study per portal).
extern int32_t gStackMode;
// A ScrollModeValue; any other value pages nothing.
extern int32_t gScrollMode;
// -1 never switched, 1 on, 0 off.
extern int32_t gCrossReference;
