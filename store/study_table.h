// The table of open studies: 40 slots, 0..19 for studies opened from disk or
// received from the console, 20..39 for derived studies.
#pragma once
#include <cstdint>

#include "store/study_record.h"

extern StudyRecord gStudyTable[kStudySlots];
extern StudyRecord* gActiveStudy;
extern int32_t gCurrentStudySlot;                 // -1 for none
extern StudyRecord* gOpenStudies[kDiskStudySlots]; // disk studies, oldest first, packed
extern int32_t gMaxOpenStudies;                   // [Display] MaxOpenStudies, default 1
extern int32_t gStudyLimit;                       // 20 when gMaxOpenStudies is 1, else gMaxOpenStudies

int InitStudyTable();
// Sets gMaxOpenStudies and the limit that follows from it.
void SetMaxOpenStudies(int32_t maxOpen);
StudyRecord* GetNewStudy(int derived);
void FreeStudySlot(StudyRecord* study);
StudyRecord* SetCurrentStudy(int32_t slot);
StudyRecord* GetCurrentStudy();
void NextStudy();
void PrevStudy();
void UpdateStudyOpenOrder(StudyRecord* study, int add);
// 1 when closed; 0 for null, and for a held study, whose close is kept until its
// last holder gives it back (store/study_holds.h).
int CloseStudy(StudyRecord* study);
// Every study; held ones stay for their holders, their closes kept.
void CloseAllStudies();
// What the layers above keep about images and the active portal: CloseStudy calls
// the first for every image of the study before its records go, CloseAllStudies the
// second once every slot is free. The modules that keep such state set them when the
// program starts; null when none is linked.
typedef void (*ImageClosingHook)(const ImageRecord* image);
typedef void (*StudiesClosedHook)();
extern ImageClosingHook gImageClosingHook;
extern StudiesClosedHook gStudiesClosedHook;
// Called by CloseStudy once for the study while its image records still stand, so
// that nothing shown keeps pointing into them (the portals); null when none is linked.
typedef void (*StudyClosingHook)(const StudyRecord* study);
extern StudyClosingHook gStudyClosingHook;
void ClampShort(int16_t* value, int16_t low, int16_t high);
