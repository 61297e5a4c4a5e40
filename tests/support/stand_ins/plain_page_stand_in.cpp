// The reference of the paging and window-drag benchmarks: a plain Win32 program
// drawing the same 20-up page the workstation draws, the straightforward way. Its
// window has the workstation's size; the images are read from the same study's raw
// pixel file (16-bit big-endian words) and rendered to 8-bit DIBs through a window
// table. A paint stretches each image onto its square of a back buffer (StretchDIBits,
// colour on colour), draws the portal's annotation over it (the corner blocks, two
// letters, the scale bar and its label, in the workstation's font) and copies the
// back buffer to the window once, in one device context.
//   plain_page_stand_in <pixel file> <images> <side>
// WM_COMMAND 1 and 2 page forward and back; 3 renders every image of the page through
// a window one step further (a window-drag step) and paints.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int kColumns = 5, kRows = 4, kPerPage = kColumns * kRows;

struct Image {
  std::vector<int16_t> pixels;
  std::vector<uint8_t> bits;
};

int gSide = 0, gImages = 0, gPage = 0, gLevel = 1000, gWidth = 2000, gPortal = 0, gTop = 0;
std::vector<Image> gStack;
struct {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
} gInfo;
HDC gBack = nullptr;
HBITMAP gBackBitmap = nullptr;
HFONT gFont = nullptr;

void Render(Image* image) {
  uint8_t table[4096];
  for (int v = 0; v < 4096; v++) {
    int low = gLevel - gWidth / 2;
    int x = gWidth > 0 ? (v - low) * 255 / gWidth : 0;
    table[v] = (uint8_t)(x < 0 ? 0 : x > 255 ? 255 : x);
  }
  int stride = (gSide + 3) & ~3;
  for (int y = 0; y < gSide; y++) {
    // DIB rows go from the bottom up.
    const int16_t* from = &image->pixels[(size_t)(gSide - 1 - y) * gSide];
    uint8_t* to = &image->bits[(size_t)y * stride];
    for (int x = 0; x < gSide; x++) to[x] = table[from[x] & 4095];
  }
}

void DrawPortal(int index, int left, int top) {
  const Image& image = gStack[(size_t)index];
  StretchDIBits(gBack, left, top, gPortal, gPortal, 0, 0, gSide, gSide, image.bits.data(), (BITMAPINFO*)&gInfo,
                DIB_RGB_COLORS, SRCCOPY);
  char text[256];
  RECT r = {left + 3, top + 3, left + 150, top + 150};
  snprintf(text, sizeof(text), "Mustermann, Erika, Dr.   -/F\nQMV-000123   40123.4\n%d/%d\n04:16\nSynthetic study",
           index + 1, gImages);
  DrawTextA(gBack, text, -1, &r, DT_LEFT | DT_NOPREFIX | DT_NOCLIP);
  TextOutA(gBack, left + gPortal / 2, top + 21, "A", 1);
  RECT ur = {left + gPortal / 2, top + 3, left + gPortal - 3, top + gPortal / 2 + 3};
  snprintf(text, sizeof(text), "L %d\nW %d\n01:05:12 PM\nDec-26-2026", gLevel, gWidth);
  DrawTextA(gBack, text, -1, &ur, DT_RIGHT | DT_NOPREFIX | DT_NOCLIP);
  RECT lr = {left + gPortal - 150, top + gPortal - 80, left + gPortal - 3, top + gPortal - 3};
  snprintf(text, sizeof(text), "tPOS=Hor\n%.1f S\n0.0 A\n0.0 L\nAX A/P\nQuarvel Test Site", index * 0.3);
  DrawTextA(gBack, text, -1, &lr, DT_RIGHT | DT_EXPANDTABS | DT_NOPREFIX | DT_NOCLIP);
  RECT ll = {left + 3, top + gPortal - 80, left + 150, top + gPortal - 3};
  snprintf(text, sizeof(text), "T  0.3\nF  25.6\nN  2\nM  %d x %d\nTR 2000.0\nTE 20.0  FA 90.0\nQUARVEL QMV-1",
           gSide, gSide);
  DrawTextA(gBack, text, -1, &ll, DT_LEFT | DT_EXPANDTABS | DT_NOPREFIX | DT_NOCLIP);
  TextOutA(gBack, left + 3, top + gPortal / 2 + 20, "R", 1);
  int x = left + gPortal - 4, y0 = top + gPortal / 2 - 60;
  MoveToEx(gBack, x, y0, nullptr);
  LineTo(gBack, x, y0 + 80);
  for (int t = 0; t <= 4; t++) {
    MoveToEx(gBack, x, y0 + t * 20, nullptr);
    LineTo(gBack, x - 6, y0 + t * 20);
  }
  RECT label = {x - 40, y0 + 85, x, y0 + 120};
  DrawTextA(gBack, "50\nmm", -1, &label, DT_RIGHT | DT_NOPREFIX | DT_NOCLIP);
}

void PaintPage(HWND window) {
  HDC dc = GetDC(window);
  for (int k = 0; k < kPerPage; k++) {
    int index = gPage * kPerPage + k;
    int left = (k % kColumns) * gPortal, top = (k / kColumns) * gPortal;
    if (index < gImages)
      DrawPortal(index, left, top);
    else
      PatBlt(gBack, left, top, gPortal, gPortal, BLACKNESS);
  }
  BitBlt(dc, 0, gTop, kColumns * gPortal, kRows * gPortal, gBack, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND: {
      int pages = (gImages + kPerPage - 1) / kPerPage;
      if (LOWORD(w) == 1) gPage = (gPage + 1) % pages;
      if (LOWORD(w) == 2) gPage = (gPage + pages - 1) % pages;
      if (LOWORD(w) == 3) {
        gLevel += 8;
        for (int k = 0; k < kPerPage && gPage * kPerPage + k < gImages; k++)
          Render(&gStack[(size_t)(gPage * kPerPage + k)]);
      }
      PaintPage(window);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      PaintPage(window);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  gImages = atoi(argv[2]);
  gSide = atoi(argv[3]);
  if (gImages < 1 || gSide < 1) return 2;
  FILE* f = fopen(argv[1], "rb");
  if (!f) return 3;
  gStack.resize((size_t)gImages);
  int stride = (gSide + 3) & ~3;
  std::vector<uint8_t> words((size_t)gSide * gSide * 2);
  for (Image& image : gStack) {
    if (fread(words.data(), 1, words.size(), f) != words.size()) return 3;
    image.pixels.resize((size_t)gSide * gSide);
    for (size_t i = 0; i < image.pixels.size(); i++) image.pixels[i] = (int16_t)(words[2 * i] << 8 | words[2 * i + 1]);
    image.bits.resize((size_t)stride * gSide);
    Render(&image);
  }
  fclose(f);
  memset(&gInfo, 0, sizeof(gInfo));
  gInfo.header.biSize = sizeof(gInfo.header);
  gInfo.header.biWidth = gSide;
  gInfo.header.biHeight = gSide;
  gInfo.header.biPlanes = 1;
  gInfo.header.biBitCount = 8;
  gInfo.header.biClrUsed = 256;
  for (int i = 0; i < 256; i++) gInfo.colours[i].rgbRed = gInfo.colours[i].rgbGreen = gInfo.colours[i].rgbBlue = (BYTE)i;

  WNDCLASSA wc = {};
  wc.lpfnWndProc = Procedure;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "PlainPage";
  wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  RegisterClassA(&wc);
  HWND window = CreateWindowA("PlainPage", "Plain page", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 1024, nullptr, nullptr,
                              wc.hInstance, nullptr);
  if (!window) return 4;
  // The workstation's 20-up squares: five across, four down below its menu bar.
  gTop = GetSystemMetrics(SM_CYMENU);
  gPortal = (1024 - gTop) / kRows < 1280 / kColumns ? (1024 - gTop) / kRows : 1280 / kColumns;
  HDC dc = GetDC(window);
  gBack = CreateCompatibleDC(dc);
  gBackBitmap = CreateCompatibleBitmap(dc, kColumns * gPortal, kRows * gPortal);
  ReleaseDC(window, dc);
  SelectObject(gBack, gBackBitmap);
  SetStretchBltMode(gBack, COLORONCOLOR);
  LOGFONTA font = {};
  font.lfHeight = -8;
  font.lfWidth = 5;
  font.lfWeight = 100;
  font.lfCharSet = ANSI_CHARSET;
  strcpy(font.lfFaceName, "Arial");
  gFont = CreateFontIndirectA(&font);
  SelectObject(gBack, gFont);
  SetBkMode(gBack, TRANSPARENT);
  SetTextColor(gBack, RGB(255, 255, 255));
  SelectObject(gBack, GetStockObject(WHITE_PEN));
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
