// Which image each portal of the current format shows: in tile mode the pages of
// the active study (the scout, when there is one, first on every page, then slice
// or echo order), in stack mode one open study per portal at its top image. And the
// repaint of a study's page.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The study's images in display order, the scout left out: slice order (storage
// order) or echo order (each echo of every slice in turn). Returns how many were
// written (at most capacity).
int32_t DisplayOrder(const StudyRecord* study, bool byEcho, int32_t* order, int32_t capacity);

// The tile-mode page plan: for the format's portals from its first one, the image
// index each shows (-1: the blank image). Returns how many portals the mapping
// covers (all of the format's, fewer for received scout slices); 0 for no study.
int32_t PlanPortalImages(const StudyRecord* study, int32_t format, int32_t page, bool byEcho, int32_t* images,
                         int32_t capacity);
// The stack-mode page plan: for the format's portals, the position in gOpenStudies
// each shows (-1: blank). Returns the portal count, or 0 (nothing changes) when
// the active study is not in the open list; activeOffset gets the active study's
// portal offset.
int32_t PlanPortalStudies(const StudyRecord* active, int32_t format, int32_t* positions, int32_t capacity,
                          int32_t* activeOffset);

// Maps the study's images onto the current format and page (tile mode), or the
// open studies (stack mode). Nothing for a null study.
void MapImagesToPortals(StudyRecord* study);
void MapStudiesToPortals();
// How many portals of the current format the study's repaint covers.
int32_t RepaintPortalCount(const StudyRecord* study);
// MapImagesToPortals, then PaintPortal for the mapped portals that show an image.
void RepaintStudyPortals(StudyRecord* study);
// ClearImageArea, then RepaintStudyPortals. Nothing for a null study.
void ClearAndRepaintStudy(StudyRecord* study);
// PaintPortal for every portal of the current format that shows an image.
void RepaintCurrentFormat();
// Fills the main window's client area black.
void ClearImageArea();

// The studies of the first three portals of the current page, up to the first
// blank one, into series[0..2] (entries past it are left as they were). In stack
// mode with an active study only; true when series[1] is then set.
bool CollectScoutSeriesFromPage(StudyRecord* series[3]);
// The first step of "(+/-) Scout": CollectScoutSeriesFromPage into the scouting
// screen's series; with two or more, the mode text cleared, the program lock forced,
// mode Idle and the scouting screen's command posted: true. Otherwise series[0] is
// cleared: false.
bool StartScoutFromPage(StudyRecord* series[3]);
