/*
 * Gives painting tests a real window on the screen, a copy of what it shows, and studies with
 * predictable greys. CreatePaintTestWindow makes its window gMainWindow and has it painted once;
 * CaptureClient then reads the pixels into a Capture, which SaveCaptureBmp can write as a picture.
 * LoadSampleStudy fills its images from SamplePixel, so SampleGrey of SampleValue tells which grey
 * to expect for each image.
 */
#include "tests/support/portal_window_win32.h"

#include <cstdio>
#include <cstring>

#include "display/image_update.h"
#include "state/main_window.h"
#include "shell/main_window_win32.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"

// WM_PAINT goes to the program's window procedure, which hands it to DoPaint; the
// rest stays with the system, so the test window neither starts the console server
// nor ends the run when it is destroyed.
static LRESULT CALLBACK PaintTestProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) return MainWndProc(hwnd, msg, wp, lp);
  return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND CreatePaintTestWindow(int width, int height) {
  static const char kClass[] = "QmvPaintTest";
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = PaintTestProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);
    registered = true;
  }
  // WS_POPUP brings no caption or border, so width and height are the client area as well.
  // WS_EX_TOPMOST keeps ordinary windows from covering it, as CaptureClient copies what the
  // window's device context shows.
  HWND window = CreateWindowExA(WS_EX_TOPMOST, kClass, "QMV paint test", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window) {
    // Set before UpdateWindow, which sends WM_PAINT at once, so the first painting already runs
    // with gMainWindow in place.
    gMainWindow = window;
    UpdateWindow(window);
  }
  return window;
}

Capture CaptureClient(HWND window) {
  Capture capture;
  RECT client;
  // A failure leaves the capture at 0 x 0, and At then answers 0xFFFFFFFF for every point, which
  // no captured pixel can equal.
  if (!GetClientRect(window, &client)) return capture;
  int w = client.right - client.left, h = client.bottom - client.top;
  if (w <= 0 || h <= 0) return capture;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(window);
  HDC memory = CreateCompatibleDC(dc);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memory && section && bits) {
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(memory, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    // GDI may batch the BitBlt; the bits may be read directly only after the flush.
    GdiFlush();
    capture.width = w;
    capture.height = h;
    capture.pixels.assign((const uint32_t*)bits, (const uint32_t*)bits + (size_t)w * (size_t)h);
    // The top byte of a BI_RGB pixel has no defined value; clearing it lets pixels be compared
    // with Rgb().
    for (uint32_t& p : capture.pixels) p &= 0x00FFFFFF;
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(memory, old);
  }
  if (section) DeleteObject(section);
  if (memory) DeleteDC(memory);
  ReleaseDC(window, dc);
  return capture;
}

bool SaveCaptureBmp(const Capture& capture, const std::string& path) {
  if (capture.width <= 0 || capture.height <= 0) return false;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
  int rowBytes = (capture.width * 3 + 3) & ~3;
  uint32_t imageBytes = (uint32_t)rowBytes * (uint32_t)capture.height;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER header = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(header);
  file.bfSize = file.bfOffBits + imageBytes;
  header.biSize = sizeof(header);
  header.biWidth = capture.width;
  header.biHeight = capture.height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = imageBytes;
  bool ok = fwrite(&file, sizeof(file), 1, f) == 1 && fwrite(&header, sizeof(header), 1, f) == 1;
  std::vector<uint8_t> row((size_t)rowBytes, 0);
  // A positive biHeight means bottom row first, so the rows are written from the last one up.
  for (int y = capture.height - 1; y >= 0 && ok; y--) {
    for (int x = 0; x < capture.width; x++) {
      uint32_t p = capture.At(x, y);
      row[(size_t)x * 3] = (uint8_t)BlueOf(p);
      row[(size_t)x * 3 + 1] = (uint8_t)GreenOf(p);
      row[(size_t)x * 3 + 2] = (uint8_t)RedOf(p);
    }
    ok = fwrite(row.data(), row.size(), 1, f) == 1;
  }
  // fclose stands first so that the file is closed even after a failed write, and a failed flush
  // counts as failure.
  return fclose(f) == 0 && ok;
}

std::string ArtifactFolder() {
  char self[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof(self));
  // A length equal to the buffer size means the path was cut; it is dropped and the current folder
  // serves instead.
  std::string path = n > 0 && n < sizeof(self) ? std::string(self) : std::string();
  size_t slash = path.find_last_of("\\/");
  path = slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
  path += "..\\test-artifacts\\";
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

// Image 0 gets 300 and image 3 gets 840. Values stay below the white 4095 up to image 21 (4080).
int32_t SampleValue(int32_t image) { return 300 + 180 * image; }

int16_t SamplePixel(int32_t image, int32_t x, int32_t y) {
  if (x < 86) return (int16_t)(y < 32 ? 4095 : 0);
  if (x < 171) return (int16_t)SampleValue(image);
  return 4095;
}

// The division rounds down: 300 gives 18, 480 gives 29 and the white 4095 gives 254, not 255.
int SampleGrey(int32_t value) { return value * 255 / 4096; }

StudyRecord* LoadSampleStudy(const std::string& folder, const std::string& name, int slices, bool scout) {
  SiStudy si;
  MakeSiStudy(&si, slices, 1, scout);
  snprintf(si.scan.protocolPath, sizeof(si.scan.protocolPath), "QMV\\T2 AX");
  // The scout takes a pixel block of its own: 3 slices with a scout make 4 blocks, with the values
  // 300, 480, 660 and 840.
  int count = slices + (scout ? 1 : 0);
  std::vector<int16_t> pixels((size_t)count * 65536);
  for (int i = 0; i < count; i++)
    for (int y = 0; y < 256; y++)
      for (int x = 0; x < 256; x++) pixels[(size_t)i * 65536 + (size_t)y * 256 + (size_t)x] = SamplePixel(i, x, y);
  std::string base = folder + "\\" + name;
  if (!WriteStudyPair(base, si, pixels)) return nullptr;
  StudyRecord* study = LoadStudyFromPath(base);
  if (!study) return nullptr;
  for (int i = 0; i < study->imageCount; i++) {
    study->images[i].windowLevel = 2048;
    study->images[i].windowWidth = 4096;
    update_image(&study->images[i]);
  }
  return study;
}
