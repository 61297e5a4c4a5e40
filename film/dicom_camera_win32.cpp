// The DICOM camera command: every image rendered through the print portal into a
// top-down 8-bit film image with its overlays, then filmed on the camera (or saved
// as a test bitmap).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "display/display_settings.h"
#include "display/portal_paint.h"
#include "display/portal_paint_win32.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/text_overlay_win32.h"
#include "film/dicom/dicom_socket.h"
#include "film/dicom/print_job.h"
#include "film/dicom_camera.h"
#include "film/film_dialog_rules.h"
#include "film/film_services.h"
#include "display/print_metrics.h"
#include "film/print_output_win32.h"
#include "film/scan_info_frame.h"
#include "state/main_window.h"
#include "state/operating_mode.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/study_table.h"
#include "store/study_holds.h"

// Set once the job has failed: nothing more is rendered for it.
static bool sJobFailed = false;

// A scan-information page at film size joins the job as one more frame.
static void FilmScanInfoPage(const uint8_t* pixels, int32_t side) {
  // A missing page or one of another size is left out without failing the job; a refused frame
  // fails it.
  if (pixels && side == kDicomFilmSide && !sJobFailed && !AddDicomFrame(pixels, 0)) sJobFailed = true;
}

static const char* const kCaption = "Print to DICOM Camera";

// ---- The wait for the camera ----
// The job runs on this thread; a camera that does not answer would hold the user
// interface for the whole time-out. After a second of waiting a small window with a
// Cancel button lets the person give the wait up.

static HWND sWaitWindow = nullptr;
// Set by the window procedure, returned to the waiting job by CameraWaitHook, and read once more
// at the end to choose the failure text.
static bool sWaitGivenUp = false;
static const int kWaitWindowAfterMs = 1000;
static const char kWaitClass[] = "QmvCameraWait";
static const char kGivenUpText[] = "The wait for the DICOM camera was given up.\nThe film may not have been made.";

static LRESULT CALLBACK CameraWaitProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  // WM_CLOSE is answered here and not passed on, because the default handling would destroy the
  // window and leave sWaitWindow holding a dead handle. CloseWaitWindow does the destroying.
  if ((message == WM_COMMAND && LOWORD(wp) == IDCANCEL) || message == WM_CLOSE) {
    sWaitGivenUp = true;
    return 0;
  }
  return DefWindowProcA(window, message, wp, lp);
}

static void OpenWaitWindow() {
  static bool registered = false;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // The class is registered once for the process; after a failed registration the next opening
  // tries again.
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CameraWaitProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWaitClass;
    registered = RegisterClassA(&wc) != 0;
  }
  // Used for centring when there is no main window: x is (0 + 1280 - 360) / 2 = 460 and y is (0 +
  // 1024 - 120) / 2 = 452.
  RECT owner = {0, 0, 1280, 1024};
  if (gMainWindow) GetWindowRect((HWND)gMainWindow, &owner);
  const int w = 360, h = 120;
  int x = (owner.left + owner.right - w) / 2, y = (owner.top + owner.bottom - h) / 2;
  sWaitWindow = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kWaitClass, kCaption,
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, x, y, w, h, (HWND)gMainWindow,
                                nullptr, instance, nullptr);
  // Without the window the wait goes on, and the hook tries to open it again at its next call.
  if (!sWaitWindow) return;
  CreateWindowExA(0, "STATIC", "Waiting for the DICOM camera to answer...", WS_CHILD | WS_VISIBLE, 12, 12, w - 30, 20,
                  sWaitWindow, nullptr, instance, nullptr);
  // For a child window the menu argument carries the control's id, so a click arrives in
  // CameraWaitProc as WM_COMMAND with IDCANCEL.
  CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, (w - 100) / 2, 44,
                  90, 26, sWaitWindow, (HMENU)(INT_PTR)IDCANCEL, instance, nullptr);
  // Paints at once, since no ordinary message loop runs while the job holds the thread.
  UpdateWindow(sWaitWindow);
}

// Installed as gDicomWaitHook for the length of a job. It returns 1 while the wait may go on and 0
// once the person has cancelled; waits shorter than a second show no window.
static int CameraWaitHook(int waitedMs) {
  if (!sWaitWindow && waitedMs >= kWaitWindowAfterMs) OpenWaitWindow();
  MSG msg;
  // Only the wait window's own messages: the rest of the program stays as it was.
  while (sWaitWindow && PeekMessageA(&msg, sWaitWindow, 0, 0, PM_REMOVE))
    if (!IsDialogMessageA(sWaitWindow, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  return sWaitGivenUp ? 0 : 1;
}

static void CloseWaitWindow() {
  // The hook is taken out first, so that nothing can open the window again after it is destroyed.
  // The call is also fine when no window was ever opened.
  gDicomWaitHook = nullptr;
  if (sWaitWindow) DestroyWindow(sWaitWindow);
  sWaitWindow = nullptr;
}

// Traces and shows one failure; a null trace means that the shown text is traced as well.
static void ShowStop(const char* caption, const char* text, const char* trace) {
  ReportError("Print", trace ? trace : text, ReportTrace);
  ShowMessageBox(gMainWindow, text, caption, QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
}

static void ShowSystemText(const char* caption, const char* trace) {
  char text[512] = "";
  // Reads the thread's last error, so this function has to be called directly after the failing
  // system call. If the system has no text for the error, the caption is shown in its place.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                 sizeof(text), nullptr);
  ShowStop(caption, text[0] ? text : caption, trace);
}

// Writes one film image under the first free name in the folder. The pixels must have the size of
// the given portal, because the bitmap's width and height are taken from it.
static int SaveImage4Test(const char* folder, const ImageRecord* image, int32_t portal, const uint8_t* pixels) {
  const char* folderTitle = "SaveImage4Test Create Directory error.";
  if (!folder || !folder[0]) {
    ShowStop(folderTitle, "ImagePath not found.", "SaveImage4Test ImagePath not found.");
    return 0;
  }
  // An existing folder is the normal case from the second image on, so that error is let through.
  if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    ShowSystemText(folderTitle, folderTitle);
    return 0;
  }
  if (!image->study || !image->study->indexChunk) {
    ShowStop(folderTitle, "Si file not found.", "SaveImage4Test Si file not found.");
    return 0;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int counter = 0; counter < 200; counter++) {
    std::string name = TestBitmapName(folder, image, counter);
    // OPEN_ALWAYS also succeeds on a file that exists and then sets ERROR_ALREADY_EXISTS, which is
    // how a taken name is noticed. If counters 0 and 1 are taken, the image gets 2.
    file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ShowSystemText("SaveImage4Test Create Image File error", "SaveImage4Test Create Image File error.");
      return 0;
    }
    // Must come before any other system call, which could change the last error.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    CloseHandle(file);
    // Reset so that a loop that ran through all 200 counters can be told from one that stopped at
    // a free name.
    file = INVALID_HANDLE_VALUE;
  }
  if (file == INVALID_HANDLE_VALUE) {
    const char* text = "SaveImage4Test Too Many Image Files error.";
    ShowStop("SaveImage4Test Too Many Image Files error", text, text);
    return 0;
  }
  const PortalRecord* p = &gPortalTable[portal];
  std::vector<uint8_t> bmp = BuildTestBitmap(pixels, p->right - p->left, p->bottom - p->top);
  DWORD written = 0;
  const char* titles[] = {"SaveImage4Test BITMAPFILEHEADER WriteFile error.", "SaveImage4Test BITMAPINFOHEADER WriteFile error.",
                          "SaveImage4Test lpPixel WriteFile error."};
  // Offset and length of the file header, the info header and the pixels. A 1024 x 1024 film has
  // 3145728 bytes in the last part.
  const DWORD parts[][2] = {{0, 14}, {14, 40}, {54, (DWORD)bmp.size() - 54}};
  for (int i = 0; i < 3; i++)
    if (!WriteFile(file, bmp.data() + parts[i][0], parts[i][1], &written, nullptr) || written != parts[i][1])
      ShowSystemText(titles[i], titles[i]);
  CloseHandle(file);
  return 1;
}

static void PaintWhiteFrame(HDC dc, int32_t side) {
  HPEN pen = CreatePen(PS_SOLID, PrintPenWidth(dc), RGB(255, 255, 255));
  if (!pen) return;
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // The empty brush keeps the inside of the rectangle, and so the image, untouched.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 0, 0, side, side);
  // The old objects go back first: a pen that is still selected into a device context must not be
  // deleted.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

// Renders portal n's image into a new film image and hands it on.
static void SendToDicomCamera(int32_t n, HDC memory, int32_t index, int test) {
  PortalRecord* p = &gPortalTable[n];
  ImageRecord* image = p->image;
  if (!image || image == gBlankImage) return;
  // The picture comes from the display copy when the portal has one, while zoom, flags and marks
  // are those of the image itself.
  const ImageRecord* source = p->displayCopy ? p->displayCopy : image;
  if (!source->dibHeader || !source->dibBits) return;
  int32_t side = p->bottom - p->top;
  int32_t savedPrinting = gPrinting;
  // From here on gPrinting and the image's zoom are changed, so each way out has to put both back.
  gPrinting = 1;
  double savedZoom = image->zoom;
  // Scales the image to the film before the overlays are painted: a source height of 512 on a side
  // of 1024 gives 2.0. A height of 0 would divide by zero and leaves the zoom as it was.
  if (image->sourceHeight > 0) image->zoom = (double)side / image->sourceHeight;

  DibInfo header;
  memcpy(&header, source->dibHeader, sizeof(header));
  header.header.width = side;
  header.header.height = -side; // top-down
  header.header.sizeImage = 0;
  // With entry i set to grey level i, a byte in the bitmap is its own grey value, so the bits can
  // be handed on without a lookup.
  for (int i = 0; i < 256; i++) {
    header.colours[i].red = header.colours[i].green = header.colours[i].blue = (uint8_t)i;
    header.colours[i].reserved = 0;
  }
  void* bits = nullptr;
  HBITMAP film = CreateDIBSection(memory, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!film || !bits) {
    CheckBitmapCreated(nullptr, " SendToDicomCamera");
    image->zoom = savedZoom;
    gPrinting = savedPrinting;
    return;
  }
  HGDIOBJ old = SelectObject(memory, film);
  // The height is negative for a top-down DIB; just its size is wanted. With 512 rows, a sourceY
  // of 100 and a sourceHeight of 200, the y passed below is 512 - 300 = 212.
  int32_t dibHeight = source->dibHeader->header.height;
  if (dibHeight < 0) dibHeight = -dibHeight;
  // The source's y is measured from the bottom of its DIB. No inversion on film.
  int32_t sourceY = dibHeight - (source->sourceY + source->sourceHeight);
  if (!StretchDIBits(memory, 0, 0, side, side, source->sourceX, sourceY, source->sourceWidth, source->sourceHeight,
                     source->dibBits, (const BITMAPINFO*)source->dibHeader, DIB_RGB_COLORS, SRCCOPY))
    ReportError("SendToDicomCamera :", "BitBlt error", ReportTrace | ReportSystemText);
  HDC outer = gOffscreenDC;
  // Painting code that draws through the global reaches the film bitmap until the old context is
  // put back below.
  gOffscreenDC = memory;
  // The study's marks and texts, as on paper.
  if (gLabeling) {
    PaintPrintedMeasurements(memory, memory, image, n);
    PaintImageText(memory, n);
  }
  PaintScoutLines(memory, n);
  if (n == gActivePortal || (OperatingMode == ModeFrameSelection && (image->flags & ImageSelected)))
    PaintWhiteFrame(memory, side);
  gOffscreenDC = outer;
  // GDI may hold drawing calls back in a batch. They must be carried out before the bits are read
  // directly, or the last overlays could be absent from the film.
  GdiFlush();
  if (test)
    SaveImage4Test(gDicomTestFolder, image, n, (const uint8_t*)bits);
  else if (!AddDicomFrame((const uint8_t*)bits, 0))
    sJobFailed = true;
  SelectObject(memory, old);
  // The pixel memory belongs to the bitmap and goes with it, so the bits are handed on before this
  // point.
  DeleteObject(film);
  image->zoom = savedZoom;
  gPrinting = savedPrinting;
}

static void FilmImage(StudyRecord* study, int32_t i, HDC screen, HDC memory, int32_t index, int test) {
  // After a failure the callers' loops still run to their end, but each further image returns here
  // without being rendered.
  if (sJobFailed) return;
  // All images pass through this one portal in turn. It must hold the new image and study before
  // the display image is built for it, and its rectangle must already be set to film size.
  PortalRecord* p = &gPortalTable[kPrintPortal];
  p->image = &study->images[i];
  p->study = study;
  p->imageIndex = i;
  BuildPortalDisplayImage(p->image, kPrintPortal);
  SendToDicomCamera(kPrintPortal, memory, index, test);
}

static bool Films(const StudyRecord* s) { return s && s->images && s->imageCount > 0; }

// The open studies in opening order, then the active study when it is not one of
// them (a study received or made in memory).
static int StudiesInOrder(StudyRecord** out, int capacity) {
  int n = 0;
  bool active = false;
  // The list ends at the first empty slot. The caller's array has one place more than there are
  // slots, so an active study outside them still fits.
  for (int s = 0; s < kDiskStudySlots && gOpenStudies[s] && n < capacity; s++) {
    out[n++] = gOpenStudies[s];
    active = active || gOpenStudies[s] == gActiveStudy;
  }
  if (!active && gActiveStudy && n < capacity) out[n++] = gActiveStudy;
  return n;
}

// Runs the whole job: collects the studies, saves their values, sets the shared rendering state,
// renders each image as a frame, sends the job and restores the state. Returns before the state is
// changed need no clean-up.
void FilmOnDicomCamera() {
  StudyRecord* active = gActiveStudy;
  if (!active) return;
  // The frames are sent to the camera study by study, with boxes on the way.
  OpenStudiesHold keep(HolderCommand);
  int32_t format = 12, scanInfo = 1, test = 0;
  ReadIniInt(gProgramIniPath, "Print", "DicomFormat", "12", 0, &format);
  ReadIniInt(gProgramIniPath, "Print", "DicomScanInfo", "1", 0, &scanInfo);
  ReadIniInt(gProgramIniPath, "DicomValues", "TestDicomFilmFlag", "0", 0, &test);
  bool selection = OperatingMode == ModeFrameSelection;
  StudyRecord* studies[kDiskStudySlots + 1];
  int studyCount = StudiesInOrder(studies, kDiskStudySlots + 1);
  if (selection) {
    // Selected frames are counted over all listed studies, not just the active one, before
    // anything is saved or opened.
    int frames = 0;
    for (int s = 0; s < studyCount; s++) {
      StudyRecord* study = studies[s];
      if (!Films(study)) continue;
      for (int i = 0; i < study->imageCount; i++) frames += (study->images[i].flags & ImageSelected) != 0;
    }
    if (frames == 0) {
      ShowMessageBox(gMainWindow, "You must select a frame in frame selection mode.", "Printer error.",
                     QMB_OK | QMB_ICONEXCLAMATION | QMB_SYSTEMMODAL);
      return;
    }
    for (int s = 0; s < studyCount; s++) {
      StudyRecord* study = studies[s];
      if (!Films(study) || !(study->flags & 1)) continue;
      // Stops at the first selected frame, so a study is saved once however many of its frames are
      // selected.
      for (int i = 0; i < study->imageCount; i++)
        if (study->images[i].flags & ImageSelected) {
          SaveStudyValues(study);
          break;
        }
    }
  } else if (active->flags & 1) {
    SaveStudyValues(active);
  }
  // The dictionary is looked for beside the program first.
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof(self));
  // A path that does not fit returns the full buffer size and is ignored. Otherwise the name after
  // the last backslash is cut off and the backslash kept: "C:\App\x.exe" becomes "C:\App\".
  if (n > 0 && n < sizeof(self)) {
    char* slash = strrchr(self, '\\');
    if (slash) slash[1] = 0;
    snprintf(gDicomDictionaryFolder, sizeof(gDicomDictionaryFolder), "%s", slash ? self : "");
  }
  // Without the camera's address nothing can be filmed: the job stops after the box.
  // The test bitmaps need no camera and are written all the same.
  FilmDefValues defs;
  if (!ParseFilmDefFile(&defs) && !test) return;

  HDC screen = GetDC((HWND)gMainWindow);
  HDC memory = screen ? CreateCompatibleDC(screen) : nullptr;
  if (!memory) {
    if (screen) ReleaseDC((HWND)gMainWindow, screen);
    return;
  }
  // Applies to the StretchDIBits call that fills each film: surplus rows and columns are dropped,
  // not merged with their neighbours.
  SetStretchBltMode(memory, COLORONCOLOR);
  HGDIOBJ oldBitmap = gScratchBitmap ? SelectObject(memory, (HBITMAP)gScratchBitmap) : nullptr;
  int32_t savedScoutThumb = gScoutThumb, savedInterpolation = gInterpolation, savedFormat = gRenderFormat;
  gScoutThumb = 0;
  gRenderFormat = kDicomFilmFormat;
  // Both flags are static and would otherwise carry the outcome of the previous job into this one.
  sJobFailed = false;
  sWaitGivenUp = false;
  // The main window takes no input while the job holds this thread.
  bool disabled = false;
  if (!test) {
    gDicomWaitHook = CameraWaitHook;
    // EnableWindow returns nonzero when the window was disabled already. The flag is therefore
    // true only if this call disabled it, and a window that was disabled before stays so
    // afterwards.
    disabled = gMainWindow && !EnableWindow((HWND)gMainWindow, FALSE);
  }
  if (!test)
    StartDicomPrintJob(format, kDicomFilmSide, gDicomCopies, defs.remoteAe, defs.localAe, defs.ip, defs.port,
                       defs.medium);
  // Set before the first image: SendToDicomCamera takes the film's side from this rectangle, and
  // the test bitmap takes its size from it.
  PortalRecord* p = &gPortalTable[kPrintPortal];
  p->left = 0;
  p->top = 0;
  p->right = kDicomFilmSide;
  p->bottom = kDicomFilmSide;
  int32_t index = 0;
  // The scan-information page: the printing painter draws it at film size and hands
  // the bitmap on as one more frame (or, in the test mode, to nothing).
  if (!gDicomScanInfoFrame) gDicomScanInfoFrame = PrintScanInfoFrame;
  gScanInfoFilmSink = test ? nullptr : FilmScanInfoPage;
  bool textPage = scanInfo && gDicomScanInfoFrame;
  if (!selection) {
    if (Films(active)) {
      for (int i = 0; i < active->imageCount; i++) FilmImage(active, i, screen, memory, index++, test);
      // The text page follows the images of its study, and is not drawn once a frame has been
      // refused.
      if (textPage && !sJobFailed) gDicomScanInfoFrame(active, kPrintPortal, memory);
    }
  } else {
    for (int s = 0; s < studyCount; s++) {
      StudyRecord* study = studies[s];
      if (!Films(study)) continue;
      // A study gets its text page only if at least one of its frames was selected.
      bool any = false;
      for (int i = 0; i < study->imageCount; i++)
        if (study->images[i].flags & ImageSelected) {
          FilmImage(study, i, screen, memory, index++, test);
          any = true;
        }
      if (any && textPage && !sJobFailed) gDicomScanInfoFrame(study, kPrintPortal, memory);
    }
  }
  // The last image's display copy is released once no more rendering follows, and before the
  // possibly long wait for the camera.
  ReleasePortalDisplayCopy(kPrintPortal, nullptr);
  if (!test) {
    // The frame group is closed after the last frame, text pages included, and before the job is
    // run.
    CloseFrameGroup();
    int result = RunDicomPrintJob();
    CloseWaitWindow();
    // Input is given back before the failure box is shown over the main window.
    if (disabled) EnableWindow((HWND)gMainWindow, TRUE);
    if (result != kPrintJobDone) {
      // After a cancelled wait the person reads the text about giving up, while the trace still
      // gets the job's own failure text.
      const char* text = sWaitGivenUp ? kGivenUpText : gDicomPrintFailure;
      ReportError("PrintToDicomCamera", gDicomPrintFailure, ReportTrace);
      ShowMessageBox(gMainWindow, text, kCaption, QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
    }
  }
  gRenderFormat = savedFormat;
  gScoutThumb = savedScoutThumb;
  gInterpolation = savedInterpolation;
  // The scratch bitmap is shared, so it is taken out of the context before that is deleted.
  if (oldBitmap) SelectObject(memory, oldBitmap);
  DeleteDC(memory);
  ReleaseDC((HWND)gMainWindow, screen);
}
