// The off-screen device context portals are composed on, and the paint of the
// current format's portals.
#pragma once
#include <windows.h>

#include <cstdint>

#include "store/study_record.h"

// The memory device context PaintPortal composes the current portal on, for the
// overlay painters to draw on in portal coordinates; the printer's while printing.
// Each thread has its own: the console server paints while it receives a study.
extern thread_local HDC gOffscreenDC;

// How many portals were filled through a kept stretch map instead of a stretch (for
// the tests).
extern uint32_t gStretchMapFills;

// Draws an image's measurement marks (arrows, cursors, the rectangle cursor, ROIs,
// the centering cursor) on a portal as it is composed, in screen colours. The
// measurement painters set it when the program starts; null when they are not
// linked, and the portals show no marks.
typedef void (*PortalMarksPainter)(HDC dc, ImageRecord* image, int32_t portal);
extern PortalMarksPainter gPortalMarksPainter;

// Paints the current format's portals that meet the rectangle (nothing while the
// console server holds the lock).
void PaintFormatPortals(const RECT* rect);
