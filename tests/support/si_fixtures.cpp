/*
 * Supplies study data for tests in two forms: records in memory, and the bytes of a file in the
 * old layout. MakeSiStudy fills the records and SaveSiStudy writes them through the program's own
 * writer. BuildOldStudyFile lays out an old file byte by byte with the big-endian Put functions,
 * which enlarge the buffer as needed. Values are mostly distinct from field to field, so that a
 * swapped, shifted or lost one shows.
 */
#include "tests/support/si_fixtures.h"

#include <cstdio>
#include <cstring>

#include "store/si_file.h"
#include "store/si_text.h"

// The field must be an array, since sizeof of a pointer would give the wrong room. The length
// passed includes the terminator.
#define SET_TEXT(field, text) CopySiText((field), sizeof(field), (text), strlen(text) + 1)

void MakeSiStudy(SiStudy* study, int slices, int echoes, bool withScout) {
  // Whatever is not set below stays zero, also when the caller hands in a study used before.
  memset(&study->patient, 0, sizeof(study->patient));
  memset(&study->scan, 0, sizeof(study->scan));
  memset(&study->scout, 0, sizeof(study->scout));

  PatientChunk& p = study->patient;
  SET_TEXT(p.patientName, "Mustermann^Erika^^Dr.");
  SET_TEXT(p.patientId, "QMV-000123");
  SET_TEXT(p.birthDate, "03/14/1961");
  SET_TEXT(p.sex, "F");
  SET_TEXT(p.scanReason, "Headache");
  SET_TEXT(p.referringPhysician, "Dr. Referring");
  SET_TEXT(p.readingPhysician, "Dr. Reading");
  SET_TEXT(p.siteName, "Quarvel Test Site");
  SET_TEXT(p.systemText, "QMV-1");
  p.weightKg = 68.5f;
  SET_TEXT(p.studyDate, "12/26/2026");
  SET_TEXT(p.studyTime, "01:05 PM");
  SET_TEXT(p.studyRegion, "HEAD");
  SET_TEXT(p.comments, "Synthetic study");
  p.heightM = 1.72f;
  // The step 7 is odd, so the 256 bytes are all different: byte 36 is 253 and byte 37 wraps to 4.
  // A block moved by one byte cannot compare equal.
  for (int i = 0; i < 256; i++) p.carried602[i] = (uint8_t)(i * 7 + 1);

  ScanChunk& s = study->scan;
  s.studyNumber = 40123;
  s.scanNumber = 4;
  s.slices = (int16_t)slices;
  s.imagesPerSlice = (int16_t)echoes;
  s.scoutFlag = withScout ? 1 : 0;
  SET_TEXT(s.seriesDate, "12/26/2026");
  SET_TEXT(s.seriesTime, "13:05:12");
  SET_TEXT(s.acquisitionTime, "04:16");
  SET_TEXT(s.pulseSequence, "SE");
  SET_TEXT(s.descriptor, "T2 axial");
  SET_TEXT(s.operatorId, "OP1");
  SET_TEXT(s.region, "HEAD");
  s.bedPosition = 1000;
  SET_TEXT(s.receiverCoil, "HEAD COIL");
  s.acqMatrixPhase = 192;
  s.acquisitions = 2.0f;
  s.patientOrientation = 0;
  s.reconMatrixPhase = 256;
  SET_TEXT(s.filterName, "Smooth 1");
  s.tuningVaractor1 = 12000;
  s.tuningVaractor2 = -1;
  s.receiverFineGain1 = 33;
  s.calibrationFlags = 2 | 1;
  SET_TEXT(s.softwareRelease, "6.2");
  s.siteNumber = 17;
  s.acquiredPartitions = 1;
  s.reconPartitions = 1;
  s.operatingMode = 0;
  s.maxDbDt = 19.5;
  s.sar = 1.25;
  s.receiverCoarseGain1 = -1;
  s.receiverFineGain2 = -1;
  s.receiverCoarseGain2 = -1;
  s.sourceScanNumber = 4;
  s.reconMatrixFactor = 1.0f;
  s.centreFrequency = 21310000.0;
  s.acqMatrixFreq = 256;
  s.reconMatrixFreq = 256;
  s.railPosition = 100.25;
  // Runs down from 255 to 52, unlike the rising pattern in the patient record, so the two blocks
  // cannot be mistaken for each other.
  for (int i = 0; i < 204; i++) s.carried694[i] = (uint8_t)(255 - i);

  // A slice or echo number of zero or less gives no images, which also keeps the divisions by
  // echoes below from running with zero.
  int count = slices > 0 && echoes > 0 ? slices * echoes : 0;
  study->images.assign((size_t)count, ImageChunk());
  for (int n = 0; n < count; n++) {
    ImageChunk& c = study->images[(size_t)n];
    memset(&c, 0, sizeof(c));
    // The echoes of a slice lie next to each other. With 2 echoes, image 3 is slice 2, echo 2,
    // with its centre at -15 and a TE of 40.
    c.sliceNumber = (int16_t)(n / echoes + 1);
    c.echoNumber = (int16_t)(n % echoes + 1);
    c.pixelsPerMm = 1.0f;
    // Agrees with the scale: 256 mm at 1 pixel per mm fill the 256 columns.
    c.fovCm = 25.6f;
    c.sliceCentre3 = -20.0f + 5.0f * (float)(n / echoes);
    c.sliceThickness = 5.0f;
    c.columns = 256;
    c.rows = 256;
    c.te = 20.0f * (float)(n % echoes + 1);
    c.tr = 2000.0f;
    SET_TEXT(c.label1, "A");
    SET_TEXT(c.label2, "R");
    c.flipAngle = 90.0f;
    c.zoom = 1.0f;
    c.roiKind = -1;
    for (int a = 0; a < 4; a++)
      for (int k = 0; k < 3; k++) c.arrows[a][k] = -1;
    c.pixelSlope = 1.0;
    c.acquiredPlane[0] = 1.0; // row toward the patient's left
    c.acquiredPlane[4] = 1.0; // column toward posterior
    // Marks each image with its index, so images in the wrong order show; the mark repeats after
    // 256 images.
    c.carried223[0] = (uint8_t)n;
    SET_TEXT(c.acquisitionDateTime, "20261226130512.123");
  }

  // Without a scout its chunk stays all zero, and scoutFlag in the scan record says so.
  if (withScout) {
    ScoutChunk& sc = study->scout;
    ImageChunk& c = sc.image;
    c.sliceNumber = 1;
    c.echoNumber = 1;
    c.pixelsPerMm = 0.5f;
    // Twice the field of the slices at half the scale: 512 mm at 0.5 pixels per mm are again 256
    // columns.
    c.fovCm = 51.2f;
    c.planeAngle1 = 90;
    c.columns = 256;
    c.rows = 256;
    c.te = 10.0f;
    c.tr = 300.0f;
    SET_TEXT(c.label1, "S");
    SET_TEXT(c.label2, "A");
    c.zoom = 1.0f;
    c.roiKind = -1;
    sc.scoutStudyNumber = 40120;
    sc.scoutScanNumber = 1;
    sc.scoutSlices = 3;
    sc.scoutImagesPerSlice = 1;
    SET_TEXT(sc.scoutPulseSequence, "SCOUT");
    sc.scoutAcquisitions = 1.0f;
    sc.scoutAcquiredPartitions = 1;
    for (int g = 0; g < 48; g++)
      for (int k = 0; k < 4; k++) sc.scoutGroups[g][k] = (int16_t)(g * 4 + k);
    sc.scoutReconMatrixFactor = 1.5f;
    sc.scoutReconPartitions = 3;
  }
}

bool SaveSiStudy(const std::string& path, const SiStudy& study) {
  // The images go as a bare pointer without a count, so a test that changes the vector must keep
  // slices and imagesPerSlice in the scan record in step with it. Only a result of 1 is success.
  return SaveSiChunks(path.c_str(), &study.patient, &study.scan, &study.scout, study.images.data()) == 1;
}

Bytes ReadFileBytes(const std::string& path) {
  Bytes bytes;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that cannot be opened and an empty file both give empty bytes; a caller cannot tell
  // them apart.
  if (!f) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector may have a null data pointer, so fwrite is skipped and an empty file is left.
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Only ever enlarges, filling the gap with zeros, so fields can be put in any order without
// cutting off later ones.
static void Grow(Bytes* b, size_t end) {
  if (b->size() < end) b->resize(end, 0);
}

// Keeps the low 16 bits, so signed and unsigned values both fit: 40000 becomes 9C 40 and -1
// becomes FF FF.
void PutBe16(Bytes* b, size_t at, int32_t v) {
  Grow(b, at + 2);
  (*b)[at] = (uint8_t)((uint32_t)v >> 8);
  (*b)[at + 1] = (uint8_t)v;
}

// The shifts are 24, 16, 8 and 0, so 960 becomes 00 00 03 C0. Going through uint32_t keeps the
// sign out of the shift.
void PutBe32(Bytes* b, size_t at, int32_t v) {
  Grow(b, at + 4);
  for (int i = 0; i < 4; i++) (*b)[at + (size_t)i] = (uint8_t)((uint32_t)v >> (24 - 8 * i));
}

void PutBeFloat(Bytes* b, size_t at, float v) {
  int32_t bits;
  // Copies the bit pattern rather than converting the number: 1.5f is written as 3F C0 00 00.
  memcpy(&bits, &v, 4);
  PutBe32(b, at, bits);
}

// Fills the whole field: a short text is padded with zeros, a long one is cut. A text as long as
// the field gets no terminator, as with the six-character tags.
void PutText(Bytes* b, size_t at, const char* text, size_t field) {
  Grow(b, at + field);
  size_t n = strlen(text);
  for (size_t i = 0; i < field; i++) (*b)[at + i] = i < n ? (uint8_t)text[i] : 0;
}

// Sign-extends, so the bytes 9C 40 read back as -25536, not 40000. Unlike the Put functions it
// does not grow the buffer; both bytes must exist.
int32_t GetBe16(const Bytes& b, size_t at) { return (int16_t)(uint16_t)((b[at] << 8) | b[at + 1]); }

int32_t GetBe32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v = (v << 8) | b[at + (size_t)i];
  return (int32_t)v;
}

// One chunk header at a 0-based position.
static void PutHeader(Bytes* b, size_t at, int size, const char* tag, int32_t previous, int32_t next) {
  // The header takes 16 bytes: size, tag, then the positions of the previous and next chunk of the
  // kind, with 0 for none.
  PutBe16(b, at, size);
  PutText(b, at + 2, tag, 6);
  PutBe32(b, at + 8, previous);
  PutBe32(b, at + 12, next);
}

static void PutEntry(Bytes* b, int i, const char* tag, int count, int32_t first, int32_t last, int size) {
  // An entry takes 20 bytes: tag, count, the positions of the first and last chunk, the chunk size
  // and a zero.
  size_t at = IndEntryAt(i);
  PutText(b, at, tag, 6);
  PutBe16(b, at + 6, count);
  PutBe32(b, at + 8, first);
  PutBe32(b, at + 12, last);
  PutBe16(b, at + 16, size);
  PutBe16(b, at + 18, 0);
}

// The old image layout's first 148 bytes of image n (or of the scout).
static void PutOldImage(Bytes* b, size_t at, int n, bool scout) {
  // Bytes 0 to 15 are left for PutHeader, so the two calls may come in either order. Bytes 106 to
  // 117 are not written and keep the zeros of the buffer.
  PutBe16(b, at + 16, scout ? 1 : n + 1);      // slice
  PutBe16(b, at + 18, 1);                      // echo
  PutBeFloat(b, at + 20, scout ? 0.5f : 1.0f); // pixels per mm
  PutBeFloat(b, at + 24, 25.6f);               // FOV
  PutBeFloat(b, at + 28, 1.5f);
  PutBeFloat(b, at + 32, -2.5f);
  // Sets the images apart: 0, 5 and 10 for the three images.
  PutBeFloat(b, at + 36, 5.0f * (float)n);
  PutBeFloat(b, at + 40, 5.0f);                // thickness
  PutBeFloat(b, at + 44, 7.25f);               // carried
  PutBe16(b, at + 48, scout ? 90 : 0);
  PutBe16(b, at + 50, 0);
  PutBe16(b, at + 52, 256);
  PutBe16(b, at + 54, 256);
  PutBe16(b, at + 56, 15);                     // TE
  PutBe16(b, at + 58, 500);                    // TR
  PutBe16(b, at + 60, 0);                      // TI
  PutBe16(b, at + 62, 111);                    // carried
  PutBe16(b, at + 64, 0);                      // third angle
  PutBe16(b, at + 66, 800);                    // level
  PutBe16(b, at + 68, 1600);                   // width
  PutBe16(b, at + 70, 222);                    // carried
  for (int i = 0; i < 6; i++) (*b)[at + 72 + (size_t)i] = 0xA5; // unconverted
  PutText(b, at + 78, "A", 4);
  PutText(b, at + 82, "RL", 4);
  PutBeFloat(b, at + 86, 90.0f);               // flip angle
  PutBeFloat(b, at + 90, 3.5f);                // carried
  PutBe16(b, at + 94, 0);                      // invert
  PutBeFloat(b, at + 96, 1.0f);                // zoom
  PutBe16(b, at + 100, 128);
  PutBe16(b, at + 102, 128);
  PutBe16(b, at + 104, -1);                    // no ROI
  for (int i = 0; i < 12; i++) PutBe16(b, at + 118 + 2 * (size_t)i, -1);
  for (int i = 0; i < 6; i++) (*b)[at + 142 + (size_t)i] = 0x5A;
}

OldFixture BuildOldStudyFile(const char* version) {
  OldFixture f;
  f.images = 3;
  // These offsets count from 0 and follow from the chunk sizes: patient 512, scan 959, scout 1360,
  // images 2164. A changed size must also be changed in its header and its index entry.
  f.patientAt = 512;
  f.scanAt = f.patientAt + 447;
  f.scoutAt = f.scanAt + 401;
  f.imageAt = f.scoutAt + 804;
  Bytes* b = &f.bytes;
  // The full 2608 bytes exist from the start, so fields that are never put read as zero and the
  // file has its right length.
  b->assign(f.imageAt + 148 * (size_t)f.images, 0);

  // Index.
  PutHeader(b, 0, 512, "!IND00", 0, 0);
  PutBe16(b, 16, 1);
  PutText(b, 18, version, 6);
  PutBe16(b, 24, 5);
  PutText(b, 26, "!IND00", 6);
  PutEntry(b, 0, "!IND00", 1, 1, 1, 512);
  // Positions in the file count from 1, hence the + 1: the patient chunk at offset 512 is entered
  // as 513. That leaves 0 free to mean no chunk. With a single chunk, first and last are the same.
  PutEntry(b, 1, "!PAT00", 1, (int32_t)f.patientAt + 1, (int32_t)f.patientAt + 1, 447);
  PutEntry(b, 2, "!SCN02", 1, (int32_t)f.scanAt + 1, (int32_t)f.scanAt + 1, 401);
  PutEntry(b, 3, "!SCT02", 1, (int32_t)f.scoutAt + 1, (int32_t)f.scoutAt + 1, 804);
  // The three images run from position 2165 to 2461, the start of the last one and not its end.
  PutEntry(b, 4, "!IMG02", f.images, (int32_t)f.imageAt + 1,
           (int32_t)(f.imageAt + 148 * (size_t)(f.images - 1)) + 1, 148);

  // Patient: texts only. The name fills its 40 characters with no terminator.
  size_t p = f.patientAt;
  PutHeader(b, p, 447, "!PAT00", 0, 0);
  PutText(b, p + 16, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn", 40);
  PutText(b, p + 56, "OLD-0042", 20);
  PutText(b, p + 76, "07/04/1950", 12);
  PutText(b, p + 88, "M", 2);
  PutText(b, p + 90, "Knee pain", 30);
  PutText(b, p + 120, "Dr. Old Referring", 30);
  PutText(b, p + 150, "Dr. Old Reading", 30);
  PutText(b, p + 180, "Old Site", 40);
  PutText(b, p + 220, "SYS-OLD", 10);
  // Such texts name their own offset within the chunk, so a field taken from the wrong place can
  // be recognised.
  PutText(b, p + 230, "carried-230", 18);
  PutText(b, p + 248, "carried-248", 30);
  PutText(b, p + 278, "carried-278", 16);
  PutText(b, p + 294, "c3", 3);
  PutText(b, p + 297, "c8", 8);
  for (int i = 0; i < 4; i++) (*b)[p + 305 + (size_t)i] = 0xC3;
  PutText(b, p + 309, "12/26/2026", 12);
  PutText(b, p + 321, "13:05", 6);
  PutText(b, p + 327, "KNEE", 16);
  for (int i = 0; i < 8; i++) (*b)[p + 343 + (size_t)i] = 0x3C;
  PutText(b, p + 351, "carried-351", 16);
  PutText(b, p + 367, "Old comment", 80);

  // Scan: big-endian numbers.
  size_t s = f.scanAt;
  PutHeader(b, s, 401, "!SCN02", 0, 0);
  // Beyond the signed 16-bit range: a reader that sign-extends would get -25536.
  PutBe16(b, s + 16, 40000);  // unsigned study number
  PutBe16(b, s + 18, 7);
  PutBe16(b, s + 20, f.images);
  PutBe16(b, s + 22, 1);
  PutBe16(b, s + 24, 1);      // scout
  PutText(b, s + 26, "12/26/26", 10);
  PutText(b, s + 36, "13:05:00", 10);
  PutText(b, s + 46, "03:20", 10);
  PutText(b, s + 56, "FSE", 20);
  PutText(b, s + 76, "", 30);
  PutText(b, s + 106, "Old descriptor", 80);
  PutText(b, s + 186, "OPX", 10);
  PutText(b, s + 196, "KNEE", 30);
  PutText(b, s + 226, "carried-226", 30);
  PutBe16(b, s + 256, 1015);
  PutText(b, s + 258, "KNEE COIL", 20);
  PutBe16(b, s + 278, 160);
  PutBeFloat(b, s + 280, 2.0f);
  PutBe16(b, s + 284, 11);
  PutBe16(b, s + 286, 12);
  PutBe16(b, s + 288, 13);
  PutBe32(b, s + 290, 2);     // FFS
  PutBe16(b, s + 294, 14);
  (*b)[s + 296] = 0xEE;       // unconverted
  (*b)[s + 297] = 0xEF;
  PutBe16(b, s + 298, 15);
  PutBe16(b, s + 300, 192);
  PutText(b, s + 302, "Sharp", 20);
  // Six neighbouring values, 100 to 105, so that a mix-up among them shows.
  for (int i = 0; i < 6; i++) PutBe16(b, s + 322 + 2 * (size_t)i, 100 + i);
  PutText(b, s + 334, "5.1", 10);
  PutBe16(b, s + 344, 21);
  PutBe16(b, s + 346, 1);
  PutBe16(b, s + 348, 1);
  PutText(b, s + 350, "fpval", 6);
  PutBe16(b, s + 356, 2);
  PutBe16(b, s + 358, 45);
  // Fills the chunk up to its 401 bytes.
  for (int i = 0; i < 41; i++) (*b)[s + 360 + (size_t)i] = 0x77;

  // Scout: the image layout then the scout's scan values.
  size_t c = f.scoutAt;
  // The scout shares the first 148 bytes with the images; its own values start right after them.
  PutOldImage(b, c, 0, true);
  PutHeader(b, c, 804, "!SCT02", 0, 0);
  PutBe16(b, c + 148, 39999);
  PutBe16(b, c + 150, 1);
  PutBe16(b, c + 152, 3);
  PutBe16(b, c + 154, 1);
  PutText(b, c + 156, "SCOUT", 20);
  PutText(b, c + 176, "carried-176", 30);
  PutText(b, c + 206, "carried-206", 80);
  for (int i = 0; i < 5; i++) PutBe16(b, c + 286 + 2 * (size_t)i, 200 + i);
  PutBeFloat(b, c + 296, 1.0f);
  PutText(b, c + 300, "00:12", 10);
  PutBe16(b, c + 310, 128);
  PutText(b, c + 312, "carried-312", 20);
  PutBe16(b, c + 332, 333);
  PutText(b, c + 334, "carried-334", 20);
  for (int i = 0; i < 8; i++) PutBe16(b, c + 354 + 2 * (size_t)i, 300 + i);
  for (int i = 0; i < 22; i++) (*b)[c + 370 + (size_t)i] = 0x99;
  // Runs from -96 to 95, so both lost signs and moved entries show. The table ends at byte 775,
  // where the last filler begins.
  for (int i = 0; i < 192; i++) PutBe16(b, c + 392 + 2 * (size_t)i, i - 96);
  for (int i = 0; i < 28; i++) (*b)[c + 776 + (size_t)i] = 0x88;

  for (int n = 0; n < f.images; n++) {
    size_t at = f.imageAt + 148 * (size_t)n;
    PutOldImage(b, at, n, false);
    int32_t self = (int32_t)at + 1;
    // Links the images both ways: image 0 has 0 and 2313, image 1 has 2165 and 2461, image 2 has
    // 2313 and 0. These must agree with the first and last positions in the index.
    PutHeader(b, at, 148, "!IMG02", n ? self - 148 : 0, n + 1 < f.images ? self + 148 : 0);
  }
  return f;
}
