// The scout frames: which image each frame shows and paging through the series.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/portal_mapping.h"
#include "display/portals.h"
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
#include "shell/main_window.h"
#include "shell/menu_state_win32.h"
#include "shell/operating_mode.h"
#include "shell/program_lock_win32.h"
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
  gScoutFrames[0] = ScoutFrame{s, s, ScoutChunkAt(gScoutScreen.study, gScoutScreen.images[0]), gScoutScreen.images[0]};
  for (int f = 1; f <= 3; f++) {
    int32_t index = gScoutScreen.images[f - 1];
    StudyRecord* shown = gScoutSeries[0] ? FrameStudy(52 + f) : gScoutScreen.study;  // each series its frame
    gScoutFrames[f] = ScoutFrame{s / 2, s / 2, ScoutChunkAt(shown, index), index};
  }
  if (!gScoutScreen.third) gScoutFrames[3].image = nullptr;
}

// Pages the frame to scroll through its series and re-enters the screen on the
// new image; the stacks stay.
void ScrollScoutFrameImage(int32_t step) {
  int32_t frame = gMultiFrame ? (gFrameToFile >= 0 && gFrameToFile <= 2 ? gFrameToFile : 0) : 0;
  int32_t index = gScoutScreen.images[frame];
  char exam[520] = "", pixels[520] = "";
  StudyLivePaths(gScoutScreen.study, exam, sizeof(exam), pixels, sizeof(pixels));
  int sameView = !gMultiFrame || gCurrentRefImage >= 0;
  if (!FindNextFrameImage(gScoutScreen.study, &index, step, sameView, gCurrentRefImage >= 0, exam, pixels)) {
    FlashWindow((HWND)gMainWindow, TRUE);
    return;
  }
  int32_t images[3] = {gScoutScreen.images[0], gMultiFrame ? gScoutScreen.images[1] : -1, gScoutScreen.third ? gScoutScreen.images[2] : -1};
  images[frame] = index;
  StartScouting(images[0], images[1], images[2], 2);
}
