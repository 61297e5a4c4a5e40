// Texts of the study menu.
#include "display/study_menu.h"

#include <cstdio>
#include <cstring>

#include "display/display_settings.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "state/command_ids.h"
#include "state/display_state.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

// Builds the texts of the study menu and the close items from a study's scan and patient chunks.
// The item builders write a prefix (mark and number, or number alone) into the caller's buffer,
// then AppendStudyText continues at its terminating zero, so the prefix must come first. Menu
// items and close items share one label builder. List positions are 0-based; the numbers shown and
// the command's high word are one higher.
uint32_t StudyMenuCommand(int32_t position) { return CmdStudyMenu + ((uint32_t)(position + 1) << 16); }

// A field with no zero byte counts as full, so reading stops at its size where strlen would run
// on.
static size_t FieldLength(const char* field, size_t size) {
  const void* end = memchr(field, 0, size);
  return end ? (size_t)((const char*)end - field) : size;
}

void StudyMenuLabel(const ScanChunk* scan, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  if (!scan) return;
  const char* text = scan->protocolPath;
  size_t length = FieldLength(text, sizeof(scan->protocolPath));
  // Only the first backslash splits: "a\b\c" gives "b\c", and a text without one is kept whole.
  const char* slash = (const char*)memchr(text, '\\', length);
  if (slash) {
    length -= (size_t)(slash + 1 - text);
    text = slash + 1;
  }
  // 24 characters stay as they are; 25 become 24 plus "...".
  if (length > 24)
    snprintf(out, outSize, "%.24s...", text);
  else
    snprintf(out, outSize, "%.*s", (int)length, text);
  if (scan->sourceScanNumber != scan->scanNumber) {
    size_t used = strlen(out);
    snprintf(out + used, outSize - used, " [%d]", (int)scan->sourceScanNumber);
  }
}

bool StudyShownOnPage(int32_t position, char* out, size_t outSize) {
  StudyRecord* study = position >= 0 && position < kDiskStudySlots ? gOpenStudies[position] : nullptr;
  bool shown = false;
  if (study && gScreenFormat >= 0 && gScreenFormat < kScreenFormats) {
    const ScreenFormat* format = &gFormatTable[gScreenFormat];
    int32_t n = format->columns * format->rows;
    // With firstPortal 4 and a 2 x 2 format this visits portals 4 to 7, stopping early at the
    // table's end.
    for (int32_t k = format->firstPortal; k < format->firstPortal + n && k < kPortals; k++) {
      const PortalRecord* p = &gPortalTable[k];
      if (p->study == study && p->image && p->image->pixels) {
        shown = true;
        break;
      }
    }
  }
  // Written for an empty or out-of-range position too, so StudyMenuItemText can print its mark
  // unchecked.
  if (out && outSize > 0) snprintf(out, outSize, "%s", gStackMode ? (shown ? "\x95" : "  ") : "");
  return shown;
}

static void AppendStudyText(const StudyRecord* study, char* out, size_t outSize);

void StudyMenuItemText(int32_t position, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  char mark[4];
  StudyShownOnPage(position, mark, sizeof(mark));
  snprintf(out, outSize, "%s%2d.\t", mark, (int)(position + 1));
  AppendStudyText(position >= 0 && position < kDiskStudySlots ? gOpenStudies[position] : nullptr, out, outSize);
}

void StudyMenuTextOf(const StudyRecord* study, int32_t number, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  snprintf(out, outSize, "%2d.\t", (int)number);
  AppendStudyText(study, out, outSize);
}

static void AppendStudyText(const StudyRecord* study, char* out, size_t outSize) {
  size_t used = strlen(out);
  const PatientChunk* patient = study && study->images ? study->images[0].patientChunk : nullptr;
  const ScanChunk* scan = study ? study->scanChunk : nullptr;
  if (!patient || !scan) {
    snprintf(out + used, outSize - used, "Temporary");
    return;
  }
  // The longest label is 41 characters: 27 of cut text and 14 for " [-2147483648]".
  char label[64];
  StudyMenuLabel(scan, label, sizeof(label));
  snprintf(out + used, outSize - used, "%s", label);
  // Measured again because snprintf returns the untruncated length, which could exceed outSize and
  // make the subtraction wrap.
  used = strlen(out);
  size_t comments = FieldLength(patient->comments, sizeof(patient->comments));
  if (comments > 0) {
    snprintf(out + used, outSize - used, " - %.*s", (int)comments, patient->comments);
    used = strlen(out);
  }
  snprintf(out + used, outSize - used, ",  %.*s\\%d.%d,  %.*s",
           (int)FieldLength(patient->patientId, sizeof(patient->patientId)), patient->patientId,
           (int)scan->studyNumber, (int)scan->scanNumber,
           (int)FieldLength(scan->seriesDate, sizeof(scan->seriesDate)), scan->seriesDate);
}

void StudyCloseLabel(const StudyRecord* study, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  // The chunks AppendStudyText needs as well: a study listed as "Temporary" gets an empty label.
  if (!study || !study->images || !study->images[0].patientChunk || !study->scanChunk) return;
  StudyMenuLabel(study->scanChunk, out, outSize);
}
