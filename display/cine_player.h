// The cine player: the images of a study shown as a movie in the middle of the main
// window (two studies side by side), in a loop of its own until a right click.
// The portable part holds the frame range, the validation texts and the frame
// stepping; the player itself is in cine_player_win32.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

const int kCineStudies = 20;

// What the frame range needs of a study.
struct CineStudyShape {
  int32_t imageCount;      // with the scout
  int32_t scout;           // 1 when the scan has a scout
  int32_t slices;
  int32_t imagesPerSlice;
};

// What the range needs of the active portal's image: shown (non-scout), its echo
// and slice numbers.
struct CineActiveImage {
  int32_t shown;
  int32_t echoNumber;
  int32_t sliceNumber;
};

struct CineRange {
  int32_t first, last, step, count;
  int32_t secondFixed;     // -1, or the still frame of a single-image second study
  int32_t clearInterpolate; // both interpolate flags are to be cleared
  char text[40];
};

// The range of the first study; second is null with one study.
void ComputeCineRange(const CineStudyShape& first, const CineStudyShape* second, const CineActiveImage& active,
                      int32_t byEcho, CineRange* out);

// The five side-by-side conditions (1 a second study, 2 same slices, 3 same images
// per slice, 4 both or neither with a scout, 5 the first with more than one frame);
// true when all hold. failed[i] is set for each that does not.
bool CheckSideBySide(const CineStudyShape& first, const CineStudyShape* second, int32_t firstFrames,
                     bool failed[5]);
// The text of the side-by-side box with "->" at each failed condition.
void FormatSideBySideText(const bool failed[5], char* out, size_t outSize);

// Frame delay for a frame count: one pass in about two seconds.
int32_t CineFrameDelay(int32_t count);

// Playback position.
struct CineStepper {
  int32_t frame;
  int32_t direction;
  int32_t step;
  int32_t yoyo;
};
// One advance over [first, last]: at the first frame the direction becomes +step, in
// yo-yo at the last -step; past the last it wraps to the first.
void AdvanceCineFrame(CineStepper* s, int32_t first, int32_t last);
// The frame position shown (1-based) for frame f.
int32_t CineFramePosition(int32_t f, int32_t first, int32_t step);

// Movie layout in a client of width x height for one or two movies of that side.
void CineMovieX(int32_t width, int32_t side, int32_t count, int32_t* x0, int32_t* x1);

// Cine frame bitmap path: the study path (without a ".si") and ".Cine%02d.bmp"; the
// scan number of a path such as "7.1" stays.
void CineFrameBmpPath(const char* studyPath, int32_t index, char* out, size_t outSize);

// 1 while the player's loop runs (from its first frame to its end): commands then
// wait for the movie's end, and no close runs under it.
extern int32_t gMoviePlaying;

// ---- The player (Windows) ----

// Appends a study; false when 20 are listed.
bool AddStudy(StudyRecord* study, int interpolate);
// Validates, prepares, plays until a right click, restores. True when it played.
bool PlayMovie();
// Plays the active study interpolated to the movie size. The slot argument is the
// derived slot the command took; non-zero when it is to be closed again.
int PlayInterpolatedMovie(StudyRecord* slot);
// Plays the study's images pixel-replicated. 1 when it played.
int PlayStudyMovie(StudyRecord* study);
// Plays the first two open studies side by side. 1 when it played.
int PlayFirstTwo(int interpolate);

// Called after each frame painted (tests stop the movie through it); null in the program.
typedef void (*CineFrameHook)(int32_t frame);
extern CineFrameHook gCineFrameHook;
// Shows the interpolation's progress caption; the shell sets it.
typedef void (*CineProgressHook)(const char* caption);
extern CineProgressHook gCineProgressHook;
// The shell's part: before playing (menus greyed) and after (menus, repaint, mode).
typedef void (*CineShellHook)();
extern CineShellHook gCineStartHook;
extern CineShellHook gCineEndHook;
