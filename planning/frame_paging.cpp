/*
 * Shifts the drawn lines of the scout stacks when the single frame changes image. For each stack
 * it computes the middle line on the old and the new image and adds the difference to all the
 * stack's lines. The old image is read from gScoutFrames[0], so the call has to come before the
 * frame takes the new one.
 */
#include "planning/frame_paging.h"

#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/stack_drawing.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

static const int kRingGuard = 1024;

void FollowImageChange(int32_t newIndex) {
  if (gMultiFrame || !gScoutStudy || !gScoutStudy->images || newIndex < 0 || newIndex >= gScoutStudy->imageCount)
    return;
  const ImageChunk* now = gScoutFrames[0].image;
  const ImageChunk* next = gScoutStudy->images[newIndex].imageChunk;
  // The form !(x > 0) refuses a NaN field of view too.
  if (!now || !next || now == next || !(now->fovCm > 0) || !(next->fovCm > 0)) return;
  FrameRect frame = ScoutFrameRect(0);
  ScoutStack* s = gFirstStack;
  // The walk ends at a null link or back at gFirstStack; the guard stops it if the links never
  // lead there.
  for (int guard = 0; s && guard < kRingGuard; guard++) {
    if (s->LinesInStack > 0 && s->lines) {
      int32_t mid = s->LinesInStack / 2;
      IntPoint a0{0, 0}, a1{0, 0}, b0{0, 0}, b1{0, 0};
      ComputeSingleFrameLine(s, mid, now, frame, nullptr, &a0, &a1);
      ComputeSingleFrameLine(s, mid, next, frame, nullptr, &b0, &b1);
      // The start points alone give the shift: from (100, 80) to (112, 75), each line moves by
      // (12, -5).
      int32_t dx = b0.x - a0.x, dy = b0.y - a0.y;
      // The lines are the stack's picture on the frame; its place in the patient
      // does not change, so the centres are left alone.
      for (int32_t i = 0; i < s->LinesInStack; i++) {
        StackLine& l = s->lines[i];
        l.Start = IntPoint{l.Start.x + dx, l.Start.y + dy};
        l.End = IntPoint{l.End.x + dx, l.End.y + dy};
      }
    }
    s = s->next;
    if (s == gFirstStack) break;
  }
}
