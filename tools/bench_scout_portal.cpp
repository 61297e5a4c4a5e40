// Speed of recomposing the scout portal on every mouse move of a drag, without the
// device: the painting pass of five stacks of 32 slices on the three frames (their
// lines recomputed from 3-D each time) and on the single frame, and the frame
// images of an 825-pixel portal brought to their window (the per-move part) or
// resampled from 256 x 256 (after a zoom or pan). Usage: bench_scout_portal [repeats].
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "planning/scout_frame_images.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "planning/stack_drawing.h"
#include "planning/stack_edit.h"
#include "store/image_render.h"
#include "store/si_chunks.h"
#include "store/study_record.h"

static double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

static int32_t gDrawn;
static void Pen(void*, int32_t) {}
static void Segment(void*, IntPoint, IntPoint) { gDrawn++; }
static void Polygon(void*, const IntPoint*, int32_t) { gDrawn++; }
static void Fill(void*, const IntPoint*, int32_t, int32_t) { gDrawn++; }
static void Text(void*, const char*, FrameRect, uint32_t, int32_t) {}
static void Clip(void*, const FrameRect*) {}

int main(int argc, char** argv) {
  int repeats = argc > 1 ? atoi(argv[1]) : 200;
  if (repeats < 1) repeats = 1;
  const int side = 256, portal = 825;

  // Three scouts, axial, coronal and sagittal, 25.6 cm over 256 pixels.
  std::vector<ImageChunk> chunks(3);
  std::vector<ImageRecord> records(3);
  std::vector<int16_t> pixels((size_t)side * side * 3);
  std::vector<uint8_t> luts(4096 * 3);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (int16_t)((i * 2654435761u >> 20) % 4096);
  for (int i = 0; i < 3; i++) {
    memset(&chunks[i], 0, sizeof(chunks[i]));
    chunks[i].fovCm = 25.6f;
    chunks[i].pixelsPerMm = 1.0f;
    chunks[i].columns = chunks[i].rows = side;
    chunks[i].planeAngle1 = (int16_t)(i == 2 ? 90 : 0);
    chunks[i].planeAngle2 = (int16_t)(i == 1 ? 90 : 0);
    memset(&records[i], 0, sizeof(records[i]));
    records[i].imageChunk = &chunks[i];
    records[i].pixels = pixels.data() + (size_t)side * side * i;
    records[i].lut = luts.data() + 4096 * i;
    BuildWindowLut(records[i].lut, 2048, 4096);
  }
  StudyRecord study;
  memset(&study, 0, sizeof(study));
  study.images = records.data();
  study.imageCount = 3;
  study.columns = study.rows = side;
  study.pixelsPerImage = side * side;
  gScoutStudy = &study;

  ScoutLimits limits;
  memset(&limits, 0, sizeof(limits));
  limits.slices = 32;
  limits.minSlices = 1;
  limits.maxSlices = 256;
  limits.fov = 20;
  limits.minFov = 1;
  limits.maxFov = 50;
  limits.thick = 3;
  limits.minThick = 1;
  limits.maxThick = 10;
  limits.interval = 4;
  limits.minInterval = 1;
  limits.maxInterval = 20;
  limits.imagesPerSlice = 1;
  LoadScoutLimits(&limits);
  gSlabState = SlabState{0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};

  ScoutCanvas canvas = {nullptr, Pen, Segment, Polygon, Fill, Text, Clip, nullptr, nullptr};
  gScoutCanvas = &canvas;
  gScoutDisplay.allStacks = 1;
  gScoutDisplay.coverage = 1;
  gScoutDisplay.actualWrap = gScoutDisplay.potentialWrap = 1;

  double results[2];
  for (int layout = 0; layout < 2; layout++) {
    gMultiFrame = layout;
    memset(gScoutFrames, 0, sizeof(gScoutFrames));
    gScoutFrameRects[0] = FrameRect{0, 0, portal, portal};
    gScoutFrameRects[1] = FrameRect{0, 0, portal / 2, portal / 2};
    gScoutFrameRects[2] = FrameRect{portal / 2, 0, portal, portal / 2};
    gScoutFrameRects[3] = FrameRect{0, portal / 2, portal / 2, portal};
    gScoutFrames[0] = ScoutFrame{portal, portal, &chunks[0], 0};
    for (int f = 1; f <= 3; f++) gScoutFrames[f] = ScoutFrame{portal / 2, portal / 2, &chunks[f - 1], f - 1};
    gScoutDisplay.thirdFrame = 1;
    const ScoutFrame* frame = LayoutFrame();
    BuildInitialStack(32, frame);
    for (int k = 0; k < 4; k++) DuplicateStack(gActiveStack);
    PaintStacks();
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < repeats; k++) PaintStacks();
    results[layout] = Seconds(start) / repeats;
    FreeStackList();
  }

  // The single frame's image: mapped through its window on every move, resampled
  // after a zoom or pan.
  LoadFrameImage(0, &study, 0, portal, 1.0);
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats; k++) UpdateFrameImage(0, &study, 0, portal, 1.0);
  double remap = Seconds(start) / repeats;
  int resamples = repeats / 10 > 0 ? repeats / 10 : 1;
  start = std::chrono::steady_clock::now();
  for (int k = 0; k < resamples; k++) LoadFrameImage(0, &study, 0, portal, 1.0);
  double resample = Seconds(start) / resamples;
  FreeFrameImages();

  printf("painting pass, 5 stacks x 32 slices, three frames: %.3f ms\n", results[1] * 1e3);
  printf("painting pass, 5 stacks x 32 slices, single frame: %.3f ms\n", results[0] * 1e3);
  printf("frame image %d x %d through its window: %.3f ms\n", portal, portal, remap * 1e3);
  printf("frame image %d x %d resampled from %d x %d: %.3f ms\n", portal, portal, side, side, resample * 1e3);
  printf("(%d primitives drawn)\n", (int)gDrawn);
  return 0;
}
