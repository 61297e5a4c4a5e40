// The movie loop: owns the main window until a right click. Interpolated movies are
// played from 8-bit copies of every frame made at the movie size before playing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/bitmap_export.h"
#include "display/cine_player.h"
#include "display/display_settings.h"
#include "display/portal_mapping.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/text_overlay.h"
#include "display/text_overlay_win32.h"
#include "display/interpolation.h"
#include "state/main_window.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/numeric.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_holds.h"
#include "store/study_table.h"

CineFrameHook gCineFrameHook = nullptr;
CineProgressHook gCineProgressHook = nullptr;
CineShellHook gCineStartHook = nullptr;
CineShellHook gCineEndHook = nullptr;

namespace {

// One listed movie. The entry owns frames and the copies in it, which EmptyList frees, but not the
// study. frames is indexed like the study's images; a null element makes PaintMovieFrame fall back
// to the image's own bitmap.
struct CineEntry {
  StudyRecord* study;
  uint8_t interpolate;
  DibInfo** frames;  // interpolated copies, one per image (null for the scout), or null
  int32_t frameCount; // entries of frames
};

CineEntry gList[kCineStudies];
int32_t gListCount = 0;
CineRange gRange;
int32_t gSide = 0;
int32_t gMovieX[2] = {0, 0};
int32_t gMovieY = 0;
HDC gDc = nullptr;
HFONT gFont = nullptr;
HGDIOBJ gOldFont = nullptr;
COLORREF gOldText = 0, gOldBack = 0;
int gOldBackMode = 0;
LONG_PTR gOldClassStyle = 0;
RECT gClient = {0, 0, 0, 0};
int32_t gYoyoLbu = 1;
const int kLineHeight = 19;
int32_t gSaveCineAsBmp = -1;  // [MenuSettings] SaveCineAsBMP, read once

// Messages that must outlive the movie: posted commands (the console server's among
// them) and the quit request; they are put back when it stops.
MSG gKept[64];
int gKeptCount = 0;
bool gQuitKept = false;
int gQuitCode = 0;

// Without a scan chunk a study counts as one slice of one image, which keeps ComputeCineRange out
// of its per-slice choice, so the whole series plays.
CineStudyShape ShapeOf(const StudyRecord* s) {
  CineStudyShape shape = {s->imageCount, 0, 1, 1};
  if (s->scanChunk) {
    shape.scout = s->scanChunk->scoutFlag ? 1 : 0;
    shape.slices = s->scanChunk->slices;
    shape.imagesPerSlice = s->scanChunk->imagesPerSlice;
  } else {
    shape.scout = s->firstImage ? 1 : 0;
  }
  return shape;
}

bool SetLoopRange() {
  if (gListCount < 1) {
    ReportError("Movies", "SetLoopRange error", ReportTrace);
    return false;
  }
  CineStudyShape first = ShapeOf(gList[0].study), second = {};
  bool haveSecond = gListCount > 1 && gList[1].study;
  if (haveSecond) second = ShapeOf(gList[1].study);
  CineActiveImage active = {0, 1, 1};
  ImageRecord* shown = PortalImage(gActivePortal);
  // The active image narrows the range only when it belongs to the first study and is not its
  // scout; otherwise the whole series plays.
  if (shown && shown != gBlankImage && !shown->scoutChunk && shown->imageChunk &&
      shown->study == gList[0].study) {
    active.shown = 1;
    active.echoNumber = shown->imageChunk->echoNumber;
    active.sliceNumber = shown->imageChunk->sliceNumber;
  }
  ComputeCineRange(first, haveSecond ? &second : nullptr, active, gDisplayByEcho, &gRange);
  // Cleared before PushGraphics reads the flags, so neither study gets copies made when the second
  // is a single still image.
  if (gRange.clearInterpolate) gList[0].interpolate = gList[1].interpolate = 0;
  return true;
}

void EmptyList() {
  for (int i = 0; i < gListCount; i++) {
    if (gList[i].frames) {
      for (int32_t k = 0; k < gList[i].frameCount; k++) free(gList[i].frames[k]);
      free(gList[i].frames);
    }
    gList[i] = CineEntry();
  }
  gListCount = 0;
}

// Decides whether the listed studies can be played, and tells the user why not when the cause is a
// lone image or a mismatched pair. Any refusal empties the list, so studies from a failed attempt
// do not mix with the next one.
bool ValidateStudyList() {
  // The study pointer is tested before SetLoopRange, which reads through it.
  bool ok = gListCount >= 1 && gListCount <= 2 && gList[0].study && SetLoopRange();
  if (ok && gListCount == 1 && gRange.count <= 1) {
    ShowMessageBox(gMainWindow, "The series has only one image.", "Need more than one image",
                   QMB_SYSTEMMODAL | QMB_ICONWARNING);
    ok = false;
  } else if (ok && gListCount == 2 && gRange.secondFixed < 0) {
    // A second study with a single image skips these conditions, as secondFixed is then set.
    CineStudyShape first = ShapeOf(gList[0].study), second = {};
    if (gList[1].study) second = ShapeOf(gList[1].study);
    bool failed[5];
    if (!CheckSideBySide(first, gList[1].study ? &second : nullptr, gRange.count, failed)) {
      char text[1200];
      FormatSideBySideText(failed, text, sizeof(text));
      ShowMessageBox(gMainWindow, text, "Unable to play two movies side by side", QMB_SYSTEMMODAL | QMB_ICONWARNING);
      ok = false;
    }
  }
  if (!ok) {
    EmptyList();
    ReportError("Movies", "ValidateStudyList error", ReportTrace);
  }
  return ok;
}

// 8-bit copies of every non-scout image of the study at the movie size.
bool Interpolate(int position) {
  CineEntry& entry = gList[position];
  StudyRecord* source = entry.study;
  // Zeroed, so scouts, images without pixels and whatever a later failure leaves undone stay null.
  // Copies finished before a failure are kept and still used.
  entry.frames = (DibInfo**)calloc((size_t)source->imageCount, sizeof(DibInfo*));
  entry.frameCount = entry.frames ? source->imageCount : 0;
  if (!entry.frames) {
    ReportError("Movies", "Interpolate malloc npPal error", ReportTrace);
    return false;
  }
  if (gSaveCineAsBmp < 0) {
    gSaveCineAsBmp = 0;
    ReadIniInt(gProgramIniPath, "MenuSettings", "SaveCineAsBMP", "0", 0, &gSaveCineAsBmp);
  }
  size_t words = (size_t)gSide * (size_t)gSide;
  int16_t* resampled = (int16_t*)malloc(words * sizeof(int16_t));
  uint8_t* lut = (uint8_t*)malloc(4096);
  bool ok = resampled && lut;
  int32_t count = source->imageCount;
  for (int32_t i = 0; ok && i < count; i++) {
    ImageRecord* image = &source->images[i];
    if (image->scoutChunk || !image->pixels) continue;
    int32_t level = image->windowLevel, width = image->windowWidth;
    // A width of 0 with the level at either end of 0 to 4095 is taken as no window set, and one is
    // computed from the pixels. The local copies leave the image record unchanged.
    if (width == 0 && (level == 0 || level == 4095))
      ComputeAutoWindow(image->pixels, source->columns, source->rows, &level, &width);
    BuildWindowLut(lut, level, width);
    DibInfo* dib = NewDib8Bit(gSide, gSide);
    // The shown region is stretched over the whole square here, which is why PaintMovieFrame draws
    // a copy from 0,0 at full size.
    if (!dib || !ResamplePixels16(image->pixels, source->rows, source->columns, image->sourceX, image->sourceY,
                                  image->sourceWidth, image->sourceHeight, gSide, gSide, resampled)) {
      free(dib);
      ok = false;
      break;
    }
    // The window goes into the pixels through lut, so the palette is a plain grey ramp.
    for (int c = 0; c < 256; c++) {
      dib->colours[c].red = dib->colours[c].green = dib->colours[c].blue = (uint8_t)c;
      dib->colours[c].reserved = 0;
    }
    MapPixelsToDib(resampled, DibBitsOf(dib), lut, gSide, gSide);
    entry.frames[i] = dib;
    if (gSaveCineAsBmp && source->kind == StudyFromFile) {
      // The frame as the bitmap export writes the image: at the size of the bitmap
      // settings, through the image's window.
      char path[kStudyPathSize + 20];
      CineFrameBmpPath(source->studyPath, i, path, sizeof(path));
      WriteBitmapFile(path, image);
    }
    // For the second of two studies of 40 images, i = 19 gives 60 of 80, or 75%.
    if (gCineProgressHook) {
      char caption[40];
      snprintf(caption, sizeof(caption), "Interp %d%% Complete",
               RoundToInt((double)(position * count + i + 1) / ((double)count * gListCount) * 100.0));
      gCineProgressHook(caption);
    }
  }
  free(resampled);
  free(lut);
  if (!ok) ReportError("Movies", "PushGraphics Interpolate error", ReportTrace);
  return ok;
}

// Takes the window's device context, font and colours for the length of the movie, lays out the
// movies and makes the copies. PopGraphics has to follow to undo it, also when this returns false:
// a failed copy costs interpolation, not the movie.
bool PushGraphics() {
  gDc = GetDC((HWND)gMainWindow);
  gOldClassStyle = GetClassLongPtrA((HWND)gMainWindow, GCL_STYLE);
  // Without this style the second of two quick clicks arrives as a plain button press; the loop
  // has no case for double clicks.
  SetClassLongPtrA((HWND)gMainWindow, GCL_STYLE, gOldClassStyle & ~(LONG_PTR)CS_DBLCLKS);
  gFont = CreateFontA(16, 6, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH, "Fixedsys");
  gOldFont = gFont ? SelectObject(gDc, gFont) : nullptr;
  int32_t r = 255, g = 255, b = 255;
  GetColorComponents(gFontColor, &r, &g, &b);
  gOldText = SetTextColor(gDc, RGB(r, g, b));
  int32_t mode = QBK_OPAQUE, br = 0, bg = 0, bb = 0;
  GetFontBackground(&mode, &br, &bg, &bb);
  gOldBack = SetBkColor(gDc, RGB(br, bg, bb));
  // Opaque text paints over what was there, so the frame counter and fps can be redrawn in place
  // without erasing.
  gOldBackMode = SetBkMode(gDc, OPAQUE);
  GetClientRect((HWND)gMainWindow, &gClient);
  gImageAreaRight = gClient.right;
  gImageAreaBottom = gClient.bottom;
  gSide = gFormatTable[2].side;
  if (gSide <= 0) gSide = 256;
  CineMovieX(gClient.right, gSide, gListCount, &gMovieX[0], &gMovieX[1]);
  gMovieY = (gClient.bottom - gSide) / 2;

  bool ok = true;
  HCURSOR old = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  for (int i = 0; i < gListCount && ok; i++)
    if (gList[i].interpolate && gList[i].study && !Interpolate(i)) ok = false;
  SetCursor(old);
  if (!ok) {
    // What could not be copied plays pixel-replicated.
    for (int i = 0; i < gListCount; i++) gList[i].interpolate = gList[i].frames ? 1 : 0;
    ReportError("Movies", "PushGraphics error", ReportTrace);
  }
  SetLoopRange();
  return ok;
}

// Undoes PushGraphics and stores the loop or yo-yo choice for the next movie. The copies are freed
// first, so nothing may paint from them afterwards.
void PopGraphics(int32_t yoyo) {
  EmptyList();
  SetClassLongPtrA((HWND)gMainWindow, GCL_STYLE, gOldClassStyle);
  SetTextColor(gDc, gOldText);
  SetBkColor(gDc, gOldBack);
  SetBkMode(gDc, gOldBackMode);
  // The old font goes back in before the delete, since a font still selected into a device context
  // must not be deleted.
  if (gOldFont) SelectObject(gDc, gOldFont);
  if (gFont) DeleteObject(gFont);
  gFont = nullptr;
  gOldFont = nullptr;
  ReleaseDC((HWND)gMainWindow, gDc);
  gDc = nullptr;
  WriteIniString(gProgramIniPath, "MenuSettings", "MovieYoYo", yoyo ? "1" : "0");
}

void TextLine(int32_t x, int32_t y, const char* text) { TextOutA(gDc, x, y, text, (int)strlen(text)); }

void PaintMovieStudyText(const StudyRecord* study, int32_t x) {
  if (!study->images) return;
  int32_t y = gMovieY - 5 * kLineHeight;
  char text[400];
  GetPatientNameText(gPatientNameShown, text, sizeof(text), &study->images[0]);
  TextLine(x, y, text);
  const PatientChunk* p = study->patientChunk;
  const ScanChunk* s = study->scanChunk;
  if (p && s) {
    snprintf(text, sizeof(text), "%.64s\\%d.%d %.11s %.9s", p->patientId, (int)s->studyNumber, (int)s->scanNumber,
             s->seriesDate, s->seriesTime);
    TextLine(x, y + kLineHeight, text);
    if (gRange.text[0])
      snprintf(text, sizeof(text), "%.64s, %s", s->protocolPath, gRange.text);
    else
      snprintf(text, sizeof(text), "%.64s", s->protocolPath);
    TextLine(x, y + 2 * kLineHeight, text);
    snprintf(text, sizeof(text), "%.79s", p->comments);
    TextLine(x, y + 3 * kLineHeight, text);
  }
}

void PaintMovieText() {
  if (!gLabeling) return;
  RECT portal = {gMovieX[0], gMovieY, gMovieX[0] + gSide, gMovieY + gSide};
  RECT out;
  PaintUpperRightText(gDc, gList[0].study, &portal, &out, 0);
  for (int i = 0; i < gListCount; i++)
    if (gList[i].study) PaintMovieStudyText(gList[i].study, gMovieX[i]);
  int32_t y = gClient.bottom - 6 * kLineHeight - 3;
  TextLine(3, y, "Move the cursor up or down to control frames per second (fps).");
  y += kLineHeight;
  if (gYoyoLbu) {
    TextLine(3, y, "Left click to switch between loop (//) and yo-yo (/\\).");
    y += kLineHeight;
  }
  TextLine(3, y, "Hold left button down to pause.");
  TextLine(3, y + kLineHeight, "Right click to exit.");
}

// Draws one image at the movie size, from its interpolated copy if there is one, otherwise from
// the image's own bitmap, where the stretching replicates pixels. An index outside the study draws
// nothing.
void PaintMovieFrame(const CineEntry& entry, int32_t index, int32_t x) {
  StudyRecord* study = entry.study;
  if (!study || !study->images || index < 0 || index >= study->imageCount) return;
  ImageRecord* image = &study->images[index];
  const DibInfo* header = image->dibHeader;
  const uint8_t* bits = image->dibBits;
  int32_t sx = image->sourceX, sw = image->sourceWidth, sh = image->sourceHeight;
  int32_t fromBottom = 0;
  if (entry.frames && entry.frames[index]) {
    header = entry.frames[index];
    bits = DibBitsOf(entry.frames[index]);
    sx = 0;
    sw = sh = gSide;
  } else if (header) {
    int32_t dibHeight = header->header.height < 0 ? -header->header.height : header->header.height;
    // StretchDIBits counts the source row from the bottom of a bottom-up bitmap: height 512,
    // sourceY 100 and sourceHeight 200 give 212.
    fromBottom = dibHeight - image->sourceY - image->sourceHeight;
  }
  if (!header || !bits) return;
  HPALETTE oldPalette = nullptr;
  if (image->palette) {
    oldPalette = SelectPalette(gDc, (HPALETTE)image->palette, FALSE);
    RealizePalette(gDc);
  }
  int oldMode = SetStretchBltMode(gDc, COLORONCOLOR);
  // Inversion is done by the raster operation, so the interpolated copies are made without it.
  if (StretchDIBits(gDc, x, gMovieY, gSide, gSide, sx, fromBottom, sw, sh, bits, (const BITMAPINFO*)header,
                    DIB_RGB_COLORS, image->invert ? NOTSRCCOPY : SRCCOPY) == 0)
    ReportError("PaintMovieFrame", "StretchBlt error", ReportTrace | ReportSystemText);
  SetStretchBltMode(gDc, oldMode);
  if (oldPalette) SelectPalette(gDc, oldPalette, FALSE);
}

void PaintMovieFrames(int32_t frame, double fps, bool paused, int32_t yoyo) {
  PaintMovieFrame(gList[0], frame, gMovieX[0]);
  if (gListCount > 1) PaintMovieFrame(gList[1], gRange.secondFixed >= 0 ? gRange.secondFixed : frame, gMovieX[1]);
  if (!gLabeling) return;
  char text[80];
  snprintf(text, sizeof(text), "%s %3d/%d", yoyo ? "/\\" : "//",
           (int)CineFramePosition(frame, gRange.first, gRange.step), (int)gRange.count);
  int32_t y = gClient.bottom / 2;
  TextLine(gClient.left + 3, y, text);
  // A negative fps means not measured yet. The trailing blanks wipe the end of a longer text drawn
  // earlier.
  if (paused)
    snprintf(text, sizeof(text), "Paused      ");
  else if (fps >= 0)
    snprintf(text, sizeof(text), "fps = %.1f      ", fps);
  else
    snprintf(text, sizeof(text), "            ");
  TextLine(gClient.left + 3, y + kLineHeight, text);
}

void KeepMessage(const MSG& msg) {
  if (gKeptCount < (int)(sizeof(gKept) / sizeof(gKept[0]))) gKept[gKeptCount++] = msg;
}

// Reposts in arrival order. The movie loop took WM_QUIT off the queue, so it has to be posted
// again or the program's own message loop would not see it.
void PutBackKeptMessages() {
  for (int i = 0; i < gKeptCount; i++)
    PostMessageA(gKept[i].hwnd, gKept[i].message, gKept[i].wParam, gKept[i].lParam);
  gKeptCount = 0;
  if (gQuitKept) PostQuitMessage(gQuitCode);
  gQuitKept = false;
}

// Picks out the messages that belong to the moment, such as mouse, key and timer ones. For the
// main window these are handled in the movie loop or dropped, while the rest are kept for after
// the movie.
bool IsInputOrPaint(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_KEYFIRST && m <= WM_KEYLAST) || m == WM_PAINT ||
         m == WM_TIMER || m == WM_NCMOUSEMOVE || (m >= WM_NCLBUTTONDOWN && m <= WM_NCMBUTTONDBLCLK);
}

}  // namespace

bool AddStudy(StudyRecord* study, int interpolate) {
  if (gListCount >= kCineStudies) {
    ReportError("Movies", "AddStudy error", ReportTrace);
    return false;
  }
  gList[gListCount].study = study;
  gList[gListCount].interpolate = (uint8_t)(interpolate ? 1 : 0);
  gList[gListCount].frames = nullptr;
  gList[gListCount].frameCount = 0;
  gListCount++;
  return true;
}

bool PlayMovie() {
  // The movie runs a loop of its own: what it plays stays until it has stopped, and
  // nothing closes meanwhile (the closes asked are kept for its end).
  ModalScreenScope screen;
  // Taken before the validation, which can show a message box and empty the list.
  StudyHold first(gListCount > 0 ? gList[0].study : nullptr, HolderMovie);
  StudyHold second(gListCount > 1 ? gList[1].study : nullptr, HolderMovie);
  if (!ValidateStudyList()) return false;
  // A failed interpolation does not stop the movie, so the result is not tested.
  PushGraphics();
  gMoviePlaying = 1;
  if (gCineStartHook) gCineStartHook();
  int32_t yoyo = 1;
  ReadIniInt(gProgramIniPath, "MenuSettings", "MovieYoYo", "1", 0, &yoyo);
  gYoyoLbu = 1;
  ReadIniInt(gProgramIniPath, "MenuSettings", "MovieYoYoLBU", "1", 0, &gYoyoLbu);
  int32_t delay = CineFrameDelay(gRange.count);

  ClearImageArea();
  PaintMovieText();
  POINT cursor;
  // The pointer's height serves as the delay in milliseconds, so the pointer is moved to the row
  // of the starting delay; otherwise the first mouse move would jump to an unrelated speed.
  if (GetCursorPos(&cursor)) SetCursorPos(cursor.x, delay);

  CineStepper stepper = {gRange.first, gRange.step, gRange.step, yoyo ? 1 : 0};
  int32_t savedStep = gRange.step;
  bool held = false, pausedShown = false, stop = false, restart = true;
  DWORD pressTime = 0, startTime = 0, frameTime = 0;
  int32_t frames = 0;
  double fps = -1;
  while (!stop) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The movie goes on until the right click; the quit is acted on after that.
        gQuitKept = true;
        gQuitCode = (int)msg.wParam;
        continue;
      }
      if (msg.hwnd != (HWND)gMainWindow) {
        // Input and timers of other windows are dropped while the movie runs; their paint and
        // other messages are dispatched. Messages without a window are kept for later.
        if (msg.hwnd && IsInputOrPaint(msg.message) && msg.message != WM_PAINT) continue;
        if (msg.hwnd) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        } else {
          KeepMessage(msg);
        }
        continue;
      }
      switch (msg.message) {
        case WM_PAINT: {
          PAINTSTRUCT ps;
          // This pair marks the window as painted; without it Windows would keep producing
          // WM_PAINT and the inner loop would not end. The drawing itself uses gDc.
          BeginPaint((HWND)gMainWindow, &ps);
          EndPaint((HWND)gMainWindow, &ps);
          PaintMovieText();
          PaintMovieFrames(stepper.frame, fps, pausedShown, stepper.yoyo);
          break;
        }
        case WM_MOUSEMOVE: {
          // Signed, as the height can be negative above the client area. A height of 50 means 50
          // ms per frame, or about 20 fps.
          int32_t y = (int16_t)HIWORD(msg.lParam);
          if (y < 0) y = 0;
          if (y != delay) {
            delay = y;
            restart = true;
          }
          break;
        }
        case WM_LBUTTONDOWN:
          // The test keeps a second press without a release from overwriting the saved step with
          // 0.
          if (stepper.step) savedStep = stepper.step;
          stepper.step = 0;
          pressTime = GetTickCount();
          held = true;
          break;
        case WM_LBUTTONUP:
          // A release whose press came before the movie is ignored.
          if (!held) break;
          stepper.step = savedStep;
          // A short click changes the mode; a hold long enough to show "Paused" just resumes.
          if (!pausedShown && gYoyoLbu) stepper.yoyo = !stepper.yoyo;
          pausedShown = false;
          held = false;
          restart = true;
          break;
        case WM_RBUTTONDOWN: stop = true; break;
        default:
          if (!IsInputOrPaint(msg.message)) KeepMessage(msg);
          break;
      }
    }
    if (stop) break;
    // After a change of speed or a release, the frame count and clock start over so that the rate
    // does not average in the old pace.
    if (restart) {
      frames = 0;
      startTime = GetTickCount();
      fps = -1;
      restart = false;
    }
    if (held) {
      Sleep(15);
      // The unsigned difference stays right when the tick count wraps to 0.
      if (!pausedShown && GetTickCount() - pressTime > 500) {
        pausedShown = true;
        PaintMovieFrames(stepper.frame, fps, true, stepper.yoyo);
      }
      continue;
    }
    AdvanceCineFrame(&stepper, gRange.first, gRange.last);
    PaintMovieFrames(stepper.frame, fps, false, stepper.yoyo);
    frameTime = GetTickCount();
    frames++;
    DWORD elapsed = frameTime - startTime;
    // Waits for enough frames to give a steady average: 12 frames in 600 ms give 20.0.
    if (elapsed > 500 && frames > 5) fps = frames / (elapsed * 0.001);
    if (gCineFrameHook) gCineFrameHook(stepper.frame);
    while ((int32_t)(GetTickCount() - frameTime) < delay) {
      MSG peek;
      // A waiting message ends the delay early, so that clicks are answered promptly even with a
      // long delay; it is left in the queue for the loop above.
      if (PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE)) break;
      Sleep(delay < 15 ? (DWORD)delay : 15);
    }
  }
  // The order matters: the flag is cleared before the shell's hook runs and before the kept
  // messages return, because commands wait while it is 1. The holds are released on return.
  PopGraphics(stepper.yoyo);
  gMoviePlaying = 0;
  if (gCineEndHook) gCineEndHook();
  PutBackKeptMessages();
  return true;
}

// Returns 1 whether or not a movie played; the value is about closing the slot, not about success.
int PlayInterpolatedMovie(StudyRecord* slot) {
  if (gActiveStudy && AddStudy(gActiveStudy, 1)) PlayMovie();
  return 1;
}

// Without the interpolate flag no copies are made, and each frame is drawn from the image's own
// bitmap.
int PlayStudyMovie(StudyRecord* study) {
  if (!study || !AddStudy(study, 0)) return 0;
  return PlayMovie() ? 1 : 0;
}

int PlayFirstTwo(int interpolate) {
  if (!gOpenStudies[0]) return 0;
  // A missing second study is listed too, so that the side-by-side box names it.
  AddStudy(gOpenStudies[0], interpolate);
  AddStudy(gOpenStudies[1], interpolate);
  return PlayMovie() ? 1 : 0;
}
