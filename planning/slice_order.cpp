// Slice order verification.
#include "planning/slice_order.h"

#include "planning/scout_frame_choice.h"

#include <cstdio>
#include <cstring>

#include "planning/prescription_file.h"
#include "planning/scout_geometry.h"
#include "planning/scout_stacks.h"
#include "store/errors.h"
#include "store/ini.h"

// Folds only A to Z. The ending zero is compared like any other character, so "Head" and "Headset"
// differ at the fifth one.
static bool SameText(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a >= 'A' && *a <= 'Z' ? (char)(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? (char)(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

int32_t LookUpSliceOrderBits(const char* makerIni, const char* region, bool* found) {
  if (found) *found = false;
  if (!region) return 0;
  for (int n = 0; n < 1000; n++) {
    char key[32], name[kIniTextSize] = "";
    snprintf(key, sizeof(key), "Region%d", n);
    ReadIniString(makerIni, "RegionList", key, "", 0, name);
    // The first empty entry ends the list, so the numbers must run without a gap: with Region0 and
    // Region2 but no Region1, Region2 is not reached.
    if (!name[0]) return 0;
    if (SameText(name, region)) {
      if (found) *found = true;
      int32_t bits = 0;
      snprintf(key, sizeof(key), "SliceOrderBits%d", n);
      ReadIniInt(makerIni, "RegionList", key, "0", 0, &bits);
      return bits;
    }
  }
  return 0;
}

// The sign of the stored count is ignored and the result is capped at the table's size: -12 gives
// 12.
static int32_t RecordCount() {
  int32_t n = gReadbackTable.count < 0 ? -gReadbackTable.count : gReadbackTable.count;
  return n > kMaxPrescribedSlices ? kMaxPrescribedSlices : n;
}

// Hands out a copy. A change to it reaches the table only when it is copied back, as SortRecords
// and ReorderSlices do.
static ReadbackSlice Record(int32_t i) {
  ReadbackSlice r;
  memcpy(&r, &gReadbackTable.slices[i], sizeof(r));
  return r;
}

// Any view other than sagittal and coronal is ordered by Sup.
double RecordCoordinate(int32_t view, const ReadbackSlice* r) {
  if (view == ViewSagittal) return r->Left;
  if (view == ViewCoronal) return r->Ant;
  return r->Sup;
}

// Takes the first and last matching indexes and the one halfway between, so a stack's records are
// expected to lie together. Records 4 to 9 give the middle 4 + 5 / 2 = 6. The outputs are left
// untouched when the stack has no records.
bool FindStackRecords(int32_t stack, int32_t* first, int32_t* middle, int32_t* last) {
  int32_t f = -1, l = -1;
  for (int32_t i = 0; i < RecordCount(); i++)
    if (Record(i).stackIndex == stack) {
      if (f < 0) f = i;
      l = i;
    }
  if (f < 0) return false;
  *first = f;
  *last = l;
  *middle = f + (l - f) / 2;
  return true;
}

// Folds one pair into the running sense. The first pair replaces kSenseUnset with its own sign,
// agreeing pairs change nothing, and a contradiction sets 0 and returns true so that the caller
// stops. Equal coordinates count as rising, and a pair with a not below b is ignored.
bool CompareOrder(int32_t a, int32_t b, int32_t view, int32_t* sense) {
  if (!(a >= 0 && a < b)) return false;
  ReadbackSlice ra = Record(a), rb = Record(b);
  int32_t sign = RecordCoordinate(view, &rb) - RecordCoordinate(view, &ra) >= 0 ? 1 : -1;
  if (*sense > 1 || *sense < -1) {
    *sense = sign;
    return false;
  }
  if (sign != *sense) {
    *sense = 0;
    return true;
  }
  return false;
}

// Exchange sort on the table itself: a positive sense sorts upward, a negative one downward, and 0
// leaves the order alone.
void SortRecords(int32_t first, int32_t count, int32_t view, int32_t sense) {
  if (sense == 0) return;
  for (int32_t i = first; i < first + count; i++)
    for (int32_t j = i + 1; j < first + count; j++) {
      // Both records are read afresh each time, because an exchange in the last round may have put
      // another one at i.
      ReadbackSlice ri = Record(i), rj = Record(j);
      double ci = RecordCoordinate(view, &ri), cj = RecordCoordinate(view, &rj);
      if (sense > 0 ? cj < ci : cj > ci) {
        memcpy(&gReadbackTable.slices[i], &rj, sizeof(rj));
        memcpy(&gReadbackTable.slices[j], &ri, sizeof(ri));
      }
    }
}

// Puts whole stacks in order first and then the slices within each, so slices of different stacks
// do not mix even where their ranges overlap.
void ReorderSlices(int32_t view, int32_t sense, int32_t stacks) {
  int32_t count = RecordCount();
  if (stacks <= 1) {
    SortRecords(0, count, view, sense);
    return;
  }
  // The arrays below have this fixed size.
  if (stacks > kMaxPrescribedSlices) stacks = kMaxPrescribedSlices;
  // Stacks in the order of their middle records, then each stack's own records.
  struct Entry {
    int32_t stack;
    double coordinate;
  };
  Entry order[kMaxPrescribedSlices];
  int32_t n = 0;
  for (int32_t s = 0; s < stacks; s++) {
    int32_t first, middle, last;
    if (!FindStackRecords(s, &first, &middle, &last)) continue;
    ReadbackSlice m = Record(first + (last - first) / 2);
    order[n++] = Entry{s, RecordCoordinate(view, &m)};
  }
  for (int32_t i = 0; i < n; i++)
    for (int32_t j = i + 1; j < n; j++)
      if (sense > 0 ? order[j].coordinate < order[i].coordinate : sense < 0 && order[j].coordinate > order[i].coordinate) {
        Entry t = order[i];
        order[i] = order[j];
        order[j] = t;
      }
  // Collected apart from the table, since writing in place would overwrite records not yet read.
  static ReadbackSlice rebuilt[kMaxPrescribedSlices];
  int32_t firsts[kMaxPrescribedSlices], counts[kMaxPrescribedSlices];
  int32_t at = 0;
  for (int32_t k = 0; k < n; k++) {
    firsts[k] = at;
    counts[k] = 0;
    for (int32_t i = 0; i < count; i++) {
      ReadbackSlice r = Record(i);
      if (r.stackIndex != order[k].stack) continue;
      // Stacks are renumbered by their new place. With sense 1, stack 0 at 50 and stack 1 at 20,
      // the old stack 1 comes first and becomes 0.
      r.stackIndex = (int16_t)k;
      rebuilt[at++] = r;
      counts[k]++;
    }
  }
  memcpy(gReadbackTable.slices, rebuilt, sizeof(ReadbackSlice) * (size_t)at);
  for (int32_t k = 0; k < n; k++) SortRecords(firsts[k], counts[k], view, sense);
}

// These three tables are indexed by the view value; the last two name the ends in the order used
// when the region's bit is set.
static const char* const kViewNames[3] = {"Axial", "Coronal", "Sagittal"};
static const char* const kFromSet[3] = {"Superior", "Anterior", "Left"};
static const char* const kToSet[3] = {"Inferior", "Posterior", "Right"};

bool VerifySliceOrder(const char* makerIni, const char* examPath, const char* region) {
  int32_t enabled = 0;
  ReadIniInt(makerIni, "OperatorSettings", "SliceOrder", "0", 0, &enabled);
  int32_t count = RecordCount();
  // Passes when there is nothing to judge. A lone slice is among these cases because it offers no
  // pair to compare, and its sense would stay unset.
  if (enabled == 0 || gCursorType != CursorParallel || count == 1 || !region || SameText(region, "None")) return true;
  bool found = false;
  int32_t bits = LookUpSliceOrderBits(makerIni, region, &found);
  if (!found) {
    char text[400];
    // An unlisted region has no rule, so it is logged and OK goes on.
    snprintf(text, sizeof(text), "The \"%s\" Region is not in the selection list", region);
    ReportError("VerifySliceOrder", text, ReportTrace);
    return true;
  }
  bool views[3] = {false, false, false};
  int32_t stacks = 1;
  for (int32_t i = 0; i < count; i++) {
    ReadbackSlice r = Record(i);
    int v = ViewOfAngles(r.Theta, r.Phi, r.Psi);
    if (v >= 0 && v <= 2) views[v] = true;
    if (r.stackIndex + 1 > stacks) stacks = r.stackIndex + 1;
  }
  int viewCount = (int)views[0] + (int)views[1] + (int)views[2];
  // Slices in several views share no single coordinate to sort by, so the user is only asked
  // whether to go on; SliceOrder is not written on this path.
  if (viewCount > 1) {
    const char* text = views[0] && views[1] && views[2] ? "The series will have Axial, Coronal, and Sagittal views."
                       : views[0] && views[1]         ? "The series will have Axial and Coronal views."
                       : views[0] && views[2]         ? "The series will have Axial and Sagittal views."
                                                      : "The series will have Coronal and Sagittal views.";
    ReportError("VerifySliceOrder", text, ReportTrace);
    char box[300];
    snprintf(box, sizeof(box), "%s\n\nAre you sure you want to scan this way?\n", text);
    return ShowMessageBox(nullptr, box, "Multiple Views", QMB_YESNO | QMB_ICONQUESTION | QMB_SYSTEMMODAL) == QID_YES;
  }
  int32_t view = views[1] ? ViewCoronal : views[2] ? ViewSagittal : ViewAxial;
  int32_t sense = kSenseUnset;
  // Compares each stack's first slice with its last, and its middle with the next stack's middle.
  // A stack of one slice adds only the second comparison. The first contradiction leaves sense at
  // 0 and ends the loop.
  for (int32_t s = 0; s < stacks; s++) {
    int32_t first, middle, last;
    if (!FindStackRecords(s, &first, &middle, &last)) continue;
    if (CompareOrder(first, last, view, &sense)) break;
    int32_t f2, m2, l2;
    if (s + 1 < stacks && FindStackRecords(s + 1, &f2, &m2, &l2) && CompareOrder(middle, m2, view, &sense)) break;
  }
  // One bit per view, where a set bit asks for falling coordinates. Bits of 5 (1 + 4) want axial
  // and sagittal falling and coronal rising.
  int32_t bit = view == ViewAxial ? 1 : view == ViewCoronal ? 2 : 4;
  bool set = (bits & bit) != 0;
  int32_t wanted = set ? -1 : 1;
  if (sense != wanted) {
    const char* from = set ? kFromSet[view] : kToSet[view];
    const char* to = set ? kToSet[view] : kFromSet[view];
    char sentence[400];
    snprintf(sentence, sizeof(sentence), "The %s slice order is NOT %s to %s for the \"%s\" Region.", kViewNames[view],
             from, to, region);
    ReportError("VerifySliceOrder", sentence, ReportTrace);
    char box[900];
    snprintf(box, sizeof(box),
             "%s\n\nClick one of the following:\n\n   \x95 Yes - to reorder the slices and proceed\n"
             "   \x95 No - to proceed without reordering the slices\n"
             "   \x95 Cancel - to go back to scouting.\n\n",
             sentence);
    int answer =
        ShowMessageBox(nullptr, box, "Check Slice Order", QMB_YESNOCANCEL | QMB_ICONEXCLAMATION | QMB_SYSTEMMODAL);
    if (answer == QID_YES) {
      // Slab plans keep their records as they are; for them the new sense is only written to the
      // exam file below.
      if (!gSlabState.threeD && gSlabState.slabCount <= 1) ReorderSlices(view, wanted, stacks);
      sense = wanted;
      ReportError("VerifySliceOrder", "Corrected", ReportTrace);
    } else if (answer == QID_NO) {
      ReportError("VerifySliceOrder", "Proceed without correction", ReportTrace);
    } else {
      // Cancel resets the recorded order, and the false result makes AcceptScouting return with
      // the screen still up.
      if (examPath && examPath[0]) WriteIniInt(examPath, "ExamScoutInfo", "SliceOrder", 0);
      return false;
    }
  }
  // Only slab plans record a direction; plain slices write 0, as any reordering was already made
  // in the table.
  int32_t order = gSlabState.threeD || gSlabState.slabCount > 1 ? sense : 0;
  if (examPath && examPath[0]) WriteIniInt(examPath, "ExamScoutInfo", "SliceOrder", order);
  return true;
}

bool VerifySliceOrder() {
  // The session's scout exam file (the maker's ScanFile when it is set).
  char exam[260];
  snprintf(exam, sizeof(exam), "%s", ScoutExamFile());
  char region[kIniTextSize] = "";
  // Without an exam file the region stays empty. An empty name matches no listed region, so the
  // check then lets OK go on.
  if (exam[0]) ReadIniString(exam, "Private", "Region", "", 0, region);
  return VerifySliceOrder(gMakerIniName, exam, region);
}
