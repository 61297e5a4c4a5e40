// The study table: taking, selecting and closing slots.
#include "store/study_table.h"

#include <cstdlib>
#include <cstring>

#include "store/errors.h"
#include "store/study_block.h"
#include "store/study_holds.h"
#include "store/temp_folder.h"

// Hands out and takes back the records of a fixed array; a slot's kind tells whether it is free.
// GetNewStudy marks a slot StudyBuilding, the loader fills it, and CloseStudy releases what it
// owns and sets it back to StudyFree. gOpenStudies keeps the disk studies in opening order, which
// GetNewStudy uses to pick one to close when the maximum is reached. A study that is still held is
// passed over there, and its close is deferred. InitStudyTable has to run first, since the other
// functions rely on the slotIndex and kind it sets.
ImageClosingHook gImageClosingHook = nullptr;
StudiesClosedHook gStudiesClosedHook = nullptr;
StudyClosingHook gStudyClosingHook = nullptr;
StudyRecord gStudyTable[kStudySlots];
StudyRecord* gActiveStudy = nullptr;
int32_t gCurrentStudySlot = -1;
StudyRecord* gOpenStudies[kDiskStudySlots];
int32_t gMaxOpenStudies = 1;
int32_t gStudyLimit = kDiskStudySlots;

// Kinds that NextStudy and PrevStudy may land on; a study whose close is kept for
// its holder is closed already as far as the user is concerned.
static bool IsShownStudy(const StudyRecord& s) {
  return s.kind != StudyFree && s.kind != StudyBuilding && s.kind != StudyMipParent && !IsStudyClosePending(&s);
}

// Frees nothing: the caller must have released the chunks and files already, or the slot must own
// none.
static void ClearSlotPointers(StudyRecord* s) {
  s->images = nullptr;
  s->imageCount = 0;
  s->blackImages = 0;
  s->patientChunk = nullptr;
  s->scanChunk = nullptr;
  s->imageChunks = nullptr;
  s->indexChunk = nullptr;
  s->scoutChunk = nullptr;
  s->pixelFile = nullptr;
  s->siFile = nullptr;
  s->parent = nullptr;
  s->referenceCount = 0;
  s->topImage = 0;
}

// Overwrites every record without releasing what it points to, so studies must be closed before a
// second call.
int InitStudyTable() {
  for (int i = 0; i < kStudySlots; i++) {
    StudyRecord* s = &gStudyTable[i];
    memset(s, 0, sizeof(*s));
    s->slotIndex = i;
    s->kind = StudyFree;
    // Starting values only. Neither CloseStudy nor GetNewStudy restores them, so a reused slot
    // keeps the previous study's until they are overwritten.
    s->columns = 256;
    s->rows = 256;
    s->bytesPerPixel = 2;
    s->lutBytesPerImage = 4096;
    ClearSlotPointers(s);
  }
  memset(gOpenStudies, 0, sizeof(gOpenStudies));
  ResetStudyHolds();
  gActiveStudy = nullptr;
  gCurrentStudySlot = -1;
  return 0;
}

void SetMaxOpenStudies(int32_t maxOpen) {
  gMaxOpenStudies = maxOpen;
  gStudyLimit = maxOpen == 1 ? kDiskStudySlots : maxOpen;
}

static void ShowStudyLimitBox() {
  char text[512];
  snprintf(text, sizeof(text),
           "Some of the studies you selected were not opened.\n"
           "\n"
           "Only %d studies can be open at a time.\n"
           "The limit has been reached.\n"
           "\n"
           "You may close studies you no longer need to view and try again.\n",
           (int)gStudyLimit);
  ShowMessageBox(gMainWindow, text, "Open Study Limit", QMB_SYSTEMMODAL | QMB_ICONEXCLAMATION);
}

// The slot comes back as StudyBuilding, so a second call can't take it, and it is not yet in
// gOpenStudies; UpdateStudyOpenOrder adds it there.
StudyRecord* GetNewStudy(int derived) {
  StudyRecord* taken = nullptr;
  if (derived) {
    for (int i = kDiskStudySlots; i < kStudySlots && !taken; i++)
      if (gStudyTable[i].kind == StudyFree) taken = &gStudyTable[i];
  } else {
    int count = 0;
    for (int i = 0; i < kDiskStudySlots; i++)
      if (gStudyTable[i].kind != StudyFree) count++;
    // With a maximum of 3 and three disk slots taken, a fourth request closes the first study in
    // gOpenStudies that nobody holds. With a maximum of 1 nothing is closed to make room: the
    // request is refused once 20 slots are taken.
    if (gMaxOpenStudies > 1 && count >= gMaxOpenStudies) {
      // The oldest study nobody holds: never a study a command, a screen or a worker
      // is still using, nor a result the running command has made.
      StudyRecord* oldest = nullptr;
      for (int i = 0; i < kDiskStudySlots && gOpenStudies[i] && !oldest; i++)
        if (!IsStudyHeld(gOpenStudies[i])) oldest = gOpenStudies[i];
      if (!oldest) {
        ShowStudyLimitBox();
        return nullptr;
      }
      CloseStudy(oldest);
    } else if (gMaxOpenStudies <= 1 && count >= gStudyLimit) {
      ShowStudyLimitBox();
      return nullptr;
    }
    for (int i = 0; i < kDiskStudySlots && !taken; i++)
      if (gStudyTable[i].kind == StudyFree) taken = &gStudyTable[i];
  }
  // No box here: this is how a derived request ends when slots 20 to 39 are all taken.
  if (!taken) return nullptr;

  taken->kind = StudyBuilding;
  ClearSlotPointers(taken);
  // CloseStudy leaves these fields alone, so the last study's values are reset here.
  taken->flags &= ~1;
  taken->examCommand = 0;
  memset(taken->enhancementSet, 0, sizeof(taken->enhancementSet));
  return taken;
}

// Only marks the slot free. Files, memory and the place in gOpenStudies are left as they are; a
// study that owns any of these goes through CloseStudy.
void FreeStudySlot(StudyRecord* study) {
  if (study) study->kind = StudyFree;
}

StudyRecord* SetCurrentStudy(int32_t slot) {
  if (slot >= 0 && slot < kStudySlots && gStudyTable[slot].kind != StudyFree) {
    gCurrentStudySlot = slot;
    return &gStudyTable[slot];
  }
  gCurrentStudySlot = -1;
  return nullptr;
}

// Only the range is checked: a slot closed since it was selected still comes back, with kind
// StudyFree.
StudyRecord* GetCurrentStudy() {
  if (gCurrentStudySlot < 0 || gCurrentStudySlot >= kStudySlots) return nullptr;
  return &gStudyTable[gCurrentStudySlot];
}

// Looks upward from the slot after the current one, then wraps to slot 0. With 3 and 18 shown and
// 18 current, slot 19 is passed over and 3 is chosen.
void NextStudy() {
  int current = gCurrentStudySlot;
  for (int i = current + 1; i < kDiskStudySlots; i++) {
    if (i >= 0 && IsShownStudy(gStudyTable[i])) {
      gCurrentStudySlot = i;
      return;
    }
  }
  // With no current slot the first loop has already covered every disk slot, so there is nothing
  // to wrap to.
  if (current < 0) {
    gCurrentStudySlot = -1;
    return;
  }
  // The current slot is included, so the only shown study stays selected.
  for (int i = 0; i <= current && i < kDiskStudySlots; i++) {
    if (IsShownStudy(gStudyTable[i])) {
      gCurrentStudySlot = i;
      return;
    }
  }
  gCurrentStudySlot = -1;
}

// Mirror of NextStudy. From a derived slot the first loop already runs down through all disk
// slots, so no second pass follows; from -1 only the second loop does the work.
void PrevStudy() {
  int current = gCurrentStudySlot;
  for (int i = current - 1; i >= 0; i--) {
    if (i < kDiskStudySlots && IsShownStudy(gStudyTable[i])) {
      gCurrentStudySlot = i;
      return;
    }
  }
  if (current > kDiskStudySlots - 1) {
    gCurrentStudySlot = -1;
    return;
  }
  for (int i = kDiskStudySlots - 1; i >= current && i >= 0; i--) {
    if (IsShownStudy(gStudyTable[i])) {
      gCurrentStudySlot = i;
      return;
    }
  }
  gCurrentStudySlot = -1;
}

// Derived studies are not tracked. Adding does not look for an existing entry, so a study is to be
// added once per opening.
void UpdateStudyOpenOrder(StudyRecord* study, int add) {
  if (!study || study->slotIndex >= kDiskStudySlots) return;
  if (add) {
    for (int i = 0; i < kDiskStudySlots; i++) {
      if (!gOpenStudies[i]) {
        gOpenStudies[i] = study;
        return;
      }
    }
    return;
  }
  for (int i = 0; i < kDiskStudySlots; i++) {
    if (gOpenStudies[i] != study) continue;
    // Later entries move down one place to keep the list packed: A, B, C without A becomes B, C,
    // null. GetNewStudy stops at the first null and relies on this.
    int j = i;
    while (j + 1 < kDiskStudySlots && gOpenStudies[j + 1]) {
      gOpenStudies[j] = gOpenStudies[j + 1];
      j++;
    }
    gOpenStudies[j] = nullptr;
    return;
  }
}

// Deletes the files of a temporary study. Only ever inside the program's own
// temporary folder: a study path that leaves it keeps its files.
static void DeleteTemporaryStudyFiles(StudyRecord* study, bool siWasOpen) {
  const char* path = study->studyPath;
  if (!path[0] || OsIsNetworkDrive(path)) return;
  if (!IsInsideTempFolder(path)) {
    ReportError("CloseStudy", "temporary study outside the temporary folder; files kept", ReportTrace);
    return;
  }
  OsDeleteFile(path);
  // The folder goes only together with the ".si" file; without an open one just the pixel file is
  // deleted.
  if (!siWasOpen) return;
  char si[kStudyPathSize + 4];
  snprintf(si, sizeof(si), "%s.si", path);
  OsDeleteFile(si);
  char folder[kStudyPathSize];
  snprintf(folder, sizeof(folder), "%s", path);
  char* cut = strrchr(folder, '\\');
  char* slash = strrchr(folder, '/');
  // Paths may use either separator; the one further right ends the folder part.
  if (slash && (!cut || slash > cut)) cut = slash;
  if (!cut) return;
  *cut = 0;
  // Never removes the temporary folder itself, only what lies below it.
  if (IsInsideTempFolder(folder)) OsRemoveFolder(folder);
}

int CloseStudy(StudyRecord* study) {
  if (!study) return 0;
  // Whoever holds the study still uses it: it is closed when the last holder has
  // given it back.
  if (IsStudyHeld(study)) {
    DeferStudyClose(study);
    return 0;
  }
  ForgetStudyClose(study);
  UpdateStudyOpenOrder(study, 0);

  StudyRecord* parent = study->parent;
  // Unlinked before the parent may be closed, so this study is counted down once only.
  study->parent = nullptr;
  // The kind check skips a parent that was closed earlier in its own right, as can happen in
  // CloseAllStudies; its count is already zero.
  if (parent && parent != study && parent->kind == StudyMipParent) {
    parent->referenceCount--;
    if (parent->referenceCount <= 0) CloseStudy(parent);
  }

  // Runs before any image is released, so the hook can still compare pointers into the records.
  if (study->images && gStudyClosingHook) gStudyClosingHook(study);
  if (study->images) {
    OsDeleteGdiObject(study->images[0].palette);
    for (int i = 0; i < study->imageCount; i++) {
      ImageRecord* image = &study->images[i];
      if (gImageClosingHook) gImageClosingHook(image);
      OsDeleteGdiObject(image->deviceBitmap);
      image->deviceBitmap = nullptr;
      // An image with a scoutChunk does not free its imageChunk.
      if (!image->scoutChunk) free(image->imageChunk);
      image->imageChunk = nullptr;
      free(image->roiMask);
      image->roiMask = nullptr;
      for (int r = 0; r < kArbitRois; r++) {
        free(image->arbitRois[r].points);
        image->arbitRois[r].points = nullptr;
      }
    }
  }

  // Both files are closed before the deletion below, since Windows normally refuses to delete a
  // file that is open.
  if (study->pixelFile) fclose(study->pixelFile);
  FreeStudyBlock(study->block);
  bool siWasOpen = study->siFile != nullptr;
  if (study->siFile) fclose(study->siFile);
  free(study->patientChunk);
  free(study->scanChunk);
  free(study->indexChunk);
  free(study->imageChunks);
  free(study->scoutChunk);

  if (study->kind == StudyReceived || study->kind == StudyMip || study->kind == StudyMipParent)
    DeleteTemporaryStudyFiles(study, siWasOpen);

  // Cleared only now because the deletion above needs the path.
  memset(study->studyPath, 0, sizeof(study->studyPath));
  memset(study->fileTitle, 0, sizeof(study->fileTitle));
  study->block = nullptr;
  ClearSlotPointers(study);
  study->scoutSlicesFlag = 0;
  // Set last: the kind decides above whether files are deleted, and StudyFree offers the slot to
  // GetNewStudy.
  study->kind = StudyFree;
  return 1;
}

// A held study stays (its close is kept for its last holder); it is no longer active.
void CloseAllStudies() {
  for (int i = 0; i < kStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree) CloseStudy(&gStudyTable[i]);
  gActiveStudy = nullptr;
  gCurrentStudySlot = -1;
  // Called even when held studies still occupy their slots.
  if (gStudiesClosedHook) gStudiesClosedHook();
}

// Changes the value in place, both bounds included: with 0 and 255, 300 becomes 255, -4 becomes 0
// and 255 stays. Expects low not to exceed high.
void ClampShort(int16_t* value, int16_t low, int16_t high) {
  if (*value < low)
    *value = low;
  else if (*value > high)
    *value = high;
}
