// Old ".si" chunk layout ("02.00", "00.00"): reading, writing and conversion.
#include "store/si_old.h"

#include <cstddef>
#include <cstring>

#include "store/si_byte_order.h"
#include "store/si_chunk_io.h"
#include "store/si_text.h"

// Field copies between records of the two layouts.
#define COPY_TEXT(dst, src) CopySiText((dst), sizeof(dst), (src), sizeof(src))
// Reads and writes the old chunk layout and converts its records to and from the "03.00" ones. A
// read fetches the chunk and swaps its numbers to host order; a write stamps and swaps a private
// copy, so callers work with host-order records. The conversions run purely in memory on such
// records, field by field, because widths and positions differ between the layouts. The swap
// functions serve both directions, since swapping twice restores the bytes. The scout record
// embeds an image record at its start, so its swap and conversions build on the image ones.
#define COPY_BYTES(dst, src)                                                     \
  do {                                                                           \
    static_assert(sizeof(dst) == sizeof(src), "carried fields keep their size"); \
    memcpy((dst), (src), sizeof(dst));                                           \
  } while (0)

static void Swap16At(void* base, size_t offset) { SwapBytes((uint8_t*)base + offset, 2); }
static void Swap32At(void* base, size_t offset) { SwapBytes((uint8_t*)base + offset, 4); }
// Swaps count adjacent 16-bit values, two bytes apart. Callers name just the first member of a
// run, so it is right only while the members after it keep their order and width in the struct; a
// member inserted in the middle would shift the later swaps.
static void Swap16Run(void* base, size_t offset, int count) {
  for (int i = 0; i < count; i++) Swap16At(base, offset + 2 * (size_t)i);
}

void SwapFourShorts(void* p) { Swap16Run(p, 0, 4); }

// Only numeric members are listed: text and carried byte arrays have no byte order and must stay
// untouched. A numeric member added to the struct needs a line here, or its bytes would stay
// reversed after a read.
void SwapScanChunk02(ScanChunk02* chunk) {
  SwapChunkHeader(&chunk->header);
  Swap16Run(chunk, offsetof(ScanChunk02, studyNumber), 5); // study number .. scout flag
  Swap16At(chunk, offsetof(ScanChunk02, bedPosition));
  Swap16At(chunk, offsetof(ScanChunk02, acqMatrixPhase));
  Swap32At(chunk, offsetof(ScanChunk02, acquisitions));
  Swap16Run(chunk, offsetof(ScanChunk02, carried284), 3);
  Swap32At(chunk, offsetof(ScanChunk02, patientOrientation));
  Swap16At(chunk, offsetof(ScanChunk02, carried294));
  Swap16At(chunk, offsetof(ScanChunk02, carried298));
  Swap16At(chunk, offsetof(ScanChunk02, reconMatrixPhase));
  // Six shorts: carried322, the two varactor values, receiverFineGain1, carried330 and the flags.
  // The fifth lies 4 x 2 = 8 bytes after the first, which matches 322 + 8 = 330.
  Swap16Run(chunk, offsetof(ScanChunk02, carried322), 6); // .. calibration flags
  Swap16Run(chunk, offsetof(ScanChunk02, siteNumber), 3); // site, acquired and recon partitions
  Swap16At(chunk, offsetof(ScanChunk02, elapsedImageNumber));
  Swap16At(chunk, offsetof(ScanChunk02, elapsedImageTime));
}

void SwapImageChunk02(ImageChunk02* chunk) {
  SwapChunkHeader(&chunk->header);
  Swap16At(chunk, offsetof(ImageChunk02, sliceNumber));
  Swap16At(chunk, offsetof(ImageChunk02, echoNumber));
  // Seven 4-byte values, from pixelsPerMm through fovCm, the three slice centres and
  // sliceThickness to carried44. With a stride of 4, the last begins 24 bytes after the first.
  for (int i = 0; i < 7; i++) Swap32At(chunk, offsetof(ImageChunk02, pixelsPerMm) + 4 * (size_t)i);
  Swap16Run(chunk, offsetof(ImageChunk02, planeAngle1), 7); // angles, matrix, TE, TR, TI
  Swap16Run(chunk, offsetof(ImageChunk02, carried62), 5);   // .. carried70
  Swap32At(chunk, offsetof(ImageChunk02, flipAngle));
  Swap32At(chunk, offsetof(ImageChunk02, carried90));
  Swap16At(chunk, offsetof(ImageChunk02, invert));
  Swap32At(chunk, offsetof(ImageChunk02, zoom));
  Swap16Run(chunk, offsetof(ImageChunk02, viewCentreX), 9); // view centre, ROI
  Swap16Run(chunk, offsetof(ImageChunk02, arrows), 12);
}

void SwapScoutChunk02(ScoutChunk02* chunk) {
  // This also swaps the chunk header, which is the image's own. A separate SwapChunkHeader call
  // here would turn it back to the wrong order.
  SwapImageChunk02(&chunk->image);
  Swap16Run(chunk, offsetof(ScoutChunk02, scoutStudyNumber), 4);
  Swap16Run(chunk, offsetof(ScoutChunk02, scoutMatrixValues), 5);
  Swap32At(chunk, offsetof(ScoutChunk02, scoutAcquisitions));
  Swap16At(chunk, offsetof(ScoutChunk02, scoutAcqMatrixPhase));
  Swap16At(chunk, offsetof(ScoutChunk02, carried332));
  // Eight shorts: the five of carried354, then scoutAcquiredPartitions, scoutImageNumber and
  // scoutImageTime.
  Swap16Run(chunk, offsetof(ScoutChunk02, carried354), 8);
  for (int g = 0; g < 48; g++)
    SwapFourShorts((uint8_t*)chunk + offsetof(ScoutChunk02, scoutGroups) + 8 * (size_t)g);
}

int GetPatientChunk00(const IndChunk* index, FILE* file, PatientChunk00* buffer) {
  // A failed read returns before the swap, so the buffer must not be used then. The header is the
  // only part swapped, as the conversions treat the rest of this record as text and carried bytes.
  if (!ReadChunkAt(index, kTagPatient00, kPatientChunk00Size, 0, false, file, buffer)) return 0;
  SwapChunkHeader(&buffer->header);
  return 1;
}

int GetScanChunk02(const IndChunk* index, FILE* file, ScanChunk02* buffer) {
  if (!ReadChunkAt(index, kTagScan02, kScanChunk02Size, 0, false, file, buffer)) return 0;
  SwapScanChunk02(buffer);
  return 1;
}

int GetImageChunk02(const IndChunk* index, int32_t n, FILE* file, ImageChunk02* buffer) {
  if (!ReadChunkAt(index, kTagImage02, kImageChunk02Size, n, true, file, buffer)) return 0;
  SwapImageChunk02(buffer);
  return 1;
}

int GetScoutChunk02(const IndChunk* index, FILE* file, ScoutChunk02* buffer) {
  if (!ReadChunkAt(index, kTagScout02, kScoutChunk02Size, 0, false, file, buffer)) return 0;
  SwapScoutChunk02(buffer);
  return 1;
}

int PutPatientChunk00(const IndChunk* index, FILE* file, const PatientChunk00* chunk) {
  if (!chunk) return 0;
  // Without the copy, the swap would turn the caller's record over to file order. Size and tag are
  // set before it, because SwapChunkHeader must convert the new size together with the rest of the
  // header.
  PatientChunk00 copy = *chunk;
  SetChunkSizeAndTag(&copy, kPatientChunk00Size, kTagPatient00);
  SwapChunkHeader(&copy.header);
  return WriteChunkAt(index, kTagPatient00, kPatientChunk00Size, 0, false, file, &copy);
}

int PutScanChunk02(const IndChunk* index, FILE* file, const ScanChunk02* chunk) {
  if (!chunk) return 0;
  ScanChunk02 copy = *chunk;
  SetChunkSizeAndTag(&copy, kScanChunk02Size, kTagScan02);
  SwapScanChunk02(&copy);
  return WriteChunkAt(index, kTagScan02, kScanChunk02Size, 0, false, file, &copy);
}

int PutImageChunk02(const IndChunk* index, int32_t n, FILE* file, const ImageChunk02* chunk) {
  if (!chunk) return 0;
  ImageChunk02 copy = *chunk;
  SetChunkSizeAndTag(&copy, kImageChunk02Size, kTagImage02);
  SwapImageChunk02(&copy);
  return WriteChunkAt(index, kTagImage02, kImageChunk02Size, n, true, file, &copy);
}

int PutScoutChunk02(const IndChunk* index, FILE* file, const ScoutChunk02* chunk) {
  if (!chunk) return 0;
  ScoutChunk02 copy = *chunk;
  SetChunkSizeAndTag(&copy, kScoutChunk02Size, kTagScout02);
  SwapScoutChunk02(&copy);
  return WriteChunkAt(index, kTagScout02, kScoutChunk02Size, 0, false, file, &copy);
}

// Old whole numbers from "03.00" floats: the integer part of value + 0.5, held to
// the int16 range (NaN gives 0).
static int16_t OldWholeNumber(float value) {
  // Adding in double avoids a rounding error: the float just below 0.5 plus 0.5 would round up to
  // 1 in float, but stays below 1 here and gives 0.
  double d = (double)value + 0.5;
  // NaN is the one value unequal to itself. Both range tests below are false for it, so it would
  // reach the cast, which is undefined for NaN.
  if (!(d == d)) return 0;
  // Limits are tested before the cast because converting an out-of-range double to an integer is
  // undefined. Infinities end at the limits too.
  if (d >= 32767.0) return 32767;
  if (d <= -32768.0) return -32768;
  // The cast drops the fraction toward zero. 2.5 becomes 3.0 and gives 3, 2.4 becomes 2.9 and
  // gives 2, and -2.7 becomes -2.2 and gives -2.
  return (int16_t)(int32_t)d;
}

void PatientChunkFromOld(PatientChunk* chunk, const PatientChunk00* old) {
  // Clearing comes first, so members with no source in the old record are 0. The header is set
  // after it, or the clearing would erase it.
  memset(chunk, 0, sizeof(*chunk));
  SetChunkSizeAndTag(chunk, kPatientChunkSize, kTagPatient);
  // COPY_TEXT takes both capacities with sizeof, so its arguments must be arrays; a pointer would
  // pass the pointer's size instead. Text fields may thus differ in length between the layouts.
  COPY_TEXT(chunk->patientName, old->patientName);
  COPY_TEXT(chunk->patientId, old->patientId);
  COPY_TEXT(chunk->birthDate, old->birthDate);
  COPY_TEXT(chunk->sex, old->sex);
  COPY_TEXT(chunk->scanReason, old->scanReason);
  COPY_TEXT(chunk->referringPhysician, old->referringPhysician);
  COPY_TEXT(chunk->readingPhysician, old->readingPhysician);
  COPY_TEXT(chunk->siteName, old->siteName);
  COPY_TEXT(chunk->systemText, old->systemText);
  // Carried fields have different names in the two layouts, so a wrong pair is easy to miss; the
  // build stops only if the sizes differ. The numbers in the names differ by 155 (230 to 385, 297
  // to 452), but by 151 for carried351 to carried502.
  COPY_BYTES(chunk->carried385, old->carried230);
  COPY_BYTES(chunk->carried403, old->carried248);
  COPY_BYTES(chunk->carried433, old->carried278);
  COPY_BYTES(chunk->carried449, old->carried294);
  COPY_BYTES(chunk->carried452, old->carried297);
  COPY_TEXT(chunk->studyDate, old->studyDate);
  // The study time is the one text here that changes form, so it goes through a converter;
  // PatientChunkToOld applies the reverse.
  TimeTo12Hour(old->studyTime, sizeof(old->studyTime), chunk->studyTime, sizeof(chunk->studyTime));
  COPY_TEXT(chunk->studyRegion, old->studyRegion);
  COPY_BYTES(chunk->carried502, old->carried351);
  COPY_TEXT(chunk->comments, old->comments);
}

// Unlike the other direction, the destination is not cleared: members not assigned here keep what
// the caller left in them. The other ToOld conversions work the same way.
void PatientChunkToOld(const PatientChunk* chunk, PatientChunk00* old) {
  SetChunkSizeAndTag(old, kPatientChunk00Size, kTagPatient00);
  COPY_TEXT(old->patientName, chunk->patientName);
  COPY_TEXT(old->patientId, chunk->patientId);
  COPY_TEXT(old->birthDate, chunk->birthDate);
  COPY_TEXT(old->sex, chunk->sex);
  COPY_TEXT(old->scanReason, chunk->scanReason);
  COPY_TEXT(old->referringPhysician, chunk->referringPhysician);
  COPY_TEXT(old->readingPhysician, chunk->readingPhysician);
  COPY_TEXT(old->siteName, chunk->siteName);
  COPY_TEXT(old->systemText, chunk->systemText);
  COPY_BYTES(old->carried230, chunk->carried385);
  COPY_BYTES(old->carried248, chunk->carried403);
  COPY_BYTES(old->carried278, chunk->carried433);
  COPY_BYTES(old->carried294, chunk->carried449);
  COPY_BYTES(old->carried297, chunk->carried452);
  COPY_TEXT(old->studyDate, chunk->studyDate);
  // The conversion goes through a local buffer one byte longer than the source field, and
  // COPY_TEXT then fits the result to the old field's own length.
  char time[sizeof(chunk->studyTime) + 1];
  TimeTo24Hour(chunk->studyTime, sizeof(chunk->studyTime), time, sizeof(time));
  COPY_TEXT(old->studyTime, time);
  COPY_TEXT(old->studyRegion, chunk->studyRegion);
  COPY_BYTES(old->carried351, chunk->carried502);
  COPY_TEXT(old->comments, chunk->comments);
}

void ScanChunkFromOld(ScanChunk* chunk, const ScanChunk02* old) {
  memset(chunk, 0, sizeof(*chunk));
  SetChunkSizeAndTag(chunk, kScanChunkSize, kTagScan);
  // Widening the unsigned value keeps 40000 as 40000; read as signed 16 bits it would be -25536.
  chunk->studyNumber = (int32_t)old->studyNumber; // unsigned in the old layout
  chunk->scanNumber = old->scanNumber;
  chunk->slices = old->slices;
  chunk->imagesPerSlice = old->imagesPerSlice;
  chunk->scoutFlag = old->scoutFlag;
  COPY_TEXT(chunk->seriesDate, old->seriesDate);
  COPY_TEXT(chunk->seriesTime, old->seriesTime);
  COPY_TEXT(chunk->acquisitionTime, old->acquisitionTime);
  COPY_TEXT(chunk->pulseSequence, old->pulseSequence);
  COPY_TEXT(chunk->derivation, old->derivation);
  COPY_TEXT(chunk->descriptor, old->descriptor);
  COPY_TEXT(chunk->operatorId, old->operatorId);
  COPY_TEXT(chunk->region, old->region);
  COPY_BYTES(chunk->carried230, old->carried226);
  chunk->bedPosition = old->bedPosition;
  COPY_TEXT(chunk->receiverCoil, old->receiverCoil);
  chunk->acqMatrixPhase = old->acqMatrixPhase;
  chunk->acquisitions = old->acquisitions;
  for (int i = 0; i < 3; i++) chunk->carried288[i] = old->carried284[i];
  chunk->patientOrientation = old->patientOrientation;
  chunk->carried298 = old->carried294;
  chunk->carried300 = old->carried298;
  chunk->reconMatrixPhase = old->reconMatrixPhase;
  COPY_TEXT(chunk->filterName, old->filterName);
  chunk->carried324 = old->carried322;
  chunk->tuningVaractor1 = old->tuningVaractor1;
  chunk->tuningVaractor2 = old->tuningVaractor2;
  chunk->receiverFineGain1 = old->receiverFineGain1;
  chunk->carried332 = old->carried330;
  chunk->calibrationFlags = old->calibrationFlags;
  COPY_TEXT(chunk->softwareRelease, old->softwareRelease);
  chunk->siteNumber = old->siteNumber;
  chunk->acquiredPartitions = old->acquiredPartitions;
  chunk->reconPartitions = old->reconPartitions;
  COPY_TEXT(chunk->displayValuesMarker, old->displayValuesMarker);
  chunk->elapsedImageNumber = old->elapsedImageNumber;
  chunk->elapsedImageTime = old->elapsedImageTime;
  // The old layout has no gains of its own: unset.
  chunk->receiverCoarseGain1 = -1;
  // receiverFineGain1 does have an old source and is copied above. The other three gains need an
  // explicit -1, since the clearing left them at 0, which could not be told from a gain of 0.
  chunk->receiverFineGain2 = -1;
  chunk->receiverCoarseGain2 = -1;
}

// The three gains that ScanChunkFromOld sets to -1 have no counterpart in the old record, so they
// are dropped here and come back as -1 after a round trip.
void ScanChunkToOld(const ScanChunk* chunk, ScanChunk02* old) {
  SetChunkSizeAndTag(old, kScanChunk02Size, kTagScan02);
  // The old field keeps just the low 16 bits: 70000 becomes 70000 - 65536 = 4464. Numbers from 0
  // to 65535 survive a round trip.
  old->studyNumber = (uint16_t)(chunk->studyNumber & 0xffff);
  old->scanNumber = chunk->scanNumber;
  old->slices = chunk->slices;
  old->imagesPerSlice = chunk->imagesPerSlice;
  old->scoutFlag = chunk->scoutFlag;
  COPY_TEXT(old->seriesDate, chunk->seriesDate);
  COPY_TEXT(old->seriesTime, chunk->seriesTime);
  COPY_TEXT(old->acquisitionTime, chunk->acquisitionTime);
  COPY_TEXT(old->pulseSequence, chunk->pulseSequence);
  COPY_TEXT(old->derivation, chunk->derivation);
  COPY_TEXT(old->descriptor, chunk->descriptor);
  COPY_TEXT(old->operatorId, chunk->operatorId);
  COPY_TEXT(old->region, chunk->region);
  COPY_BYTES(old->carried226, chunk->carried230);
  old->bedPosition = chunk->bedPosition;
  COPY_TEXT(old->receiverCoil, chunk->receiverCoil);
  old->acqMatrixPhase = chunk->acqMatrixPhase;
  old->acquisitions = chunk->acquisitions;
  for (int i = 0; i < 3; i++) old->carried284[i] = chunk->carried288[i];
  old->patientOrientation = chunk->patientOrientation;
  old->carried294 = chunk->carried298;
  old->carried298 = chunk->carried300;
  old->reconMatrixPhase = chunk->reconMatrixPhase;
  COPY_TEXT(old->filterName, chunk->filterName);
  old->carried322 = chunk->carried324;
  old->tuningVaractor1 = chunk->tuningVaractor1;
  old->tuningVaractor2 = chunk->tuningVaractor2;
  old->receiverFineGain1 = chunk->receiverFineGain1;
  old->carried330 = chunk->carried332;
  old->calibrationFlags = chunk->calibrationFlags;
  COPY_TEXT(old->softwareRelease, chunk->softwareRelease);
  old->siteNumber = chunk->siteNumber;
  old->acquiredPartitions = chunk->acquiredPartitions;
  old->reconPartitions = chunk->reconPartitions;
  COPY_TEXT(old->displayValuesMarker, chunk->displayValuesMarker);
  old->elapsedImageNumber = chunk->elapsedImageNumber;
  old->elapsedImageTime = chunk->elapsedImageTime;
}

void ImageChunkFromOld(ImageChunk* chunk, const ImageChunk02* old) {
  memset(chunk, 0, sizeof(*chunk));
  SetChunkSizeAndTag(chunk, kImageChunkSize, kTagImage);
  chunk->sliceNumber = old->sliceNumber;
  chunk->echoNumber = old->echoNumber;
  chunk->pixelsPerMm = old->pixelsPerMm;
  chunk->fovCm = old->fovCm;
  chunk->sliceCentre1 = old->sliceCentre1;
  chunk->sliceCentre2 = old->sliceCentre2;
  chunk->sliceCentre3 = old->sliceCentre3;
  chunk->sliceThickness = old->sliceThickness;
  chunk->carried44 = old->carried44;
  chunk->planeAngle1 = old->planeAngle1;
  chunk->planeAngle2 = old->planeAngle2;
  chunk->columns = old->columns;
  chunk->rows = old->rows;
  // The times are whole numbers in the old layout, and a float holds every 16-bit integer exactly,
  // so nothing is lost in this direction.
  chunk->te = (float)old->te;
  chunk->tr = (float)old->tr;
  chunk->ti = (float)old->ti;
  // Widening te, tr and ti from 2 to 4 bytes moves what follows by 3 x 2 = 6 bytes, hence
  // carried62 to carried68 and carried70 to carried76.
  chunk->carried68 = old->carried62;
  chunk->planeAngle3 = old->planeAngle3;
  chunk->windowLevel = old->windowLevel;
  chunk->windowWidth = old->windowWidth;
  chunk->carried76 = old->carried70;
  COPY_TEXT(chunk->label1, old->label1);
  COPY_TEXT(chunk->label2, old->label2);
  chunk->flipAngle = old->flipAngle;
  chunk->carried90 = old->carried90;
  chunk->invert = old->invert;
  chunk->zoom = old->zoom;
  chunk->viewCentreX = old->viewCentreX;
  chunk->viewCentreY = old->viewCentreY;
  chunk->roiKind = old->roiKind;
  chunk->roiCentreX = old->roiCentreX;
  chunk->roiCentreY = old->roiCentreY;
  chunk->roiWidth = old->roiWidth;
  chunk->roiHeight = old->roiHeight;
  chunk->roiLevel = old->roiLevel;
  chunk->roiWindow = old->roiWindow;
  for (int a = 0; a < 4; a++)
    for (int k = 0; k < 3; k++) chunk->arrows[a][k] = old->arrows[a][k];
}

void ImageChunkToOld(const ImageChunk* chunk, ImageChunk02* old) {
  SetChunkSizeAndTag(old, kImageChunk02Size, kTagImage02);
  old->sliceNumber = chunk->sliceNumber;
  old->echoNumber = chunk->echoNumber;
  old->pixelsPerMm = chunk->pixelsPerMm;
  old->fovCm = chunk->fovCm;
  old->sliceCentre1 = chunk->sliceCentre1;
  old->sliceCentre2 = chunk->sliceCentre2;
  old->sliceCentre3 = chunk->sliceCentre3;
  old->sliceThickness = chunk->sliceThickness;
  old->carried44 = chunk->carried44;
  old->planeAngle1 = chunk->planeAngle1;
  old->planeAngle2 = chunk->planeAngle2;
  old->columns = chunk->columns;
  old->rows = chunk->rows;
  // Fractions and large values cannot be kept: a te of 12.5 is stored as 13, and a tr of 40000 as
  // 32767.
  old->te = OldWholeNumber(chunk->te);
  old->tr = OldWholeNumber(chunk->tr);
  old->ti = OldWholeNumber(chunk->ti);
  old->carried62 = chunk->carried68;
  old->planeAngle3 = chunk->planeAngle3;
  old->windowLevel = chunk->windowLevel;
  old->windowWidth = chunk->windowWidth;
  old->carried70 = chunk->carried76;
  COPY_TEXT(old->label1, chunk->label1);
  COPY_TEXT(old->label2, chunk->label2);
  old->flipAngle = chunk->flipAngle;
  old->carried90 = chunk->carried90;
  old->invert = chunk->invert;
  old->zoom = chunk->zoom;
  old->viewCentreX = chunk->viewCentreX;
  old->viewCentreY = chunk->viewCentreY;
  old->roiKind = chunk->roiKind;
  old->roiCentreX = chunk->roiCentreX;
  old->roiCentreY = chunk->roiCentreY;
  old->roiWidth = chunk->roiWidth;
  old->roiHeight = chunk->roiHeight;
  old->roiLevel = chunk->roiLevel;
  old->roiWindow = chunk->roiWindow;
  for (int a = 0; a < 4; a++)
    for (int k = 0; k < 3; k++) old->arrows[a][k] = chunk->arrows[a][k];
}

void ScoutChunkFromOld(ScoutChunk* chunk, const ScoutChunk02* old) {
  memset(chunk, 0, sizeof(*chunk));
  ImageChunkFromOld(&chunk->image, &old->image);
  // This must follow ImageChunkFromOld, which stamps the shared header with the image's size and
  // tag. In the other order the scout would be labelled as an image chunk.
  SetChunkSizeAndTag(chunk, kScoutChunkSize, kTagScout);
  chunk->scoutStudyNumber = (int32_t)old->scoutStudyNumber;
  chunk->scoutScanNumber = old->scoutScanNumber;
  chunk->scoutSlices = old->scoutSlices;
  chunk->scoutImagesPerSlice = old->scoutImagesPerSlice;
  COPY_TEXT(chunk->scoutPulseSequence, old->scoutPulseSequence);
  // The numbers in the carried names rise by 113 throughout this record, from 176 to 289 up to 354
  // to 467, which helps to check a pair.
  COPY_BYTES(chunk->carried289, old->carried176);
  COPY_BYTES(chunk->carried319, old->carried206);
  for (int i = 0; i < 5; i++) chunk->scoutMatrixValues[i] = old->scoutMatrixValues[i];
  chunk->scoutAcquisitions = old->scoutAcquisitions;
  COPY_TEXT(chunk->scoutAcquisitionTime, old->scoutAcquisitionTime);
  chunk->scoutAcqMatrixPhase = old->scoutAcqMatrixPhase;
  COPY_BYTES(chunk->carried425, old->carried312);
  chunk->carried445 = old->carried332;
  COPY_BYTES(chunk->carried447, old->carried334);
  for (int i = 0; i < 5; i++) chunk->carried467[i] = old->carried354[i];
  chunk->scoutAcquiredPartitions = old->scoutAcquiredPartitions;
  chunk->scoutImageNumber = old->scoutImageNumber;
  chunk->scoutImageTime = old->scoutImageTime;
  for (int g = 0; g < 48; g++)
    for (int k = 0; k < 4; k++) chunk->scoutGroups[g][k] = old->scoutGroups[g][k];
}

void ScoutChunkToOld(const ScoutChunk* chunk, ScoutChunk02* old) {
  ImageChunkToOld(&chunk->image, &old->image);
  // As in ScoutChunkFromOld, the scout stamp replaces the one ImageChunkToOld has just written.
  SetChunkSizeAndTag(old, kScoutChunk02Size, kTagScout02);
  old->scoutStudyNumber = (uint16_t)(chunk->scoutStudyNumber & 0xffff);
  old->scoutScanNumber = chunk->scoutScanNumber;
  old->scoutSlices = chunk->scoutSlices;
  old->scoutImagesPerSlice = chunk->scoutImagesPerSlice;
  COPY_TEXT(old->scoutPulseSequence, chunk->scoutPulseSequence);
  COPY_BYTES(old->carried176, chunk->carried289);
  COPY_BYTES(old->carried206, chunk->carried319);
  for (int i = 0; i < 5; i++) old->scoutMatrixValues[i] = chunk->scoutMatrixValues[i];
  old->scoutAcquisitions = chunk->scoutAcquisitions;
  COPY_TEXT(old->scoutAcquisitionTime, chunk->scoutAcquisitionTime);
  old->scoutAcqMatrixPhase = chunk->scoutAcqMatrixPhase;
  COPY_BYTES(old->carried312, chunk->carried425);
  old->carried332 = chunk->carried445;
  COPY_BYTES(old->carried334, chunk->carried447);
  for (int i = 0; i < 5; i++) old->carried354[i] = chunk->carried467[i];
  old->scoutAcquiredPartitions = chunk->scoutAcquiredPartitions;
  old->scoutImageNumber = chunk->scoutImageNumber;
  old->scoutImageTime = chunk->scoutImageTime;
  for (int g = 0; g < 48; g++)
    for (int k = 0; k < 4; k++) old->scoutGroups[g][k] = chunk->scoutGroups[g][k];
}
