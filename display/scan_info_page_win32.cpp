// PaintScanInfoPage: the GDI side of the scan information page.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "display/portals.h"
#include "display/scan_info_page.h"
#include "display/text_overlay.h"
#include "state/main_window.h"

static const COLORREF kPageWhite = RGB(255, 255, 255);

// The overlay font of the first screen format at scale 1: Arial, 14 by 6.
static HFONT CreatePageFont() {
  FontRequest request;
  ScaledFontRequest(14, 6, "Arial", 0, 1.0, &request);
  return CreateFontA(request.height, request.width, 0, 0, request.weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, request.face);
}

static void DrawRule(HDC dc, int32_t left, int32_t right, int32_t y) {
  MoveToEx(dc, left, y, nullptr);
  LineTo(dc, right, y);
}

// Texts from files may hold "&": never taken as a mnemonic prefix.
static void DrawPageText(HDC dc, const char* text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         UINT format) {
  if (!text[0]) return;
  RECT r = {left, top, right, bottom};
  DrawTextA(dc, text, -1, &r, format | DT_NOPREFIX);
}

int32_t PaintScanInfoPageOnDC(GdiHandle dcHandle, StudyRecord* study, int32_t width, int32_t height,
                              ScanInfoLayout* used) {
  HDC dc = (HDC)dcHandle;
  if (!dc || width <= 0 || height <= 0) return 0;
  ScanInfoPage* page = (ScanInfoPage*)malloc(sizeof(ScanInfoPage));
  if (!page) return 0;
  if (!BuildScanInfoPage(study, page)) {
    free(page);
    return 0;
  }
  ScanInfoLayout l;
  LayoutScanInfoPage(width, height, &l);

  HFONT font = CreatePageFont();
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  HPEN pen = CreatePen(PS_SOLID, 1, kPageWhite);
  HGDIOBJ oldPen = pen ? SelectObject(dc, pen) : nullptr;
  COLORREF oldColor = SetTextColor(dc, kPageWhite);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  POINT oldPoint;
  MoveToEx(dc, 0, 0, &oldPoint);

  TEXTMETRICA metrics;
  int32_t lineHeight = GetTextMetricsA(dc, &metrics) ? metrics.tmHeight : 16;
  if (lineHeight < 1) lineHeight = 16;

  // The fractions' label column is narrower than the longest labels: it is widened
  // to the widest one so that no label is cut.
  int32_t widest = 0;
  for (int32_t i = 0; i < page->lineCount; i++) {
    const char* label = page->lines[i].label;
    SIZE extent;
    if (label[0] && GetTextExtentPoint32A(dc, label, (int)strnlen(label, kScanInfoLabelSize), &extent) &&
        extent.cx > widest)
      widest = extent.cx;
  }
  FitScanInfoLabels(&l, widest);
  if (used) *used = l;

  const UINT kHeader = DT_SINGLELINE | DT_VCENTER;
  DrawPageText(dc, page->siteText, l.headerLeft, l.headerTop, l.headerRight, l.headerBottom, kHeader | DT_LEFT);
  DrawPageText(dc, page->siteNumber, l.headerLeft, l.headerTop, l.headerRight, l.headerBottom,
               kHeader | DT_RIGHT);
  DrawRule(dc, l.ruleLeft, l.ruleRight, l.headerRule1);
  DrawRule(dc, l.ruleLeft, l.ruleRight, l.headerRule2);

  // Line by line, every column at the same height. The value column is not
  // clipped sideways; all three stop with the last whole line above the footer, so
  // that no column shows half a line the others lack.
  const UINT kLine = DT_SINGLELINE | DT_TOP | DT_LEFT;
  for (int32_t i = 0; i < page->lineCount; i++) {
    int32_t top = l.columnTop + i * lineHeight;
    int32_t bottom = top + lineHeight;
    if (bottom > l.columnBottom) break;
    const ScanInfoLine& line = page->lines[i];
    DrawPageText(dc, line.label, l.labelLeft, top, l.labelRight, bottom, kLine);
    DrawPageText(dc, line.leader, l.leaderLeft, top, l.leaderRight, bottom, kLine);
    DrawPageText(dc, line.value, l.valueLeft, top, width, bottom, kLine);
  }

  DrawRule(dc, l.ruleLeft, l.ruleRight, l.footerRule1);
  DrawPageText(dc, "QUARVEL", l.footerLeft, l.footerTop, l.footerRight, l.footerBottom, kHeader | DT_LEFT);
  DrawPageText(dc, page->systemText, l.footerLeft, l.footerTop, l.footerRight, l.footerBottom,
               kHeader | DT_CENTER);
  DrawPageText(dc, page->release, l.footerLeft, l.footerTop, l.footerRight, l.footerBottom, kHeader | DT_RIGHT);
  DrawRule(dc, l.ruleLeft, l.ruleRight, l.footerRule2);

  MoveToEx(dc, oldPoint.x, oldPoint.y, nullptr);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColor);
  if (oldPen) SelectObject(dc, oldPen);
  if (pen) DeleteObject(pen);
  if (oldFont) SelectObject(dc, oldFont);
  if (font) DeleteObject(font);
  free(page);
  return lineHeight;
}

void PaintScanInfoPage(StudyRecord* study) {
  if (!gMainWindow) return;
  HWND window = (HWND)gMainWindow;
  HDC dc = GetDC(window);
  if (!dc) return;
  PaintScanInfoPageOnDC(dc, study, gImageAreaRight, gImageAreaBottom);
  ReleaseDC(window, dc);
}
