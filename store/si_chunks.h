// The records of a ".si" study information file. The file is a sequence of chunks,
// each opening with a 16-byte header; the index chunk at position 0 says where each
// kind of chunk lies. Offsets in the file are 1-based (N names file position N - 1,
// 0 means none). Headers and the whole index are big-endian; in version "03.00" the
// bodies of the other chunks are little-endian, as laid out here. The older records
// ("02.00" and "00.00") are big-endian in their numeric fields too.
//
// Fields marked carried are kept as read and written back unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

// Tags: "!" + three letters + two-digit version, no terminator in the file.
#define kTagIndex "!IND00"
#define kTagPatient "!PAT03"
#define kTagScan "!SCN03"
#define kTagScout "!SCT03"
#define kTagImage "!IMG03"
#define kTagPatient00 "!PAT00"
#define kTagScan02 "!SCN02"
#define kTagScout02 "!SCT02"
#define kTagImage02 "!IMG02"
const int kChunkTagLength = 6;

// SiFileVersion texts, as they stand terminated in the index.
#define kSiVersion03 "03.00"
#define kSiVersion02 "02.00"
#define kSiVersion00 "00.00"

const int kIndEntries = 23;

// Fixed record sizes; a chunk is always read and written by these, never by the
// size word found in the file.
const int kIndChunkSize = 512;
const int kPatientChunkSize = 858;
const int kScanChunkSize = 898;
const int kImageChunkSize = 259;
const int kScoutChunkSize = 1188;
const int kPatientChunk00Size = 447;
const int kScanChunk02Size = 401;
const int kImageChunk02Size = 148;
const int kScoutChunk02Size = 804;

// Where the program puts its chunks in a file it writes (0-based positions).
const int kPatientChunkPosition = 512;
const int kScanChunkPosition = 1370;
const int kScoutChunkPosition = 2268;

#pragma pack(push, 1)

struct SiChunkHeader {
  int16_t size;           // whole chunk, header included
  char tag[6];            // ChunkTag
  int32_t previous;       // 1-based offset of the previous chunk with this tag, 0 for the first
  int32_t next;           // 1-based offset of the next chunk with this tag, 0 for the last
};

struct IndEntry {
  char tag[6];
  int16_t count;          // chunks of this kind
  int32_t first;          // 1-based offset of the first
  int32_t last;           // 1-based offset of the last
  int16_t size;           // size of one chunk of this kind
  int16_t spare;
};

struct IndChunk {
  SiChunkHeader header;   // 512, "!IND00"
  int16_t byteOrder;      // 1 in host order
  char version[6];        // SiFileVersion, terminated
  int16_t entryCount;     // entries in use, the index's own included
  char indexTag[6];       // "!IND00" again
  uint8_t zero[20];
  IndEntry entries[kIndEntries];
};

struct PatientChunk {
  SiChunkHeader header;   // 858, "!PAT03"
  char patientName[70];
  char patientId[65];
  char birthDate[12];
  char sex[2];
  char scanReason[30];
  char referringPhysician[70];
  char readingPhysician[70];
  char siteName[40];
  char systemText[10];    // footer of the scan information page
  char carried385[18];
  char carried403[30];
  char carried433[16];
  char carried449[3];
  char carried452[8];
  float weightKg;
  char studyDate[12];
  char studyTime[10];     // 12-hour text "hh:mm AM"
  char studyRegion[16];
  char carried502[16];
  char comments[80];      // at most 79 characters
  float heightM;
  uint8_t carried602[256];
};

struct ScanChunk {
  SiChunkHeader header;   // 898, "!SCN03"
  int32_t studyNumber;
  int16_t scanNumber;
  int16_t slices;
  int16_t imagesPerSlice; // echoes; slices x imagesPerSlice image chunks
  int16_t scoutFlag;      // nonzero: scout chunk and scout image present
  char seriesDate[12];
  char seriesTime[10];
  char acquisitionTime[10]; // minutes:seconds
  char pulseSequence[20];
  char derivation[30];    // of a derived study
  char descriptor[80];
  char operatorId[10];
  char region[30];
  char carried230[30];
  int16_t bedPosition;    // 995..1360: incline of code - 1000 degrees
  char receiverCoil[20];
  int16_t acqMatrixPhase;
  float acquisitions;
  int16_t carried288[3];
  int32_t patientOrientation; // 0 HFS, 1 HFP, 2 FFS, 3 FFP, 4 HFDL, 5 HFDR, 6 FFDL, 7 FFDR
  int16_t carried298;
  int16_t carried300;
  int16_t reconMatrixPhase;
  char filterName[20];    // enhancement set
  int16_t carried324;
  int16_t tuningVaractor1; // 10/32768 V
  int16_t tuningVaractor2; // negative when only one
  int16_t receiverFineGain1; // negative when not set
  int16_t carried332;
  int16_t calibrationFlags; // bit 2 C, bit 1 T, bit 8 P, bit 4 G
  char softwareRelease[10];
  int16_t siteNumber;
  int16_t acquiredPartitions;
  int16_t reconPartitions;
  char displayValuesMarker[6]; // "fpval" when the image chunks carry display values
  int16_t elapsedImageNumber;
  int16_t elapsedImageTime;    // seconds
  char accession[181];
  char protocolPath[65];
  int32_t operatingMode;  // 0 Normal, 1 First Level Controlled
  double maxDbDt;         // T/s
  double sar;             // W/kg
  int32_t receiverCoarseGain1; // -1 when not set
  int32_t receiverFineGain2;
  int32_t receiverCoarseGain2;
  int16_t sourceScanNumber;
  int32_t powerAmpDefault;
  int32_t powerAmpValue;
  float reconMatrixFactor; // 0 means 1
  double centreFrequency;  // Hz
  int16_t acqMatrixFreq;
  int16_t reconMatrixFreq;
  double railPosition;
  double slabPosition;
  double rotationReading;
  float slabThickness;     // mm, 0 for none
  uint8_t carried694[204];
};

struct ImageChunk {
  SiChunkHeader header;   // 259, "!IMG03"
  int16_t sliceNumber;    // 1-based
  int16_t echoNumber;     // 1-based
  float pixelsPerMm;
  float fovCm;
  float sliceCentre1;
  float sliceCentre2;
  float sliceCentre3;
  float sliceThickness;   // mm
  float carried44;
  int16_t planeAngle1;    // degrees
  int16_t planeAngle2;
  int16_t columns;
  int16_t rows;
  float te;
  float tr;
  float ti;
  int16_t carried68;
  int16_t planeAngle3;
  int16_t windowLevel;    // saved, 0..4095
  int16_t windowWidth;
  int16_t carried76;
  char label1[4];         // top edge orientation letters
  char label2[4];         // left edge
  float flipAngle;
  float carried90;
  int16_t invert;         // saved, 0 or 1
  float zoom;             // saved: image columns / shown width
  int16_t viewCentreX;
  int16_t viewCentreY;
  int16_t roiKind;        // 1 rectangle, 2 ellipse, -1 none
  int16_t roiCentreX;
  int16_t roiCentreY;
  int16_t roiWidth;
  int16_t roiHeight;
  int16_t roiLevel;
  int16_t roiWindow;
  int16_t arrows[4][3];   // tip x, tip y, minus the angle; -1s when absent
  double pixelIntercept;
  double pixelSlope;
  char pixelUnit[17];     // empty: no physical values
  double acquiredPlane[6]; // row and column direction, software 7.0 and above
  uint8_t carried223[4];
  int16_t flipFlags;      // 1 horizontal, 2 vertical, 4 transposed
  char acquisitionDateTime[30];
};

// The scout: an image chunk (tag "!SCT03", size 1188) followed by the scout's scan
// values. Its image is shown rows wide (the word at 54) and columns high (at 52).
struct ScoutChunk {
  ImageChunk image;
  int32_t scoutStudyNumber;
  int16_t scoutScanNumber;
  int16_t scoutSlices;
  int16_t scoutImagesPerSlice;
  char scoutPulseSequence[20];
  char carried289[30];
  char carried319[80];
  int16_t scoutMatrixValues[5]; // the last: reconstruction matrix, phase direction
  float scoutAcquisitions;
  char scoutAcquisitionTime[10];
  int16_t scoutAcqMatrixPhase;
  char carried425[20];
  int16_t carried445;
  char carried447[20];
  int16_t carried467[5];
  int16_t scoutAcquiredPartitions;
  int16_t scoutImageNumber;
  int16_t scoutImageTime;       // seconds
  int16_t scoutGroups[48][4];   // reversed in order when a study is sent reversed
  uint8_t carried867[65];
  float scoutReconMatrixFactor;
  int16_t scoutReconPartitions;
  uint8_t carried938[250];
};

// Older layout, shared by "02.00" and "00.00". The patient record holds only texts.
struct PatientChunk00 {
  SiChunkHeader header;   // 447, "!PAT00"
  char patientName[40];
  char patientId[20];
  char birthDate[12];
  char sex[2];
  char scanReason[30];
  char referringPhysician[30];
  char readingPhysician[30];
  char siteName[40];
  char systemText[10];
  char carried230[18];
  char carried248[30];
  char carried278[16];
  char carried294[3];
  char carried297[8];
  uint8_t unconverted305[4];
  char studyDate[12];
  char studyTime[6];      // 24-hour "hh:mm"
  char studyRegion[16];
  uint8_t unconverted343[8];
  char carried351[16];
  char comments[80];
};

struct ScanChunk02 {
  SiChunkHeader header;   // 401, "!SCN02"
  uint16_t studyNumber;
  int16_t scanNumber;
  int16_t slices;
  int16_t imagesPerSlice;
  int16_t scoutFlag;
  char seriesDate[10];
  char seriesTime[10];
  char acquisitionTime[10];
  char pulseSequence[20];
  char derivation[30];
  char descriptor[80];
  char operatorId[10];
  char region[30];
  char carried226[30];
  int16_t bedPosition;
  char receiverCoil[20];
  int16_t acqMatrixPhase;
  float acquisitions;
  int16_t carried284[3];
  int32_t patientOrientation;
  int16_t carried294;
  uint8_t unconverted296[2];
  int16_t carried298;
  int16_t reconMatrixPhase;
  char filterName[20];
  int16_t carried322;
  int16_t tuningVaractor1;
  int16_t tuningVaractor2;
  int16_t receiverFineGain1;
  int16_t carried330;
  int16_t calibrationFlags;
  char softwareRelease[10];
  int16_t siteNumber;
  int16_t acquiredPartitions;
  int16_t reconPartitions;
  char displayValuesMarker[6];
  int16_t elapsedImageNumber;
  int16_t elapsedImageTime;
  uint8_t unconverted360[41];
};

struct ImageChunk02 {
  SiChunkHeader header;   // 148, "!IMG02"
  int16_t sliceNumber;
  int16_t echoNumber;
  float pixelsPerMm;
  float fovCm;
  float sliceCentre1;
  float sliceCentre2;
  float sliceCentre3;
  float sliceThickness;
  float carried44;
  int16_t planeAngle1;
  int16_t planeAngle2;
  int16_t columns;
  int16_t rows;
  int16_t te;             // whole numbers in the old layout
  int16_t tr;
  int16_t ti;
  int16_t carried62;
  int16_t planeAngle3;
  int16_t windowLevel;
  int16_t windowWidth;
  int16_t carried70;
  uint8_t unconverted72[6];
  char label1[4];
  char label2[4];
  float flipAngle;
  float carried90;
  int16_t invert;
  float zoom;
  int16_t viewCentreX;
  int16_t viewCentreY;
  int16_t roiKind;
  int16_t roiCentreX;
  int16_t roiCentreY;
  int16_t roiWidth;
  int16_t roiHeight;
  int16_t roiLevel;
  int16_t roiWindow;
  int16_t arrows[4][3];
  uint8_t unconverted142[6];
};

struct ScoutChunk02 {
  ImageChunk02 image;     // tag "!SCT02", size 804
  uint16_t scoutStudyNumber;
  int16_t scoutScanNumber;
  int16_t scoutSlices;
  int16_t scoutImagesPerSlice;
  char scoutPulseSequence[20];
  char carried176[30];
  char carried206[80];
  int16_t scoutMatrixValues[5];
  float scoutAcquisitions;
  char scoutAcquisitionTime[10];
  int16_t scoutAcqMatrixPhase;
  char carried312[20];
  int16_t carried332;
  char carried334[20];
  int16_t carried354[5];
  int16_t scoutAcquiredPartitions;
  int16_t scoutImageNumber;
  int16_t scoutImageTime;
  uint8_t unconverted370[22];
  int16_t scoutGroups[48][4];
  uint8_t unconverted776[28];
};

#pragma pack(pop)

static_assert(sizeof(SiChunkHeader) == 16, "chunk header is 16 bytes");
static_assert(offsetof(SiChunkHeader, tag) == 2 && offsetof(SiChunkHeader, previous) == 8 &&
                  offsetof(SiChunkHeader, next) == 12, "chunk header layout");
static_assert(sizeof(IndEntry) == 20, "index entry is 20 bytes");
static_assert(offsetof(IndEntry, count) == 6 && offsetof(IndEntry, first) == 8 &&
                  offsetof(IndEntry, last) == 12 && offsetof(IndEntry, size) == 16 &&
                  offsetof(IndEntry, spare) == 18, "index entry layout");
static_assert(sizeof(IndChunk) == kIndChunkSize, "index chunk is 512 bytes");
static_assert(offsetof(IndChunk, byteOrder) == 16 && offsetof(IndChunk, version) == 18 &&
                  offsetof(IndChunk, entryCount) == 24 && offsetof(IndChunk, indexTag) == 26 &&
                  offsetof(IndChunk, entries) == 52, "index chunk layout");

static_assert(sizeof(PatientChunk) == kPatientChunkSize, "patient chunk is 858 bytes");
static_assert(offsetof(PatientChunk, patientName) == 16 && offsetof(PatientChunk, patientId) == 86 &&
                  offsetof(PatientChunk, birthDate) == 151 && offsetof(PatientChunk, sex) == 163 &&
                  offsetof(PatientChunk, scanReason) == 165 &&
                  offsetof(PatientChunk, referringPhysician) == 195 &&
                  offsetof(PatientChunk, readingPhysician) == 265 &&
                  offsetof(PatientChunk, siteName) == 335 && offsetof(PatientChunk, systemText) == 375 &&
                  offsetof(PatientChunk, carried385) == 385 && offsetof(PatientChunk, carried452) == 452,
              "patient chunk layout");
static_assert(offsetof(PatientChunk, weightKg) == 460 && offsetof(PatientChunk, studyDate) == 464 &&
                  offsetof(PatientChunk, studyTime) == 476 && offsetof(PatientChunk, studyRegion) == 486 &&
                  offsetof(PatientChunk, carried502) == 502 && offsetof(PatientChunk, comments) == 518 &&
                  offsetof(PatientChunk, heightM) == 598 && offsetof(PatientChunk, carried602) == 602,
              "patient chunk layout");

static_assert(sizeof(ScanChunk) == kScanChunkSize, "scan chunk is 898 bytes");
static_assert(offsetof(ScanChunk, studyNumber) == 16 && offsetof(ScanChunk, scanNumber) == 20 &&
                  offsetof(ScanChunk, slices) == 22 && offsetof(ScanChunk, imagesPerSlice) == 24 &&
                  offsetof(ScanChunk, scoutFlag) == 26 && offsetof(ScanChunk, seriesDate) == 28 &&
                  offsetof(ScanChunk, acquisitionTime) == 50 && offsetof(ScanChunk, derivation) == 80 &&
                  offsetof(ScanChunk, region) == 200 && offsetof(ScanChunk, bedPosition) == 260 &&
                  offsetof(ScanChunk, acquisitions) == 284 &&
                  offsetof(ScanChunk, patientOrientation) == 294 &&
                  offsetof(ScanChunk, reconMatrixPhase) == 302 && offsetof(ScanChunk, filterName) == 304,
              "scan chunk layout");
static_assert(offsetof(ScanChunk, carried324) == 324 && offsetof(ScanChunk, calibrationFlags) == 334 &&
                  offsetof(ScanChunk, softwareRelease) == 336 && offsetof(ScanChunk, siteNumber) == 346 &&
                  offsetof(ScanChunk, displayValuesMarker) == 352 &&
                  offsetof(ScanChunk, elapsedImageTime) == 360 && offsetof(ScanChunk, accession) == 362 &&
                  offsetof(ScanChunk, protocolPath) == 543 && offsetof(ScanChunk, operatingMode) == 608 &&
                  offsetof(ScanChunk, maxDbDt) == 612 && offsetof(ScanChunk, receiverCoarseGain1) == 628 &&
                  offsetof(ScanChunk, sourceScanNumber) == 640 &&
                  offsetof(ScanChunk, powerAmpDefault) == 642 &&
                  offsetof(ScanChunk, reconMatrixFactor) == 650 &&
                  offsetof(ScanChunk, centreFrequency) == 654 && offsetof(ScanChunk, acqMatrixFreq) == 662 &&
                  offsetof(ScanChunk, railPosition) == 666 && offsetof(ScanChunk, slabThickness) == 690 &&
                  offsetof(ScanChunk, carried694) == 694,
              "scan chunk layout");

static_assert(sizeof(ImageChunk) == kImageChunkSize, "image chunk is 259 bytes");
static_assert(offsetof(ImageChunk, sliceNumber) == 16 && offsetof(ImageChunk, pixelsPerMm) == 20 &&
                  offsetof(ImageChunk, fovCm) == 24 && offsetof(ImageChunk, sliceCentre1) == 28 &&
                  offsetof(ImageChunk, sliceThickness) == 40 && offsetof(ImageChunk, planeAngle1) == 48 &&
                  offsetof(ImageChunk, columns) == 52 && offsetof(ImageChunk, rows) == 54 &&
                  offsetof(ImageChunk, te) == 56 && offsetof(ImageChunk, ti) == 64 &&
                  offsetof(ImageChunk, planeAngle3) == 70 && offsetof(ImageChunk, windowLevel) == 72 &&
                  offsetof(ImageChunk, label1) == 78 && offsetof(ImageChunk, label2) == 82 &&
                  offsetof(ImageChunk, flipAngle) == 86 && offsetof(ImageChunk, invert) == 94 &&
                  offsetof(ImageChunk, zoom) == 96 && offsetof(ImageChunk, viewCentreX) == 100,
              "image chunk layout");
static_assert(offsetof(ImageChunk, roiKind) == 104 && offsetof(ImageChunk, roiWindow) == 116 &&
                  offsetof(ImageChunk, arrows) == 118 && offsetof(ImageChunk, pixelIntercept) == 142 &&
                  offsetof(ImageChunk, pixelSlope) == 150 && offsetof(ImageChunk, pixelUnit) == 158 &&
                  offsetof(ImageChunk, acquiredPlane) == 175 && offsetof(ImageChunk, carried223) == 223 &&
                  offsetof(ImageChunk, flipFlags) == 227 &&
                  offsetof(ImageChunk, acquisitionDateTime) == 229,
              "image chunk layout");

static_assert(sizeof(ScoutChunk) == kScoutChunkSize, "scout chunk is 1188 bytes");
static_assert(offsetof(ScoutChunk, scoutStudyNumber) == 259 && offsetof(ScoutChunk, scoutScanNumber) == 263 &&
                  offsetof(ScoutChunk, scoutImagesPerSlice) == 267 &&
                  offsetof(ScoutChunk, scoutPulseSequence) == 269 &&
                  offsetof(ScoutChunk, scoutMatrixValues) == 399 &&
                  offsetof(ScoutChunk, scoutAcquisitions) == 409 &&
                  offsetof(ScoutChunk, scoutAcquisitionTime) == 413 &&
                  offsetof(ScoutChunk, scoutAcqMatrixPhase) == 423 && offsetof(ScoutChunk, carried445) == 445 &&
                  offsetof(ScoutChunk, carried467) == 467 &&
                  offsetof(ScoutChunk, scoutAcquiredPartitions) == 477 &&
                  offsetof(ScoutChunk, scoutImageTime) == 481 && offsetof(ScoutChunk, scoutGroups) == 483 &&
                  offsetof(ScoutChunk, carried867) == 867 &&
                  offsetof(ScoutChunk, scoutReconMatrixFactor) == 932 &&
                  offsetof(ScoutChunk, scoutReconPartitions) == 936,
              "scout chunk layout");

static_assert(sizeof(PatientChunk00) == kPatientChunk00Size, "old patient chunk is 447 bytes");
static_assert(offsetof(PatientChunk00, patientId) == 56 && offsetof(PatientChunk00, birthDate) == 76 &&
                  offsetof(PatientChunk00, sex) == 88 && offsetof(PatientChunk00, referringPhysician) == 120 &&
                  offsetof(PatientChunk00, siteName) == 180 && offsetof(PatientChunk00, carried230) == 230 &&
                  offsetof(PatientChunk00, carried297) == 297 &&
                  offsetof(PatientChunk00, unconverted305) == 305 &&
                  offsetof(PatientChunk00, studyDate) == 309 && offsetof(PatientChunk00, studyTime) == 321 &&
                  offsetof(PatientChunk00, studyRegion) == 327 && offsetof(PatientChunk00, carried351) == 351 &&
                  offsetof(PatientChunk00, comments) == 367,
              "old patient chunk layout");

static_assert(sizeof(ScanChunk02) == kScanChunk02Size, "old scan chunk is 401 bytes");
static_assert(offsetof(ScanChunk02, scanNumber) == 18 && offsetof(ScanChunk02, scoutFlag) == 24 &&
                  offsetof(ScanChunk02, seriesDate) == 26 && offsetof(ScanChunk02, pulseSequence) == 56 &&
                  offsetof(ScanChunk02, derivation) == 76 && offsetof(ScanChunk02, carried226) == 226 &&
                  offsetof(ScanChunk02, bedPosition) == 256 && offsetof(ScanChunk02, acqMatrixPhase) == 278 &&
                  offsetof(ScanChunk02, acquisitions) == 280 &&
                  offsetof(ScanChunk02, patientOrientation) == 290 &&
                  offsetof(ScanChunk02, unconverted296) == 296 &&
                  offsetof(ScanChunk02, reconMatrixPhase) == 300 && offsetof(ScanChunk02, filterName) == 302 &&
                  offsetof(ScanChunk02, carried322) == 322 && offsetof(ScanChunk02, softwareRelease) == 334 &&
                  offsetof(ScanChunk02, reconPartitions) == 348 &&
                  offsetof(ScanChunk02, displayValuesMarker) == 350 &&
                  offsetof(ScanChunk02, elapsedImageTime) == 358 &&
                  offsetof(ScanChunk02, unconverted360) == 360,
              "old scan chunk layout");

static_assert(sizeof(ImageChunk02) == kImageChunk02Size, "old image chunk is 148 bytes");
static_assert(offsetof(ImageChunk02, pixelsPerMm) == 20 && offsetof(ImageChunk02, carried44) == 44 &&
                  offsetof(ImageChunk02, planeAngle1) == 48 && offsetof(ImageChunk02, rows) == 54 &&
                  offsetof(ImageChunk02, te) == 56 && offsetof(ImageChunk02, tr) == 58 &&
                  offsetof(ImageChunk02, ti) == 60 && offsetof(ImageChunk02, carried62) == 62 &&
                  offsetof(ImageChunk02, carried70) == 70 && offsetof(ImageChunk02, unconverted72) == 72 &&
                  offsetof(ImageChunk02, label1) == 78 && offsetof(ImageChunk02, flipAngle) == 86 &&
                  offsetof(ImageChunk02, invert) == 94 && offsetof(ImageChunk02, zoom) == 96 &&
                  offsetof(ImageChunk02, viewCentreX) == 100 && offsetof(ImageChunk02, arrows) == 118 &&
                  offsetof(ImageChunk02, unconverted142) == 142,
              "old image chunk layout");

static_assert(sizeof(ScoutChunk02) == kScoutChunk02Size, "old scout chunk is 804 bytes");
static_assert(offsetof(ScoutChunk02, scoutStudyNumber) == 148 &&
                  offsetof(ScoutChunk02, scoutPulseSequence) == 156 &&
                  offsetof(ScoutChunk02, carried206) == 206 && offsetof(ScoutChunk02, scoutMatrixValues) == 286 &&
                  offsetof(ScoutChunk02, scoutAcquisitions) == 296 &&
                  offsetof(ScoutChunk02, scoutAcquisitionTime) == 300 &&
                  offsetof(ScoutChunk02, scoutAcqMatrixPhase) == 310 &&
                  offsetof(ScoutChunk02, carried332) == 332 && offsetof(ScoutChunk02, carried354) == 354 &&
                  offsetof(ScoutChunk02, unconverted370) == 370 && offsetof(ScoutChunk02, scoutGroups) == 392 &&
                  offsetof(ScoutChunk02, unconverted776) == 776,
              "old scout chunk layout");
