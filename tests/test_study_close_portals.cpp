// A study closed by any path leaves no portal on its image records: they go with
// the study's block, and the next paint of such a portal read freed memory (the
// scouting screen closes the console's scout studies this way, and the main
// display then repainted the portals that still showed them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "display/portals.h"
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
