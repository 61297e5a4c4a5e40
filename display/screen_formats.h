// The screen formats: 1, 2, 4, 6, 12 and 20 portals, then an entry of all zeros that
// ends the table; making a format current and its Format menu marks.
#pragma once
#include <cstdint>

#include "store/study_record.h"

struct ScreenFormat {
  int32_t columns;
  int32_t rows;
  int32_t side;          // side of every portal of the format, pixels
  uint16_t page;         // the page shown while the format is current
  uint16_t pageCount;    // pages of the active study in this format
  uint16_t firstPortal;  // index of the format's first portal
  uint16_t portalCount;  // columns x rows
};

const int kScreenFormats = 6;
extern ScreenFormat gFormatTable[kScreenFormats + 1];

// Where the active image goes in another format: the page, the active portal (-1
// for none) and whether the scout stands in the format's first portal.
struct FormatPlacement {
  int32_t page;
  int32_t activePortal;
  int32_t scoutFirst;
};

// The position of image n in display order: n, or in echo order (byEcho) its place
// in the echo-major walk. slices and imagesPerSlice are the scan's.
int32_t DisplayPositionOfImage(int32_t n, int32_t imageCount, int32_t slices, int32_t imagesPerSlice,
                               bool scout, bool byEcho);
// The placement of the image shown in the active portal (its studyImageNumber
// from the portal table) when format becomes current; page 0 and no active
// portal without a study, an active portal or an image in it.
void ComputeFormatPlacement(const StudyRecord* study, int32_t activePortal, int32_t format, bool byEcho,
                            FormatPlacement* out);

// Makes the format current, keeping the active image in view (in stack mode the
// first page), and shows the study again.
void SetScreenFormat(StudyRecord* study, int32_t format);
// The format for a study of count images: 20 up from 20 images, else the first of
// 2 up .. 20 up that holds them all.
int32_t FormatForImageCount(int32_t count);
// Makes FormatForImageCount current without a study (page 0, no active portal,
// nothing repainted); 20 up is set again even when current.
void SetScreenFormatForCount(int32_t count);

// Stores in every screen-format entry page 0 and the study's page count: n = the
// images less the scout (at least 1); per page = the format's portals less one for
// the scout (at least 1); pages = n / per page, rounded up, but (n + 1) / per page
// for the one-up format of a study with a scout. 1, or 0 (nothing changed) for a
// null study.
int CountStudyPages(const StudyRecord* study);

// The menu command of format 0..5 ("1 Up" .. "20 Up"); 0 for another value.
uint32_t FormatMenuCommand(int32_t format);
// The Format menu's marks: "By Slice" or "By Echo" by gDisplayByEcho, and the
// format's item alone among the six.
void CheckFormatMenu(int32_t format);
