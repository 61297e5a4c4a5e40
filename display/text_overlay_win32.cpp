// Drawing the image annotation with GDI.
#include "display/text_overlay_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_settings.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/text_layers_win32.h"
#include "display/text_overlay.h"
#include "display/print_metrics.h"
#include "state/display_state.h"
#include "state/operating_mode.h"
#include "store/errors.h"
#include "store/exam_file.h"
#include "store/ini.h"
#include "store/scout_lines.h"
#include "store/si_chunks.h"

// ---- fonts and colours ----

HFONT CreateRequestedFont(const FontRequest& req) {
  LOGFONTA font;
  // Zeroing leaves escapement, italic, underline and strike-out at 0, so the result differs from a
  // plain upright font only in the fields set below.
  memset(&font, 0, sizeof(font));
  font.lfHeight = req.height;
  font.lfWidth = req.width;
  font.lfWeight = req.weight;
  font.lfCharSet = ANSI_CHARSET;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH;
  // The copy below takes the whole 32-byte field, so both arrays must stay the same size.
  static_assert(sizeof(font.lfFaceName) == sizeof(req.face), "face name size");
  memcpy(font.lfFaceName, req.face, sizeof(font.lfFaceName));
  // A face name that fills the field loses its last character here, because GDI needs the name
  // terminated.
  font.lfFaceName[sizeof(font.lfFaceName) - 1] = 0;
  return CreateFontIndirectA(&font);
}

// The caller owns the returned font: it must select it out of its device context and delete it,
// and must expect null when GDI cannot create it.
HFONT CreateScaledFont(int32_t height, int32_t width, const char* face, int32_t format, double scale) {
  FontRequest req;
  ScaledFontRequest(height, width, face, format, scale, &req);
  return CreateRequestedFont(req);
}

HFONT CreateSizedFont(HDC dc, int32_t format) {
  FontRequest req;
  // The resolution matters only for print formats 6..8: 12 points at 600 pixels per inch become 12
  // x 600 / 72 = 100 pixels. Without a device context it is passed as 0.
  SizedFontRequest(format, dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0, &req);
  return CreateRequestedFont(req);
}

static COLORREF OverlayTextColour() {
  if (gPrinting) return RGB(255, 255, 255);
  // Preset to white because GetColorComponents leaves its outputs alone for an unknown code, so a
  // gFontColor of 9, for example, gives white text.
  int32_t r = 255, g = 255, b = 255;
  GetColorComponents(gFontColor, &r, &g, &b);
  return RGB(r, g, b);
}

// Sets the colours for text drawn directly, such as the slice numbers on a scout. The corner
// blocks take theirs from ImageTextContent instead, so a change of the colour rules has to be made
// in CollectImageText as well.
static void SetOverlayTextColours(HDC dc) {
  if (gPrinting) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    return;
  }
  int32_t mode = QBK_TRANSPARENT, r = 0, g = 0, b = 0;
  GetFontBackground(&mode, &r, &g, &b);
  // The QBK values equal GDI's TRANSPARENT (1) and OPAQUE (2), so the mode goes to SetBkMode
  // unconverted.
  SetBkMode(dc, mode);
  SetBkColor(dc, RGB(r, g, b));
  SetTextColor(dc, OverlayTextColour());
}

// The portal's image when the portal exists and shows a real one.
static ImageRecord* ShownImage(int32_t portal) {
  if (portal < 0 || portal >= kPortals) return nullptr;
  ImageRecord* image = gPortalTable[portal].image;
  // The blank placeholder counts as no image. Callers use image->study without testing it again,
  // so an image without a study is refused here too.
  if (!image || image == gBlankImage || !image->study) return nullptr;
  return image;
}

// There is no range check: call it only after ShownImage has accepted the portal. The width alone
// is taken as the side, since the annotation treats a portal as a square.
static int32_t PortalSideOf(int32_t portal) { return gPortalTable[portal].right - gPortalTable[portal].left; }

static const ScreenFormat* CurrentFormat() {
  // Null when gScreenFormat is outside the table; callers then treat the portal as belonging to no
  // page.
  return gScreenFormat >= 0 && gScreenFormat < kScreenFormats ? &gFormatTable[gScreenFormat] : nullptr;
}

// ---- the text blocks ----

// [Display] VoxVolume as every paint reads it. The profile read is slow, so the
// value is read again only when the ini path, the file's size or its time of last
// write changed; a path the file system cannot answer for is read every time.
static int32_t KeptVoxVolumeSetting() {
  static int32_t value = 0;
  static int32_t known = 0;
  static char keptPath[sizeof(gProgramIniPath)];
  static FILETIME written;
  static DWORD sizeLow = 0, sizeHigh = 0;
  const char* path = gProgramIniPath;
  // GetFileAttributesExA looks up a relative path from the current directory, which need not be
  // the file the profile read finds, so only drive or rooted paths may use the kept value. Testing
  // path[0] first keeps path[1] from being read for an empty path.
  bool absolute = (path[0] && path[1] == ':') || path[0] == '\\' || path[0] == '/';
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!gPaintCaches || !absolute || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
    // Dropping the kept value forces a fresh read once the path can be checked again, even if the
    // old stamp would still match.
    known = 0;
    return ReadVoxVolumeSetting();
  }
  if (known && strcmp(keptPath, path) == 0 && CompareFileTime(&data.ftLastWriteTime, &written) == 0 &&
      data.nFileSizeLow == sizeLow && data.nFileSizeHigh == sizeHigh)
    return value;
  // The file's attributes were taken before this read. If the file is written in between, the
  // older stamp is the one kept, so the next call sees a difference and reads again.
  value = ReadVoxVolumeSetting();
  snprintf(keptPath, sizeof(keptPath), "%s", path);
  written = data.ftLastWriteTime;
  sizeLow = data.nFileSizeLow;
  sizeHigh = data.nFileSizeHigh;
  known = 1;
  return value;
}

// Paints of several threads (printing too) read it: the portal paint lock guards it.
static int32_t VoxVolumeSetting() {
  LockPortalPainting();
  // The kept value, path and stamp are statics without a lock of their own, so
  // KeptVoxVolumeSetting must be reached through this function.
  int32_t value = KeptVoxVolumeSetting();
  UnlockPortalPainting();
  return value;
}


// The displayed comparison texts follow the exam-check setting; a scout never
// shows any.
static void UpdateComparisonTexts(ImageRecord* image, StudyRecord* study) {
  if (image->scoutChunk) memset(image->shownComparisonText, 0, sizeof(image->shownComparisonText));
  // The setting is tested against this one image, but the call that follows takes the whole study.
  if (gCheckQuarvelExam && !image->scoutChunk)
    ShowCompareText(study);
  else
    ClearCompareText(study);
}

// DT_NOPREFIX prints an ampersand as it stands. DT_NOCLIP lets text run past its rectangle, so the
// rectangles below only anchor a block and do not limit its length.
static const UINT kTextFlags = DT_NOPREFIX | DT_NOCLIP;

// Height of a block as DrawText lays it out, tabs expanded.
static int32_t MeasureBlock(HDC dc, const char* text, int32_t left, int32_t right, int32_t* width) {
  RECT r = {left, 0, right, 0};
  // DT_CALCRECT draws nothing and only adjusts the rectangle. The block's font must already be
  // selected in dc, and tabs must be expanded just as in the later drawing, or the block would not
  // end at the intended edge.
  DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX);
  if (width) *width = r.right - r.left;
  return r.bottom - r.top;
}

static void PaintLetter(HDC dc, int32_t x, int32_t y, const char* text) {
  if (text[0]) TextOutA(dc, x, y, text, (int)strlen(text));
}

// Everything the image annotation of a portal is drawn from: the drawing below reads
// nothing else, so two equal contents (compared byte for byte, the record zeroed
// before it is filled) draw the same pixels on the same kind of surface.
struct ImageTextContent {
  int32_t side;
  int32_t bkMode;
  COLORREF bkColour, textColour;
  FontRequest font;
  int32_t indexed;  // 0: the study-path text only
  // The comparison of two records covers whole buffers, including the bytes behind each
  // terminator, so each text has to be built in the zeroed record and not copied in from a buffer
  // with leftovers.
  char upperLeft[kOverlayTextSize];
  char upperRight[kOverlayTextSize];
  char lowerRight[kOverlayTextSize];
  char lowerLeft[kOverlayTextSize];
  char topLetter[8], leftLetter[8];
  int32_t noteShown;
  FontRequest noteFont;
  char noteText[sizeof(gUpperRightNote.text)];
  int32_t thumb;  // the scout thumbnail: drawn from the scout's pixels, not from this record
  // Stays 0 for a study without an index chunk, which gets no scale bar; pixelsPerMm, sourceHeight
  // and penWidth then stay 0 as well.
  int32_t scaleBar;
  double pixelsPerMm;
  int32_t sourceHeight;
  int32_t penWidth;
};

static void PaintScaleBar(HDC dc, const ImageTextContent& c) {
  ScaleBar bar;
  if (!c.scaleBar || !ComputeScaleBar(c.side, c.pixelsPerMm, c.sourceHeight, &bar)) return;
  HPEN pen = CreatePen(PS_SOLID, c.penWidth, c.textColour);
  if (!pen) return;
  HGDIOBJ old = SelectObject(dc, pen);
  // LineTo leaves out its end pixel, so the bar stops one pixel before bar.bottom and each tick
  // one pixel short of its left end.
  MoveToEx(dc, bar.x, bar.top, nullptr);
  LineTo(dc, bar.x, bar.bottom);
  for (int32_t y : bar.tickY) {
    MoveToEx(dc, bar.x, y, nullptr);
    LineTo(dc, bar.x - bar.tickLength, y);
  }
  RECT label = {bar.label.left, bar.label.top, bar.label.right, bar.label.bottom};
  DrawTextA(dc, bar.labelText, -1, &label, DT_RIGHT | kTextFlags);
  // GDI does not delete a pen that is still selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The blocks of a study read from a study file.
static void CollectCornerTexts(HDC dc, ImageRecord* image, StudyRecord* study, int32_t penWidth,
                               ImageTextContent* c) {
  // Upper left, with the read-out of the measurement under way.
  FormatUpperLeftText(c->upperLeft, sizeof(c->upperLeft), image, gPatientNameShown);
  // Without a hook the state stays at sub-mode 0, which means no measurement is under way.
  MeasureOverlayState measure = {0, nullptr, ""};
  if (gMeasureOverlayHook) gMeasureOverlayHook(&measure);
  AppendMeasureReadout(c->upperLeft, sizeof(c->upperLeft), image, measure.subMode, measure.centeringImage,
                       measure.bedOffsets);
  GetTopLetter(image, c->topLetter, sizeof(c->topLetter));

  // Must come before the note is tested or copied, because it fills gUpperRightNote on first use.
  LoadUpperRightNote();
  if (UpperRightNoteShown(study, gScreenFormat)) {
    c->noteShown = 1;
    // scale has six entries, so indexing it with gScreenFormat relies on UpperRightNoteShown
    // having accepted the format as one of 0..5.
    ScaledFontRequest(GetFontHeight(gScreenFormat), GetFontWidth(gScreenFormat), gUpperRightNote.face,
                      gScreenFormat, gUpperRightNote.scale[gScreenFormat], &c->noteFont);
    static_assert(sizeof(c->noteText) == sizeof(gUpperRightNote.text), "note size");
    memcpy(c->noteText, gUpperRightNote.text, sizeof(c->noteText));
    c->noteText[sizeof(c->noteText) - 1] = 0;
  }
  // Takes the sub-mode fetched for the upper-left block, so both corners describe the same moment
  // of the measurement.
  FormatUpperRightText(c->upperRight, sizeof(c->upperRight), image, measure.subMode);

  // The same flag shapes the lower-right text and later decides whether the thumbnail is drawn, so
  // it is worked out once and kept in the record.
  c->thumb = UsesScoutThumb(image, gScoutThumb);
  FormatLowerRightText(c->lowerRight, sizeof(c->lowerRight), image, c->thumb);
  FormatLowerLeftText(c->lowerLeft, sizeof(c->lowerLeft), image, VoxVolumeSetting());
  GetLeftLetter(image, c->leftLetter, sizeof(c->leftLetter));

  c->scaleBar = 1;
  c->pixelsPerMm = image->imageChunk->pixelsPerMm;
  c->sourceHeight = image->sourceHeight;
  // A negative width means the caller has not measured it. Zero is a valid width and is kept.
  c->penWidth = penWidth >= 0 ? penWidth : PrintPenWidth(dc);
}

// The upper-right note in its own font above the upper-right block; the block's
// rectangle moves down by the note's height.
static void PaintNote(HDC dc, const ImageTextContent& c, RECT* block) {
  if (!c.noteShown) return;
  HFONT font = CreateRequestedFont(c.noteFont);
  if (!font) return;
  HGDIOBJ old = SelectObject(dc, font);
  RECT r = *block;
  int height = DrawTextA(dc, c.noteText, -1, &r, DT_RIGHT | kTextFlags);
  // DrawTextA returns the height it drew, or 0 on failure, in which case the block stays put. A
  // note 16 pixels high moves the block's top from 3 to 19.
  if (height > 0) block->top += height;
  SelectObject(dc, old);
  DeleteObject(font);
}

static void PaintCornerTexts(HDC dc, int32_t portal, const ImageTextContent& c) {
  int32_t side = c.side;
  RECT upperLeft = {3, 3, 150, 150};
  DrawTextA(dc, c.upperLeft, -1, &upperLeft, DT_LEFT | kTextFlags);

  TEXTMETRICA metrics;
  // If GetTextMetricsA fails, the zeroed metrics give a line height of 0 and the top letter is
  // drawn at y = 3.
  memset(&metrics, 0, sizeof(metrics));
  GetTextMetricsA(dc, &metrics);
  int32_t lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  // The letter goes below the first two text lines: with a line height of 16 its top is at 2 x 16
  // + 3 = 35.
  PaintLetter(dc, side / 2, 2 * lineHeight + 3, c.topLetter);

  // PaintUpperRightText's rectangle.
  RECT upperRight = {side / 2, 3, side - 3, side / 2 + 3};
  // The note comes first because it moves upperRight.top down. It also puts the block font back,
  // which the text after it needs.
  PaintNote(dc, c, &upperRight);
  DrawTextA(dc, c.upperRight, -1, &upperRight, DT_RIGHT | kTextFlags);

  // The block is measured first so that it can end 3 pixels above the portal's bottom edge. With a
  // side of 512 and a height of 48 it runs from 461 to 509.
  int32_t height = MeasureBlock(dc, c.lowerRight, side - 150, side - 3, nullptr);
  RECT lowerRight = {side - 150, side - 3 - height, side - 3, side - 3};
  DrawTextA(dc, c.lowerRight, -1, &lowerRight, DT_RIGHT | DT_EXPANDTABS | kTextFlags);
  if (c.thumb) {
    // The content record holds no pointers, so the image is looked up again. The thumbnail takes
    // its size and place from the lower-right text rectangle.
    ImageRecord* image = ShownImage(portal);
    if (image)
      PaintScoutThumb(dc, image->study, portal, lowerRight.left, lowerRight.top, lowerRight.right,
                      lowerRight.bottom);
  }

  int32_t width = 0;
  height = MeasureBlock(dc, c.lowerLeft, 3, 150, &width);
  RECT lowerLeft = {3, side - 3 - height, 3 + width, side - 3};
  DrawTextA(dc, c.lowerLeft, -1, &lowerLeft, DT_LEFT | DT_EXPANDTABS | kTextFlags);

  PaintLetter(dc, 3, side / 2 + 20, c.leftLetter);
}

// Fills c (zeroed first) with what the portal's annotation shows on dc; false when
// nothing is drawn. Runs the annotation's side effect (the comparison texts).
// penWidth: PrintPenWidth of dc when the caller knows it, else -1.
static bool CollectImageText(HDC dc, int32_t portal, int32_t penWidth, ImageTextContent* c) {
  memset(c, 0, sizeof(*c));
  ImageRecord* image = ShownImage(portal);
  // With labelling off the function leaves before the comparison texts are touched, so they keep
  // their last state.
  if (!dc || !image || !gLabeling || !image->imageChunk) return false;
  StudyRecord* study = image->study;
  c->side = PortalSideOf(portal);
  if (c->side <= 0) return false;
  if (gPrinting) {
    // bkColour stays 0 here: transparent text does not use it, and DrawImageText does not set it
    // when printing.
    c->bkMode = TRANSPARENT;
    c->textColour = RGB(255, 255, 255);
  } else {
    int32_t mode = QBK_TRANSPARENT, r = 0, g = 0, b = 0;
    GetFontBackground(&mode, &r, &g, &b);
    c->bkMode = mode;
    c->bkColour = RGB(r, g, b);
    c->textColour = OverlayTextColour();
  }
  // The font of the blocks follows gRenderFormat, while the note's font and its display condition
  // follow gScreenFormat.
  SizedFontRequest(gRenderFormat, GetDeviceCaps(dc, LOGPIXELSY), &c->font);

  // Runs before the texts are gathered, so that whatever is taken from the shown comparison block
  // in this paint follows the current setting.
  UpdateComparisonTexts(image, study);
  if (!study->indexChunk) {
    FormatStudyPathText(c->upperLeft, sizeof(c->upperLeft), image);
  } else {
    c->indexed = 1;
    CollectCornerTexts(dc, image, study, penWidth, c);
  }
  return true;
}

static void DrawImageText(HDC dc, int32_t portal, const ImageTextContent& c) {
  int saved = SaveDC(dc);
  SetBkMode(dc, c.bkMode);
  if (!gPrinting) SetBkColor(dc, c.bkColour);
  SetTextColor(dc, c.textColour);
  // TextOutA places the letters by their top-left corner, and DrawTextA needs TA_NOUPDATECP; the
  // device context may arrive with another alignment.
  SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  // If the font cannot be created, the text is still drawn in whatever font dc holds.
  HFONT font = CreateRequestedFont(c.font);
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;

  if (!c.indexed) {
    RECT r = {20, 10, 150, 70};
    DrawTextA(dc, c.upperLeft, -1, &r, DT_LEFT | kTextFlags);
  } else {
    PaintCornerTexts(dc, portal, c);
    // Drawn after the corner texts, so the bar lies on top where they overlap.
    // DrawImageTextLayered keeps the same order.
    PaintScaleBar(dc, c);
  }

  if (oldFont) SelectObject(dc, oldFont);
  if (font) DeleteObject(font);
  RestoreDC(dc, saved);
}

// DrawImageText's drawing made from kept line layers over the composed pixels bits
// (side x side, 32 bits, top row first) of dc: the same layout (each block's lines,
// its measured height and width, the letters, the scale bar and its label). False,
// with nothing drawn, when any of it cannot be composed: the caller draws it all.
static bool DrawImageTextLayered(HDC dc, const ImageTextContent& c, uint32_t* bits) {
  // The thumbnail is not made of text lines and the note has a font of its own, while a plan takes
  // a single style, so both cases are left to DrawImageText.
  if (!bits || gPrinting || !gPaintCaches || c.thumb || c.noteShown) return false;
  TextStyle style;
  memset(&style, 0, sizeof(style));
  style.font = c.font;
  style.text = c.textColour;
  style.background = c.bkColour;
  style.mode = c.bkMode;
  TextLayerPlan plan(style);
  if (!plan.Usable()) return false;
  int32_t side = c.side;
  if (!c.indexed) {
    RECT r = {20, 10, 150, 70};
    // The Add calls only collect lines. The pixels are first changed by Compose, after the last
    // point where this function can return false, so the caller can still draw everything from
    // scratch.
    if (!plan.AddDrawText(c.upperLeft, r, DT_LEFT | kTextFlags)) return false;
    // GDI may hold back drawing calls in a batch; they must reach bits before the program writes
    // to that memory itself.
    GdiFlush();
    plan.Compose(bits, side, 0, plan.Count());
    return true;
  }
  // These rectangles and positions repeat those of PaintCornerTexts. Both must change together, or
  // the annotation would shift between a layered paint and a plain one.
  RECT upperLeft = {3, 3, 150, 150};
  if (!plan.AddDrawText(c.upperLeft, upperLeft, DT_LEFT | kTextFlags)) return false;
  if (!plan.AddTextOut(side / 2, 2 * plan.LineHeight() + 3, c.topLetter)) return false;
  RECT upperRight = {side / 2, 3, side - 3, side / 2 + 3};
  if (!plan.AddDrawText(c.upperRight, upperRight, DT_RIGHT | kTextFlags)) return false;
  int32_t height = 0, width = 0;
  if (!plan.Measure(c.lowerRight, &height, nullptr)) return false;
  RECT lowerRight = {side - 150, side - 3 - height, side - 3, side - 3};
  if (!plan.AddDrawText(c.lowerRight, lowerRight, DT_RIGHT | DT_EXPANDTABS | kTextFlags)) return false;
  if (!plan.Measure(c.lowerLeft, &height, &width)) return false;
  RECT lowerLeft = {3, side - 3 - height, 3 + width, side - 3};
  if (!plan.AddDrawText(c.lowerLeft, lowerLeft, DT_LEFT | DT_EXPANDTABS | kTextFlags)) return false;
  if (!plan.AddTextOut(3, side / 2 + 20, c.leftLetter)) return false;
  // Marks where the corner texts end in the plan. Lines added later, that is the scale bar's
  // label, are composed only after the bar has been drawn.
  size_t corners = plan.Count();
  ScaleBar bar;
  bool hasBar = c.scaleBar && ComputeScaleBar(c.side, c.pixelsPerMm, c.sourceHeight, &bar);
  if (hasBar) {
    RECT label = {bar.label.left, bar.label.top, bar.label.right, bar.label.bottom};
    if (!plan.AddDrawText(bar.labelText, label, DT_RIGHT | kTextFlags)) return false;
  }
  GdiFlush();
  plan.Compose(bits, side, 0, corners);
  if (hasBar) {
    HPEN pen = CreatePen(PS_SOLID, c.penWidth, c.textColour);
    if (pen) {
      HGDIOBJ old = SelectObject(dc, pen);
      MoveToEx(dc, bar.x, bar.top, nullptr);
      LineTo(dc, bar.x, bar.bottom);
      for (int32_t y : bar.tickY) {
        MoveToEx(dc, bar.x, y, nullptr);
        LineTo(dc, bar.x - bar.tickLength, y);
      }
      SelectObject(dc, old);
      DeleteObject(pen);
    }
    // The bar was drawn through GDI into the same pixels, so it has to be complete before the
    // label is mixed over it.
    GdiFlush();
    plan.Compose(bits, side, corners, plan.Count());
  }
  return true;
}

// Gives a caller the value PaintImageTextKept takes as penWidth, so that it need not be measured
// again for each portal.
int32_t OverlayPenWidth(HDC dc) { return PrintPenWidth(dc); }

void PaintImageText(HDC dc, int32_t portal) {
  // The record holds four 2048-byte blocks and more, so it lives on the heap rather than the
  // stack. If the allocation fails, no annotation is drawn.
  ImageTextContent* c = (ImageTextContent*)malloc(sizeof(ImageTextContent));
  if (!c) return;
  if (CollectImageText(dc, portal, -1, c)) DrawImageText(dc, portal, *c);
  free(c);
}

// ---- the annotation kept between paints ----

// The annotation is drawn over the image, and its smoothed glyphs mix with the
// pixels under them, so what it gives depends on those pixels too. A portal keeps
// its last drawing whole: the content, the composed pixels before it was drawn and
// after. The same content over the same pixels gives the same pixels again, copied
// instead of drawn.
struct KeptText {
  ImageTextContent content;
  // Set only after content, before and after all describe the same drawing; cleared whenever the
  // pixels are freed.
  int32_t valid;
  int32_t side;
  // Both buffers hold side x side pixels and belong to this record. They exist together or not at
  // all, so testing before is enough.
  uint32_t* before;
  uint32_t* after;
};

// A record is created the first time its portal is painted with keep set. Giving up its pixels
// leaves the record in place; ForgetKeptTexts frees both.
static KeptText* sKeptTexts[kPortals];
// Counts the paints answered by copying the kept pixels instead of drawing.
uint32_t gKeptTextCopies = 0;

static void FreeKeptPixels(KeptText* kept) {
  // One of the two may be null after a failed allocation, which free accepts.
  free(kept->before);
  free(kept->after);
  kept->before = kept->after = nullptr;
  kept->valid = 0;
  kept->side = 0;
}

void ForgetKeptTexts() {
  ForgetTextLayers();
  for (int32_t p = 0; p < kPortals; p++) {
    if (!sKeptTexts[p]) continue;
    FreeKeptPixels(sKeptTexts[p]);
    free(sKeptTexts[p]);
    sKeptTexts[p] = nullptr;
  }
}

// The other formats' portals give theirs up, so that at most one format's are kept.
static void FreeOtherFormatsTexts() {
  const ScreenFormat* format = CurrentFormat();
  for (int32_t p = 0; p < kFormatPortals; p++) {
    if (!sKeptTexts[p] || !sKeptTexts[p]->before) continue;
    // With firstPortal 5 and portalCount 4, portals 5 to 8 keep their pixels. Without a valid
    // format no portal in the loop does.
    if (format && p >= format->firstPortal && p < format->firstPortal + format->portalCount) continue;
    FreeKeptPixels(sKeptTexts[p]);
  }
}

void PaintImageTextKept(HDC dc, int32_t portal, uint32_t* bits, int32_t penWidth, bool keep) {
  // Without the pixels there is nothing to compare or copy, and a portal outside the table has no
  // slot in sKeptTexts; both cases are drawn plainly.
  if (!gPaintCaches || gPrinting || !bits || portal < 0 || portal >= kPortals) {
    PaintImageText(dc, portal);
    return;
  }
  if (!keep) {
    // A drag step: nothing worth keeping, but the lines come from their layers.
    ImageTextContent* c = (ImageTextContent*)malloc(sizeof(ImageTextContent));
    if (!c) return;
    // A kept drawing from an earlier paint is left as it is. It cannot come back wrongly, because
    // it is compared with the content and the pixels before it is used.
    if (CollectImageText(dc, portal, penWidth, c) && !DrawImageTextLayered(dc, *c, bits)) DrawImageText(dc, portal, *c);
    free(c);
    return;
  }
  KeptText* kept = sKeptTexts[portal];
  if (!kept) kept = sKeptTexts[portal] = (KeptText*)calloc(1, sizeof(KeptText));
  ImageTextContent* c = kept ? (ImageTextContent*)malloc(sizeof(ImageTextContent)) : nullptr;
  if (!c) {
    PaintImageText(dc, portal);
    return;
  }
  // Nothing is to be annotated, so the kept pixels are given up while the small record stays for
  // later paints.
  if (!CollectImageText(dc, portal, penWidth, c)) {
    FreeKeptPixels(kept);
    free(c);
    return;
  }
  // bits must hold side x side packed pixels. For a side of 512 that is 1,048,576 bytes, and a
  // kept portal needs twice that for its two buffers.
  size_t bytes = (size_t)c->side * (size_t)c->side * sizeof(uint32_t);
  // The image under the text may still be waiting in GDI's batch, and the comparison below reads
  // the memory directly.
  GdiFlush();
  // The order matters: the equal side makes the byte count right for the kept buffer, and the
  // short content comparison spares the pixel comparison when a text has changed.
  if (kept->valid && kept->side == c->side && memcmp(c, &kept->content, sizeof(*c)) == 0 &&
      memcmp(kept->before, bits, bytes) == 0) {
    memcpy(bits, kept->after, bytes);
    gKeptTextCopies++;
    free(c);
    return;
  }
  // The thumbnail is drawn from the scout's pixels, which the content does not hold.
  if (c->thumb) {
    FreeKeptPixels(kept);
    DrawImageText(dc, portal, *c);
    free(c);
    return;
  }
  // Buffers of the right size are reused. Otherwise the other formats' pixels are freed before the
  // new ones are allocated, which keeps peak memory down.
  if (kept->side != c->side || !kept->before) {
    FreeKeptPixels(kept);
    FreeOtherFormatsTexts();
    kept->before = (uint32_t*)malloc(bytes);
    kept->after = (uint32_t*)malloc(bytes);
    // If either allocation fails, both are dropped. A null before then tells the steps below to
    // draw without keeping.
    if (!kept->before || !kept->after) FreeKeptPixels(kept);
  }
  // Has to happen before drawing, which overwrites bits. From here until the content is copied the
  // record mixes old and new, so no return may be added in between.
  if (kept->before) memcpy(kept->before, bits, bytes);
  if (!DrawImageTextLayered(dc, *c, bits)) DrawImageText(dc, portal, *c);
  if (kept->before) {
    // DrawImageText works through GDI, so its output must be flushed into bits before it is copied
    // as the finished picture.
    GdiFlush();
    memcpy(kept->after, bits, bytes);
    memcpy(&kept->content, c, sizeof(*c));
    kept->side = c->side;
    kept->valid = 1;
  }
  free(c);
}

// Returns in out the rectangle left for the upper-right block, lowered by the note when one is
// drawn. The rectangle is filled even without a device context. The note takes the colours and
// background mode already set in dc.
void PaintUpperRightText(HDC dc, const StudyRecord* study, const RECT* portalRect, RECT* out, int32_t format) {
  if (!out) return;
  int32_t side = portalRect ? portalRect->right - portalRect->left : 0;
  out->top = 3;
  out->left = side / 2;
  out->right = side - 3;
  out->bottom = out->left + 3;
  if (!dc) return;
  LoadUpperRightNote();
  if (!UpperRightNoteShown(study, format)) return;
  HFONT font = CreateScaledFont(GetFontHeight(format), GetFontWidth(format), gUpperRightNote.face, format,
                                gUpperRightNote.scale[format]);
  if (!font) return;
  HGDIOBJ old = SelectObject(dc, font);
  RECT r = *out;
  int height = DrawTextA(dc, gUpperRightNote.text, -1, &r, DT_RIGHT | kTextFlags);
  if (height > 0) out->top += height;
  SelectObject(dc, old);
  DeleteObject(font);
}

// ---- scout thumbnail ----

void PaintScoutThumb(HDC dc, const StudyRecord* study, int32_t portal, int32_t left, int32_t top, int32_t right,
                     int32_t bottom) {
  // Two images are involved: the one shown in the portal gives the palette, the inversion and the
  // line, and the study's image 0 gives the picture.
  const ImageRecord* shown = ShownImage(portal);
  if (!dc || !shown || !study || !study->images || study->imageCount < 1) return;
  const ImageRecord* scout = &study->images[0];
  if (!scout->scoutChunk || !scout->imageChunk || !scout->dibHeader || !scout->dibBits) return;
  int32_t side = PortalSideOf(portal);
  // The thumbnail is a square as high as the lower-right text block, so the length of that text
  // sets its size.
  int32_t w = bottom - top;
  if (w <= 0 || side <= 0) return;
  // Flush with the right edge and raised by 3/7 of its size: for a side of 512 and a text from 439
  // to 509, w is 70, x is 442 and y is 439 - 30 = 409.
  int32_t x = side - w, y = top - 3 * w / 7;
  // The largest square that fits the scout's bitmap is used, so the picture keeps its proportions.
  // A bitmap with a negative height, stored top row first, ends at the test below.
  int32_t m = scout->dibHeader->header.height;
  if (scout->dibHeader->header.width < m) m = scout->dibHeader->header.width;
  if (m <= 0) return;

  int saved = SaveDC(dc);
  HPALETTE oldPalette = nullptr;
  if (shown->palette) {
    oldPalette = SelectPalette(dc, (HPALETTE)shown->palette, FALSE);
    RealizePalette(dc);
  }
  // Surplus rows and columns are dropped when shrinking, not combined with their neighbours.
  SetStretchBltMode(dc, COLORONCOLOR);
  int rows = StretchDIBits(dc, x, y, w, w, 0, 0, m, m, scout->dibBits, (const BITMAPINFO*)scout->dibHeader,
                           DIB_RGB_COLORS, shown->invert ? NOTSRCCOPY : SRCCOPY);
  if (rows == 0 || rows == (int)GDI_ERROR)
    ReportError("PaintScoutThumb :", "StretchDIBits error", ReportTrace | ReportSystemText);

  IntPoint e1, e2;
  // The line is computed for a square of side w, so its ends are relative to the thumbnail and are
  // moved by x and y when drawn.
  if (shown->imageChunk && ComputeScoutLine(scout->imageChunk, shown->imageChunk, w, &e1, &e2)) {
    // The ends may lie outside the thumbnail; without the clip the line would run into the image
    // or the texts.
    IntersectClipRect(dc, x, y, side, y + w);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveToEx(dc, x + e1.x, y + e1.y, nullptr);
    LineTo(dc, x + e2.x, y + e2.y);
    SelectObject(dc, oldPen);
    SelectClipRgn(dc, nullptr);
  }
  if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
  RestoreDC(dc, saved);
}

// ---- scout lines ----

// The line of a slice image on the scout shown in a portal of that side, in portal
// pixels after the scout's zoom and pan.
static bool SliceLine(const ImageRecord* scout, const ImageRecord* slice, int32_t side, IntPoint* e1,
                      IntPoint* e2) {
  if (!slice || !slice->imageChunk) return false;
  if (!ComputeScoutLine(scout->imageChunk, slice->imageChunk, side, e1, e2)) return false;
  // Callers must have checked that rows and sourceHeight are above 0, as both are divisors. With a
  // side of 512, 256 rows and a source height of 128, f is 2 and z is 2.
  int32_t m = scout->imageChunk->rows;
  double f = (double)side / m, z = (double)m / scout->sourceHeight;
  ScoutLineToPortal(e1, f, z, scout->sourceX, scout->sourceY);
  ScoutLineToPortal(e2, f, z, scout->sourceX, scout->sourceY);
  return true;
}

void PaintSliceNumber(HDC dc, int32_t number, int32_t alongLine, IntPoint end1, IntPoint end2, int32_t side) {
  if (!dc) return;
  IntPoint at;
  SliceNumberPoint(number, alongLine, end1, end2, side, &at);
  char text[16];
  snprintf(text, sizeof(text), "%d", number);
  // A 100-pixel box centres the number on the point. DT_VCENTER works only together with
  // DT_SINGLELINE.
  RECT r = {at.x - 50, at.y - 50, at.x + 50, at.y + 50};
  DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | kTextFlags);
}

// The outline from image a's line to image b's, closed; both lines needed.
static void PaintSlabOutline(HDC dc, HPEN pen, const ImageRecord* scout, const StudyRecord* study, int32_t a,
                             int32_t b, int32_t side) {
  IntPoint a1, a2, b1, b2;
  // a and b are used as indices unchecked, so the caller must keep them within the study's images.
  // If either line is missing, nothing is drawn.
  if (!SliceLine(scout, &study->images[a], side, &a1, &a2) || !SliceLine(scout, &study->images[b], side, &b1, &b2))
    return;
  // The second line is walked backwards, from b2 to b1, so that the sides do not cross. When a
  // equals b the outline collapses to that single line.
  POINT points[5] = {{a1.x, a1.y}, {a2.x, a2.y}, {b2.x, b2.y}, {b1.x, b1.y}, {a1.x, a1.y}};
  HGDIOBJ old = SelectObject(dc, pen);
  Polyline(dc, points, 5);
  SelectObject(dc, old);
}

void PaintSlabOutlines(HPEN white, HPEN red, HPEN cyan, HDC dc, const StudyRecord* study, int32_t portal) {
  const ImageRecord* scout = ShownImage(portal);
  if (!dc || !study || !scout || scout->study != study || !scout->scoutChunk || !scout->imageChunk || !study->images)
    return;
  // The index of the last image. Image 0 is left out of the slab, so a study needs at least two
  // images: 33 images give n = 32.
  int32_t n = study->imageCount - 1;
  int32_t side = PortalSideOf(portal);
  if (n < 1 || side <= 0 || scout->imageChunk->rows <= 0 || scout->sourceHeight <= 0) return;
  PaintSlabOutline(dc, white, scout, study, 1, n, side);
  const ScreenFormat* format = CurrentFormat();
  // The print portal and stack mode get only the white outline of the whole slab, with no
  // colouring by the other portals of a page.
  if (portal != kPrintPortal && !gStackMode && format) {
    int32_t next, last, active;
    MatchSlabImages(gPortalTable, portal, format->firstPortal, format->portalCount, gActivePortal, study, &next,
                    &last, &active);
    // Red needs both ends of the shown range. Cyan is drawn after it and so stays visible where
    // the two coincide.
    if (next >= 1 && last >= 1) PaintSlabOutline(dc, red, scout, study, next, last, side);
    if (active >= 1) PaintSlabOutline(dc, cyan, scout, study, active, active, side);
  }
  IntPoint e1, e2;
  if (SliceLine(scout, &study->images[1], side, &e1, &e2)) PaintSliceNumber(dc, 1, 0, e1, e2, side);
  // The last line is numbered with the scan's slice count, and only without a scan chunk with the
  // image index n.
  int32_t slices = study->scanChunk ? study->scanChunk->slices : n;
  if (SliceLine(scout, &study->images[n], side, &e1, &e2)) PaintSliceNumber(dc, slices, 0, e1, e2, side);
}

// The lines of a 2-D scan's slices, coloured by what the page shows, and again in
// yellow for the slices selected for film during frame selection.
static void PaintSliceLines(HDC dc, HPEN white, HPEN red, HPEN cyan, const ImageRecord* scout,
                            const StudyRecord* study, int32_t portal, int32_t side) {
  const ScanChunk* scan = study->scanChunk;
  int32_t slices = scan->slices;
  // A count of 0 or less becomes 1; otherwise every slice would map to the same image or run
  // backwards through the table.
  int32_t perSlice = scan->imagesPerSlice > 0 ? scan->imagesPerSlice : 1;
  const ScreenFormat* format = CurrentFormat();
  // Lines are coloured by role only when the page has other portals that could show a slice;
  // otherwise all are white.
  bool tile = !gStackMode && portal != kPrintPortal && format && format->portalCount > 1;
  for (int32_t i = 1; i <= slices; i++) {
    // The first image of the slice: with 2 images per slice, slice 3 starts at image 5. The index
    // only grows, so the loop can stop at the first one beyond the study.
    int32_t index = 1 + (i - 1) * perSlice;
    if (index >= study->imageCount) break;
    int32_t role = tile ? ScoutLineRole(gPortalTable, portal, format->firstPortal, format->portalCount,
                                        gActivePortal, study, i, perSlice)
                        : ScoutLineWhite;
    SelectObject(dc, role == ScoutLineCyan ? cyan : role == ScoutLineRed ? red : white);
    IntPoint e1, e2;
    if (!SliceLine(scout, &study->images[index], side, &e1, &e2)) continue;
    MoveToEx(dc, e1.x, e1.y, nullptr);
    LineTo(dc, e2.x, e2.y);
    PaintSliceNumber(dc, i, 1, e1, e2, side);
  }
  // The last slice's pen is still selected here. PaintScoutLines selects its old pen again before
  // deleting any.
  if (OperatingMode != ModeFrameSelection) return;
  HPEN yellow = CreatePen(PS_SOLID, 1, RGB(255, 255, 0));
  if (!yellow) return;
  SelectObject(dc, yellow);
  for (int32_t i = 1; i <= slices; i++) {
    int32_t index = 1 + (i - 1) * perSlice;
    if (index >= study->imageCount) break;
    bool selected = false;
    // One selected image is enough to mark the slice, though the line itself comes from the
    // slice's first image.
    for (int32_t k = 0; k < perSlice && index + k < study->imageCount; k++)
      if (study->images[index + k].flags & ImageSelected) selected = true;
    IntPoint e1, e2;
    if (!selected || !SliceLine(scout, &study->images[index], side, &e1, &e2)) continue;
    MoveToEx(dc, e1.x, e1.y, nullptr);
    LineTo(dc, e2.x, e2.y);
  }
  // Yellow has to be out of the device context before it is deleted; white, which the caller still
  // owns, takes its place.
  SelectObject(dc, white);
  DeleteObject(yellow);
}

void PaintScoutLines(HDC dc, int32_t portal) {
  const ImageRecord* scout = ShownImage(portal);
  if (!dc || !scout || !scout->scoutChunk || !scout->imageChunk) return;
  const StudyRecord* study = scout->study;
  if (!study->scanChunk || !study->images) return;
  int32_t side = PortalSideOf(portal);
  if (side <= 0 || scout->imageChunk->rows <= 0 || scout->sourceHeight <= 0) return;

  int saved = SaveDC(dc);
  HPEN white, red, cyan;
  // On screen the white pen is a stock object and not ours to delete; for printing it is created
  // here.
  bool ownWhite = gPrinting != 0;
  if (gPrinting) {
    int32_t width = PrintPenWidth(dc);
    // On paper the three roles look alike: all pens are white and have the printer's line width.
    white = CreatePen(PS_SOLID, width, RGB(255, 255, 255));
    red = CreatePen(PS_SOLID, width, RGB(255, 255, 255));
    cyan = CreatePen(PS_SOLID, width, RGB(255, 255, 255));
  } else {
    white = (HPEN)GetStockObject(WHITE_PEN);
    red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    cyan = CreatePen(PS_SOLID, 1, RGB(0, 255, 255));
  }
  // The slice numbers drawn further down use these colours and the font selected next.
  SetOverlayTextColours(dc);
  HFONT font = CreateSizedFont(dc, gRenderFormat);
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  HGDIOBJ oldPen = SelectObject(dc, white);

  // If any pen could not be created, no lines are drawn at all, and the clean-up below handles the
  // ones that exist.
  if (white && red && cyan) {
    // More than one acquired partition is drawn as slab outlines, anything else as one line for
    // each slice.
    if (study->scanChunk->acquiredPartitions > 1)
      PaintSlabOutlines(white, red, cyan, dc, study, portal);
    else
      PaintSliceLines(dc, white, red, cyan, scout, study, portal, side);
  }

  // The pens and the font are deselected before they are deleted; RestoreDC comes too late for
  // that.
  SelectObject(dc, oldPen);
  if (oldFont) SelectObject(dc, oldFont);
  if (font) DeleteObject(font);
  if (ownWhite && white) DeleteObject(white);
  if (red) DeleteObject(red);
  if (cyan) DeleteObject(cyan);
  RestoreDC(dc, saved);
}
