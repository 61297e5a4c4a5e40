// The stacks kept in place in the patient when the single frame pages to another
// image of the series.
#pragma once
#include <cstdint>

// Moves every stack's lines on the single frame by the shift of its middle line
// between the frame's current image and image newIndex of the scout study, so each
// stack is drawn where it lies in the patient on the new image. The stacks' centres
// (Sup, Ant, Left) stay as they are. Nothing when either image has no usable field
// of view.
void FollowImageChange(int32_t newIndex);
