// Paint timings on a real window, printed and not asserted: a full 20-up page, a
// 1-up 1024 x 1024 portal from its interpolated copy, window and zoom drag steps on
// that portal through the window procedure, each with what painting keeps between
// paints and without (gPaintCaches), and a plain BitBlt of the same areas for
// comparison.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "shell/main_window_win32.h"
#include "state/operating_mode.h"
#include "store/ini.h"
#include "state/main_window.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/portal_fixtures.h"
#include "tests/support/portal_window_win32.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/temp_dir.h"

namespace {

const int kRepetitions = 8;

double Now() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return (double)count.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

// Milliseconds of one BitBlt of a width x height memory bitmap to the window at
// (x, y), averaged.
double BitBltTime(HWND window, int x, int y, int width, int height) {
  HDC dc = GetDC(window);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  PatBlt(memory, 0, 0, width, height, WHITENESS);
  BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
  GdiFlush();
  double start = Now();
  for (int r = 0; r < kRepetitions; r++) BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
  GdiFlush();
  double ms = (Now() - start) / kRepetitions;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, dc);
  return ms;
}

double PaintTime(int first, int count) {
  for (int k = first; k < first + count; k++) PaintPortal(k);
  GdiFlush();
  double start = Now();
  for (int r = 0; r < kRepetitions; r++)
    for (int k = first; k < first + count; k++) PaintPortal(k);
  GdiFlush();
  return (Now() - start) / kRepetitions;
}

// Milliseconds of one mouse-move step of a drag through the window procedure, the
// pointer going down and right across the image area and back, averaged.
double DragStepTime(HWND window, int32_t mode) {
  const int kSteps = 40;
  int32_t saved = OperatingMode;
  OperatingMode = mode;
  double start = Now();
  for (int i = 0; i < kSteps; i++) {
    int t = i < kSteps / 2 ? i : kSteps - i;
    MainWndProc(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(300 + 20 * t, 300 + 15 * t));
  }
  GdiFlush();
  double ms = (Now() - start) / kSteps;
  OperatingMode = saved;
  return ms;
}

TEST(PaintBench, TwentyUpAndInterpolatedOneUp) {
  MessageBoxRecorder boxes;
  TempDir dir;
  HWND window = CreatePaintTestWindow(1280, 1024);
  ASSERT_TRUE(window != nullptr);
  PumpMessages();
  // The paint reads [Display] VoxVolume from the program ini as the program does.
  std::string ini = dir.WriteText("Zrt.ini", "[Display]\r\nVoxVolume=0\r\n");
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
  InitStudyTable();
  ResetPortalState(1280, 1024);
  gLabeling = 1;
  StudyRecord* s = LoadSampleStudy(dir.Path(), "bench", 19, true);
  ASSERT_NE(nullptr, s);
  gActiveStudy = s;

  SetScreenFormat(s, 5);
  double page = PaintTime(25, 20);
  gLabeling = 0;
  double bare = PaintTime(25, 20);
  gLabeling = 1;
  gPaintCaches = 0;
  double pagePlain = PaintTime(25, 20);
  gPaintCaches = 1;
  gActivePortal = 26;
  double studyDrag = DragStepTime(window, ModeWindowStudy);
  gPaintCaches = 0;
  double studyDragPlain = DragStepTime(window, ModeWindowStudy);
  gPaintCaches = 1;
  double window20 = BitBltTime(window, 0, 0, 1280, 1024);

  gActivePortal = -1;
  double mapStart = Now();
  SetScreenFormat(s, 0);  // maps (with the 1024 x 1024 interpolation) and paints
  double map = Now() - mapStart;
  gFormatTable[0].page = 1;
  mapStart = Now();
  MapImagesToPortals(s);
  double interpolate = Now() - mapStart;
  double one = PaintTime(0, 1);
  gActivePortal = 0;
  double windowDrag = DragStepTime(window, ModeWindowImage);
  double zoomDrag = DragStepTime(window, ModeZoomImage);
  gPaintCaches = 0;
  double windowDragPlain = DragStepTime(window, ModeWindowImage);
  double zoomDragPlain = DragStepTime(window, ModeZoomImage);
  gPaintCaches = 1;
  const PortalRecord& p = gPortalTable[0];
  double blit1024 = BitBltTime(window, p.left, p.top, 1024, 1024);

  printf("20-up page (20 portals of 256): %.3f ms; full-window BitBlt 1280 x 1024: %.3f ms (%.1f x)\n", page,
         window20, window20 > 0 ? page / window20 : 0.0);
  printf("20-up page without the text overlays: %.3f ms; painted from scratch: %.3f ms\n", bare, pagePlain);
  printf("1-up 1024 x 1024 portal from its interpolated copy: %.3f ms; BitBlt 1024 x 1024: %.3f ms (%.1f x)\n", one,
         blit1024, blit1024 > 0 ? one / blit1024 : 0.0);
  printf("1-up mapping with its 1024 x 1024 interpolation: %.3f ms (first format change with paint %.3f ms)\n",
         interpolate, map);
  printf("20-up study window drag step (19 images rendered and painted): %.3f ms; painted from scratch: %.3f ms\n",
         studyDrag, studyDragPlain);
  printf("1-up drag step: window %.3f ms, zoom %.3f ms; painted from scratch: window %.3f ms, zoom %.3f ms\n",
         windowDrag, zoomDrag, windowDragPlain, zoomDragPlain);
  printf("goal: 20-up page at most 10 ms: %s; drag step within 16 ms: %s\n", page <= 10 ? "met" : "not met",
         windowDrag <= 16 && zoomDrag <= 16 ? "met" : "not met");

  ReleasePortalState();
  gProgramIniPath[0] = 0;
  DestroyWindow(window);
  PumpMessages();
  gMainWindow = nullptr;
}

}  // namespace
