// Printing on a Windows printer through the print spooler: one portal full-page,
// and a study or the selected frames as a grid of cells with the page header, the
// site block, the patient line, footers, borders and scan-information frames.
#include "film/print_output_win32.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/display_settings.h"
#include "display/portal_paint.h"
#include "display/portal_paint_win32.h"
#include "display/portals.h"
#include "display/text_overlay.h"
#include "display/text_overlay_win32.h"
#include "film/film_services.h"
#include "display/print_metrics.h"
#include "film/scan_info_frame.h"
#include "measure/iso_cursor_paint_win32.h"
#include "measure/measure_paint_win32.h"
#include "state/main_window.h"
#include "state/operating_mode.h"
#include "state/print_settings.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/si_text.h"
#include "store/study_table.h"
#include "store/study_holds.h"

// Prints through GDI in two ways: PrintHwnd puts one image on a full page, while PrintStudy asks
// for a printer, opens the document and has DrawStudyPrint lay out the pages. DrawStudyPrint works
// out the grid, lets SendInfoToPrinter draw the header and take the DLT border's share of the
// cell, and then passes the frames to PrintFrameInCell. That order counts, because the cells
// depend on the reduced size and the offset the header step yields. Frames reach SendToPrinter and
// PrintScanInfoFrame through the kPrintPortal entry of gPortalTable, which is overwritten for each
// frame. Both print dialogs go through this replaceable pointer.
BOOL(WINAPI* gRunPrintDialog)(PRINTDLGA* record) = PrintDlgA;

// Keeps the device context chosen in the setup dialog until PrintHwnd takes it over or the next
// setup dialog deletes it.
static PRINTDLGA gSetupRecord;
static PRINTDLGA gStudyRecord;

static const unsigned kStopBox = QMB_OK | QMB_SYSTEMMODAL | QMB_ICONSTOP;
static const unsigned kExclamationBox = QMB_OK | QMB_SYSTEMMODAL | QMB_ICONEXCLAMATION;

// ---- Settings ----

// The value of key (key%d with an index of 0 or more) of the program ini; "" when absent.
static void GetIniText(const char* section, const char* key, int index, char* text, size_t size) {
  char name[80];
  if (index >= 0)
    snprintf(name, sizeof(name), "%s%d", key, index);
  else
    snprintf(name, sizeof(name), "%s", key);
  text[0] = 0;
  OsGetProfileString(section, name, "", text, (uint32_t)size, gProgramIniPath);
}

// The fallback serves for an absent or empty value and for text that does not begin with a number;
// "1.5 mm" still reads as 1.5.
static double GetIniDouble(const char* section, const char* key, int index, double fallback) {
  char text[kIniTextSize];
  GetIniText(section, key, index, text, sizeof(text));
  double value;
  return text[0] && sscanf(text, "%lf", &value) == 1 ? value : fallback;
}

// Reads the leading integer in the same way, so "2.7" gives 2.
static int GetIniInt(const char* section, const char* key, int index, int fallback) {
  char text[kIniTextSize];
  GetIniText(section, key, index, text, sizeof(text));
  int value;
  return text[0] && sscanf(text, "%d", &value) == 1 ? value : fallback;
}

// This overload returns text and leaves the fallback to the profile call, for callers whose
// default is itself a string.
static void GetIniText(const char* section, const char* key, int index, const char* fallback, char* out,
                       size_t size) {
  char name[80];
  if (index >= 0)
    snprintf(name, sizeof(name), "%s%d", key, index);
  else
    snprintf(name, sizeof(name), "%s", key);
  OsGetProfileString(section, name, fallback, out, (uint32_t)size, gProgramIniPath);
}

// [FilePaths] HomePath + ConfigFiles of the maker's ini; empty when either is missing.
static void ConfigFolder(char* out, size_t size) {
  char home[kIniTextSize] = "", config[kIniTextSize] = "";
  OsGetProfileString("FilePaths", "HomePath", "", home, sizeof(home), gMakerIniName);
  OsGetProfileString("FilePaths", "ConfigFiles", "", config, sizeof(config), gMakerIniName);
  // The two values are joined as they stand, so a separator between them or at the end has to come
  // from the ini.
  if (!home[0] || !config[0])
    out[0] = 0;
  else
    snprintf(out, size, "%s%s", home, config);
}

// ---- Device scale ----

PrintDevice PrinterDevice(HDC dc) {
  PrintDevice d;
  d.width = GetDeviceCaps(dc, HORZRES);
  d.height = GetDeviceCaps(dc, VERTRES);
  d.widthMm = GetDeviceCaps(dc, HORZSIZE);
  d.heightMm = GetDeviceCaps(dc, VERTSIZE);
  d.pixelsPerInchX = GetDeviceCaps(dc, LOGPIXELSX);
  d.pixelsPerInchY = GetDeviceCaps(dc, LOGPIXELSY);
  return d;
}

// ---- Setup dialog and the default printer ----

static HDC GetDefaultPrinterDC() {
  char device[81] = "";
  // The entry has the form name,driver,port and is split in place: "Laser,winspool,LPT1:" gives
  // the three arguments of CreateDCA.
  GetProfileStringA("windows", "Device", "", device, sizeof(device));
  if (!device[0]) return nullptr;
  char* driver = strchr(device, ',');
  // Without a driver part no context can be made; null tells PrintHwnd that there is no default
  // printer.
  if (!driver) return nullptr;
  *driver++ = 0;
  while (*driver == ' ') driver++;
  char* port = strchr(driver, ',');
  if (port) {
    *port++ = 0;
    while (*port == ' ') port++;
  }
  // port is still null when the entry had no second comma. The caller owns the returned context
  // and has to delete it.
  return CreateDCA(driver, device, port, nullptr);
}

int ShowPrintSetupDialog(WindowHandle owner) {
  // The memset below would lose the handle of a context that no print has used yet, so it is
  // deleted first.
  if (gSetupRecord.hDC) DeleteDC(gSetupRecord.hDC);
  memset(&gSetupRecord, 0, sizeof(gSetupRecord));
  gSetupRecord.lStructSize = sizeof(gSetupRecord);
  gSetupRecord.hwndOwner = (HWND)owner;
  // Asks the dialog to create a context for the chosen printer. It stays in gSetupRecord.hDC after
  // this function returns.
  gSetupRecord.Flags = PD_RETURNDC;
  return gRunPrintDialog(&gSetupRecord);
}

static int AskPrintChoice() {
  return ShowMessageBox(nullptr,
                        "You may print the image either pixel replicated\nor interpolated.  Interpolation will take "
                        "several minutes.\n\nDo you want to interpolate?",
                        "Print Choice", QMB_YESNO | QMB_SYSTEMMODAL | QMB_ICONQUESTION);
}

// ---- One portal, full page ----

static void StretchWholeDib(HDC dc, const ImageRecord* image, int32_t x, int32_t y, int32_t size) {
  // An image without a bitmap leaves the page empty and is no error here.
  if (!image || !image->dibHeader || !image->dibBits) return;
  const DibHeader& h = image->dibHeader->header;
  // A top-down bitmap has a negative height in its header, but the source rectangle needs the
  // positive row count.
  int32_t height = h.height < 0 ? -h.height : h.height;
  // Banding drivers ask for the page band by band; others draw it at once.
  RECT band;
  bool banding = Escape(dc, QUERYESCSUPPORT, sizeof(int), (LPCSTR) & (const int&)NEXTBAND, nullptr) > 0;
  if (!banding) {
    StretchDIBits(dc, x, y, size, size, 0, 0, h.width, height, image->dibBits, (const BITMAPINFO*)image->dibHeader,
                  DIB_RGB_COLORS, SRCCOPY);
    return;
  }
  // The whole image is drawn again for each band and the driver keeps the part inside it. An empty
  // rectangle marks the end of the page.
  while (Escape(dc, NEXTBAND, 0, nullptr, &band) > 0 && !IsRectEmpty(&band))
    StretchDIBits(dc, x, y, size, size, 0, 0, h.width, height, image->dibBits, (const BITMAPINFO*)image->dibHeader,
                  DIB_RGB_COLORS, SRCCOPY);
}

int PrintHwnd(WindowHandle window, ImageRecord* image) {
  if (!image) return 0;
  // Ownership moves from the record to this function, which deletes the context at its end.
  // Clearing the record keeps the next setup dialog from deleting it a second time.
  HDC dc = gSetupRecord.hDC;
  gSetupRecord.hDC = nullptr;
  memset(&gSetupRecord, 0, sizeof(gSetupRecord));
  if (!dc) dc = GetDefaultPrinterDC();
  if (!dc) {
    ReportError("PrintHwnd", "Can not get handle to printer.", ReportTrace);
    return 0;
  }
  HWND hwnd = (HWND)window;
  // The window takes no input while the page is made; every path from here passes the line that
  // enables it again.
  if (hwnd) EnableWindow(hwnd, FALSE);
  DOCINFOA doc = {};
  doc.cbSize = sizeof(doc);
  // Some spoolers refuse a document without a name.
  doc.lpszDocName = "QMV_Print_Window";
  if (StartDocA(dc, &doc) <= 0) {
    ReportError("PrintHwnd", "Couldn't start the document.", ReportTrace | ReportSystemText);
  } else if (StartPage(dc) <= 0) {
    ReportError("PrintHwnd", "Couldn't start page.", ReportTrace | ReportSystemText);
    // The document is already open when the page fails, so it has to be cancelled before the
    // context is deleted.
    AbortDoc(dc);
  } else {
    int32_t w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
    const DibHeader& header = image->dibHeader->header;
    int32_t x, y, size;
    PlaceFullPageImage(w, h, header.width, header.height < 0 ? -header.height : header.height, &x, &y, &size);
    // Stays the image itself unless an interpolated copy is made below; the comparison after
    // drawing tells which one was used.
    ImageRecord* printed = image;
    if (AskPrintChoice() == QID_YES) {
      PortalRecord& p = gPortalTable[kPrintPortal];
      p.left = p.top = 0;
      // The copy is built for a 2400 x 2400 portal, and StretchWholeDib then scales it to the size
      // on the page.
      p.right = p.bottom = 2400;
      p.image = image;
      p.study = image->study;
      HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
      BuildPortalDisplayImage(image, kPrintPortal);
      SetCursor(old);
      // When the build leaves no copy, or just the shared blank image, the original image is
      // printed instead.
      if (p.displayCopy && p.displayCopy != gBlankImage) printed = p.displayCopy;
    }
    StretchWholeDib(dc, printed, x, y, size);
    // Released after the drawing, since printed points at the copy until then.
    if (printed != image) ReleasePortalDisplayCopy(kPrintPortal, nullptr);
    EndPage(dc);
    EndDoc(dc);
    if (hwnd) BringWindowToTop(hwnd);
  }
  if (hwnd) EnableWindow(hwnd, TRUE);
  return DeleteDC(dc);
}

// ---- One cell ----

// A 24-bit top-down DIB section of side x side on a memory DC made from dc, so that
// what is drawn on it is measured with the printer's resolution.
struct CellSurface {
  // The members start as null so that the destructor can tell how far Make got and undo just that.
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
  BITMAPINFO info = {};
  bool Make(HDC compatible, int32_t side) {
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = side;
    // The negative height puts the top row first in bits, so cell coordinates and memory rows run
    // the same way.
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    dc = CreateCompatibleDC(compatible);
    if (!dc) return false;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, (void**)&bits, nullptr, 0);
    // A half-made surface is left as it is; the destructor deletes the context.
    if (!bitmap) return false;
    old = SelectObject(dc, bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    // The black ground matters for the overlay: ORing black over the image leaves the image
    // unchanged where nothing was drawn.
    PatBlt(dc, 0, 0, side, side, BLACKNESS);
    return true;
  }
  ~CellSurface() {
    // A bitmap cannot be deleted while it is selected, so the old one goes back first and the
    // context goes last.
    if (old) SelectObject(dc, old);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
  }
};

// Arrows, cursors, the rectangle cursor and ROIs at the printer's scale: pens and
// marks from the page's device, arrows in their [Print] width and colour.
void PaintPrintedMeasurements(HDC overlay, HDC page, ImageRecord* image, int32_t portal) {
  MeasurePrintScale scale = {};
  scale.penWidth = PrintPenWidth(page);
  scale.arrowHeadSize = PrintArrowHeadSize(page);
  scale.cursorMarkSize = PrintCursorMarkSize(page);
  // Without ini values the arrows are white, with pen width 0.
  int32_t width = 0, red = 255, green = 255, blue = 255;
  ReadIniInt(gProgramIniPath, "Print", "PrintArrowWidth", "0", 0, &width);
  ReadIniInt(gProgramIniPath, "Print", "PrintArrowRed", "255", 0, &red);
  ReadIniInt(gProgramIniPath, "Print", "PrintArrowGreen", "255", 0, &green);
  ReadIniInt(gProgramIniPath, "Print", "PrintArrowBlue", "255", 0, &blue);
  scale.arrowPenWidth = width;
  // The mask keeps each part within a byte, so 256 becomes 0 and cannot spill into the
  // neighbouring colour.
  scale.arrowColor = RGB(red & 255, green & 255, blue & 255);
  // Made for the page's resolution and render format. It belongs to this function and is deleted
  // once both painters have used it.
  scale.font = CreateSizedFont(page, gRenderFormat);
  PaintMeasurements(overlay, image, portal, &scale);
  PaintCenteringCursor(overlay, image, portal, &scale);
  if (scale.font) DeleteObject(scale.font);
}

// The cell is composed off the page, image first and the overlay ORed over it,
// and goes onto the page as one bitmap: printer drivers need not carry raster
// operations.
void SendToPrinter(int32_t portal, HDC dc) {
  PortalRecord& p = gPortalTable[portal];
  ImageRecord* image = p.image;
  // PrintCellRect gives the last pixel as bottom, so a cell of 500 comes out with a side of 499.
  int32_t side = p.bottom - p.top;
  if (!image || side <= 0) return;
  gPrinting = 1;
  // The image belongs to its study and not to the print, so its zoom is saved here and put back
  // after the cell. Meanwhile it is printed pixels per source row: a side of 1024 over 256 rows
  // gives 4.
  double zoom = image->zoom;
  if (image->sourceHeight > 0) image->zoom = (double)side / image->sourceHeight;
  // The interpolated copy is used when there is a real one; otherwise the printer stretches the
  // image's own pixels.
  const ImageRecord* source = gInterpolation && p.displayCopy && p.displayCopy != gBlankImage ? p.displayCopy : image;
  CellSurface cell, overlay;
  // If either surface fails, the cell is left out, but zoom and gPrinting are still reset below.
  if (!cell.Make(dc, side) || !overlay.Make(dc, side)) {
    CheckBitmapCreated(nullptr, " SendToPrinter");
  } else {
    if (source->dibHeader && source->dibBits) {
      int32_t dibHeight = source->dibHeader->header.height;
      if (dibHeight < 0) dibHeight = -dibHeight;
      // sourceY counts from the top, while the source rectangle of StretchDIBits counts from the
      // bottom: 512 rows with sourceY 100 and sourceHeight 200 start at 512 - 100 - 200 = 212.
      int32_t fromBottom = dibHeight - source->sourceY - source->sourceHeight;
      // Inversion is done here, while the image goes into the cell, so the overlay drawn later
      // keeps its own colours.
      StretchDIBits(cell.dc, 0, 0, side, side, source->sourceX, fromBottom, source->sourceWidth, source->sourceHeight,
                    source->dibBits, (const BITMAPINFO*)source->dibHeader, DIB_RGB_COLORS,
                    image->invert ? NOTSRCCOPY : SRCCOPY);
    }
    // The global is pointed at the overlay while the painters run, so drawing that goes through it
    // lands there too, and it is put back before the cell is composed.
    HDC outer = gOffscreenDC;
    gOffscreenDC = overlay.dc;
    // The marks go with the labels, as on the screen.
    if (gLabeling) PaintImageText(overlay.dc, portal);
    PaintScoutLines(overlay.dc, portal);
    if (gLabeling) PaintPrintedMeasurements(overlay.dc, dc, image, portal);
    // A selected frame gets a white outline along the cell's edge; the null brush keeps the inside
    // empty.
    if (OperatingMode == ModeFrameSelection && (image->flags & ImageSelected)) {
      HGDIOBJ pen = SelectObject(overlay.dc, GetStockObject(WHITE_PEN));
      HGDIOBJ brush = SelectObject(overlay.dc, GetStockObject(NULL_BRUSH));
      Rectangle(overlay.dc, 0, 0, side, side);
      SelectObject(overlay.dc, brush);
      SelectObject(overlay.dc, pen);
    }
    gOffscreenDC = outer;
    if (!BitBlt(cell.dc, 0, 0, side, side, overlay.dc, 0, 0, SRCPAINT))
      ReportError("SendToPrinter :", "BitBlt error", ReportTrace | ReportSystemText);
    // GDI may still hold drawing calls back. The next call reads cell.bits straight from memory,
    // so they must be finished first.
    GdiFlush();
    if (!StretchDIBits(dc, p.left, p.top, side, side, 0, 0, side, side, cell.bits, &cell.info, DIB_RGB_COLORS,
                       SRCCOPY))
      ReportError("SendToPrinter :", "StretchDIBits error", ReportTrace | ReportSystemText);
  }
  image->zoom = zoom;
  gPrinting = 0;
}

// ---- Text helpers ----

static int32_t DrawJustifiedText(HDC dc, const char* text, RECT* t, double j, int expand, int advance) {
  // The text is copied because escapes are expanded in place; anything beyond 1023 characters is
  // cut.
  char buffer[1024];
  snprintf(buffer, sizeof(buffer), "%s", text ? text : "");
  if (expand) ExpandTextEscapes(buffer, sizeof(buffer));
  RECT measure = {0, 0, 0, 0};
  // This call measures and draws nothing. The width it finds is what JustifyX needs to place the
  // text.
  DrawTextA(dc, buffer, -1, &measure, DT_CALCRECT | DT_NOPREFIX);
  int32_t w = measure.right - measure.left, h = measure.bottom - measure.top;
  RECT at = {JustifyX(t->left, t->right - t->left, w, j), t->top, 0, 0};
  at.right = at.left + w;
  at.bottom = at.top + h;
  // Clipping is off, so a text wider than its area is still drawn in full.
  DrawTextA(dc, buffer, -1, &at, DT_NOCLIP | DT_NOPREFIX);
  // Without advance the next text starts on the same line, which is how the patient line gets a
  // left and a right part.
  if (advance) t->top += h + 2;
  return h;
}

static void OffsetRectDownMm(double mm, double pixelsPerMm, RECT* r) {
  int32_t d = (int32_t)std::lround(mm * pixelsPerMm);
  r->top += d;
  r->bottom += d;
}

// Works in two passes: with draw 0 it reports the room the border takes, and with draw 1 it also
// paints it. The colours are read just for painting and default to a middle grey.
static void DrawPrintBorder(HDC dc, const RECT* r, const char* prefix, double pixelsPerMm, int32_t* extent,
                            int draw) {
  char key[80];
  snprintf(key, sizeof(key), "%sBorderThicknessMm", prefix);
  int32_t t = (int32_t)std::lround(GetIniDouble("Print", key, -1, 0.0) * pixelsPerMm);
  *extent = 0;
  // A border thinner than one pixel, or one without an ini value, counts as none and takes no
  // room.
  if (t < 1) return;
  snprintf(key, sizeof(key), "%sBorderGapMm", prefix);
  *extent = t + (int32_t)std::lround(GetIniDouble("Print", key, -1, 0.0) * pixelsPerMm);
  if (!draw) return;
  int colour[3];
  const char* names[3] = {"Red", "Green", "Blue"};
  for (int i = 0; i < 3; i++) {
    snprintf(key, sizeof(key), "%sBorder%s", prefix, names[i]);
    colour[i] = GetIniInt("Print", key, -1, 127);
  }
  HPEN pen = CreatePen(PS_SOLID, t, RGB(colour[0], colour[1], colour[2]));
  if (!pen) return;
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // A pen paints half its width on either side of its line, so the line runs through the middle of
  // the extent. Thickness 24 and gap 12 give extent 36 and inset 18, and the ink covers pixels 6
  // to 30.
  int32_t inset = *extent / 2;
  Rectangle(dc, r->left + inset, r->top + inset, r->right - inset, r->bottom - inset);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

// format must hold exactly one %s, as the texts here and those from CheckBmpHeaders do.
static void BmpTrace(const char* format, const char* path) {
  char text[600];
  snprintf(text, sizeof(text), format, path);
  ReportError("TransferBmpFile", text, ReportTrace);
}

// Draws the bitmap file at (JustifyX, r.top) and sets r.bottom below it; its headers
// are checked against the file before anything is read into place or drawn.
static void TransferBmpFile(HDC dc, const char* path, double j, int32_t left, int32_t width, double zoom, RECT* r) {
  FILE* f = fopen(path, "rb");
  // Each failure returns without touching r.bottom. Callers set it equal to r.top beforehand, so a
  // bitmap that cannot be drawn adds no height.
  if (!f) return BmpTrace("open: %s\n", path);
  std::vector<uint8_t> bytes;
  const long kLimit = 64L << 20;
  if (fseek(f, 0, SEEK_END) != 0) {
    fclose(f);
    return BmpTrace("seek: %s\n", path);
  }
  long size = ftell(f);
  // The limit of 64 MB is tested before the buffer is allocated.
  if (size < 0 || size > kLimit) {
    fclose(f);
    return BmpTrace(size < 0 ? "seek: %s\n" : "allocate memory: %s\n", path);
  }
  rewind(f);
  bytes.resize((size_t)size);
  // An empty file skips the read and is then refused by CheckBmpHeaders, which wants at least 14
  // bytes.
  size_t got = size ? fread(bytes.data(), 1, (size_t)size, f) : 0;
  fclose(f);
  if (got != (size_t)size) return BmpTrace("read data: %s\n", path);
  BmpLayout layout;
  const char* failure = nullptr;
  if (!CheckBmpHeaders(bytes.data(), bytes.size(), &layout, &failure)) return BmpTrace(failure, path);
  double factor = zoom;
  // A negative zoom is a share of the area's width: -0.5 with width 4000 and a bitmap 400 wide
  // gives 2000 / 400 = 5.
  if (zoom < 0) factor = std::lround(-zoom * width) / (double)layout.width;
  int32_t height = layout.height < 0 ? -layout.height : layout.height;
  int32_t w = (int32_t)std::lround(factor * layout.width), h = (int32_t)std::lround(factor * height);
  int32_t x = JustifyX(left, width, w, j);
  // The info header and its colour table start right after the 14-byte file header. Both pointers
  // lead into bytes, which lives until the function ends.
  StretchDIBits(dc, x, r->top, w, h, 0, 0, layout.width, height, bytes.data() + layout.pixelOffset,
                (const BITMAPINFO*)(bytes.data() + 14), DIB_RGB_COLORS, SRCCOPY);
  r->bottom = r->top + h;
}

static void DrawIniBitmap(HDC dc, RECT* t, double j, int32_t left, int32_t width, const char* file,
                          const char* prefix, int index) {
  char folder[600], path[900], key[80];
  ConfigFolder(folder, sizeof(folder));
  snprintf(path, sizeof(path), "%s%s", folder, file);
  // The index goes after the whole key, so prefix FooterBmp with index 2 reads FooterBmpZoom2 and
  // FooterBmpAdvance2.
  snprintf(key, sizeof(key), "%sZoom", prefix);
  double zoom = GetIniDouble("Print", key, index, 1.0);
  RECT r = *t;
  // An empty rectangle to begin with, so that the test below can tell whether anything was drawn.
  r.bottom = r.top;
  TransferBmpFile(dc, path, j, left, width, zoom, &r);
  snprintf(key, sizeof(key), "%sAdvance", prefix);
  // The text position moves below the bitmap unless Advance is 0, which lets the following text
  // share its height.
  if (GetIniInt("Print", key, index, 1) != 0 && r.bottom > r.top) t->top += r.bottom - r.top + 2;
}

// ---- Site information ----

struct SiteInfoRecord {
  int32_t site;
  char header1[128], name[128], name2[128], street[128], city[128], phone[128], fax[128];
};
// The required fields are read through bare char pointers with a literal 128, so that length has
// to match the arrays.
static_assert(sizeof(SiteInfoRecord) == 4 + 7 * 128, "SiteInfoRecord");

// The fallback when the ini does not list the site: just the name stored with the patient, so the
// address and phone lines stay out.
static void SiteInfoFromPatient(const StudyRecord* study, SiteInfoRecord* r) {
  memset(r, 0, sizeof(*r));
  r->site = study->scanChunk ? study->scanChunk->siteNumber : 0;
  if (study->patientChunk) CopySiText(r->name, sizeof(r->name), study->patientChunk->siteName, 40);
}

// Gives either a complete record or an all-zero one. The caller tests name[0] to see which, and
// then falls back to SiteInfoFromPatient.
static void GetSiteInfoFromList(const StudyRecord* study, SiteInfoRecord* r) {
  memset(r, 0, sizeof(*r));
  int32_t site = study->scanChunk ? study->scanChunk->siteNumber : 0;
  char section[40];
  snprintf(section, sizeof(section), "SiteInfo%d", (int)site);
  // The fields take at most 127 characters; a longer value is cut there.
  OsGetProfileString(section, "Name", "", r->name, sizeof(r->name), gProgramIniPath);
  // A site without a Name counts as not listed, which is normal and gives no message.
  if (!r->name[0]) {
    memset(r, 0, sizeof(*r));
    return;
  }
  r->site = site;
  OsGetProfileString(section, "Name2", "", r->name2, sizeof(r->name2), gProgramIniPath);
  OsGetProfileString(section, "Header1", "", r->header1, sizeof(r->header1), gProgramIniPath);
  struct Required {
    const char* key;
    char* out;
  } required[] = {{"Street", r->street}, {"City", r->city}, {"Phone", r->phone}, {"Fax", r->fax}};
  // A listed site must have all four of these. The first one missing is reported, and the whole
  // record is cleared so that no partial address is printed.
  for (const Required& q : required) {
    OsGetProfileString(section, q.key, "", q.out, 128, gProgramIniPath);
    if (q.out[0]) continue;
    char text[200];
    snprintf(text, sizeof(text), "%s %s not found in Qmv.ini.", section, q.key);
    ShowMessageBox(nullptr, text, "GetSiteInfoFromList Error", kStopBox);
    ReportError("GetSiteInfoFromList", text, ReportTrace);
    memset(r, 0, sizeof(*r));
    return;
  }
}

// ---- Posture icons and comments of the DLT layout ----

static StudyRecord* OpenStudyAt(int32_t k) { return k < kDiskStudySlots ? gOpenStudies[k] : nullptr; }

static void CommentOf(const StudyRecord* s, char* out, size_t size) {
  out[0] = 0;
  if (s->patientChunk) CopySiText(out, size, s->patientChunk->comments, sizeof(s->patientChunk->comments));
  size_t n = strlen(out);
  while (n > 0 && out[n - 1] == ' ') out[--n] = 0;
}

// Picks the ini key for the study's posture and builds the icon's path. path is written only when
// the result is 1, and recumbent is only ever set, so the caller clears it first.
static int FindTPOScon(const StudyRecord* study, const char* folder, char* path, size_t size, int* recumbent) {
  char comment[96], region[24] = "";
  CommentOf(study, comment, sizeof(comment));
  if (study->patientChunk)
    CopySiText(region, sizeof(region), study->patientChunk->studyRegion, sizeof(study->patientChunk->studyRegion));
  const char* key = "";
  // The first posture that matches wins. A comment that fits two, such as "NEUTRAL/FLEX", counts
  // as the lower one, here 1.
  for (int posture = 0; posture < 4 && !key[0]; posture++) {
    if (!MatchPostureComment(comment, posture)) continue;
    bool cervical = !_stricmp(region, "Cervical"), lumbar = !_stricmp(region, "Lumbar");
    switch (posture) {
      case 0: key = "Recumbent"; *recumbent = 1; break;
      case 1: key = "NeutralSit"; break;
      case 2: key = cervical ? "CervicalFlexion" : lumbar ? "LumbarFlexion" : "Flexion"; break;
      case 3: key = cervical ? "CervicalExtension" : lumbar ? "LumbarExtension" : "Extension"; break;
    }
  }
  char value[kIniTextSize] = "";
  // Without a match there is no key to look up; value stays empty and the trace below tells what
  // was tried.
  if (key[0]) OsGetProfileString("tPOScons", key, "", value, sizeof(value), gProgramIniPath);
  if (value[0]) {
    snprintf(path, size, "%s%s", folder, value);
    return 1;
  }
  char text[400], id[72] = "";
  if (study->patientChunk) CopySiText(id, sizeof(id), study->patientChunk->patientId, sizeof(study->patientChunk->patientId));
  snprintf(text, sizeof(text), "Key=%s, ID=%s, File=%d.%d, Comment=%s, Region=%s\n", key, id,
           study->scanChunk ? (int)study->scanChunk->studyNumber : 0,
           study->scanChunk ? (int)study->scanChunk->scanNumber : 0, comment, region);
  ReportError("FindTPOScon", text, ReportTrace);
  return 0;
}

// Calls visit for each selected image of the open studies, at most limit of them.
template <typename Visit>
static void ForSelectedImages(int32_t limit, Visit visit) {
  int32_t n = 0;
  // Visits studies and images in the order CollectPrintFrames uses. Both loops test the limit, so
  // the walk stops in the middle of a study when it is reached.
  for (int32_t k = 0; OpenStudyAt(k) && n < limit; k++) {
    StudyRecord* s = OpenStudyAt(k);
    for (int32_t i = 0; s->images && i < s->imageCount && n < limit; i++)
      if (s->images[i].flags & ImageSelected) {
        visit(s);
        n++;
      }
  }
}

static int PrintPostureIcons(HDC dc, RECT* t, double j, int32_t cell, int32_t x, int32_t frames) {
  char folder[600];
  ConfigFolder(folder, sizeof(folder));
  double zoom = GetIniDouble("tPOScons", "ZoomFactor", -1, 1.0);
  int result = 0, decided = 0;
  int32_t tallest = 0;
  ForSelectedImages(frames, [&](StudyRecord* s) {
    char path[900];
    int recumbent = 0;
    if (FindTPOScon(s, folder, path, sizeof(path), &recumbent)) {
      // Each icon starts from the same top in its own copy of the rectangle, so that one icon's
      // height does not push the next one down.
      RECT r = *t;
      r.bottom = r.top;
      TransferBmpFile(dc, path, j, x, cell, zoom, &r);
      if (r.bottom - r.top > tallest) tallest = r.bottom - r.top;
      // The first icon found decides whether the print counts as having its recumbent image; later
      // ones change nothing.
      if (!decided) result = recumbent;
      decided = 1;
    }
    // Moves on even when no icon was found, so that later icons keep their columns.
    x += cell;
  });
  t->top += tallest + 2;
  return result;
}

static void PrintSiComments(HDC dc, RECT* t, double j, int32_t cell, int32_t x, int32_t frames) {
  // -1 means that no comment was visited, and then t does not move.
  int32_t last = -1;
  ForSelectedImages(frames, [&](StudyRecord* s) {
    char comment[96];
    CommentOf(s, comment, sizeof(comment));
    // The column is one cell wide and is passed with advance 0, so the comments stand side by side
    // on one line.
    RECT column = {x, t->top, x + cell - 1, t->bottom};
    last = DrawJustifiedText(dc, comment, &column, j, 0, 0);
    x += cell;
  });
  if (last >= 0) t->top += last + 2;
}

// ---- Header, site block, patient line and footers ----

struct PrintPage {
  PrintDevice device;
  PrintSettings settings;
  PrintGeometry geometry;
  // Differs from geometry.cell once a DLT border has taken its share. PrintGridRect goes on using
  // the full cell.
  int32_t cell;           // the cell in use (less the DLT border)
  int32_t frames;
  // A header part that holds for one study alone is printed just when its flag is set.
  int sameId, sameDate, sameSite;
  int selection;          // printing the selection
  // The page record lasts through the whole print, and this keeps the border from being subtracted
  // again on the second page.
  int dltCellReduced;
  RECT grid;              // R
};

static HFONT MakeFont(HDC dc, int32_t points, int weight, const char* face, int32_t height = 0) {
  // The negative value passed on asks for character height without leading. At 600 pixels per inch
  // 12 points are 12 * 600 / 72 = 100; a height that is given overrides the points.
  int32_t h = height ? height : MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
  return CreateFontA(-h, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

// Returns the DLT border's extent (the grid's vertical offset) and the recumbent flag.
static int32_t SendInfoToPrinter(HDC dc, PrintPage* page, int* recumbentFound) {
  *recumbentFound = 0;
  // DrawStudyPrint returns early without an active study, so this is not null here.
  StudyRecord* active = gActiveStudy;
  const bool dlt = page->settings.dlt != 0;
  const double p = page->geometry.pixelsPerMm;
  SetStretchBltMode(dc, COLORONCOLOR);
  HPALETTE oldPalette = nullptr;
  if (active && active->images && active->images[0].palette) {
    oldPalette = SelectPalette(dc, (HPALETTE)active->images[0].palette, FALSE);
    RealizePalette(dc);
  }
  COLORREF oldColour = SetTextColor(dc, RGB(0, 0, 0));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  HFONT f1 = MakeFont(dc, 20, 1000, "Arial");
  HFONT f2 = MakeFont(dc, 12, 400, "Times");
  HFONT footer = nullptr;
  HGDIOBJ oldFont = SelectObject(dc, f1);

  int32_t extent = 0;
  if (dlt) {
    // Measured now and painted at the end, because the footers below can still move the bottom of
    // the grid.
    DrawPrintBorder(dc, &page->grid, "DLT", p, &extent, 0);
    if (!page->dltCellReduced) {
      // The border stands on both sides: a cell of 500 with extent 36 becomes 428.
      page->cell -= 2 * extent;
      page->dltCellReduced = 1;
    }
  }
  // The header text is laid out over the full page width, which the caller put into portal 51 just
  // before.
  RECT t = {0, 0, gPortalTable[51].right, 0};
  SiteInfoRecord site;
  GetSiteInfoFromList(active, &site);
  if (!site.name[0]) SiteInfoFromPatient(active, &site);
  double j = dlt ? GetIniDouble("Print", "HeaderJustification", 0, 0.0) : 0.0;

  // Kept so that SiteInfoSameVertical can put the site block beside the header text instead of
  // below it.
  RECT beforeHeader = t;
  // A site's own header text goes before the page settings. The built-in value hands the choice to
  // the page header, or else to the DLT header string.
  if (strcmp(site.header1, "TRELLINE") != 0) {
    DrawJustifiedText(dc, site.header1, &t, j, 1, 1);
  } else if (gPrintPageHeader) {
    DrawJustifiedText(dc, "QUARVEL TRELLINE?t POLYSTANCE?t MRI", &t, j, 1, 1);
  } else if (dlt) {
    char text[kIniTextSize];
    GetIniText("Print", "DLTHeaderString", -1, "QUARVEL TRELLINE?t POLYSTANCE?t MRI", text, sizeof(text));
    size_t n = strlen(text);
    // A value in angle brackets names a bitmap file, so "<logo.bmp>" draws logo.bmp from the
    // configuration folder. The length test keeps a lone bracket out.
    if (n >= 2 && text[0] == '<' && text[n - 1] == '>') {
      text[n - 1] = 0;
      DrawIniBitmap(dc, &t, j, page->grid.left, page->grid.right - page->grid.left, text + 1, "DLTHeaderBmp", 0);
    } else {
      DrawJustifiedText(dc, text, &t, j, 1, 1);
    }
  }
  OffsetRectDownMm(2.0, p, &t);

  // With images from several sites no single address would hold for the page, so the block is left
  // out.
  if (page->sameSite) {
    if (dlt) {
      j = GetIniDouble("Print", "SiteInfoJustification", -1, -0.5);
      if (GetIniInt("Print", "SiteInfoSameVertical", -1, 0)) t = beforeHeader;
      // The setting is in inches and the helper takes millimetres.
      OffsetRectDownMm(GetIniDouble("Print", "SiteInfoSkipInches", -1, 0.0) * 25.4, p, &t);
    }
    LONG before = t.top;
    SetTextColor(dc, RGB(127, 127, 127));
    DrawJustifiedText(dc, site.name, &t, j, 0, 1);
    SelectObject(dc, f2);
    SetTextColor(dc, RGB(0, 0, 0));
    if (site.name2[0]) DrawJustifiedText(dc, site.name2, &t, j, 0, 1);
    char line[400];
    if (site.street[0]) {
      snprintf(line, sizeof(line), "%s ?d %s", site.street, site.city);
      DrawJustifiedText(dc, line, &t, j, 1, 1);
    }
    if (site.phone[0]) {
      snprintf(line, sizeof(line), "Phone: %s ?d Fax: %s", site.phone, site.fax);
      DrawJustifiedText(dc, line, &t, j, 1, 1);
    }
    if (t.top < before) t.top = before;
  }

  SelectObject(dc, f2);
  SetTextColor(dc, RGB(0, 0, 0));
  // Both texts stay empty when the selected images differ in patient or date, and the line then
  // shows blanks in their place.
  char name[128] = "", date[64] = "", line[256];
  if (page->sameId && active->images) GetPatientNameText(gPatientNameShown, name, sizeof(name), &active->images[0]);
  if (page->sameDate && active->scanChunk) {
    char raw[16];
    CopySiText(raw, sizeof(raw), active->scanChunk->seriesDate, sizeof(active->scanChunk->seriesDate));
    FormatScanDate(date, sizeof(date), raw);
  }
  snprintf(line, sizeof(line), "%s   %s", name, date);
  // Drawn without advance, so that the notice after it lands on the same line at the right edge
  // and moves t down for both.
  DrawJustifiedText(dc, line, &t, -1.0, 0, 0);
  DrawJustifiedText(dc, "Not For Diagnostic Use.", &t, 1.0, 0, 1);

  if (dlt && page->selection) {
    SelectObject(dc, f1);
    char face[LF_FACESIZE] = "Arial";
    j = 0.0;
    // Footers start below the grid. left and bottom are reset, while right stays the page width.
    t.top = page->grid.bottom;
    t.left = 0;
    t.bottom = 0;
    OffsetRectDownMm(1.0, p, &t);
    int32_t height = MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72);
    int32_t columnX = page->geometry.left;
    // Reads Footer0, Footer1 and so on; the first missing or empty one ends the list, so a gap in
    // the numbers hides those after it.
    for (int n = 0;; n++) {
      char item[kIniTextSize];
      GetIniText("Print", "Footer", n, "", item, sizeof(item));
      if (!item[0]) break;
      int size;
      char sizeText[kIniTextSize], typeface[kIniTextSize];
      GetIniText("Print", "FooterPointSize", n, "", sizeText, sizeof(sizeText));
      GetIniText("Print", "FooterTypeface", n, "", typeface, sizeof(typeface));
      // Size, typeface and justification carry over from one footer to the next, so an ini needs
      // to name just the changes.
      bool changed = false;
      if (sizeText[0] && sscanf(sizeText, "%d", &size) == 1) {
        height = MulDiv(size, GetDeviceCaps(dc, LOGPIXELSY), 72);
        changed = true;
      }
      if (typeface[0]) {
        snprintf(face, sizeof(face), "%s", typeface);
        changed = true;
      }
      if (changed) {
        // The header font is selected first because a font in use cannot be deleted. If the new
        // one cannot be made, it also stays in use for this footer.
        SelectObject(dc, f1);
        if (footer) DeleteObject(footer);
        footer = MakeFont(dc, 0, 1000, face, height);
        if (footer) SelectObject(dc, footer);
      }
      // The previous justification is the fallback, starting from 0 for the first footer.
      j = GetIniDouble("Print", "FooterJustification", n, j);
      size_t length = strlen(item);
      bool enclosed = length >= 2 && item[0] == '<' && item[length - 1] == '>';
      if (!enclosed) {
        DrawJustifiedText(dc, item, &t, j, 1, 1);
        OffsetRectDownMm(2.0, p, &t);
        continue;
      }
      item[length - 1] = 0;
      const char* inner = item + 1;
      size_t innerLength = strlen(inner);
      if (!_stricmp(inner, "SiComments")) {
        PrintSiComments(dc, &t, j, page->cell, columnX, page->frames);
        // Moves the bottom of the grid below the comments, so that the border painted at the end
        // encloses them along with the images.
        page->grid.bottom = t.top;
      } else if (!_stricmp(inner, "tPOScons")) {
        *recumbentFound = PrintPostureIcons(dc, &t, j, page->cell, columnX, page->frames);
        // The icons are enclosed by the border in the same way.
        page->grid.bottom = t.top;
      } else if (innerLength >= 5 && !_stricmp(inner + innerLength - 4, ".bmp")) {
        DrawIniBitmap(dc, &t, j, page->grid.left, page->grid.right - page->grid.left, inner, "FooterBmp", n);
      } else {
        char key[40], text[400];
        snprintf(key, sizeof(key), "Footer%d", n);
        snprintf(text, sizeof(text), "Unknown \"%s = %s\"", key, inner);
        ShowMessageBox(nullptr, text, "SendInfoToPrinter", kStopBox);
      }
    }
    int32_t drawn;
    DrawPrintBorder(dc, &page->grid, "DLT", p, &drawn, 1);
  }

  // The caller's font goes back before the three fonts made here are deleted.
  SelectObject(dc, oldFont);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
  if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
  DeleteObject(f1);
  DeleteObject(f2);
  if (footer) DeleteObject(footer);
  // The caller moves the cells down by this much so that they clear the top of the border.
  return dlt ? extent : 0;
}

// ---- The page loop ----

static void PrintFrameInCell(HDC dc, const PrintFrame& frame, const int32_t rect[4]) {
  // The table entry serves as the argument record of the painters. It is not put back and keeps
  // the last frame's values.
  PortalRecord& p = gPortalTable[kPrintPortal];
  p.left = rect[0];
  p.top = rect[1];
  p.right = rect[2];
  p.bottom = rect[3];
  // The scan-information frame needs just the rectangle, so image and study in the entry keep
  // their earlier values.
  if (frame.image < 0) {
    PrintScanInfoFrame(frame.study, kPrintPortal, dc);
    return;
  }
  ImageRecord* image = &frame.study->images[frame.image];
  p.image = image;
  p.study = frame.study;
  p.imageIndex = frame.image;
  // Has to come before SendToPrinter, which looks for the display copy in the same entry.
  BuildPortalDisplayImage(image, kPrintPortal);
  SendToPrinter(kPrintPortal, dc);
}

static void PrintStopped(const char* caption, unsigned type) {
  ReportError("PrintStudy", "Printer error.  Print canceled.", ReportTrace);
  ShowMessageBox(nullptr, "Print canceled.", caption, type);
}

// Returns the number of frames collected, 0 when there is nothing to lay out, and -1 when the
// print was stopped. With pages 0 it draws on dc without starting or ending pages.
int32_t DrawStudyPrint(HDC dc, const PrintDevice& device, int selection, int32_t fromPage, int32_t toPage,
                       int pages) {
  StudyRecord* active = gActiveStudy;
  if (!active) return 0;
  PrintPage page = {};
  page.device = device;
  page.selection = selection;
  page.settings.rows = gPrintRows;
  page.settings.cols = gPrintCols;
  page.settings.dlt = gPrintDltHeader;
  char text[kIniTextSize];
  // The regular page header goes before the DLT one when both are switched on. Without either, the
  // height defaults to 0.
  const char* key = gPrintPageHeader ? "RegularHeaderHeightInches"
                    : gPrintDltHeader ? "DLTHeaderHeightInches"
                                      : "NoHeaderHeightInches";
  GetIniText("Print", key, -1, gPrintPageHeader || gPrintDltHeader ? "1.75" : "0.0", text, sizeof(text));
  if (sscanf(text, "%lf", &page.settings.headerInches) != 1) page.settings.headerInches = 0.0;
  page.settings.gapEveryInches = GetIniDouble("Print", "XGapInchesEvery", -1, 0.0);
  page.settings.gapCenterInches = GetIniDouble("Print", "XGapInchesCenter", -1, 0.0);
  if (!ComputePrintGeometry(device, page.settings, &page.geometry)) return 0;
  page.cell = page.geometry.cell;

  // The first call counts and the second fills. The one spare entry keeps the vector from being
  // empty when nothing is selected.
  int32_t count = CollectPrintFrames(gOpenStudies, kDiskStudySlots, active, selection, gPrintScanInfo, nullptr, 0);
  std::vector<PrintFrame> frames((size_t)count + 1);
  count = CollectPrintFrames(gOpenStudies, kDiskStudySlots, active, selection, gPrintScanInfo, frames.data(), count);
  page.frames = count;
  CompareSelectedStudies(gOpenStudies, kDiskStudySlots, &page.sameId, &page.sameDate, &page.sameSite);
  // A whole-study print holds one study, so whatever is selected elsewhere must not hide its name,
  // date or site.
  if (!selection) page.sameId = page.sameDate = page.sameSite = 1;

  // The loop is left through break and not through return, so these values are put back after an
  // error as well.
  int32_t savedRender = gRenderFormat, savedThumb = gScoutThumb, savedInterpolation = gInterpolation;
  gRenderFormat = page.geometry.renderFormat;
  gScoutThumb = 0;
  const int32_t perPage = page.settings.rows * page.settings.cols;
  const int32_t W = device.width;
  int32_t next = 0;
  int32_t result = count;
  // Points into frames, which does not change size after this, so it stays valid on later pages.
  const PrintFrame* firstSelected = nullptr;
  for (int32_t number = 1; number <= toPage && next < count; number++) {
    if (number < fromPage) {
      // Pages before the range still use up their frames: with 12 cells and fromPage 3, next is 24
      // when drawing begins.
      next += perPage;
      continue;
    }
    if (pages && StartPage(dc) <= 0) {
      PrintStopped("Printer error.", kStopBox);
      result = -1;
      break;
    }
    int32_t G = page.geometry.totalGap;
    int32_t L = page.geometry.left;
    // The same grid on every page, round the full cells: the DLT border's share of
    // the cell is taken on the first page, and the grid must not follow it.
    int32_t grid[4];
    PrintGridRect(page.settings, page.geometry, grid);
    // Set again for each page because the comments and icons may have moved its bottom on the page
    // before.
    SetRect(&page.grid, grid[0], grid[1], grid[2], grid[3]);
    int32_t offset = 0;
    int recumbent = 0;
    if (gPrintPageHeader || gPrintDltHeader) {
      PortalRecord& header = gPortalTable[51];
      header.left = header.top = 0;
      header.right = W;
      header.bottom = page.geometry.headerHeight;
      offset = SendInfoToPrinter(dc, &page, &recumbent);
    }
    // Known only after the header step, since the posture icons set the flag. The open page is
    // closed, and -1 makes PrintStudy abort the document.
    if (gPrintDltHeader && !recumbent && GetIniInt("Print", "RecumbentRequired", -1, 0) != 0) {
      ReportError("PrintStudy", "The recumbent image is missing", ReportTrace);
      ShowMessageBox(nullptr, "The recumbent image is missing", "DLT Problem", kStopBox);
      if (pages) EndPage(dc);
      result = -1;
      break;
    }
    // Both loops also stop at the last frame, so a final page may be partly filled.
    for (int32_t row = 0; row < page.settings.rows && next < count; row++)
      for (int32_t col = 0; col < page.settings.cols && next < count; col++) {
        int32_t rect[4];
        PrintCellRect(device, page.settings, page.geometry, page.cell, offset, row, col, rect);
        const PrintFrame& frame = frames[next++];
        PrintFrameInCell(dc, frame, rect);
        if (selection && frame.image >= 0 && !firstSelected) firstSelected = &frame;
      }
    // The copy of the recumbent image below the grid is off unless a positive zoom is given.
    double copyZoom = GetIniDouble("Print", "RecImgCopyZoom", -1, 0.0);
    if (gPrintDltHeader && recumbent && firstSelected && copyZoom > 0) {
      // The zoom applies to the reduced cell: 428 * 0.5 gives a copy of 214.
      int32_t s = (int32_t)std::lround(page.cell * copyZoom);
      int32_t x0 = W / 2 - (page.cell * page.settings.cols + G) / 2;
      RECT box = {L, page.grid.bottom, x0 + s, page.grid.bottom + s};
      OffsetRectDownMm(0.3, page.geometry.pixelsPerMm, &box);
      int32_t b;
      // The first call only learns the border's extent b, so that the box can be widened before
      // the second call paints it.
      DrawPrintBorder(dc, &box, "RecImgCopy", page.geometry.pixelsPerMm, &b, 0);
      box.right += 2 * b;
      DrawPrintBorder(dc, &box, "RecImgCopy", page.geometry.pixelsPerMm, &b, 1);
      // Inside the border the copy loses b on each side: s 200 and b 10 leave 180 pixels, from x0
      // to x0 + 179.
      int32_t rect[4] = {x0, box.top + b, x0 + s - 2 * b - 1, box.top + b + s - 2 * b - 1};
      PrintFrameInCell(dc, *firstSelected, rect);
    }
    if (pages && EndPage(dc) <= 0) {
      PrintStopped("Printer error.", kExclamationBox);
      result = -1;
      break;
    }
  }
  gRenderFormat = savedRender;
  gScoutThumb = savedThumb;
  gInterpolation = savedInterpolation;
  return result;
}

// ---- PrintStudy ----

static bool AskDltFormat(const char* text) {
  return ShowMessageBox(nullptr, text, "Check Print Format", QMB_YESNO | QMB_SYSTEMMODAL | QMB_ICONQUESTION) ==
         QID_YES;
}

int PrintStudy() {
  StudyRecord* active = gActiveStudy;
  if (!active || !active->images) return 0;
  // The print dialog and the boxes let other commands in; the frames are read after.
  OpenStudiesHold keep(HolderCommand);
  // Taken once, because the mode could change while the boxes and the print dialog are open.
  const bool frameSelection = OperatingMode == ModeFrameSelection;
  int32_t frames = active->imageCount;
  if (frameSelection) {
    // A pure count, with no buffer. It includes the scan-information frames, so the page count and
    // the questions below do too.
    frames = CollectPrintFrames(gOpenStudies, kDiskStudySlots, active, 1, gPrintScanInfo, nullptr, 0);
    if (frames == 0) {
      ShowMessageBox(nullptr, "You must select a frame in frame selection mode.", "Printer error.", kExclamationBox);
      return 0;
    }
    if (gPrintDltHeader) {
      char text[200];
      // A refusal of any of these questions returns before a device context exists, so nothing has
      // to be undone.
      if (gPrintScanInfo && !AskDltFormat("Do you want to print Scan Info Frames with DLT format?")) return 0;
      snprintf(text, sizeof(text), "Do you want to print %d images with DLT format (2 to 4 recommended)?", (int)frames);
      if ((frames < 2 || frames > 4) && !AskDltFormat(text)) return 0;
      snprintf(text, sizeof(text), "Do you want to %d rows x %d columns with DLT format (1 x 4 recommended)?",
               (int)gPrintRows, (int)gPrintCols);
      if (!(gPrintRows == 1 && gPrintCols == 4) && !AskDltFormat(text)) return 0;
    }
  } else if (gPrintScanInfo) {
    // A whole study has one scan-information frame after its images.
    frames++;
  }
  int32_t perPage = gPrintRows * gPrintCols;
  if (perPage <= 0) return 0;
  // Rounds up: 26 frames at 12 to a page give (26 + 11) / 12 = 3 pages.
  int32_t pageCount = (frames + perPage - 1) / perPage;
  if (gStudyRecord.hDC) DeleteDC(gStudyRecord.hDC);
  memset(&gStudyRecord, 0, sizeof(gStudyRecord));
  gStudyRecord.lStructSize = sizeof(gStudyRecord);
  gStudyRecord.nMinPage = gStudyRecord.nFromPage = 1;
  // The dialog's page fields are 16 bits wide, so a larger count is held at 65535.
  gStudyRecord.nMaxPage = gStudyRecord.nToPage = (WORD)(pageCount > 0xFFFF ? 0xFFFF : pageCount);
  // In frame selection the dialog offers the selection and no page numbers; for a whole study it
  // is the other way round.
  gStudyRecord.Flags = frameSelection ? (PD_RETURNDC | PD_NOPAGENUMS | PD_SELECTION) : (PD_RETURNDC | PD_NOSELECTION);
  if (!gRunPrintDialog(&gStudyRecord)) {
    // A result of 0 from the dialog also means that the user cancelled, and then there is no error
    // code and no message.
    if (CommDlgExtendedError() != 0) PrintStopped("Printer error.", kExclamationBox);
    return 0;
  }
  HDC dc = gStudyRecord.hDC;
  // The context now belongs to this function. Clearing the record keeps the next print from
  // deleting it again.
  gStudyRecord.hDC = nullptr;
  if (!dc) {
    PrintStopped("Printer error.", kExclamationBox);
    return 0;
  }
  bool selection = frameSelection && (gStudyRecord.Flags & PD_SELECTION);
  int32_t from = 1, to = pageCount;
  // Page numbers count just when the user chose a range; otherwise all pages from 1 on are
  // printed.
  if (!frameSelection && (gStudyRecord.Flags & PD_PAGENUMS)) {
    from = gStudyRecord.nFromPage;
    to = gStudyRecord.nToPage;
  }
  DOCINFOA doc = {};
  doc.cbSize = sizeof(doc);
  doc.lpszDocName = "QMV_Print_Study";
  int32_t result = 0;
  if (StartDocA(dc, &doc) <= 0) {
    PrintStopped("Printer error.", kExclamationBox);
  } else {
    // A negative result throws the document away, while 0 or more closes it normally.
    result = DrawStudyPrint(dc, PrinterDevice(dc), selection, from, to, 1);
    if (result < 0)
      AbortDoc(dc);
    else
      EndDoc(dc);
  }
  // A failed start deletes its device context too.
  DeleteDC(dc);
  return result > 0 ? 1 : 0;
}

// ---- The scan-information frame ----

void PrintScanInfoFrame(StudyRecord* study, int32_t portal, void* context) {
  HDC dc = (HDC)context;
  // The portal number is checked before it is used as an index into gPortalTable.
  if (!study || !dc || portal < 0 || portal >= kPortals) return;
  char text[4096];
  if (!BuildScanInfoFrameText(study, gPatientNameShown, text, sizeof(text))) return;
  PortalRecord& p = gPortalTable[portal];
  int32_t side = p.bottom - p.top;
  // The render format alone tells film from paper; it decides on the bitmap, the colours and the
  // extra width check below.
  bool film = gRenderFormat == kDicomFilmFormat;
  // On film the frame is a bitmap of its own, white on black; on paper it goes
  // straight onto the page.
  HBITMAP section = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  uint8_t* bits = nullptr;
  if (film && side > 0) {
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
    } info = {};
    info.header.biSize = sizeof(info.header);
    info.header.biWidth = side;
    info.header.biHeight = -side;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biClrUsed = 256;
    // A grey ramp in which the index equals the brightness, so the bytes in bits can be read as
    // grey values.
    for (int i = 0; i < 256; i++) info.colours[i] = RGBQUAD{(BYTE)i, (BYTE)i, (BYTE)i, 0};
    section = CreateDIBSection(dc, (BITMAPINFO*)&info, DIB_RGB_COLORS, (void**)&bits, nullptr, 0);
    if (section) {
      // Zero is black in this ramp, the ground for the white text.
      memset(bits, 0, (size_t)DibRowBytes(side) * side);
      oldBitmap = SelectObject(dc, section);
    }
  }
  RECT r = {p.left, p.top, p.right, p.bottom};
  // The bitmap has its own origin, so the cell's place on the page no longer applies. If no bitmap
  // could be made, the portal's rectangle is used.
  if (film && section) r = RECT{0, 0, side, side};
  // The font's sizes are the largest; they are made smaller until the whole text
  // fits its cell, measured on this device.
  int32_t height, width;
  ScanInfoFrameFont(gRenderFormat, &height, &width);
  HFONT font = nullptr;
  HGDIOBJ oldFont = nullptr;
  // The limit ends the search even if the measured size does not follow the font.
  for (int attempt = 0; attempt < 8; attempt++) {
    HFONT next = CreateFontA(height, width, 0, 0, FW_THIN, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, "Lucida Console");
    if (!next) break;
    // The new font is selected before the last one is deleted, since a selected font cannot be.
    // oldFont keeps the one the context came with.
    HGDIOBJ previous = SelectObject(dc, next);
    if (!oldFont) oldFont = previous;
    if (font) DeleteObject(font);
    font = next;
    RECT measure = {0, 0, 0, 0};
    DrawTextA(dc, text, -1, &measure, DT_CALCRECT | DT_NOPREFIX);
    if (!film) {
      // A printer driver may draw the face at its own width whatever width was
      // asked for: the text must fit at that width too.
      HFONT natural = CreateFontA(height, 0, 0, 0, FW_THIN, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, "Lucida Console");
      if (natural) {
        SelectObject(dc, natural);
        RECT wide = {0, 0, 0, 0};
        DrawTextA(dc, text, -1, &wide, DT_CALCRECT | DT_NOPREFIX);
        SelectObject(dc, font);
        DeleteObject(natural);
        // The larger of the two measures counts in each direction, so the text fits whichever
        // width the driver draws.
        if (wide.right > measure.right) measure.right = wide.right;
        if (wide.bottom > measure.bottom) measure.bottom = wide.bottom;
      }
    }
    int32_t h = height, w = width;
    // Works on copies, so that the comparison after it can tell whether a smaller size was
    // proposed.
    FitScanInfoFont(r.right - r.left, r.bottom - r.top, measure.right - measure.left, measure.bottom - measure.top,
                    &h, &w);
    if (h == height && w == width) {
      // It fits, or the measure did not shrink with the font: one size smaller.
      if (measure.right - measure.left <= r.right - r.left && measure.bottom - measure.top <= r.bottom - r.top) break;
      h = height > 1 ? height - 1 : 1;
      w = width > 1 ? width - 1 : 1;
      // At 1 by 1 nothing smaller is left, and the text is drawn at that size.
      if (h == height && w == width) break;
    }
    height = h;
    width = w;
  }
  COLORREF oldText = SetTextColor(dc, film ? RGB(255, 255, 255) : RGB(0, 0, 0));
  COLORREF oldBack = SetBkColor(dc, RGB(0, 0, 0));
  int oldMode = SetBkMode(dc, film ? OPAQUE : TRANSPARENT);
  DrawTextA(dc, text, -1, &r, DT_NOCLIP | DT_NOPREFIX);
  SetBkMode(dc, oldMode);
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  if (oldFont) SelectObject(dc, oldFont);
  if (font) DeleteObject(font);
  if (section) {
    // Finishes the pending drawing before the sink reads the bitmap's memory directly.
    GdiFlush();
    // bits goes away with the bitmap two lines further on, so the sink has to take what it needs
    // during this call.
    if (gScanInfoFilmSink) gScanInfoFilmSink(bits, side);
    // The bitmap must leave the context before it can be deleted.
    SelectObject(dc, oldBitmap);
    DeleteObject(section);
  }
}
