#include "display/text_layers_win32.h"

#include <array>
#include <cstring>
#include <memory>

#include "display/text_overlay_win32.h"

uint32_t gComposedTextLines = 0;

// The glyphs and styles are kept between paints: this keeps GDI objects (a memory
// device context, a scratch bitmap and one font per style) across calls.
namespace {

const int32_t kScratchWidth = 1024, kScratchHeight = 96, kMargin = 24;
const size_t kStyleLimit = 16;
const uint32_t kBlack = 0x00000000u, kWhite = 0x00FFFFFFu;

// The texts each style's composition is checked on before it is used.
const char* const kCheckTexts[] = {
    "Mustermann, Erika, Dr.  -/F 0123456789 QMV%:;=+()^#_[]{}|~!?@$&*<>'\"`",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz .,/\\ fifl ffj",
    "T\t0.3\tFA 90.0\t\tTR",
};

struct Glyph {
  bool made = false, usable = false;
  int32_t advance = 0;
  int32_t left = 0, top = 0, columns = 0, rows = 0;
  std::vector<uint16_t> blend;  // per box pixel: 0 untouched, else 1 + its blend table
};

struct Style {
  TextStyle style;
  HFONT font = nullptr;
  TEXTMETRICA metrics = {};
  bool usable = false;
  bool keepsTop = true;  // a drawn pixel keeps its destination's top byte
  std::array<Glyph, 256> glyphs;
  std::vector<std::pair<uint64_t, uint16_t>> pairs;  // a glyph pixel's value on black and white -> 1 + table
  std::vector<std::array<uint32_t, 256>> tables;     // what the pixel makes of each grey
};

struct Scratch {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
};

Scratch sScratch;
std::vector<std::unique_ptr<Style>> sStyles;

bool MakeScratch() {
  if (sScratch.dc) return true;
  HDC screen = GetDC(nullptr);
  sScratch.dc = CreateCompatibleDC(screen);
  BITMAPINFO info;
  memset(&info, 0, sizeof(info));
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = kScratchWidth;
  info.bmiHeader.biHeight = -kScratchHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  sScratch.bitmap = sScratch.dc ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  ReleaseDC(nullptr, screen);
  if (!sScratch.dc || !sScratch.bitmap || !bits) {
    if (sScratch.bitmap) DeleteObject(sScratch.bitmap);
    if (sScratch.dc) DeleteDC(sScratch.dc);
    sScratch = Scratch();
    return false;
  }
  sScratch.bits = (uint32_t*)bits;
  sScratch.old = SelectObject(sScratch.dc, sScratch.bitmap);
  return true;
}

// The scratch made ready to draw in the style (its background mode when opaque)
// over a background of one value.
void Prepare(const Style& s, uint32_t background, bool opaque) {
  GdiFlush();
  for (size_t i = 0; i < (size_t)kScratchWidth * kScratchHeight; i++) sScratch.bits[i] = background;
  SelectObject(sScratch.dc, s.font);
  SetBkMode(sScratch.dc, opaque ? s.style.mode : TRANSPARENT);
  SetBkColor(sScratch.dc, s.style.background);
  SetTextColor(sScratch.dc, s.style.text);
  SetTextAlign(sScratch.dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
}

uint64_t PairOf(uint32_t onBlack, uint32_t onWhite) { return (uint64_t)onBlack << 32 | onWhite; }

// What a glyph pixel makes of each grey, from its values on black (low) and on white
// (high), channel by channel: a channel that is the same on both is that value
// whatever lies under it; otherwise the destination moves toward the text colour's
// channel in proportion, low at black and high at white.
std::array<uint32_t, 256> BlendFromPair(uint32_t low, uint32_t high, COLORREF text) {
  std::array<uint32_t, 256> t;
  const uint32_t textChannel[3] = {(uint32_t)GetBValue(text), (uint32_t)GetGValue(text), (uint32_t)GetRValue(text)};
  for (uint32_t v = 0; v < 256; v++) {
    uint32_t out = 0;
    for (int c = 0; c < 3; c++) {
      uint32_t lo = low >> (8 * c) & 255, hi = high >> (8 * c) & 255, tc = textChannel[c], r;
      if (lo == hi)
        r = lo;
      else if (v == tc)
        r = v;
      else if (v > tc)
        r = tc + (v - tc) * (hi - tc) / (255 - tc);
      else
        r = tc - (tc - v) * (tc - lo) / tc;
      out |= (r & 255) << (8 * c);
    }
    t[v] = out;
  }
  return t;
}

uint16_t BlendOf(Style* s, uint64_t pair) {
  for (const auto& p : s->pairs)
    if (p.first == pair) return p.second;
  if (s->tables.size() >= 60000) return 0;
  s->tables.push_back(BlendFromPair((uint32_t)(pair >> 32), (uint32_t)pair, s->style.text));
  s->pairs.emplace_back(pair, (uint16_t)s->tables.size());
  return (uint16_t)s->tables.size();
}

// The character drawn alone on black and on white, kept as its box of blends.
const Glyph* GlyphOf(Style* s, unsigned char ch) {
  Glyph& g = s->glyphs[ch];
  if (g.made) return g.usable ? &g : nullptr;
  g.made = true;
  char text[1] = {(char)ch};
  SelectObject(sScratch.dc, s->font);
  INT advance = 0;
  if (!GetCharWidth32A(sScratch.dc, ch, ch, &advance)) return nullptr;
  g.advance = advance;
  size_t n = (size_t)kScratchWidth * kScratchHeight;
  std::vector<uint32_t> onBlack(n), onWhite(n);
  Prepare(*s, kBlack, false);
  TextOutA(sScratch.dc, kMargin, kMargin, text, 1);
  GdiFlush();
  memcpy(onBlack.data(), sScratch.bits, n * 4);
  Prepare(*s, kWhite, false);
  TextOutA(sScratch.dc, kMargin, kMargin, text, 1);
  GdiFlush();
  memcpy(onWhite.data(), sScratch.bits, n * 4);
  int32_t x0 = kScratchWidth, y0 = kScratchHeight, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < kScratchHeight; y++)
    for (int32_t x = 0; x < kScratchWidth; x++) {
      size_t i = (size_t)y * kScratchWidth + x;
      if (onBlack[i] == kBlack && onWhite[i] == kWhite) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  if (x1 < 0) {
    g.usable = true;  // nothing drawn: a space
    return &g;
  }
  // A glyph reaching the scratch's edges may have been cut there.
  if (x0 == 0 || y0 == 0 || x1 == kScratchWidth - 1 || y1 == kScratchHeight - 1) return nullptr;
  g.left = x0 - kMargin;
  g.top = y0 - kMargin;
  g.columns = x1 - x0 + 1;
  g.rows = y1 - y0 + 1;
  g.blend.assign((size_t)g.columns * g.rows, 0);
  for (int32_t y = 0; y < g.rows; y++)
    for (int32_t x = 0; x < g.columns; x++) {
      size_t i = (size_t)(y + y0) * kScratchWidth + x + x0;
      if (onBlack[i] == kBlack && onWhite[i] == kWhite) continue;
      uint16_t b = BlendOf(s, PairOf(onBlack[i], onWhite[i]));
      if (!b) return nullptr;
      g.blend[(size_t)y * g.columns + x] = b;
    }
  g.usable = true;
  return &g;
}

// The pen positions of a line's characters (tabs to the next multiple of eight
// average widths) and its width; false for a character that cannot be composed.
bool LayOut(Style* s, const char* text, size_t length, bool tabs, std::vector<int32_t>* positions,
            int32_t* width) {
  int32_t tab = 8 * s->metrics.tmAveCharWidth, x = 0;
  if (positions) positions->resize(length);
  for (size_t i = 0; i < length; i++) {
    unsigned char ch = (unsigned char)text[i];
    if (positions) (*positions)[i] = x;
    if (ch == '\t' && tabs && tab > 0) {
      x = (x / tab + 1) * tab;
      continue;
    }
    if (ch < 32) return false;
    const Glyph* g = GlyphOf(s, ch);
    if (!g) return false;
    x += g->advance;
  }
  *width = x;
  return true;
}

// The line's glyphs (after the opaque background of its cells) over columns x rows
// 32-bit pixels, top row first.
void ComposeLine(Style* st, const char* text, size_t length, bool tabs, int32_t x0, int32_t y0, int32_t width,
                 uint32_t* bits, int32_t columns, int32_t rows) {
  const Style& s = *st;
  if (s.style.mode == OPAQUE) {
    // The background of the line's cells first, then the glyphs over it.
    uint32_t bk = (uint32_t)GetRValue(s.style.background) << 16 | (uint32_t)GetGValue(s.style.background) << 8 |
                  GetBValue(s.style.background);
    for (int32_t y = y0; y < y0 + s.metrics.tmHeight; y++) {
      if (y < 0 || y >= rows) continue;
      for (int32_t x = x0; x < x0 + width; x++)
        if (x >= 0 && x < columns) {
          uint32_t& d = bits[(size_t)y * columns + x];
          d = bk | (s.keepsTop ? d & 0xFF000000u : 0);
        }
    }
  }
  int32_t tab = 8 * s.metrics.tmAveCharWidth, pen = 0;
  for (size_t i = 0; i < length; i++) {
    unsigned char ch = (unsigned char)text[i];
    if (ch == '\t' && tabs && tab > 0) {
      pen = (pen / tab + 1) * tab;
      continue;
    }
    const Glyph* g = GlyphOf(st, ch);
    if (!g) return;
    for (int32_t y = 0; y < g->rows; y++) {
      int32_t ty = y0 + g->top + y;
      if (ty < 0 || ty >= rows) continue;
      const uint16_t* blend = &g->blend[(size_t)y * g->columns];
      uint32_t* row = bits + (size_t)ty * columns;
      for (int32_t x = 0; x < g->columns; x++) {
        if (!blend[x]) continue;
        int32_t tx = x0 + pen + g->left + x;
        if (tx < 0 || tx >= columns) continue;
        const std::array<uint32_t, 256>& t = s.tables[blend[x] - 1];
        uint32_t d = row[tx];
        uint32_t v = (t[d >> 16 & 255] & 0xFF0000u) | (t[d >> 8 & 255] & 0xFF00u) | (t[d & 255] & 0xFFu);
        row[tx] = v | (s.keepsTop ? d & 0xFF000000u : 0);
      }
    }
    pen += g->advance;
  }
}

// The style is used only when its composition of the check texts is the system's
// drawing of them, byte for byte, over greys and colours (some with a top byte set),
// and their widths are the system's.
bool ChecksOut(Style* s) {
  const uint32_t backgrounds[] = {kBlack, 0x00404040u, 0x00808080u, 0x00C0C0C0u, kWhite, 0xFFC81E5Au, 0x00102030u,
                                  0xFF7F80FFu};
  size_t n = (size_t)kScratchWidth * kScratchHeight;
  std::vector<uint32_t> composed(n);
  // Whether the system keeps the top byte of the pixels it draws.
  Prepare(*s, 0xFF808080u, true);
  TextOutA(sScratch.dc, kMargin, kMargin, "W", 1);
  GdiFlush();
  bool sawKept = false, sawCleared = false;
  for (size_t i = 0; i < n; i++)
    if (sScratch.bits[i] != 0xFF808080u) (sScratch.bits[i] >> 24 ? sawKept : sawCleared) = true;
  if (sawKept == sawCleared) return false;
  s->keepsTop = sawKept;
  for (const char* text : kCheckTexts) {
    size_t length = strlen(text);
    bool tabs = memchr(text, '\t', length) != nullptr;
    int32_t width = 0;
    if (!LayOut(s, text, length, tabs, nullptr, &width)) return false;
    SelectObject(sScratch.dc, s->font);
    RECT r = {0, 0, 0, 0};
    DrawTextA(sScratch.dc, text, (int)length, &r, DT_CALCRECT | DT_LEFT | DT_NOPREFIX | (tabs ? DT_EXPANDTABS : 0));
    if (r.right - r.left != width) return false;
    for (uint32_t background : backgrounds) {
      for (size_t i = 0; i < n; i++) composed[i] = background;
      ComposeLine(s, text, length, tabs, kMargin, kMargin, width, composed.data(), kScratchWidth, kScratchHeight);
      Prepare(*s, background, true);
      RECT at = {kMargin, kMargin, kScratchWidth, kScratchHeight};
      DrawTextA(sScratch.dc, text, (int)length, &at, DT_LEFT | DT_NOPREFIX | DT_NOCLIP | (tabs ? DT_EXPANDTABS : 0));
      GdiFlush();
      if (memcmp(composed.data(), sScratch.bits, n * 4) != 0) return false;
    }
  }
  return true;
}

Style* StyleOf(const TextStyle& style) {
  for (auto& s : sStyles)
    if (memcmp(&s->style, &style, sizeof(style)) == 0) return s.get();
  if (!MakeScratch()) return nullptr;
  if (sStyles.size() >= kStyleLimit) {
    if (sStyles.front()->font) DeleteObject(sStyles.front()->font);
    sStyles.erase(sStyles.begin());
  }
  std::unique_ptr<Style> s(new Style);
  s->style = style;
  s->font = CreateRequestedFont(style.font);
  if (s->font && (style.mode == TRANSPARENT || style.mode == OPAQUE)) {
    SelectObject(sScratch.dc, s->font);
    GetTextMetricsA(sScratch.dc, &s->metrics);
    s->usable = ChecksOut(s.get());
  }
  sStyles.push_back(std::move(s));
  return sStyles.back().get();
}

}  // namespace

TextLayerPlan::TextLayerPlan(const TextStyle& style) {
  Style* s = StyleOf(style);
  usable_ = s && s->usable;
  style_ = s;
  if (usable_) lineHeight_ = s->metrics.tmHeight + s->metrics.tmExternalLeading;
}

bool TextLayerPlan::LineWidth(const char* text, size_t length, bool tabs, int32_t* width) {
  return LayOut((Style*)style_, text, length, tabs, nullptr, width);
}

bool TextLayerPlan::AddDrawText(const char* text, const RECT& rect, UINT flags) {
  if (!usable_ || !text) return false;
  // Lines end at "\n" (a last one ends the last line); a carriage return is left to
  // the system.
  size_t length = strlen(text);
  if (memchr(text, '\r', length)) return false;
  bool tabs = (flags & DT_EXPANDTABS) != 0;
  int32_t y = rect.top, step = ((Style*)style_)->metrics.tmHeight;
  const char* line = text;
  while (line < text + length) {
    const char* end = (const char*)memchr(line, '\n', (size_t)(text + length - line));
    size_t n = end ? (size_t)(end - line) : (size_t)(text + length - line);
    if (n > 0) {
      int32_t width = 0;
      if (!LineWidth(line, n, tabs, &width)) return false;
      int32_t x = (flags & DT_RIGHT) ? rect.right - width : rect.left;
      placed_.push_back({line, n, tabs, x, y, width});
    }
    y += step;
    if (!end) break;
    line = end + 1;
  }
  return true;
}

bool TextLayerPlan::AddTextOut(int32_t x, int32_t y, const char* text) {
  if (!usable_ || !text) return false;
  size_t n = strlen(text);
  if (n == 0) return true;
  int32_t width = 0;
  if (!LineWidth(text, n, false, &width)) return false;
  placed_.push_back({text, n, false, x, y, width});
  return true;
}

bool TextLayerPlan::Measure(const char* text, int32_t* height, int32_t* width) {
  if (!usable_ || !text) return false;
  size_t length = strlen(text);
  if (memchr(text, '\r', length)) return false;
  // The system's rectangle: a line per "\n"-ended piece and the rest, none for an
  // empty rest after a last "\n"; nothing for no text.
  int32_t lines = 0, widest = 0;
  const char* line = text;
  while (line < text + length) {
    const char* end = (const char*)memchr(line, '\n', (size_t)(text + length - line));
    size_t n = end ? (size_t)(end - line) : (size_t)(text + length - line);
    lines++;
    int32_t w = 0;
    if (n > 0 && !LineWidth(line, n, true, &w)) return false;
    if (w > widest) widest = w;
    if (!end) break;
    line = end + 1;
  }
  if (height) *height = lines * ((Style*)style_)->metrics.tmHeight;
  if (width) *width = widest;
  return true;
}

void TextLayerPlan::Compose(uint32_t* bits, int32_t side, size_t from, size_t to) const {
  const Style* s = (const Style*)style_;
  if (!usable_ || !bits) return;
  for (size_t k = from; k < to && k < placed_.size(); k++) {
    const Placed& p = placed_[k];
    ComposeLine((Style*)s, p.text, p.length, p.tabs, p.x, p.y, p.width, bits, side, side);
    gComposedTextLines++;
  }
}

void ForgetTextLayers() {
  for (auto& s : sStyles)
    if (s->font) DeleteObject(s->font);
  sStyles.clear();
  if (sScratch.dc) {
    SelectObject(sScratch.dc, sScratch.old);
    DeleteObject(sScratch.bitmap);
    DeleteDC(sScratch.dc);
  }
  sScratch = Scratch();
}
