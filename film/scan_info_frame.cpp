// The scan-information frame's text.
#include "film/scan_info_frame.h"

#include <cstdio>
#include <cstring>

#include "display/text_overlay.h"
#include "store/patient_text.h"
#include "store/si_chunks.h"
#include "store/si_text.h"

// Builds the text page describing a scan, and picks and shrinks the font it is set in. The text
// comes from the study's patient and scan chunks plus one chosen image, which supplies the names
// and the matrix size. Font sizing is separate from the text: a size is looked up by render
// format, then reduced once the measured text is known to overflow its box.
void (*gScanInfoFilmSink)(const uint8_t* pixels, int32_t side) = nullptr;

const ImageRecord* ScanInfoFrameImage(const StudyRecord* study) {
  // A null result covers a missing study, an empty one, and one whose only image carries a scout
  // chunk: index 1 is then not below a count of 1.
  if (!study || !study->images || study->imageCount <= 0) return nullptr;
  int32_t index = study->images[0].scoutChunk ? 1 : 0;
  return index < study->imageCount ? &study->images[index] : nullptr;
}

// Both outputs are written on every path; a format outside 6 to 9 gives 0 by 0.
void ScanInfoFrameFont(int32_t renderFormat, int32_t* height, int32_t* width) {
  switch (renderFormat) {
    case 6: *height = 60, *width = 30; return;
    case 7: *height = 45, *width = 20; return;
    case 8: *height = 35, *width = 18; return;
    case 9: *height = 36, *width = 17; return;
    default: *height = 0, *width = 0; return;
  }
}

// Only ever shrinks: text that already fits, or has no measured size, leaves the font untouched.
// One scale serves both dimensions, so the letters keep their proportions. A 60 by 30 font whose
// text measures 1000 by 400 in a 500 by 300 box takes the smaller of 0.5 and 0.75 and becomes 30
// by 15.
void FitScanInfoFont(int32_t boxWidth, int32_t boxHeight, int32_t textWidth, int32_t textHeight, int32_t* height,
                     int32_t* width) {
  if (textWidth <= 0 || textHeight <= 0 || (textWidth <= boxWidth && textHeight <= boxHeight)) return;
  double scale = boxWidth > 0 && boxHeight > 0 ? (double)boxWidth / textWidth : 0.0;
  if (boxHeight > 0 && (double)boxHeight / textHeight < scale) scale = (double)boxHeight / textHeight;
  // The cast drops the fraction, so rounding never enlarges the font. An empty box gives scale 0,
  // which the lower limit of 1 turns into a 1 by 1 font.
  int32_t h = (int32_t)(*height * scale), w = (int32_t)(*width * scale);
  *height = h < 1 ? 1 : h;
  *width = w < 1 ? 1 : w;
}

// A fixed-width record field as text.
#define FIELD(buffer, field) CopySiText(buffer, sizeof(buffer), field, sizeof(field))

static const char* OrientationName(int32_t code) {
  static const char* const kNames[8] = {"HFS", "HFP", "FFS", "FFP", "HFDL", "HFDR", "FFDL", "FFDR"};
  return code >= 0 && code < 8 ? kNames[code] : "ORIENT_INVAL";
}

bool BuildScanInfoFrameText(const StudyRecord* study, int32_t namesShown, char* out, size_t size) {
  if (!out || size == 0) return false;
  // Cleared before the checks, so a false return leaves an empty string.
  out[0] = 0;
  const ImageRecord* image = ScanInfoFrameImage(study);
  // A non-null image implies a non-null study, so this test must come first.
  if (!image || !study->patientChunk || !study->scanChunk) return false;
  const PatientChunk* p = study->patientChunk;
  const ScanChunk* s = study->scanChunk;
  char site[48], system[16], name[128], id[72], birth[16], sex[4], reason[40], region[24], comment[88];
  char referring[128], reading[128], readingRaw[80], sequence[24], descriptor[88], coil[24], filter[24];
  char op[16], release[16];
  FIELD(site, p->siteName);
  FIELD(system, p->systemText);
  GetPatientNameText(namesShown, name, sizeof(name), image);
  FIELD(id, p->patientId);
  FIELD(birth, p->birthDate);
  FIELD(sex, p->sex);
  FIELD(reason, p->scanReason);
  FIELD(region, p->studyRegion);
  FIELD(comment, p->comments);
  GetReferringPhysicianText(namesShown, referring, sizeof(referring), image);
  FIELD(readingRaw, p->readingPhysician);
  NormalizePatientName(readingRaw, sizeof(readingRaw), reading, sizeof(reading));
  FIELD(sequence, s->pulseSequence);
  FIELD(descriptor, s->descriptor);
  FIELD(coil, s->receiverCoil);
  FIELD(filter, s->filterName);
  FIELD(op, s->operatorId);
  FIELD(release, s->softwareRelease);
  char date[16], time[16];
  FIELD(date, s->seriesDate);
  FIELD(time, s->seriesTime);
  // Each letter keeps its column and a dash marks a clear bit: flags 5 gives "-TG".
  char tuning[4] = {(s->calibrationFlags & 2) ? 'C' : '-', (s->calibrationFlags & 1) ? 'T' : '-',
                    (s->calibrationFlags & 4) ? 'G' : '-', 0};
  char fft[16];
  snprintf(fft, sizeof(fft), "%d", (int)s->reconMatrixPhase);
  int32_t matrix = image->imageChunk ? image->imageChunk->columns : 0;
  // The arguments must follow the order of the conversions. Widths such as %-14s pad but do not
  // cut, so a longer value pushes the rest of its line right; text beyond size is dropped.
  snprintf(out, size,
           "\n %s\n"
           " QUARVEL MRI %s\n\n"
           " PATIENT..... %s\n"
           " ID.......... %s\n"
           " BIRTH DATE.. %-14s  SEX... %s  WEIGHT.. %3.1f (Kg)\n"
           " STUDY....... %-14d  SCAN.. %d\n"
           " SCAN DATE... %-14s  TIME.. %s\n\n"
           " REASON...... %s\n"
           " REGION...... %s\n"
           " COMMENT..... %s\n\n"
           " REFERRING... %s\n"
           " READING..... %s\n\n"
           " SEQUENCE.... %s\n"
           " DESCRIPTOR.. %s\n"
           " RECVR COIL.. %s\n"
           " TUNING...... %s (%.2f, %d)\n"
           " FILTER...... %s\n"
           " PAT ORIENT.. %-5s  BED............. %d\n"
           " PE FT SIZE.. %-5s  STORAGE MATRIX.. %d\n\n"
           " SITE: %-5d  OP: %-5s  REL: %s\n",
           site, system, name, id, birth, sex, (double)p->weightKg, (int)s->studyNumber, (int)s->scanNumber, date,
           time, reason, region, comment, referring, reading, sequence, descriptor, coil, tuning,
           s->tuningVaractor1 * 0.00030517578125, (int)s->tuningVaractor2, filter,
           OrientationName(s->patientOrientation), (int)s->bedPosition, fft, (int)matrix, (int)s->siteNumber, op,
           release);
  return true;
}
