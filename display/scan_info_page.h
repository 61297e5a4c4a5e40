// The scan information page (operating mode 46): a study's patient, scan and
// acquisition values on one full-window page in three columns, labels, dotted
// leaders and values. The page is first built as a list of lines, each holding its
// label, leader and value, so that the three columns cannot drift apart: the
// painter draws line i of every column at the same height.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

const int kScanInfoMaxLines = 64;
const int kScanInfoLabelSize = 40;
const int kScanInfoLeaderSize = 32;
const int kScanInfoValueSize = 320;

// One line of the page; an empty label is an empty line (no leader, no value).
struct ScanInfoLine {
  char label[kScanInfoLabelSize];
  char leader[kScanInfoLeaderSize];
  char value[kScanInfoValueSize];
};

struct ScanInfoPage {
  char siteText[48];    // header, left
  char siteNumber[32];  // header, right: "SITE: %d"
  char systemText[16];  // footer, centred ("QUARVEL" on its left)
  char release[48];     // footer, right: "SOFTWARE RELEASE: %s"
  int32_t lineCount;
  ScanInfoLine lines[kScanInfoMaxLines];
};

// Where the parts of a page width x height pixels lie (client coordinates; right
// and bottom edges outside, as in a rectangle). Rules run from ruleLeft to
// ruleRight. Line i of the columns has its top at columnTop + i x the font's line
// height; only lines that end by columnBottom are drawn, in all three columns.
struct ScanInfoLayout {
  int32_t headerLeft, headerTop, headerRight, headerBottom;
  int32_t headerRule1, headerRule2;
  int32_t ruleLeft, ruleRight;
  int32_t columnTop, columnBottom;
  int32_t labelLeft, labelRight;
  int32_t leaderLeft, leaderRight;
  int32_t valueLeft;
  int32_t footerRule1;
  int32_t footerLeft, footerTop, footerRight, footerBottom;
  int32_t footerRule2;
};
void LayoutScanInfoPage(int32_t width, int32_t height, ScanInfoLayout* layout);
// The label column widened to the widest label (pixels), so that every label shows
// whole; when it then reaches within kScanInfoLabelGap of the leaders, the leader and
// value columns move right by as much. A label that fits changes nothing.
const int32_t kScanInfoLabelGap = 6;
void FitScanInfoLabels(ScanInfoLayout* layout, int32_t widestLabel);

// The image whose values the page shows: image 0, or image 1 when image 0 is a
// scout. Null when that image does not exist or has no image chunk.
const ImageRecord* ScanInfoImage(const StudyRecord* study);

// The page of the study. 0 (page empty) without a study, a scan record or a shown
// image; a missing patient record leaves the patient values empty.
int BuildScanInfoPage(const StudyRecord* study, ScanInfoPage* page);

// Interval and gap between the image's slice and the next slice (the image
// images-per-slice later), "%.2f" each, the gap with its share of the thickness;
// "N/A" both when there is no next slice or it lies at other angles.
void SliceIntervalText(const ImageRecord* image, char* interval, size_t intervalSize, char* gap,
                       size_t gapSize);

// Windows build only (scan_info_page_win32.cpp). Draws the page of the study on the
// main window, gImageAreaRight x gImageAreaBottom pixels.
void PaintScanInfoPage(StudyRecord* study);
// The same on the device context given (an HDC) for a page width x height; the
// line height used, or 0 when nothing was drawn. Fonts and pens are made and
// deleted within the call and the context is left as it was found. The layout drawn
// (the labels fitted) goes to used when given.
int32_t PaintScanInfoPageOnDC(GdiHandle dc, StudyRecord* study, int32_t width, int32_t height,
                              ScanInfoLayout* used = nullptr);
