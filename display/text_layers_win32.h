// The image annotation composed from kept glyphs: each character of a text style is
// drawn by the system once, alone, on black and on white, and kept with its advance;
// a paint then lays out its lines as the system does (advances added up, tabs to
// every eighth average width, one line height per line, right-aligned lines by their
// width) and composes the glyphs over the portal's pixels itself, one after another
// as the system blends them. The system's smoothed glyph moves each colour channel of
// a pixel toward the text colour in proportion to where it lies between the glyph's
// value on black and its value on white; a style whose drawing of a test text is not
// reproduced so, byte for byte over greys and colours, is left to the system.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/text_overlay.h"

// How text is drawn: font, colours and background mode (TRANSPARENT or OPAQUE).
struct TextStyle {
  FontRequest font;
  COLORREF text, background;
  int32_t mode;
};

// The lines of one annotation placed on a portal, composed in the order they were
// added. Adding fails (false) when a line cannot be composed; the caller then draws
// the whole annotation with the system.
class TextLayerPlan {
 public:
  explicit TextLayerPlan(const TextStyle& style);
  bool Usable() const { return usable_; }
  // DrawTextA(text, rect, flags) as it lays out its lines: DT_LEFT or DT_RIGHT with
  // DT_NOPREFIX, DT_NOCLIP and DT_EXPANDTABS.
  bool AddDrawText(const char* text, const RECT& rect, UINT flags);
  // TextOutA at (x, y) with the top-left alignment.
  bool AddTextOut(int32_t x, int32_t y, const char* text);
  // DrawTextA with DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX: the block's height and
  // width.
  bool Measure(const char* text, int32_t* height, int32_t* width);
  // The font's tmHeight + tmExternalLeading.
  int32_t LineHeight() const { return lineHeight_; }
  size_t Count() const { return placed_.size(); }
  // The lines from .. to - 1 composed over side x side 32-bit pixels (top row first).
  void Compose(uint32_t* bits, int32_t side, size_t from, size_t to) const;

 private:
  struct Placed {
    const char* text;
    size_t length;
    bool tabs;
    int32_t x, y, width;
  };
  bool LineWidth(const char* text, size_t length, bool tabs, int32_t* width);
  void* style_ = nullptr;
  bool usable_ = false;
  int32_t lineHeight_ = 0;
  std::vector<Placed> placed_;
};

// Deletes every kept glyph, style and their device context (shutdown, tests).
void ForgetTextLayers();
// How many lines were composed from kept glyphs (for the tests).
extern uint32_t gComposedTextLines;
