// The scan information page painted by GDI into a memory device context of a
// client-sized bitmap: where text lands is judged by the bounding boxes of the
// pixels that are not background, column by column and line by line, never by the
// glyphs themselves.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "display/display_settings.h"
#include "display/scan_info_page.h"
#include "state/main_window.h"
#include "tests/support/record_study.h"

namespace {

void SetText(char* field, size_t size, const char* text) {
  memset(field, 0, size);
  memcpy(field, text, strnlen(text, size));
}
#define SET(field, text) SetText(field, sizeof(field), text)

// A black 32-bit top-down bitmap selected into a memory context.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = (uint32_t*)bits;
    old_ = SelectObject(dc_, bitmap_);
    PatBlt(dc_, 0, 0, width, height, BLACKNESS);
    GdiFlush();
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  bool Ready() const { return dc_ && bitmap_ && bits_; }
  HDC Dc() const { return dc_; }
  bool Lit(int x, int y) const { return (bits_[(size_t)y * (size_t)width_ + (size_t)x] & 0xFFFFFF) != 0; }

  // The smallest box of lit pixels within [left, right) x [top, bottom).
  struct Box {
    bool any;
    int left, top, right, bottom; // right and bottom inside
  };
  Box LitBox(int left, int top, int right, int bottom) const {
    GdiFlush();
    Box box = {false, right, bottom, left - 1, top - 1};
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > width_) right = width_;
    if (bottom > height_) bottom = height_;
    for (int y = top; y < bottom; y++)
      for (int x = left; x < right; x++)
        if (Lit(x, y)) {
          box.any = true;
          if (x < box.left) box.left = x;
          if (x > box.right) box.right = x;
          if (y < box.top) box.top = y;
          if (y > box.bottom) box.bottom = y;
        }
    return box;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  uint32_t* bits_;
};

// A glyph may start a pixel or two after its text's origin.
const int kBearing = 4;

// Checks every drawn line: text in the label, leader and value columns exactly
// where the page has a label or a value, starting at the column's left edge; and
// nothing between the columns or below the lines.
void ExpectPagePainted(const Canvas& canvas, const ScanInfoPage& page, const ScanInfoLayout& l, int lineHeight,
                       int width, const char* what) {
  ASSERT_GT(lineHeight, 0) << what;
  int drawn = 0;
  for (int i = 0; i < page.lineCount; i++) {
    int top = l.columnTop + i * lineHeight;
    int bottom = top + lineHeight;
    if (bottom > l.columnBottom) break; // only whole lines are drawn
    const ScanInfoLine& line = page.lines[i];
    Canvas::Box label = canvas.LitBox(l.labelLeft, top, l.labelRight, bottom);
    Canvas::Box leader = canvas.LitBox(l.leaderLeft, top, l.leaderRight, bottom);
    Canvas::Box value = canvas.LitBox(l.valueLeft, top, width, bottom);
    bool hasLabel = line.label[0] != 0;
    bool hasValue = line.value[0] != 0 && strspn(line.value, " ") < strlen(line.value);
    EXPECT_EQ(hasLabel, label.any) << what << " line " << i << " " << line.label;
    EXPECT_EQ(hasLabel, leader.any) << what << " line " << i << " " << line.label;
    EXPECT_EQ(hasValue, value.any) << what << " line " << i << " " << line.label << ": " << line.value;
    if (label.any) {
      EXPECT_LE(label.left, l.labelLeft + kBearing) << what << " line " << i;
    }
    if (leader.any) {
      EXPECT_LE(leader.left, l.leaderLeft + kBearing) << what << " line " << i;
    }
    if (value.any && line.value[0] != ' ') {
      EXPECT_LE(value.left, l.valueLeft + kBearing) << what << " line " << i << ": " << line.value;
    }
    drawn++;
  }
  EXPECT_GT(drawn, 10) << what;
  int linesBottom = l.columnTop + drawn * lineHeight;
  EXPECT_FALSE(canvas.LitBox(l.labelRight, l.columnTop, l.leaderLeft, l.columnBottom).any) << what;
  EXPECT_FALSE(canvas.LitBox(l.leaderRight, l.columnTop, l.valueLeft, l.columnBottom).any) << what;
  EXPECT_FALSE(canvas.LitBox(0, linesBottom, width, l.footerRule1).any) << what << ": below the lines";
  EXPECT_FALSE(canvas.LitBox(0, l.columnTop, l.labelLeft, l.columnBottom).any) << what << ": left margin";
}

void ExpectRule(const Canvas& canvas, int y, int left, int right, const char* what) {
  Canvas::Box rule = canvas.LitBox(0, y, right + 3, y + 1);
  ASSERT_TRUE(rule.any) << what;
  EXPECT_EQ(left, rule.left) << what;
  EXPECT_EQ(right - 1, rule.right) << what; // the end point is not drawn
  for (int x = left; x < right; x++)
    if (!canvas.Lit(x, y)) {
      ADD_FAILURE() << what << ": gap at " << x;
      break;
    }
}

// The layout drawn is the fractions' layout with only the label column widened and
// the leader and value columns moved right together.
void ExpectFittedLayout(const ScanInfoLayout& used, int width, int height, const char* what) {
  ScanInfoLayout plain;
  LayoutScanInfoPage(width, height, &plain);
  EXPECT_GE(used.labelRight, plain.labelRight) << what;
  int shift = used.leaderLeft - plain.leaderLeft;
  EXPECT_GE(shift, 0) << what;
  EXPECT_EQ(plain.leaderRight + shift, used.leaderRight) << what;
  EXPECT_EQ(plain.valueLeft + shift, used.valueLeft) << what;
  EXPECT_EQ(plain.labelLeft, used.labelLeft) << what;
  EXPECT_EQ(plain.columnTop, used.columnTop) << what;
  EXPECT_EQ(plain.columnBottom, used.columnBottom) << what;
}

class ScanInfoPaint : public ::testing::Test {
 protected:
  ScanInfoPaint() : s(3, 1, false) {
    SET(s.si.patient.patientName, "DOE JOHN");
    s.study.softwareVersion = 6.2;
    saved = gPatientNameShown;
    gPatientNameShown = 1;
  }
  ~ScanInfoPaint() override { gPatientNameShown = saved; }

  void PaintAndCheck(int width, int height, const char* what) {
    Canvas canvas(width, height);
    ASSERT_TRUE(canvas.Ready());
    ScanInfoLayout l;
    int lineHeight = PaintScanInfoPageOnDC(canvas.Dc(), &s.study, width, height, &l);
    ScanInfoPage page;
    ASSERT_EQ(1, BuildScanInfoPage(&s.study, &page));
    ExpectFittedLayout(l, width, height, what);
    ExpectPagePainted(canvas, page, l, lineHeight, width, what);
  }

  RecordStudy s;
  int32_t saved;
};

TEST_F(ScanInfoPaint, ColumnsHeaderFooterAndRules) {
  const int w = 1272, h = 962;
  Canvas canvas(w, h);
  ASSERT_TRUE(canvas.Ready());
  ScanInfoLayout l;
  int lineHeight = PaintScanInfoPageOnDC(canvas.Dc(), &s.study, w, h, &l);
  ScanInfoPage page;
  ASSERT_EQ(1, BuildScanInfoPage(&s.study, &page));
  ExpectFittedLayout(l, w, h, "plain");
  ExpectPagePainted(canvas, page, l, lineHeight, w, "plain");

  // Header: the site text from the left, the site number ending at the right.
  Canvas::Box site = canvas.LitBox(l.headerLeft, l.headerTop, l.headerLeft + w / 3, l.headerBottom);
  ASSERT_TRUE(site.any);
  EXPECT_LE(site.left, l.headerLeft + kBearing);
  Canvas::Box number = canvas.LitBox(l.headerRight - w / 3, l.headerTop, w, l.headerBottom);
  ASSERT_TRUE(number.any);
  EXPECT_LE(number.right, l.headerRight);
  EXPECT_GE(number.right, l.headerRight - kBearing);
  EXPECT_FALSE(canvas.LitBox(0, 0, w, l.headerTop).any);
  EXPECT_FALSE(canvas.LitBox(l.headerLeft + w / 3, l.headerTop, l.headerRight - w / 3, l.headerBottom).any);

  ExpectRule(canvas, l.headerRule1, 3, w - 3, "first header rule");
  ExpectRule(canvas, l.headerRule2, 3, w - 3, "second header rule");
  ExpectRule(canvas, l.footerRule1, 3, w - 3, "rule above the footer");
  ExpectRule(canvas, l.footerRule2, 3, w - 3, "rule below the footer");
  EXPECT_FALSE(canvas.LitBox(0, l.headerRule1 + 1, w, l.headerRule2).any);
  EXPECT_FALSE(canvas.LitBox(0, l.headerRule2 + 1, w, l.columnTop).any);
  EXPECT_FALSE(canvas.LitBox(0, l.footerRule2 + 1, w, h).any);

  // Footer: "QUARVEL" on the left, the system model centred, the release on the right.
  int centre = (l.footerLeft + l.footerRight) / 2;
  Canvas::Box left = canvas.LitBox(l.footerLeft, l.footerTop, l.footerLeft + w / 4, l.footerBottom);
  Canvas::Box middle = canvas.LitBox(centre - w / 8, l.footerTop, centre + w / 8, l.footerBottom);
  Canvas::Box right = canvas.LitBox(l.footerRight - w / 4, l.footerTop, w, l.footerBottom);
  ASSERT_TRUE(left.any && middle.any && right.any);
  EXPECT_LE(left.left, l.footerLeft + kBearing);
  EXPECT_LE(abs((middle.left + middle.right) / 2 - centre), 6);
  EXPECT_LE(right.right, l.footerRight);
  EXPECT_GE(right.right, l.footerRight - kBearing);
}

TEST_F(ScanInfoPaint, OptionalLinesOffAndOn) {
  PaintAndCheck(1272, 962, "all off");
  SET(s.si.scan.accession, "ACC-77");
  s.si.scan.operatingMode = 1;
  s.si.scan.acquiredPartitions = 2;
  s.si.scan.reconPartitions = 16;
  s.si.scan.slabThickness = 40.0f;
  PaintAndCheck(1272, 962, "all on");
  s.si.scan.centreFrequency = 0; // an empty value line in the middle
  s.si.scan.operatingMode = 0;
  PaintAndCheck(1272, 962, "no frequency");
  gPatientNameShown = 0; // a value of blanks
  PaintAndCheck(1272, 962, "names hidden");
}

TEST_F(ScanInfoPaint, ShortWindowStopsAboveTheFooter) {
  // Too low for every line: the columns stop together above the footer rule.
  SET(s.si.scan.accession, "ACC-77");
  s.si.scan.operatingMode = 1;
  PaintAndCheck(1024, 600, "short");
  PaintAndCheck(640, 400, "small");
}

TEST_F(ScanInfoPaint, ContextLeftAsFound) {
  Canvas canvas(800, 600);
  ASSERT_TRUE(canvas.Ready());
  HDC dc = canvas.Dc();
  HFONT font = CreateFontA(-30, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Courier New");
  HPEN pen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
  HGDIOBJ oldFont = SelectObject(dc, font);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  SetTextColor(dc, RGB(10, 20, 30));
  SetBkMode(dc, OPAQUE);
  MoveToEx(dc, 17, 19, nullptr);
  EXPECT_GT(PaintScanInfoPageOnDC(dc, &s.study, 800, 600), 0);
  EXPECT_EQ((HGDIOBJ)font, GetCurrentObject(dc, OBJ_FONT));
  EXPECT_EQ((HGDIOBJ)pen, GetCurrentObject(dc, OBJ_PEN));
  EXPECT_EQ(RGB(10, 20, 30), GetTextColor(dc));
  EXPECT_EQ(OPAQUE, GetBkMode(dc));
  POINT at;
  GetCurrentPositionEx(dc, &at);
  EXPECT_EQ(17, at.x);
  EXPECT_EQ(19, at.y);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  DeleteObject(font);
  DeleteObject(pen);
}

TEST_F(ScanInfoPaint, NothingDrawnWithoutAScanRecord) {
  Canvas canvas(640, 480);
  ASSERT_TRUE(canvas.Ready());
  s.study.scanChunk = nullptr;
  EXPECT_EQ(0, PaintScanInfoPageOnDC(canvas.Dc(), &s.study, 640, 480));
  EXPECT_EQ(0, PaintScanInfoPageOnDC(canvas.Dc(), nullptr, 640, 480));
  EXPECT_EQ(0, PaintScanInfoPageOnDC(nullptr, &s.study, 640, 480));
  EXPECT_FALSE(canvas.LitBox(0, 0, 640, 480).any);
  // Without a main window the page has nowhere to go.
  WindowHandle savedWindow = gMainWindow;
  gMainWindow = nullptr;
  s.study.scanChunk = &s.si.scan;
  PaintScanInfoPage(&s.study);
  gMainWindow = savedWindow;
}

// Every label shows whole: on a page of 1280 (and of 640) each label's pixels are
// as wide as on a page so wide that its label column holds every label, and a gap
// parts each label from its leader dots.
TEST_F(ScanInfoPaint, LabelsShowWhole) {
  SET(s.si.scan.accession, "ACC-77");
  s.si.scan.operatingMode = 1;
  s.si.scan.acquiredPartitions = 2;
  s.si.scan.reconPartitions = 16;
  s.si.scan.slabThickness = 40.0f;
  ScanInfoPage page;
  ASSERT_EQ(1, BuildScanInfoPage(&s.study, &page));
  const int h = 1400;  // every line drawn
  const int wide = 4000;
  Canvas reference(wide, h);
  ASSERT_TRUE(reference.Ready());
  ScanInfoLayout r;
  int lineHeight = PaintScanInfoPageOnDC(reference.Dc(), &s.study, wide, h, &r);
  ASSERT_GT(lineHeight, 0);
  // At this width the fractions' columns hold every label: nothing was fitted.
  ScanInfoLayout plain;
  LayoutScanInfoPage(wide, h, &plain);
  ASSERT_EQ(plain.leaderLeft, r.leaderLeft);
  int longest = 0;
  for (int width : {1280, 640}) {
    Canvas canvas(width, h);
    ASSERT_TRUE(canvas.Ready());
    ScanInfoLayout l;
    ASSERT_EQ(lineHeight, PaintScanInfoPageOnDC(canvas.Dc(), &s.study, width, h, &l));
    for (int i = 0; i < page.lineCount; i++) {
      if (!page.lines[i].label[0]) continue;
      int top = r.columnTop + i * lineHeight;
      ASSERT_LE(top + lineHeight, r.columnBottom);
      Canvas::Box whole = reference.LitBox(r.labelLeft, top, r.leaderLeft, top + lineHeight);
      ASSERT_TRUE(whole.any) << i;
      int wholeWidth = whole.right - whole.left;
      if (width == 1280 && wholeWidth > longest) longest = wholeWidth;
      // The label as drawn at this width: from the label column up to the first lit
      // pixel after a gap of kScanInfoLabelGap - 1 empty columns.
      Canvas::Box label = canvas.LitBox(l.labelLeft, top, l.labelLeft + wholeWidth + kBearing + 1, top + lineHeight);
      ASSERT_TRUE(label.any) << width << " " << page.lines[i].label;
      EXPECT_EQ(wholeWidth, label.right - label.left) << width << " " << page.lines[i].label << " is cut";
      EXPECT_FALSE(canvas.LitBox(label.right + 1, top, label.right + kScanInfoLabelGap - 1, top + lineHeight).any)
          << width << " " << page.lines[i].label << " runs into its leader";
      Canvas::Box leader = canvas.LitBox(l.leaderLeft, top, l.leaderRight, top + lineHeight);
      EXPECT_TRUE(leader.any) << width << " " << page.lines[i].label;
      EXPECT_GT(leader.left, label.right) << width << " " << page.lines[i].label;
    }
  }
  // The longest labels are wider than the fractions' label column at 1280.
  EXPECT_GT(longest, 230 - 25);
}

} // namespace
