// The scout frames: which image each frame shows and paging through the series.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/portal_mapping.h"
#include "display/portals.h"
#include "planning/frame_paging.h"
#include "planning/scout_frame_images.h"
#include "planning/live_readback.h"
#include "planning/prescription_file.h"
#include "planning/presat_bands.h"
#include "planning/scout_config.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/scouting.h"
#include "planning/slice_order.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "planning/stack_handles.h"
#include "planning/stack_init.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/operating_mode.h"
#include "state/program_lock_win32.h"
#include "store/errors.h"
#include "display/render.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
// Last: the platform header hides the frame rectangle's name behind a routine.
#include "planning/scouting_screen_win32.h"
#include "planning/scout_screen_state_win32.h"


// ---- frames ----

const ImageChunk* ScoutChunkAt(StudyRecord* study, int32_t index) {
  if (!study || !study->images || index < 0 || index >= study->imageCount) return nullptr;
  return study->images[index].imageChunk;
}

StudyRecord* ScoutFrameStudy(int32_t frame) {
  if (!gScoutSeries[0]) return gScoutScreen.study;
  return FrameStudy(frame >= 2 && frame <= 3 ? 52 + frame : 53);
}

void SetUpScoutFrames() {
  int32_t area = gImageAreaBottom < 1280 ? gImageAreaBottom : 1280;
  int32_t s = (int32_t)(0.825 * area);
  if (s < 64) s = 64;
  gScoutScreen.side = s;
  memset(gScoutFrames, 0, sizeof(gScoutFrames));
  gScoutFrameRects[0] = ScoutRect{0, 0, s, s};
  gScoutFrameRects[1] = ScoutRect{0, 0, s / 2, s / 2};
  gScoutFrameRects[2] = ScoutRect{s / 2, 0, s, s / 2};
  gScoutFrameRects[3] = ScoutRect{0, s / 2, s / 2, s};
  memset(gScoutFrameViews, 0, sizeof(gScoutFrameViews));
  gMultiFrame = gScoutScreen.single ? 0 : 1;
  gScoutDisplay.thirdFrame = gScoutScreen.third;
  // Each frame's index is held to the images of the study it shows (a prescription
  // file may name an image of a longer series).
  for (int f = 0; f < 3; f++) {
    StudyRecord* study = ScoutFrameStudy(f + 1);
    int32_t count = study ? study->imageCount : 0;
    if (gScoutScreen.images[f] >= count) gScoutScreen.images[f] = count - 1;
  }
  gScoutFrames[0] = ScoutFrame{s, s, ScoutChunkAt(ScoutFrameStudy(0), gScoutScreen.images[0]), gScoutScreen.images[0]};
  for (int f = 1; f <= 3; f++) {
    int32_t index = gScoutScreen.images[f - 1];
    gScoutFrames[f] = ScoutFrame{s / 2, s / 2, ScoutChunkAt(ScoutFrameStudy(f), index), index};
  }
  if (!gScoutScreen.third) gScoutFrames[3].image = nullptr;
  // Each frame gets its own copy of its image at the frame's size.
  FreeFrameImages();
  if (!gMultiFrame) {
    LoadFrameImage(0, ScoutFrameStudy(0), gScoutFrames[0].imageIndex, s, gScoutZoom.zoom);
  } else {
    for (int f = 1; f <= (gScoutScreen.third ? 3 : 2); f++)
      LoadFrameImage(f, ScoutFrameStudy(f), gScoutFrames[f].imageIndex, s / 2, gScoutZoom.zoom);
  }
}

// Pages the frame to scroll through its series (step +1 or -1), or with step 0
// shows image index there (a stack's reference image), and re-enters the screen
// on the new images; the stacks stay where they are in the patient.
void ScrollFrameImage(int32_t step, int32_t index) {
  if (!gScoutScreen.up || !gScoutScreen.study) return;
  int32_t images[3] = {gScoutScreen.images[0], gMultiFrame ? gScoutScreen.images[1] : -1,
                       gMultiFrame && gScoutScreen.third ? gScoutScreen.images[2] : -1};
  int32_t frame = gMultiFrame && gFrameToScroll >= 0 && gFrameToScroll <= 2 ? gFrameToScroll : 0;
  if (frame == 2 && !gScoutScreen.third) frame = 0;
  StudyRecord* study = ScoutFrameStudy(gMultiFrame ? frame + 1 : 0);
  if (!study) return;
  char exam[520] = "", pixels[520] = "";
  StudyLivePaths(study, exam, sizeof(exam), pixels, sizeof(pixels));
  int referenceSet = gCurrentRefImage >= 0;
  if (step == 0) {
    // A stack's reference image: only an image of the study the stacks were planned
    // on, and not again when it is already shown.
    if (index < 0 || index >= study->imageCount || index == images[frame] || gCursorType == CursorPresat) return;
    if (gMultiFrame && (!referenceSet || study != gScoutStudy)) return;
    if (!gMultiFrame) FollowImageChange(index);
    images[frame] = index;
  } else if (gMultiFrame) {
    int32_t next = images[frame];
    if (!FindNextFrameImage(study, &next, step, referenceSet, referenceSet, exam, pixels)) {
      FlashWindow((HWND)gMainWindow, TRUE);
      return;
    }
    images[frame] = next;
  } else {
    int32_t next = images[0];
    if (!FindNextFrameImage(study, &next, step, 1, referenceSet, exam, pixels)) {
      FlashWindow((HWND)gMainWindow, TRUE);
      return;
    }
    FollowImageChange(next);
    images[0] = next;
  }
  StartScouting(images[0], images[1], images[2], 2);
  ShowScoutStackValues();
  PaintScoutInfoPanel();
}

void ScrollScoutFrameImage(int32_t step) { ScrollFrameImage(step, -1); }
