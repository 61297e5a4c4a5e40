// Printing on a Windows printer: the parts tests and the DICOM film path reach.
#pragma once
#include <windows.h>
#include <commdlg.h>

#include "film/print_layout.h"
#include "store/study_record.h"

// The common print dialog; tests put their own in (no real modal dialog in a test).
extern BOOL(WINAPI* gRunPrintDialog)(PRINTDLGA* record);

// Draws pages fromPage .. toPage (1-based) of the current print (the active study,
// or the selection when selection is set) on dc for a device of that size. With
// pages set each page is framed by StartPage / EndPage; without, the pages are drawn
// one over the other (a memory surface shows the last). The frame count of the
// print, or -1 when it stopped on an error.
int32_t DrawStudyPrint(HDC dc, const PrintDevice& device, int selection, int32_t fromPage, int32_t toPage,
                       int pages);
// The device values of a printer DC.
PrintDevice PrinterDevice(HDC dc);
// Draws the portal's image and its overlays into the portal's rectangle on dc.
void SendToPrinter(int32_t portal, HDC dc);
// The image's measurements (arrows, cursors, rectangle cursor, ROIs, the centering
// cursor) onto overlay at the device scale of page (fixed sizes on film).
void PaintPrintedMeasurements(HDC overlay, HDC page, ImageRecord* image, int32_t portal);
