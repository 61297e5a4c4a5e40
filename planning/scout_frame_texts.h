// The texts of a scout frame: its orientation labels, the read-out of a window,
// zoom or pan drag, the reference marker (or the re-centre hint of the single
// frame) and the position line of the image it shows.
#pragma once
#include <cstddef>
#include <cstdint>

struct StudyRecord;

const char kRecenterHint[] = " Right click if you want to re-center the active stack on this slice.";

struct ScoutFrameTexts {
  char top[8];         // horizontal edge label, centred at the top
  char left[8];        // vertical edge label
  char plane[16];      // plane text, bottom right
  char readout[64];    // window, zoom or pan read-out, top right; empty for none
  char marker[96];     // reference marker or hint above the position line; empty for none
  int32_t reference;   // the marker is the reference one: it and the position line are yellow
  char position[128];  // slice, image and centre of the image
};

// The texts of frame f (0 the single frame, 1..3) showing image index of study.
// False, texts empty, when the frame shows no image.
bool FormatScoutFrameTexts(int32_t frame, const StudyRecord* study, int32_t index, ScoutFrameTexts* out);

// " Slice s/n[, Image i/m], S=.., A=.., L=.." or "Scout, S=.." for image index of
// study, bounded to size.
void FormatScoutPositionLine(const StudyRecord* study, int32_t index, char* out, size_t size);
