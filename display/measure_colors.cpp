/*
 * Gives the shared colour indexes their storage; they start at zero.
 */
#include "display/measure_colors.h"

int32_t gRect1Color, gRect2Color, gCirc1Color, gCirc2Color, gArbitColor;
int32_t gCursor1Color, gCursor2Color, gCursorLineColor;
int32_t gRectCursorColor;
