// The start-up picture show: zoom in, fade, darken.
#include <windows.h>
#include <mmsystem.h>

#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "state/resource_ids.h"

static const char kSound1[] = "C:\\Program Files\\Windows NT\\Pinball\\SOUND1.WAV";
static const char kSound136[] = "C:\\Program Files\\Windows NT\\Pinball\\SOUND136.WAV";

// Four strokes crossing at (cx, 250), drawn with the pen selected in dc. The height is fixed; only
// the horizontal place follows the window.
static void DrawSign(HDC dc, int cx) {
  const int lines[4][4] = {{cx - 20, 250, cx + 20, 250},
                           {cx, 230, cx, 270},
                           {cx - 10, 240, cx + 10, 260},
                           {cx + 10, 240, cx - 10, 260}};
  for (auto& l : lines) {
    MoveToEx(dc, l[0], l[1], nullptr);
    LineTo(dc, l[2], l[3]);
  }
}

// Runs the whole show before it returns. The zoom draws straight to the window; the two later
// phases build each frame in frameDC and copy it over in one go, which avoids flicker.
void PlayStartupAnimation() {
  HWND hwnd = (HWND)gMainWindow;
  HBITMAP picture = LoadBitmapA((HINSTANCE)gInstance, MAKEINTRESOURCEA(IDB_STARTUP));
  if (!hwnd || !picture) {
    if (picture) DeleteObject(picture);
    return;
  }
  BITMAP bm;
  GetObjectA(picture, sizeof(bm), &bm);
  int bw = bm.bmWidth, bh = bm.bmHeight;
  RECT rc;
  GetClientRect(hwnd, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;

  // Asynchronous, so the zoom runs while the sound plays; SND_NODEFAULT keeps a missing file
  // silent.
  PlaySoundA(kSound1, nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
  HDC dc = GetDC(hwnd);
  HDC pictureDC = CreateCompatibleDC(dc);
  HDC frameDC = CreateCompatibleDC(dc);
  HGDIOBJ oldPicture = SelectObject(pictureDC, picture);
  Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);

  RECT box = {0, 0, 0, 0};
  for (int i = 0; i < 100; i++) {
    double f = i * 0.01;
    // At i = 50 a picture 400 wide is drawn 200 wide. The last step, 99, stops just short of full
    // size.
    int hw = (int)(f * (bw / 2)), hh = (int)(f * (bh / 2));
    StretchBlt(dc, cx - hw, cy - hh, 2 * hw, 2 * hh, pictureDC, 0, 0, bw, bh, SRCCOPY);
    // The last rectangle outlives the loop and places the picture in both later phases.
    box = {cx - hw, cy - hh, cx + hw, cy + hh};
  }

  HBITMAP frame = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ oldFrame = SelectObject(frameDC, frame);
  for (int n = 100; n >= 0; n--) {
    // The two greys cross over: n = 100 gives fill 255 and ink 0, n = 50 gives 127 for both, n = 0
    // gives 0 and 255. The sign added from 50 on therefore starts invisible and brightens.
    int fill = (n * 255 / 100) & 0xFF, ink = ((100 - n) * 255 / 100) & 0xFF;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(ink, ink, ink));
    HBRUSH brush = CreateSolidBrush(RGB(fill, fill, fill));
    HGDIOBJ oldPen = SelectObject(frameDC, pen), oldBrush = SelectObject(frameDC, brush);
    Rectangle(frameDC, rc.left, rc.top, rc.right, rc.bottom);
    if (n <= 50) DrawSign(frameDC, cx);
    if (n == 40) PlaySoundA(kSound136, nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
    StretchBlt(frameDC, box.left, box.top, box.right - box.left, box.bottom - box.top, pictureDC, 0, 0, bw, bh,
               SRCCOPY);
    BitBlt(dc, 0, 0, w, h, frameDC, 0, 0, SRCCOPY);
    // Pen and brush must be out of the DC before they are deleted, and without the deletes each
    // pass would leave two GDI objects behind.
    SelectObject(frameDC, oldPen);
    SelectObject(frameDC, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }
  // Makes 51 frames, with g falling from 255 to 0 in steps of about 5.
  for (int v = 12750; v >= 0; v -= 255) {
    int g = (v / 50) & 0xFF;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(g, g, g));
    HBRUSH brush = CreateSolidBrush(RGB(g, g, g));
    HGDIOBJ oldPen = SelectObject(frameDC, pen), oldBrush = SelectObject(frameDC, brush);
    Rectangle(frameDC, box.left, box.top, box.right, box.bottom);
    DrawSign(frameDC, cx);
    // SRCAND masks the picture with the grey beneath: over white it shows unchanged, over black it
    // is black, so it darkens with g.
    StretchBlt(frameDC, box.left, box.top, box.right - box.left, box.bottom - box.top, pictureDC, 0, 0, bw, bh,
               SRCAND);
    BitBlt(dc, 0, 0, w, h, frameDC, 0, 0, SRCCOPY);
    SelectObject(frameDC, oldPen);
    SelectObject(frameDC, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }

  // The old bitmaps go back first, since a bitmap still selected in a DC cannot be deleted.
  SelectObject(frameDC, oldFrame);
  SelectObject(pictureDC, oldPicture);
  DeleteObject(frame);
  DeleteObject(picture);
  DeleteDC(frameDC);
  DeleteDC(pictureDC);
  ReleaseDC(hwnd, dc);
}
