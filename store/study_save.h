// Saving studies: a new study file pair (pixels with the display flips undone,
// big-endian; the ".si" file a copy of the study's own patched with its current
// display values), the save after enhancement, the film temporary study, the pixel
// dump and the cleaners of temporary folders.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "store/study_record.h"

// Fixed names, changed only by tests.
extern char gTempLocalSiPath[260];   // "c:\TempLocalStudy.si"
extern char gDumpFolder[260];        // "c:\processed\": A.DAT and B.DAT
// [Enhance] BetaSw, read at start: the naming of SaveStudyInPlace.
extern int32_t gEnhanceBetaSw;

// The saved ROI record of image index: seven values, all -1 without a rectangle or
// ellipse ROI (the first present rectangle, else the first present ellipse).
void GetRoiRecord(const StudyRecord* study, int16_t* out, int32_t imageIndex);
// Four arrow records (tip x, tip y, minus the angle); (-1, -1, -1) for empty slots.
void GetArrowRecords(const StudyRecord* study, int16_t* out, int32_t imageIndex);

// Every image's pixels (scout as stored, the others unflipped) to the stream,
// big-endian. 1 / 0, no box.
int WriteStudyPixels(const StudyRecord* study, FILE* file);
// The same after the "Write error to temp local file." box on failure.
int SaveTempLocalStudy(const StudyRecord* study, FILE* file);

// Patches the study's display values into the ".si" file at path (which holds a copy
// of the study's ".si" file). 1 / 0 after the "Save Si File Error" box.
int SaveSiFile(StudyRecord* study, const char* siPath);

// File > Save Study: the name from the save dialog.
int SaveStudy(StudyRecord* study);
// The steps after the dialog with the chosen ".si" name. 1 when both files were
// written.
int SaveStudyAs(StudyRecord* study, const char* chosenPath, int noAppend);
// The save next to the study under a derived name (BetaSw). 1 / 0.
int SaveStudyInPlace(StudyRecord* study);
// The film temporary study at [FilmDefaultValues] TempPathName. 1 / 0.
int SaveFilmTempStudy(StudyRecord* study, int namesShown);

// The number after the first "_" of the last component replaced by (number + 50)
// mod 100, in place. False when there is no "_" or the result does not fit.
bool NextUnderscoreName(char* path, size_t size);

// Deletes every file of the folder (a path ending in "\"). 1 / 0.
int EmptyDirectory(const char* folder);
// Deletes the folder's files and sub-folders, then the folder. Links are removed,
// never followed. 1 / 0.
int KillDirectory(const char* folder);

// Diagnostic: pixels big-endian in place, odd images to A.DAT, even ones to B.DAT,
// the study's path cleared. 0 for null.
int DumpStudyPixels(StudyRecord* study);

// Copies a whole file (the destination created always). 1 / 0.
int CopyWholeFile(const char* from, const char* to);
