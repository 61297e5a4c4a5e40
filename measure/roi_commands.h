// ROI commands over whole images and studies: copying, the ROI report, the last-ROI
// store and its recall, and the default rectangle.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// Circle ROIs found on a round phantom (not carried by this version: tells the user).
int AutoCirclePhantomRoi(StudyRecord* study, int wholeStudy);
// The image's ROIs onto the other images of its study (scouts left alone). 1 when
// copied.
int CopyRois(ImageRecord* image);
// The ROI statistics of the image's study written to the two report files in
// [MenuSettings] RoiDir. 1 when written, 0 when there is no folder or a file cannot
// be made.
int WriteRoiReport(ImageRecord* image);
// The last ROI of the kind the Recall Last command names, placed again. 1 when placed.
int RecallLastRoi(ImageRecord* image, int32_t command);
// The image's ROIs cleared and rectangle ROI 1 made at its fixed place. 1 when made.
int CreateDefaultRectRoi(ImageRecord* image);

// The last-ROI store of the program ini.
double GetLastRoiScale(const ImageRecord* image);
void ScaleLastRoi(double factor);
void SaveLastRoi(const ImageRecord* image, int32_t code);
// Rescale to the image, then save the image's active ROI: after every placing, move
// and resize.
void RememberLastRoi(const ImageRecord* image);

// The patient ID as one safe file-name piece (the store's rule for names made from
// outside text); never empty.
void SafeFileNamePiece(const char* text, char* out, size_t outSize);

// The converted means the report wrote, per column (Rect 1, Rect 2, Circ 1, Circ 2,
// Arbit 1), from the first non-scout image on; gRoiGraphCount values each.
const int kRoiGraphColumns = 5;
const int kRoiGraphCapacity = 1024;
extern double gRoiGraphSeries[kRoiGraphColumns][kRoiGraphCapacity];
extern int32_t gRoiGraphCount;
