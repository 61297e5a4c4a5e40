// The drawing of the image annotation: corner texts, letters and scale bar, the
// upper-right note, the scout thumbnail, the scout reference lines with their
// slice numbers, and the fonts every overlay painter uses. Each painter draws on
// the device context it is given, in the portal's own coordinates (0, 0 at the
// portal's top-left), creates and deletes its GDI objects within the call and
// leaves the device context as it found it.
#pragma once
#include <windows.h>

#include <cstdint>

#include "display/text_overlay.h"
#include "store/line_geometry.h"
#include "store/study_record.h"

// The font of a request (ANSI characters, default quality); the caller deletes it.
HFONT CreateRequestedFont(const FontRequest& request);
// A font by the rule of CreateScaledFont (see ScaledFontRequest); the caller
// deletes it. Null when it cannot be made.
HFONT CreateScaledFont(int32_t height, int32_t width, const char* face, int32_t format, double scale);
// "Arial" of the font table for the format; print sizes use dc's vertical pixels
// per inch.
HFONT CreateSizedFont(HDC dc, int32_t format);

// The corner texts, orientation letters and scale bar of the portal's image. Nothing
// for the blank image or when labeling is off.
void PaintImageText(HDC dc, int32_t portal);
// PaintImageText on a portal's composed bitmap whose pixels (side x side, 32 bits,
// top row first) are bits: the same annotation over the same pixels as at the
// portal's last paint is copied from that paint instead of being drawn again, with
// the same pixels. penWidth: PrintPenWidth of dc, which the caller keeps (the
// platform is slow to tell a device's size). keep false (during a drag, when it
// changes at every step), bits null, printing or gPaintCaches off: drawn as
// PaintImageText draws it.
void PaintImageTextKept(HDC dc, int32_t portal, uint32_t* bits, int32_t penWidth, bool keep);
// How many annotations were copied from a portal's last paint (for the tests).
extern uint32_t gKeptTextCopies;
// PrintPenWidth of dc: the scale bar's pen.
int32_t OverlayPenWidth(HDC dc);
// Deletes what the portals keep of their annotations.
void ForgetKeptTexts();
// The reference lines of the scan's slices on a scout image, with slice numbers.
void PaintScoutLines(HDC dc, int32_t portal);

// Sets out to the upper-right block's rectangle of a portal of that rectangle and
// draws the note above it when it is shown for the study in the format (0..5).
void PaintUpperRightText(HDC dc, const StudyRecord* study, const RECT* portalRect, RECT* out, int32_t format);
// "%d" centred around the label point of the line (along it or at its middle).
void PaintSliceNumber(HDC dc, int32_t number, int32_t alongLine, IntPoint end1, IntPoint end2, int32_t side);
// The slab outlines of a 3-D scan on its scout: the whole slab, the part the page
// shows and the active image's plane.
void PaintSlabOutlines(HPEN white, HPEN red, HPEN cyan, HDC dc, const StudyRecord* study, int32_t portal);
// The scout thumbnail beside the lower-right block (its rectangle given), with the
// shown image's line on it.
void PaintScoutThumb(HDC dc, const StudyRecord* study, int32_t portal, int32_t left, int32_t top, int32_t right,
                     int32_t bottom);
