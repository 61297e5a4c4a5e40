// CheckStudyOriCodes.
#include "display/orientation_check.h"

#include <cstdio>
#include <cstring>

#include "state/main_window.h"
#include "store/errors.h"
#include "store/geometry.h"
#include "store/ini_text.h"
#include "store/si_chunks.h"
#include "store/si_text.h"

// The leading space sets the marker off from comment text already there.
static const char kNotForDiagnosis[] = " NOT FOR DIAGNOSIS!";
static const char kUnknownLetters[] = "???";

// Orientation codes were only recorded reliably from this release on.
static const double kCheckedBelowVersion = 4.0;

// Works on a terminated local copy because the chunk field may fill its whole width without a
// terminator. Text beyond 63 characters is ignored.
double ParseSoftwareVersion(const char* release, size_t size) {
  if (!release) return 0.0;
  char text[64];
  if (size > sizeof(text) - 1) size = sizeof(text) - 1;
  size_t n = strnlen(release, size);
  memcpy(text, release, n);
  text[n] = 0;
  // The release letter comes first; an empty text has nothing after it.
  if (n == 0) return 0.0;
  return ParseDoubleWithUnit(text + 1, nullptr);
}

// Appends the marker to the comments unless they hold it already, cut so that they
// stay within 79 characters and terminated.
static void MarkCommentsNotForDiagnosis(PatientChunk* patient) {
  const size_t kMaxComment = sizeof(patient->comments) - 1;
  char comments[sizeof(patient->comments) + 1];
  CopySiText(comments, sizeof(comments), patient->comments, sizeof(patient->comments));
  // A marker cut short by the end of the field is not found here, but then the field is full and
  // the length test below returns, so a second run adds nothing.
  if (strstr(comments, kNotForDiagnosis)) return;
  size_t length = strlen(comments);
  if (length >= kMaxComment) return;
  size_t add = strlen(kNotForDiagnosis);
  // With 70 characters present, 9 are left, and only " NOT FOR " is added.
  if (add > kMaxComment - length) add = kMaxComment - length;
  memcpy(comments + length, kNotForDiagnosis, add);
  comments[length + add] = 0;
  CopySiText(patient->comments, sizeof(patient->comments), comments, sizeof(comments));
}

void CheckStudyOriCodes(int32_t checkSwitch, StudyRecord* study) {
  if (!study || !study->scanChunk) return;
  const ScanChunk* scan = study->scanChunk;
  // Stored before the early returns, so newer studies and those without images get their version
  // too.
  study->softwareVersion = ParseSoftwareVersion(scan->softwareRelease, sizeof(scan->softwareRelease));
  // A release text without a number parses as 0.0 and is therefore tested.
  if (study->softwareVersion >= kCheckedBelowVersion) return;
  if (!study->images) return;

  // Studies named "ID..." by their derivation text skip the test (CheckImageOriCode).
  char derivation[sizeof(scan->derivation) + 1];
  CopySiText(derivation, sizeof(derivation), scan->derivation, sizeof(scan->derivation));

  int failed = 0;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageChunk* chunk = study->images[i].imageChunk;
    // An image without its chunk is neither tested nor counted as failed.
    if (!chunk) continue;
    int flipOne = 0, flipTwo = 0;
    int16_t a = chunk->planeAngle1, b = chunk->planeAngle2, c = chunk->planeAngle3;
    if (CheckImageOriCode(checkSwitch, a, b, c, derivation, &flipOne, &flipTwo)) continue;
    CopySiText(chunk->label1, sizeof(chunk->label1), kUnknownLetters, sizeof(kUnknownLetters));
    CopySiText(chunk->label2, sizeof(chunk->label2), kUnknownLetters, sizeof(kUnknownLetters));
    failed++;
  }
  // Failures are only counted in the loop, so the user sees one message however many images fail.
  if (failed == 0) return;

  char text[256];
  // The cast through uint16_t prints the scan number as unsigned: a stored -1 shows as 65535.
  snprintf(text, sizeof(text),
           "Some or all images in scan %d.%u have non-standard orientation.\nDo not use for diagnosis!",
           (int)scan->studyNumber, (unsigned)(uint16_t)scan->scanNumber);
  ShowMessageBox(gMainWindow, text, "Display Warning!", QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
  ReportError("CheckStudyOriCodes", text, ReportTrace);
  if (study->patientChunk) MarkCommentsNotForDiagnosis(study->patientChunk);
}
