// Colour indexes of the measurement graphics, read at start.
#pragma once
#include <cstdint>

extern int32_t gRect1Color, gRect2Color, gCirc1Color, gCirc2Color, gArbitColor;
extern int32_t gCursor1Color, gCursor2Color, gCursorLineColor;
extern int32_t gRectCursorColor;
