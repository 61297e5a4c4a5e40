// A study closed by any path leaves no portal on its image records: they go with
// the study's block, and the next paint of such a portal read freed memory (the
// scouting screen closes the console's scout studies this way, and the main
// display then repainted the portals that still showed them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "display/portals.h"
#include "planning/scouting.h"
#include "store/ini.h"
#include "store/study_record.h"
#include "store/study_table.h"

namespace {

struct OpenStudy {
  StudyRecord* study;
  ImageRecord* images;
  OpenStudy(int slot, int count) : study(&gStudyTable[slot]) {
    memset(study, 0, sizeof(*study));
    images = (ImageRecord*)calloc((size_t)count, sizeof(ImageRecord));
    study->kind = StudyFromFile;
    study->slotIndex = slot;
    study->images = images;
    study->imageCount = count;
  }
  ~OpenStudy() {
    if (study->kind != StudyFree) CloseStudy(study);
    free(images);
  }
};

}  // namespace

TEST(StudyClosePortals, OnlyThePortalsOfTheClosedStudyAreEmptied) {
  memset(gPortalTable, 0, sizeof(gPortalTable));
  OpenStudy closing(2, 3), other(3, 2);
  ImageRecord* blank = other.images + 1;  // stands in for the blank image of an empty portal
  gPortalTable[0].image = &closing.images[0];
  gPortalTable[1].image = &closing.images[2];
  gPortalTable[1].study = closing.study;
  gPortalTable[2].image = &other.images[0];
  gPortalTable[3].image = blank;
  gPortalTable[3].study = closing.study;
  gPortalTable[53].image = &closing.images[1];  // a scouting frame
  gActivePortal = 1;

  ASSERT_EQ(CloseStudy(closing.study), 1);
  EXPECT_EQ(gPortalTable[0].image, nullptr);
  EXPECT_EQ(gPortalTable[1].image, nullptr);
  EXPECT_EQ(gPortalTable[53].image, nullptr);
  EXPECT_EQ(gActivePortal, -1);
  // Another study's portals, and a portal showing none of the closed records, stay.
  EXPECT_EQ(gPortalTable[2].image, &other.images[0]);
  EXPECT_EQ(gPortalTable[3].image, blank);
  memset(gPortalTable, 0, sizeof(gPortalTable));
}

TEST(StudyClosePortals, TheActivePortalOfAnotherStudyStays) {
  memset(gPortalTable, 0, sizeof(gPortalTable));
  OpenStudy closing(2, 1), other(3, 1);
  gPortalTable[0].image = &other.images[0];
  gPortalTable[1].image = &closing.images[0];
  gActivePortal = 0;
  ASSERT_EQ(CloseStudy(closing.study), 1);
  EXPECT_EQ(gActivePortal, 0);
  EXPECT_EQ(gPortalTable[1].image, nullptr);
  gActivePortal = -1;
  memset(gPortalTable, 0, sizeof(gPortalTable));
}

// The scout readback closes the console's scout studies; a closed study left
// active was repainted by the main display when the scouting screen closed. The
// active study then falls back to the current slot's study, or none.
TEST(StudyClosePortals, TheReadbackLeavesNoClosedStudyActive) {
  char savedIni[sizeof(gProgramIniPath)];
  memcpy(savedIni, gProgramIniPath, sizeof(savedIni));
  gProgramIniPath[0] = 0;  // no prescription file to note the readback type in
  OpenStudy shown(4, 1);
  StudyRecord* closed = &gStudyTable[5];
  memset(closed, 0, sizeof(*closed));
  closed->kind = StudyFree;
  struct Case {
    int32_t currentSlot;
    StudyRecord* expected;
  } cases[] = {{4, shown.study}, {5, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.currentSlot);
    gCurrentStudySlot = c.currentSlot;
    gActiveStudy = closed;
    TransmitScoutValues();
    EXPECT_EQ(gActiveStudy, c.expected);
  }
  // An open active study stays.
  gCurrentStudySlot = -1;
  gActiveStudy = shown.study;
  TransmitScoutValues();
  EXPECT_EQ(gActiveStudy, shown.study);
  gActiveStudy = nullptr;
  gCurrentStudySlot = -1;
  memcpy(gProgramIniPath, savedIni, sizeof(savedIni));
}
