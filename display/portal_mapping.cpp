// Mapping studies and images onto the portals of the current format.
#include "display/portal_mapping.h"

#include "display/display_settings.h"
#include "display/portal_paint.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "display/study_menu.h"
#include "state/display_state.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

// A missing scan record or a count below 1 gives 1, so the callers can divide by the result.
static int32_t ImagesPerSlice(const StudyRecord* study) {
  int32_t e = study && study->scanChunk ? study->scanChunk->imagesPerSlice : 1;
  return e > 0 ? e : 1;
}

static bool IsScoutImage(const StudyRecord* study, int32_t index) {
  return study->images && index >= 0 && index < study->imageCount && study->images[index].scoutChunk != nullptr;
}

static bool ValidFormat(int32_t format) { return format >= 0 && format < kScreenFormats; }

// The candidate images of the walk start here: at the first received slice for
// received scout slices, else at image 0.
static int32_t FirstCandidate(const StudyRecord* study) {
  if (study->kind != StudyScoutSlices) return 0;
  // Slices count from 1: first slice 3 with 2 images per slice starts at index 4.
  int32_t first = (study->firstSlice - 1) * ImagesPerSlice(study);
  return first > 0 ? first : 0;
}

// How many portals the mapping of the study fills: columns x rows, or for received
// scout slices the received ones, at least one.
static int32_t MappedPortalCount(const StudyRecord* study, int32_t format) {
  int32_t count = gFormatTable[format].portalCount;
  if (study->kind != StudyScoutSlices) return count;
  // First slice 3, last slice 6 and 2 images per slice give 1 + 2 * 3 = 7, cut to the format's
  // portals. A last slice before the first can make this negative, which the return raises to 1.
  int32_t received = 1 + ImagesPerSlice(study) * (study->lastSlice - study->firstSlice);
  if (received < count) count = received;
  return count > 0 ? count : 1;
}

// Non-scout candidates from base: k groups of e images each (k = (n - s) / e).
static int32_t CandidateCount(const StudyRecord* study, int32_t base, int32_t s) {
  int32_t e = ImagesPerSlice(study);
  // The division drops an incomplete last group: 20 images with a scout and 3 per slice give 19 /
  // 3 = 6 groups, so 18 candidates, and the last image is left out.
  int32_t k = (study->imageCount - base - s) / e;
  return k > 0 ? k * e : 0;
}

// The image index of candidate t (0-based, scout left out) in display order: slice
// order is storage order; echo order takes each echo of every slice in turn.
static int32_t CandidateAt(const StudyRecord* study, int32_t base, int32_t s, bool byEcho, int32_t t) {
  // Echo order divides by the number of groups, so t must be below CandidateCount, which then is
  // not zero. With base 0, a scout, 2 images per slice and 3 slices, t = 0 to 5 gives the images
  // 1, 3, 5, 2, 4, 6.
  if (!byEcho) return base + s + t;
  int32_t e = ImagesPerSlice(study);
  int32_t k = CandidateCount(study, base, s) / e;
  return base + s + t / k + (t % k) * e;
}

// Starts at image 0 for each kind of study, unlike the portal plan, and returns how many entries
// of order were written.
int32_t DisplayOrder(const StudyRecord* study, bool byEcho, int32_t* order, int32_t capacity) {
  if (!study || !study->images || study->imageCount < 1 || !order) return 0;
  int32_t s = IsScoutImage(study, 0) ? 1 : 0;
  int32_t count = CandidateCount(study, 0, s);
  if (count > capacity) count = capacity;
  for (int32_t t = 0; t < count; t++) order[t] = CandidateAt(study, 0, s, byEcho, t);
  return count;
}

// Returns the number of portals to fill or empty, not the number of images found; -1 marks a
// portal to be emptied. A page past the last image thus gives -1 throughout, apart from a repeated
// scout.
int32_t PlanPortalImages(const StudyRecord* study, int32_t format, int32_t page, bool byEcho, int32_t* images,
                         int32_t capacity) {
  if (!study || !study->images || study->imageCount < 1 || !images || capacity < 1) return 0;
  if (!ValidFormat(format)) return 0;
  int32_t limit = MappedPortalCount(study, format);
  if (limit > capacity) limit = capacity;
  for (int32_t j = 0; j < limit; j++) images[j] = -1;

  int32_t base = FirstCandidate(study);
  if (base >= study->imageCount) return limit;
  int32_t s = IsScoutImage(study, base) ? 1 : 0;
  // F is 1 for every format but 0 and repeats the scout at the head of each page; in format 0 the
  // scout appears on page 0 only.
  int32_t F = format != 0 ? 1 : 0;
  int32_t j = 0, c = 0, f = 0;
  if (s && (F || page == 0)) {
    images[j++] = base;
    c = 1;
    // The scout already fills the only portal. Leaving here also keeps perPage below from becoming
    // 0.
    if (limit == 1) return limit;
  } else if (s) {
    // The scout is not shown on this page but still counts as one place. With a single portal,
    // candidate t therefore falls on page t + 1.
    c = 1;
    f = 1;
  }
  // With the scout on every page, each page holds limit - 1 further images.
  int32_t perPage = limit - F * s;
  int32_t candidates = CandidateCount(study, base, s);
  for (int32_t t = 0; t < candidates; t++) {
    // c counts places including the scout, f is the page the candidate falls on. With 6 portals
    // and a repeated scout perPage is 5: candidates 0 to 4 stay on page 0, and candidate 5 has c =
    // 6, giving (6 - 1) / 5 = 1.
    if (c >= limit) f = (c - F * s) / perPage;
    if (f == page) {
      int32_t index = CandidateAt(study, base, s, byEcho, t);
      if (index < study->imageCount) images[j] = index;
      j++;
      if (j >= limit) break;
    }
    c++;
  }
  return limit;
}

int32_t PlanPortalStudies(const StudyRecord* active, int32_t format, int32_t* positions, int32_t capacity,
                          int32_t* activeOffset) {
  if (activeOffset) *activeOffset = -1;
  if (!active || !ValidFormat(format) || !positions) return 0;
  int32_t i = -1;
  // The search ends at the first empty slot, so a study behind a gap is not found and the plan is
  // empty.
  for (int32_t k = 0; k < kDiskStudySlots && gOpenStudies[k]; k++)
    if (gOpenStudies[k] == active) {
      i = k;
      break;
    }
  if (i < 0) return 0;
  int32_t n = gFormatTable[format].columns * gFormatTable[format].rows;
  if (n > gFormatTable[format].portalCount) n = gFormatTable[format].portalCount;
  if (n > capacity) n = capacity;
  if (n < 1) return 0;
  // Rounds down to the page that holds the active study: with 4 portals and the study at position
  // 6, the page starts at 4 and activeOffset becomes 2.
  int32_t j = n * (i / n);
  for (int32_t k = 0; k < n; k++, j++) {
    positions[k] = j < kDiskStudySlots && gOpenStudies[j] ? j : -1;
    if (j == i && activeOffset) *activeOffset = k;
  }
  return n;
}

// Puts the image into the portal: its display copy, the portal's fields, the
// device-bitmap rule (the image that leaves gives its bitmap up; the one that comes
// gets one when a paint has to stretch it).
static void PlaceImage(int32_t portal, StudyRecord* study, int32_t index) {
  ImageRecord* image = &study->images[index];
  BuildPortalDisplayImage(image, portal);
  gPortalTable[portal].image = image;
  gPortalTable[portal].studyImageNumber = (uint16_t)index;
  AssignPortalImage(portal, index, study);
}

// The portal shows the shared blank image afterwards rather than null, so a repaint still paints
// over what was there.
static void EmptyPortal(int32_t portal, const ImageRecord* keep) {
  ReleasePortalDisplayCopy(portal, keep);
  gPortalTable[portal].image = gBlankImage;
  gPortalTable[portal].displayCopy = gBlankImage;
  gPortalTable[portal].studyImageNumber = 0;
}

void MapImagesToPortals(StudyRecord* study) {
  if (!study) return;
  // In stack mode each portal shows a study, so the argument is not used beyond the null test.
  if (gStackMode) {
    MapStudiesToPortals();
    return;
  }
  if (!study->images || !ValidFormat(gScreenFormat)) return;
  UpdateStudyMenu(study);
  SetImageDisplayScales(study);
  const ScreenFormat* format = &gFormatTable[gScreenFormat];
  int32_t plan[kFormatPortals];
  int32_t count = PlanPortalImages(study, gScreenFormat, format->page, gDisplayByEcho != 0, plan, kFormatPortals);
  int32_t base = FirstCandidate(study);
  // Handed to EmptyPortal as the image to keep; null when the first candidate lies beyond the
  // images.
  const ImageRecord* firstCandidate = base < study->imageCount ? &study->images[base] : nullptr;
  for (int32_t j = 0; j < count; j++) {
    int32_t portal = format->firstPortal + j;
    if (portal >= kFormatPortals) break;
    if (plan[j] >= 0)
      PlaceImage(portal, study, plan[j]);
    else
      EmptyPortal(portal, firstCandidate);
  }
}

void MapStudiesToPortals() {
  if (!ValidFormat(gScreenFormat)) return;
  // The loop below makes each placed study the active one for a while. This copy restores it at
  // the end, so the loop must not be left by a return.
  StudyRecord* active = gActiveStudy;
  const ScreenFormat* format = &gFormatTable[gScreenFormat];
  int32_t plan[kFormatPortals];
  int32_t activeOffset = -1;
  int32_t count = PlanPortalStudies(active, gScreenFormat, plan, kFormatPortals, &activeOffset);
  if (count == 0) return;
  for (int32_t k = 0; k < count; k++) {
    int32_t portal = format->firstPortal + k;
    if (portal >= kFormatPortals) break;
    StudyRecord* study = plan[k] >= 0 ? gOpenStudies[plan[k]] : nullptr;
    if (study && study->images && study->imageCount > 0) {
      gActiveStudy = study;
      int32_t top = study->topImage;
      // A top image outside the study falls back to the first image.
      if (top < 0 || top >= study->imageCount) top = 0;
      SetImageDisplayScales(study);
      PlaceImage(portal, study, top);
      // The active portal follows the active study to its new place; it stays as it was when that
      // study has no images to show.
      if (k == activeOffset) gActivePortal = portal;
    } else {
      EmptyPortal(portal, nullptr);
      if (gBlankImage) gBlankImage->zoom = (double)PortalSide(portal) / kBlankImageSide;
    }
  }
  gActiveStudy = active;
  UpdateStudyMenu(active);
}

int32_t RepaintPortalCount(const StudyRecord* study) {
  if (!study || !ValidFormat(gScreenFormat)) return 0;
  return MappedPortalCount(study, gScreenFormat);
}

// Maps first, then paints, so that the portals already hold their new images. Emptied portals are
// painted as well when there is a blank image.
void RepaintStudyPortals(StudyRecord* study) {
  if (!study) return;
  MapImagesToPortals(study);
  if (!ValidFormat(gScreenFormat)) return;
  int32_t count = RepaintPortalCount(study);
  int32_t first = gFormatTable[gScreenFormat].firstPortal;
  for (int32_t k = first; k < first + count && k < kFormatPortals; k++)
    if (gPortalTable[k].image) PaintPortal(k);
}

void ClearAndRepaintStudy(StudyRecord* study) {
  if (!study) return;
  // Must come before the repaint, or it would wipe the portals just painted.
  ClearImageArea();
  RepaintStudyPortals(study);
}

// Paints what the portals hold now, without mapping again, and covers the whole format even where
// the study fills fewer portals.
void RepaintCurrentFormat() {
  if (!ValidFormat(gScreenFormat)) return;
  const ScreenFormat* format = &gFormatTable[gScreenFormat];
  for (int32_t k = format->firstPortal; k < format->firstPortal + format->portalCount && k < kFormatPortals; k++)
    if (gPortalTable[k].image) PaintPortal(k);
}

// Reads up to three portals from the start of the page and stops at the first blank one. Entries
// not reached keep the caller's values, so the caller must set them beforehand. The result is true
// only when the second portal holds a study; the third is optional.
bool CollectScoutSeriesFromPage(StudyRecord* series[3]) {
  if (!series || !gStackMode || !gActiveStudy || !ValidFormat(gScreenFormat)) return false;
  const ScreenFormat* format = &gFormatTable[gScreenFormat];
  bool secondSet = false;
  for (int32_t k = 0; k < 3 && k < format->portalCount; k++) {
    const PortalRecord* p = &gPortalTable[format->firstPortal + k];
    if (!p->image || p->image == gBlankImage) break;
    series[k] = p->study;
    if (k == 1 && p->study) secondSet = true;
  }
  return secondSet;
}
