// Sizes of the overlay graphics drawn while printing or filming, in the pixels of
// the device they are drawn on, and the escapes of the upper-right note.
#pragma once
#include <cstddef>
#include <cstdint>

// A device context; Windows code casts it to HDC.
typedef void* DeviceContextHandle;

// gRenderFormat while a DICOM film page is rendered.
const int32_t kDicomFilmFormat = 9;

// From the device's horizontal resolution (pixels) and width (mm). On a DICOM film
// page: 2, 32 and 26. Otherwise the whole part of pixels per mm x 0.15 (pen), x 2
// (arrow head, cursor mark), at least 1. A device that reports no width or no
// resolution gets the screen's sizes: pen 1, arrow head 12, cursor mark 6.
int32_t PrintPenWidthFromMetrics(int32_t renderFormat, int32_t horizontalPixels, int32_t horizontalMm);
int32_t PrintArrowHeadSizeFromMetrics(int32_t renderFormat, int32_t horizontalPixels, int32_t horizontalMm);
int32_t PrintCursorMarkSizeFromMetrics(int32_t renderFormat, int32_t horizontalPixels,
                                       int32_t horizontalMm);

// The same for a device context with the current gRenderFormat (Windows build;
// the native build answers with the screen's sizes).
int32_t PrintPenWidth(DeviceContextHandle dc);
int32_t PrintArrowHeadSize(DeviceContextHandle dc);
int32_t PrintCursorMarkSize(DeviceContextHandle dc);

// In place, over at most 255 characters (and never past size - 1): "?b" becomes a
// blank, "?d" the bullet 0x95, "?r" the registered sign 0xAE, "?t" the trade mark
// sign 0x99; a "?" before any other character is dropped and the character kept.
// The text is always terminated.
void ExpandTextEscapes(char* text, size_t size);
