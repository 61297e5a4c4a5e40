/*
 * Makes memory studies for the portal tests and brings the display globals they share to a known
 * state. ResetPortalState prepares the globals before a study is mapped, and ReleasePortalState
 * frees images, regions and studies afterwards. MakePortalStudy adds the patient and scout records
 * to a plain memory study.
 */
#include "tests/support/portal_fixtures.h"

#include <cstdlib>
#include <cstring>

#include "display/display_settings.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "state/display_state.h"
#include "state/operating_mode.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

StudyRecord* MakePortalStudy(int32_t slices, int32_t echoes, bool scout, int32_t side, PixelFunction pixel) {
  // The scout counts as an image of its own: 6 slices of 2 echoes with a scout make 13.
  int32_t count = slices * echoes + (scout ? 1 : 0);
  StudyRecord* study = MakeMemoryStudy(side, side, count, echoes, pixel);
  if (!study) return nullptr;
  study->scanChunk->slices = (int16_t)slices;
  study->scanChunk->imagesPerSlice = (int16_t)echoes;
  study->scanChunk->studyNumber = 7;
  study->scanChunk->scanNumber = 3;
  study->scanChunk->sourceScanNumber = 3;
  study->patientChunk = (PatientChunk*)calloc(1, sizeof(PatientChunk));
  if (!study->patientChunk) {
    // The study already exists here, so a failed allocation has to close it rather than just
    // return null.
    CloseStudy(study);
    return nullptr;
  }
  strcpy(study->patientChunk->patientId, "PID-1");
  for (int32_t i = 0; i < count; i++) {
    study->images[i].patientChunk = study->patientChunk;
    study->images[i].study = study;
    study->images[i].imageIndex = i;
  }
  if (scout) {
    study->scoutChunk = (ScoutChunk*)calloc(1, sizeof(ScoutChunk));
    if (!study->scoutChunk) {
      CloseStudy(study);
      return nullptr;
    }
    ImageRecord* first = &study->images[0];
    // The order matters: the image record is copied into the scout record before the old one is
    // freed, then image 0 is pointed at the copy. From here its imageChunk lies inside scoutChunk
    // and is no allocation of its own, so it must not be freed separately.
    memcpy(&study->scoutChunk->image, first->imageChunk, sizeof(ImageChunk));
    free(first->imageChunk);
    first->imageChunk = &study->scoutChunk->image;
    first->scoutChunk = study->scoutChunk;
    // Image 0 is the scout, so the slices start at 1.
    study->firstImage = 1;
  }
  return study;
}

void ResetPortalState(int32_t width, int32_t height) {
  ClearPortalImages();
  // The regions are deleted before the table is zeroed, which would lose their handles.
  for (int k = 0; k < kPortals; k++) OsDeleteGdiObject(gPortalTable[k].region);
  memset(gPortalTable, 0, sizeof(gPortalTable));
  gScreenFormat = gRenderFormat = 3;
  gStackMode = 0;
  gDisplayByEcho = 0;
  gInterpolation = 1;
  gActivePortal = -1;
  gCrossReference = -1;
  gGridShow = 0;
  gLabeling = 1;
  OperatingMode = ModeIdle;
  gMouseMode = ModeIdle;
  gScoutSessionActive = 0;
  for (int f = 0; f < kScreenFormats; f++) gFormatTable[f].page = 0;
  gActiveStudy = nullptr;
  // Only empties the table; closing the studies is left to ReleasePortalState.
  for (int i = 0; i < kDiskStudySlots; i++) gOpenStudies[i] = nullptr;
  SetImageArea(width, height);
}

void ReleasePortalState() {
  ClearPortalImages();
  // Entries whose study sits in a slot past the disk ones, as those of MakePortalStudy do, are
  // taken out before CloseAllStudies, while slotIndex can still be read from the study.
  for (int i = 0; i < kDiskStudySlots; i++)
    if (gOpenStudies[i] && gOpenStudies[i]->slotIndex >= kDiskStudySlots) gOpenStudies[i] = nullptr;
  CloseAllStudies();
  for (int i = 0; i < kDiskStudySlots; i++) gOpenStudies[i] = nullptr;
  for (int k = 0; k < kPortals; k++) OsDeleteGdiObject(gPortalTable[k].region);
  memset(gPortalTable, 0, sizeof(gPortalTable));
  DeleteBlankImage();
  gActiveStudy = nullptr;
  gActivePortal = -1;
}
