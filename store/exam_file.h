// Exam protocol files (".exam"): the ini-format description of one scan protocol,
// read into an ExamRecord, and the comparison of a study with its protocol, which
// writes the protocol's value beside every parameter that differs into each image's
// comparison text (the overlays show it).
#pragma once
#include <cstddef>
#include <cstdint>

struct StudyRecord;

const int kExamGeometryRows = 256;

#pragma pack(push, 1)
// One slice of the protocol: centre (mm), angles (degrees), thickness (mm), field
// of view (cm).
struct ExamGeometryRow {
  float left;
  float anterior;
  float superior;
  int16_t theta;
  int16_t phi;
  int16_t psi;
  float sliceThickness;
  float foView;
};
static_assert(sizeof(ExamGeometryRow) == 26, "exam geometry row as the console reads it");

// The protocol in memory; it travels unchanged to the console inside the plane
// reply, so its layout is fixed. Texts are NUL-padded, with no terminator when the
// value fills the field.
struct ExamRecord {
  char vaPath[256];
  char preproc[20];
  char postproc[20];
  char techniqueOne[20];
  char techniqueTwo[20];
  char techniqueThree[20];
  char techniqueFour[20];
  char techniqueFive[20];
  double te[16];
  double tr[16];
  double ti;
  ExamGeometryRow rows[kExamGeometryRows];
  int16_t outer;            // phase-encoding levels
  int16_t inner;            // partitions
  double outPct;
  double inPct;
  double prFovRatio;
  int16_t horz;             // read matrix
  int16_t vert;
  char scoutFileName[256];
  int16_t scoutSlice;
  int16_t scoutImage;
  int32_t scoutSize;
  int32_t sliceOrder;
  double minTi, maxTi, minTr, maxTr, minTr2, maxTr2, minFlipAngle, maxFlipAngle;
  int16_t chgP2fft, minLev, max256Lev, chgSmat, minNex, maxNex, lowFilterIndex, highFilterIndex;
  float minThick, maxThick, minFov, maxFov, minSlabThick, maxSlabThick;
  int16_t minInnerLev, maxInnerLev;
  float maxCoverage;
  double prFovRatioMin;
  double minSnr, maxSnr, minRes, maxRes;
  int32_t patOrient;
  uint8_t zero7772[2048];
  int32_t nslpulse;
  uint8_t zero9824[8];
  float zero9832;
  float slper;              // time per slice: seconds, or ms when above 4
  uint8_t zero9840[4];
  float ones9844[6];
  uint8_t zero9868[4];
  char rawPathName[256];
  char imgPathName[256];
  int32_t centreRow;        // -1 when the rows are no regular stack
  double centreSuperior;
  double centreAnterior;
  double centreLeft;
  int16_t nex;
  int16_t fftColumns;
  int16_t nSlices;
  float interval;           // slice spacing, mm
  int16_t partReconsFlag;
  int16_t scanTimeSecs;
  int16_t autoTuneBits;
  int16_t fileProtect;
  char comment[80];
  int16_t packTr;
  int16_t varNextyp;
  int16_t p3off;
  float p3cfo2;
  int16_t fseLevs;
  int16_t slcDefSli;
  float mustCoverage;
  float mustStep;
  int16_t mustScale;
  int16_t innerSlices;
  float innerThick;
  int16_t p3DefNfft;
  char coil[21];
  int16_t p2DefNfft;
  int16_t smoothFiltNdx;
  int16_t flipAngle;
};
#pragma pack(pop)
static_assert(sizeof(ExamRecord) == 10569, "exam record as the console reads it");

// The exam file named by a stacked study for the study being opened; cleared by
// every protocol choice.
extern char gSelectedStudyPath[260];

// Clears the record (centre row -1) and fills it from the file; only the clear when
// the file does not exist. Every required key that is missing leaves its field 0;
// all of them are named in one "Error" box. Rows beyond the ones read are copies of
// row 0.
void ReadExamFile(const char* path, ExamRecord* record);

// True when name is a plain file name that stays in its folder: not empty, and
// without "/", "\", ":" or a ".." piece.
bool IsPlainExamName(const char* name, size_t size);

// Finds the study's protocol in the maker's exam folder and compares, or writes the
// text that asks for one. The In form takes the maker ini's path (tests).
void ChooseExamProtocol(StudyRecord* study);
void ChooseExamProtocolIn(StudyRecord* study, const char* makerIni);
// Replaces the name (260 bytes) by its [StackExams] entry of the program ini; the
// "Stack Exam problem." box when there is none (the name is then empty).
void StackExamLookup(char* name);
// Writes every image's stored comparison text from the protocol file; examName is
// shown in its field when given. The In form takes the maker ini's path.
void CompareStudyWithExam(StudyRecord* study, const char* examPath, const char* examName);
void CompareStudyWithExamIn(StudyRecord* study, const char* examPath, const char* examName,
                            const char* makerIni);
// The shown comparison texts of every image but a scout: cleared, or copied from the
// stored ones.
void ClearCompareText(StudyRecord* study);
void ShowCompareText(StudyRecord* study);

// low when the value is below low or compares with nothing, else high when above.
void ClampDoubleInPlace(double* value, double low, double high);
void ClampFloatInPlace(float* value, float low, float high);
