// The scan information page as data: every label line and its value over the
// conditions that add or change lines, the unit conversions, the slice interval
// and gap, and the layout that keeps labels, leaders and values on the same lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "display/display_settings.h"
#include "display/scan_info_page.h"
#include "store/patient_text.h"
#include "store/si_chunks.h"
#include "tests/support/record_study.h"

namespace {

// Builds small synthetic studies, changes single record fields and compares the text that
// BuildScanInfoPage, SliceIntervalText and the layout functions make of them. The page tests share
// a fixture whose study is edited in place, so a change stays in force for later builds in the
// same test. Helpers turn a page into label and value lists, so a test can check the whole order
// or look up one line by its label. The slice and layout tests need no page and call their
// functions directly.
void SetText(char* field, size_t size, const char* text) {
  memset(field, 0, size);
  memcpy(field, text, strnlen(text, size));
}
// Takes the size from the field itself, so the field must be a char array; a pointer would give
// only the pointer's size. A text that fills the array is stored without a terminator.
#define SET(field, text) SetText(field, sizeof(field), text)

typedef std::vector<std::pair<std::string, std::string>> Lines;

// Compared character for character, so the number of dots matters as well as their presence.
const char kLeader[] = "...............................";

// Spacer rows come out as two empty strings, so comparing the whole list also checks where the
// blank lines fall and how many there are.
Lines PageLines(const ScanInfoPage& page) {
  Lines lines;
  for (int i = 0; i < page.lineCount; i++) lines.push_back({page.lines[i].label, page.lines[i].value});
  return lines;
}

// The value of the line with the label, or "<none>" when the page has no such line.
std::string Value(const ScanInfoPage& page, const std::string& label) {
  for (int i = 0; i < page.lineCount; i++)
    if (label == page.lines[i].label) return page.lines[i].value;
  return "<none>";
}

// Labels alone, for checking which lines appear and in what order without tying the test to their
// values.
std::vector<std::string> Labels(const ScanInfoPage& page) {
  std::vector<std::string> labels;
  for (int i = 0; i < page.lineCount; i++) labels.push_back(page.lines[i].label);
  return labels;
}

// Every line keeps its three columns together: a leader exactly where a label is,
// nothing on an empty line.
void ExpectColumnsAligned(const ScanInfoPage& page, const char* what) {
  // These limits come first because the loop below indexes page.lines by lineCount. A failing
  // ASSERT leaves only this helper, and the calling test runs on.
  ASSERT_GT(page.lineCount, 0) << what;
  ASSERT_LE(page.lineCount, kScanInfoMaxLines) << what;
  for (int i = 0; i < page.lineCount; i++) {
    const ScanInfoLine& line = page.lines[i];
    if (line.label[0]) {
      EXPECT_STREQ(kLeader, line.leader) << what << " line " << i;
    } else {
      // Only a spacer must have an empty value. A labelled line may have one too, as the centre
      // frequency does when none is recorded.
      EXPECT_STREQ("", line.leader) << what << " line " << i;
      EXPECT_STREQ("", line.value) << what << " line " << i;
    }
  }
}

// Gives each test a fresh three-image study with names shown, and puts the global name switch back
// afterwards so that the order of tests does not matter.
class ScanInfoPageTest : public ::testing::Test {
 protected:
  // Three slices, one echo, no scout. Version 6.2 is the lowest tested version that prints the
  // weight in pounds and the height; 6.19 prints the bare kilograms.
  ScanInfoPageTest() : s(3, 1, false) {
    SET(s.si.patient.patientName, "DOE JOHN");
    s.study.softwareVersion = 6.2;
    savedNames = gPatientNameShown;
    gPatientNameShown = 1;
  }
  ~ScanInfoPageTest() override { gPatientNameShown = savedNames; }

  // Reads the records anew on every call, so edits made through s show up in the next page. The
  // check is an EXPECT because a fatal gtest assertion cannot be used in a function that returns a
  // value.
  ScanInfoPage Build() {
    ScanInfoPage page;
    EXPECT_EQ(1, BuildScanInfoPage(&s.study, &page));
    return page;
  }

  RecordStudy s;
  int32_t savedNames;
};

// Pins the full text and order of the page, spacers included, down to the blank row that ends it.
// An added or moved line must be entered here and in the label list of EveryOptionalLineOn.
TEST_F(ScanInfoPageTest, WholePageOfAPlainScan) {
  ScanInfoPage page = Build();
  // Some values are derived: 68.5 kg at about 2.2046 lb per kg is 151.0 lb, and the PE resolution
  // is 256 x 1.00 / 192 = 1.33. A hex escape takes every hex digit after it, so \xF8 has to be
  // followed by a character such as the space or bracket here.
  Lines expected = {
      {"PATIENT NAME", "DOE JOHN"},
      {"DATE OF BIRTH", "03/14/1961"},
      {"SEX", "F"},
      {"WEIGHT; HEIGHT", "151.0 lb/68.5 kg;  5' 7.8\"/172.0 cm"},
      {"", ""},
      {"PATIENT ID", "QMV-000123"},
      {"STUDY NUMBER", "40123"},
      {"SCAN NUMBER", "4"},
      {"SOURCE SCAN NUMBER", "4"},
      {"", ""},
      {"SERIES DATE", "12/26/2026"},
      {"SERIES TIME", "13:05:12"},
      {"", ""},
      {"REASON FOR SCAN", "Headache"},
      {"STUDY REGION", "HEAD"},
      {"COMMENTS", "Synthetic study"},
      {"", ""},
      {"REFERRING PHYSICIAN", "Dr. Referring"},
      {"READING PHYSICIAN", "Dr. Reading"},
      {"", ""},
      {"PATIENT ORIENTATION", "HFS"},
      {"ANATOMICAL INCLINE (degrees)", "0"},
      {"", ""},
      {"SEQUENCE; PROTOCOL", "SE;  "},
      {"DESCRIPTOR", "T2 axial"},
      {"", ""},
      {"OPERATING MODE", "Normal"},
      {"", ""},
      {"RECEIVER COIL", "HEAD COIL"},
      {"PRE-SCAN CALIBRATIONS", "CT--"},
      {"TUNING VARACTORS (V)", "3.66"},
      {"TRANSMITTER GAIN", "Power Amp=0 (default=0)"},
      {"RECEIVER GAIN", "Coarse=(-, -) Fine=(33, -)"},
      {"CENTER FREQUENCY (Hz)", "21310000"},
      {"", ""},
      {"PHASE OVERSAMPLING RATIO (RFoV)", "1.000"},
      {"ACQUISITION MATRIX (f x \xF8)", "256 x 192  (For ACR:  Nf = 256, Np = 192)"},
      {"RECONSTRUCTION MATRIX (f x \xF8)", "256 x 256"},
      {"DISPLAY & STORAGE MATRIX (f x \xF8)", "256 x 256"},
      {"", ""},
      {"1st SLICE THICKNESS (mm)", "5.00"},
      {"1st SLICE INTERVAL (mm)", "5.00"},
      {"1st GAP (mm)", "0.00"},
      {"", ""},
      {"1st SLICE FIELD OF VIEW (cm)", "25.60"},
      {"1st SLICE RO RESOLUTION (mm)", "1.00"},
      {"1st SLICE PE RESOLUTION (mm)", "1.33"},
      {"", ""},
      {"FILTER", "Smooth 1"},
      {"", ""},
      {"OPERATOR ID", "OP1"},
      {"", ""},
  };
  EXPECT_EQ(expected, PageLines(page));
  ExpectColumnsAligned(page, "plain");
  // Site, system and release are fields of the page itself, not label lines, so the list
  // comparison above does not cover them.
  EXPECT_STREQ("Quarvel Test Site", page.siteText);
  EXPECT_STREQ("SITE: 17", page.siteNumber);
  EXPECT_STREQ("QMV-1", page.systemText);
  EXPECT_STREQ("SOFTWARE RELEASE: 6.2", page.release);
}

// Switches on the accession, operating mode and slab lines together, to show that each finds its
// place when the others are there too.
TEST_F(ScanInfoPageTest, EveryOptionalLineOn) {
  SET(s.si.scan.accession, "ACC-77");
  // Mode 1 brings in the dB/dt and SAR lines. Their values, 19.50 and 1.250, come from what the
  // study already holds.
  s.si.scan.operatingMode = 1;
  // The partition counts become the third factor of the acquisition and reconstruction matrices,
  // whose labels gain "x s". The display matrix keeps two factors.
  s.si.scan.acquiredPartitions = 2;
  s.si.scan.reconPartitions = 16;
  s.si.scan.slabThickness = 40.0f;
  ScanInfoPage page = Build();
  std::vector<std::string> labels = {
      "PATIENT NAME", "DATE OF BIRTH", "SEX", "WEIGHT; HEIGHT", "", "PATIENT ID", "RIS ACCESSION",
      "STUDY NUMBER", "SCAN NUMBER", "SOURCE SCAN NUMBER", "", "SERIES DATE", "SERIES TIME", "",
      "REASON FOR SCAN", "STUDY REGION", "COMMENTS", "", "REFERRING PHYSICIAN", "READING PHYSICIAN", "",
      "PATIENT ORIENTATION", "ANATOMICAL INCLINE (degrees)", "", "SEQUENCE; PROTOCOL", "DESCRIPTOR", "",
      "OPERATING MODE", "MAXIMUM dB/dt (T/sec)", "SAR (W/kg)", "", "RECEIVER COIL", "PRE-SCAN CALIBRATIONS",
      "TUNING VARACTORS (V)", "TRANSMITTER GAIN", "RECEIVER GAIN", "CENTER FREQUENCY (Hz)", "",
      "PHASE OVERSAMPLING RATIO (RFoV)", "ACQUISITION MATRIX (f x \xF8 x s)",
      "RECONSTRUCTION MATRIX (f x \xF8 x s)", "DISPLAY & STORAGE MATRIX (f x \xF8)", "", "SLAB THICKNESS (mm)",
      "SLAB OVERSAMPLING RATIO", "1st SLICE THICKNESS (mm)", "1st SLICE INTERVAL (mm)", "1st GAP (mm)", "",
      "1st SLICE FIELD OF VIEW (cm)", "1st SLICE RO RESOLUTION (mm)", "1st SLICE PE RESOLUTION (mm)", "",
      "FILTER", "", "OPERATOR ID", ""};
  EXPECT_EQ(labels, Labels(page));
  ExpectColumnsAligned(page, "all on");
  EXPECT_EQ("ACC-77", Value(page, "RIS ACCESSION"));
  EXPECT_EQ("First Level Controlled", Value(page, "OPERATING MODE"));
  EXPECT_EQ("19.50", Value(page, "MAXIMUM dB/dt (T/sec)"));
  EXPECT_EQ("1.250", Value(page, "SAR (W/kg)"));
  EXPECT_EQ("256 x 192 x 2  (For ACR:  Nf = 256, Np = 192)", Value(page, "ACQUISITION MATRIX (f x \xF8 x s)"));
  EXPECT_EQ("256 x 256 x 16", Value(page, "RECONSTRUCTION MATRIX (f x \xF8 x s)"));
  EXPECT_EQ("40.00", Value(page, "SLAB THICKNESS (mm)"));
  EXPECT_EQ("2.00", Value(page, "SLAB OVERSAMPLING RATIO")); // 16 x 5 / 40
}

// A dB/dt or SAR line needs both a mode above 0 and a value above 0. Mode 2 therefore reads
// "Unknown" yet still shows its lines, while mode -1 reads "Unknown" and shows none.
TEST_F(ScanInfoPageTest, OperatingModeLines) {
  struct Case {
    int32_t mode;
    double dbdt, sar;
    const char* modeText;
    const char* dbdtText; // "<none>": no line
    const char* sarText;
  } cases[] = {
      {0, 19.5, 1.25, "Normal", "<none>", "<none>"},
      {1, 19.5, 1.25, "First Level Controlled", "19.50", "1.250"},
      {1, 0.0, 1.25, "First Level Controlled", "<none>", "1.250"},
      {1, 19.5, 0.0, "First Level Controlled", "19.50", "<none>"},
      {1, -2.0, -1.0, "First Level Controlled", "<none>", "<none>"},
      {2, 3.004, 0.5, "Unknown", "3.00", "0.500"},
      {-1, 19.5, 1.25, "Unknown", "<none>", "<none>"},
  };
  // Every row sets all three fields, because the study still holds what the row before left in it.
  for (const Case& k : cases) {
    s.si.scan.operatingMode = k.mode;
    s.si.scan.maxDbDt = k.dbdt;
    s.si.scan.sar = k.sar;
    ScanInfoPage page = Build();
    EXPECT_EQ(k.modeText, Value(page, "OPERATING MODE")) << k.mode;
    EXPECT_EQ(k.dbdtText, Value(page, "MAXIMUM dB/dt (T/sec)")) << k.mode << " " << k.dbdt;
    EXPECT_EQ(k.sarText, Value(page, "SAR (W/kg)")) << k.mode << " " << k.sar;
    ExpectColumnsAligned(page, "mode");
    // The lines after stay on their labels.
    EXPECT_EQ("HEAD COIL", Value(page, "RECEIVER COIL"));
  }
}

TEST_F(ScanInfoPageTest, AccessionOnlyWhenPresent) {
  ScanInfoPage page = Build();
  EXPECT_EQ("<none>", Value(page, "RIS ACCESSION"));
  // Kept to show that the accession adds exactly one line and pushes nothing else off the page.
  int without = page.lineCount;
  // A full field: 181 characters, no terminator.
  memset(s.si.scan.accession, 'A', sizeof(s.si.scan.accession));
  page = Build();
  // Exactly 181 characters: reading must stop at the field's size, since no terminator stops it
  // before the next member.
  EXPECT_EQ(std::string(181, 'A'), Value(page, "RIS ACCESSION"));
  EXPECT_EQ(without + 1, page.lineCount);
  EXPECT_EQ("40123", Value(page, "STUDY NUMBER"));
}

// Codes from 995 to 1360 are an angle stored with 1000 added: 1090 gives 90, 995 gives -5 and 1360
// gives 360. Codes outside that range are shown unchanged as a bed position, and 994 and 1361 test
// the first value beyond each end.
TEST_F(ScanInfoPageTest, BedLine) {
  struct Case {
    int16_t code;
    const char* label;
    const char* value;
  } cases[] = {
      {1090, "ANATOMICAL INCLINE (degrees)", "90"}, {250, "BED POSITION", "250"},
      {995, "ANATOMICAL INCLINE (degrees)", "-5"},  {1360, "ANATOMICAL INCLINE (degrees)", "360"},
      {994, "BED POSITION", "994"},                 {1361, "BED POSITION", "1361"},
      {-3, "BED POSITION", "-3"},
  };
  for (const Case& k : cases) {
    s.si.scan.bedPosition = k.code;
    ScanInfoPage page = Build();
    EXPECT_EQ(k.value, Value(page, k.label)) << k.code;
    // strcmp returns 0 on a match, so this picks the label the row does not expect; the two lines
    // must never appear together.
    const char* other = strcmp(k.label, "BED POSITION") ? "BED POSITION" : "ANATOMICAL INCLINE (degrees)";
    EXPECT_EQ("<none>", Value(page, other)) << k.code;
  }
}

TEST_F(ScanInfoPageTest, WeightAndHeightByVersion) {
  struct Case {
    double version;
    float kg, metres;
    const char* text;
  } cases[] = {
      {6.2, 68.5f, 1.72f, "151.0 lb/68.5 kg;  5' 7.8\"/172.0 cm"},
      {6.5, 68.5f, 1.72f, "151.0 lb/68.5 kg;  5' 7.8\"/172.0 cm"},
      {7.0, 90.0f, 1.83f, "198.4 lb/90.0 kg;  6' 0.1\"/183.0 cm"},
      {6.2, 68.5f, 0.09f, "151.0 lb/68.5 kg;"}, // no height recorded
      {6.2, 68.5f, 0.0f, "151.0 lb/68.5 kg;"},
      {6.19, 68.5f, 1.72f, "68.5;"},
      {0.0, 5.24f, 1.72f, "5.2;"},
  };
  for (const Case& k : cases) {
    s.study.softwareVersion = k.version;
    s.si.patient.weightKg = k.kg;
    s.si.patient.heightM = k.metres;
    EXPECT_EQ(k.text, Value(Build(), "WEIGHT; HEIGHT")) << k.version << " " << k.kg << " " << k.metres;
  }
}

// Each part edits the same study and leaves its values behind, so later parts build on earlier
// ones.
TEST_F(ScanInfoPageTest, CalibrationVaractorsAndGains) {
  struct Calibration {
    int16_t flags;
    // Bit 2 stands for C, 1 for T, 8 for P and 4 for G, printed in that fixed order with a dash
    // for each clear bit. 0x102 has only bit 2 set in its low byte, hence "C---".
    const char* text;
  } calibrations[] = {{0, "----"}, {15, "CTPG"}, {2, "C---"}, {1, "-T--"},
                      {8, "--P-"}, {4, "---G"}, {0x102, "C---"}}; // one byte of flags
  for (const Calibration& k : calibrations) {
    s.si.scan.calibrationFlags = k.flags;
    EXPECT_EQ(k.text, Value(Build(), "PRE-SCAN CALIBRATIONS")) << k.flags;
  }

  // The raw value scales linearly, 16384 being 5.00, so -3277 x 5 / 16384 gives -1.00. A negative
  // second value drops out of the text, whereas 0 is printed as 0.00. The first value is printed
  // even when negative.
  s.si.scan.tuningVaractor2 = 16384;
  EXPECT_EQ("3.66, 5.00", Value(Build(), "TUNING VARACTORS (V)"));
  s.si.scan.tuningVaractor2 = 0;
  EXPECT_EQ("3.66, 0.00", Value(Build(), "TUNING VARACTORS (V)"));
  s.si.scan.tuningVaractor1 = -3277;
  s.si.scan.tuningVaractor2 = -1;
  EXPECT_EQ("-1.00", Value(Build(), "TUNING VARACTORS (V)"));

  s.si.scan.powerAmpValue = 812;
  s.si.scan.powerAmpDefault = 800;
  EXPECT_EQ("Power Amp=812 (default=800)", Value(Build(), "TRANSMITTER GAIN"));

  // -1 marks a gain that is not set and prints as a dash; 0 is a real setting and prints as 0.
  s.si.scan.receiverCoarseGain1 = 5;
  s.si.scan.receiverCoarseGain2 = 0;
  s.si.scan.receiverFineGain1 = -1;
  s.si.scan.receiverFineGain2 = 7;
  EXPECT_EQ("Coarse=(5, 0) Fine=(-, 7)", Value(Build(), "RECEIVER GAIN"));

  s.si.scan.centreFrequency = 1.0;
  ScanInfoPage page = Build();
  EXPECT_EQ("", Value(page, "CENTER FREQUENCY (Hz)")); // the line stays, empty
  ExpectColumnsAligned(page, "no frequency");
  // Rounded to the nearest whole hertz, not cut: 63861234.6 ends in 35.
  s.si.scan.centreFrequency = 63861234.6;
  EXPECT_EQ("63861235", Value(Build(), "CENTER FREQUENCY (Hz)"));
}

// The code is the position in this list, so the order of the names is part of the test.
TEST_F(ScanInfoPageTest, PatientOrientationCodes) {
  const char* names[] = {"HFS", "HFP", "FFS", "FFP", "HFDL", "HFDR", "FFDL", "FFDR"};
  for (int32_t code = 0; code < 8; code++) {
    s.si.scan.patientOrientation = code;
    EXPECT_EQ(names[code], Value(Build(), "PATIENT ORIENTATION"));
  }
  // 8 is the first code past the list. These values must give the fallback text rather than index
  // outside the table.
  for (int32_t code : {8, -1, 1000000}) {
    s.si.scan.patientOrientation = code;
    EXPECT_EQ("ORIENT_INVAL", Value(Build(), "PATIENT ORIENTATION")) << code;
  }
}

// Follows one factor through every line that uses it: the oversampling ratio, the ACR remark and
// both resolutions. The fields are changed step by step, so each block starts from the one before.
TEST_F(ScanInfoPageTest, MatrixFactorAndResolutions) {
  // A factor of 0 counts as 1.
  s.si.scan.reconMatrixFactor = 0.0f;
  ScanInfoPage page = Build();
  EXPECT_EQ("1.000", Value(page, "PHASE OVERSAMPLING RATIO (RFoV)"));
  EXPECT_EQ("1.00", Value(page, "1st SLICE RO RESOLUTION (mm)"));

  // The factor doubles the ratio and halves both numbers of the remark: 256 / 2 = 128 and 192 / 2
  // = 96. The matrix itself stays 256 x 192.
  s.si.scan.reconMatrixFactor = 2.0f;
  page = Build();
  EXPECT_EQ("2.000", Value(page, "PHASE OVERSAMPLING RATIO (RFoV)"));
  EXPECT_EQ("256 x 192  (For ACR:  Nf = 128, Np = 96)", Value(page, "ACQUISITION MATRIX (f x \xF8)"));
  EXPECT_EQ("2.00", Value(page, "1st SLICE RO RESOLUTION (mm)")); // 25.6 cm x 2 x 10 / 256
  EXPECT_EQ("2.67", Value(page, "1st SLICE PE RESOLUTION (mm)")); // 256 x 2.00 / 192

  // Phase FFT size 384 on a 256 display matrix, 192 phase levels.
  s.si.scan.reconMatrixFactor = 1.0f;
  // The ratio becomes 384 / 256 = 1.5. Only the phase side follows it: Np = 192 / 1.5 = 128 and
  // the PE resolution is 384 x 1.00 / 192 = 2.00, while Nf stays 256.
  s.si.scan.reconMatrixPhase = 384;
  page = Build();
  EXPECT_EQ("1.500", Value(page, "PHASE OVERSAMPLING RATIO (RFoV)"));
  EXPECT_EQ("256 x 192  (For ACR:  Nf = 256, Np = 128)", Value(page, "ACQUISITION MATRIX (f x \xF8)"));
  EXPECT_EQ("256 x 384", Value(page, "RECONSTRUCTION MATRIX (f x \xF8)"));
  EXPECT_EQ("2.00", Value(page, "1st SLICE PE RESOLUTION (mm)"));

  // No acquisition frequency matrix: no ACR remark.
  s.si.scan.acqMatrixFreq = 0;
  EXPECT_EQ("0 x 192", Value(Build(), "ACQUISITION MATRIX (f x \xF8)"));
}

TEST_F(ScanInfoPageTest, ZeroDivisorsOfADamagedRecord) {
  // The column count divides in the ratio and in the readout resolution, and the PE resolution
  // builds on them, so all three turn to N/A. It also supplies both numbers of the display matrix,
  // hence "0 x 0".
  s.Chunk(0)->columns = 0;
  ScanInfoPage page = Build();
  EXPECT_EQ("N/A", Value(page, "PHASE OVERSAMPLING RATIO (RFoV)"));
  EXPECT_EQ("N/A", Value(page, "1st SLICE RO RESOLUTION (mm)"));
  EXPECT_EQ("N/A", Value(page, "1st SLICE PE RESOLUTION (mm)"));
  EXPECT_EQ("0 x 0", Value(page, "DISPLAY & STORAGE MATRIX (f x \xF8)"));
  ExpectColumnsAligned(page, "zero matrix");

  // Restored so that the phase fields alone cause the next results.
  s.Chunk(0)->columns = 256;
  s.si.scan.acqMatrixPhase = 0;
  s.si.scan.reconMatrixPhase = 0;
  page = Build();
  // Here the zero is the dividend, 0 / 256, so the ratio is a valid 0.000. The PE resolution
  // divides by the zero phase levels and becomes N/A.
  EXPECT_EQ("0.000", Value(page, "PHASE OVERSAMPLING RATIO (RFoV)"));
  EXPECT_EQ("256 x 0", Value(page, "ACQUISITION MATRIX (f x \xF8)")); // no remark without a phase FFT size
  EXPECT_EQ("N/A", Value(page, "1st SLICE PE RESOLUTION (mm)"));
}

// One block of text holds the comparison values at fixed offsets, and the page puts each directly
// after its own value. The leading space in each text is what separates the two.
TEST_F(ScanInfoPageTest, ComparisonTextsFollowTheirValues) {
  struct Field {
    int offset;
    const char* text;
  } fields[] = {{80, " (24.00)"},  {100, " (3.0)"},   {300, " (512)"},  {340, " (1.250)"}, {400, " (0.94)"},
                {420, " (1.25)"}, {440, " (EXAM1)"}, {660, " (50.00)"}, {680, " (1.60)"}};
  for (const Field& f : fields) strcpy(s.images[0].shownComparisonText + f.offset, f.text);
  s.si.scan.slabThickness = 40.0f;
  s.si.scan.reconPartitions = 16;
  SET(s.si.scan.protocolPath, "HEAD/T2AX");
  ScanInfoPage page = Build();
  EXPECT_EQ("25.60 (24.00)", Value(page, "1st SLICE FIELD OF VIEW (cm)"));
  EXPECT_EQ("5.00 (3.0)", Value(page, "1st SLICE THICKNESS (mm)"));
  EXPECT_EQ("256 x 256 (512)", Value(page, "DISPLAY & STORAGE MATRIX (f x \xF8)"));
  EXPECT_EQ("1.000 (1.250)", Value(page, "PHASE OVERSAMPLING RATIO (RFoV)"));
  EXPECT_EQ("1.00 (0.94)", Value(page, "1st SLICE RO RESOLUTION (mm)"));
  EXPECT_EQ("1.33 (1.25)", Value(page, "1st SLICE PE RESOLUTION (mm)"));
  EXPECT_EQ("SE;  HEAD/T2AX (EXAM1)", Value(page, "SEQUENCE; PROTOCOL"));
  EXPECT_EQ("40.00 (50.00)", Value(page, "SLAB THICKNESS (mm)"));
  EXPECT_EQ("2.00 (1.60)", Value(page, "SLAB OVERSAMPLING RATIO"));

  // A field filled to the next one without a terminator is read up to it.
  memset(s.images[0].shownComparisonText + 80, 'x', 20);
  memset(s.images[0].shownComparisonText + 680, 'y', 20); // the last field, to the block's end
  page = Build();
  // Twenty characters and no more: the next field starts at offset 100 and still holds " (3.0)",
  // which must not run into this line.
  EXPECT_EQ("25.60" + std::string(20, 'x'), Value(page, "1st SLICE FIELD OF VIEW (cm)"));
  EXPECT_EQ("2.00" + std::string(20, 'y'), Value(page, "SLAB OVERSAMPLING RATIO"));
}

// Hiding names blanks the patient and the referring physician but leaves the reading physician
// visible.
TEST_F(ScanInfoPageTest, NamesHiddenAndCaretNames) {
  SET(s.si.patient.patientName, "Mustermann^Erika^^Dr.");
  SET(s.si.patient.referringPhysician, "Bauer^Hans");
  SET(s.si.patient.readingPhysician, "Klein^Eva");
  char name[80], referring[80], reading[80];
  // The expected texts come from the same store function the page's names are meant to match, so
  // this test does not fix the exact wording. The separate search for '^' makes sure that the
  // carets really are gone.
  NormalizePatientName(s.si.patient.patientName, sizeof(s.si.patient.patientName), name, sizeof(name));
  NormalizePatientName(s.si.patient.referringPhysician, sizeof(s.si.patient.referringPhysician), referring,
                       sizeof(referring));
  NormalizePatientName(s.si.patient.readingPhysician, sizeof(s.si.patient.readingPhysician), reading,
                       sizeof(reading));
  ScanInfoPage page = Build();
  EXPECT_EQ(name, Value(page, "PATIENT NAME"));
  EXPECT_EQ(referring, Value(page, "REFERRING PHYSICIAN"));
  EXPECT_EQ(reading, Value(page, "READING PHYSICIAN"));
  EXPECT_EQ(std::string::npos, Value(page, "PATIENT NAME").find('^'));

  gPatientNameShown = 0;
  page = Build();
  // A hidden patient name is a run of 14 blanks rather than an empty value; the referring
  // physician becomes empty.
  EXPECT_EQ(std::string(14, ' '), Value(page, "PATIENT NAME"));
  EXPECT_EQ("", Value(page, "REFERRING PHYSICIAN"));
  EXPECT_EQ(reading, Value(page, "READING PHYSICIAN"));
}

// Fills each field to its last byte, so reading past the end would pull in foreign text and make
// the value longer. The expected lengths are written out and must change along with the field
// sizes.
TEST_F(ScanInfoPageTest, FullUnterminatedTextFields) {
  memset(s.si.patient.comments, 'c', sizeof(s.si.patient.comments));
  memset(s.si.scan.descriptor, 'd', sizeof(s.si.scan.descriptor));
  memset(s.si.scan.softwareRelease, 'r', sizeof(s.si.scan.softwareRelease));
  memset(s.si.patient.siteName, 's', sizeof(s.si.patient.siteName));
  memset(s.si.patient.systemText, 'm', sizeof(s.si.patient.systemText));
  ScanInfoPage page = Build();
  EXPECT_EQ(std::string(80, 'c'), Value(page, "COMMENTS"));
  EXPECT_EQ(std::string(80, 'd'), Value(page, "DESCRIPTOR"));
  // The release line prints the text of the scan record, not the numeric softwareVersion, which is
  // still 6.2 here.
  EXPECT_EQ("SOFTWARE RELEASE: " + std::string(10, 'r'), page.release);
  EXPECT_EQ(std::string(40, 's'), page.siteText);
  EXPECT_EQ(std::string(10, 'm'), page.systemText);
}

// Without a patient record the page is still built: patient lines stay in place with blank or zero
// values, and the scan's own lines keep theirs.
TEST_F(ScanInfoPageTest, NoPatientRecord) {
  s.study.patientChunk = nullptr;
  // The study and each image hold their own pointer to the patient record, so both are cleared.
  for (ImageRecord& image : s.images) image.patientChunk = nullptr;
  ScanInfoPage page = Build();
  EXPECT_EQ(std::string(14, ' '), Value(page, "PATIENT NAME"));
  EXPECT_EQ("", Value(page, "COMMENTS"));
  EXPECT_EQ("0.0 lb/0.0 kg;", Value(page, "WEIGHT; HEIGHT"));
  EXPECT_EQ("40123", Value(page, "STUDY NUMBER"));
  EXPECT_STREQ("", page.siteText);
  ExpectColumnsAligned(page, "no patient");
}

TEST_F(ScanInfoPageTest, NothingToShow) {
  // Left uninitialized on purpose of the check below: the builder has to set lineCount to 0 even
  // when it returns 0.
  ScanInfoPage page;
  EXPECT_EQ(0, BuildScanInfoPage(nullptr, &page));
  EXPECT_EQ(0, page.lineCount);
  s.study.scanChunk = nullptr;
  EXPECT_EQ(0, BuildScanInfoPage(&s.study, &page));
  EXPECT_EQ(0, page.lineCount);
  // Put back so that the missing image record is the only reason for the next refusal.
  s.study.scanChunk = &s.si.scan;
  s.images[0].imageChunk = nullptr;
  EXPECT_EQ(0, BuildScanInfoPage(&s.study, &page));
  // The first image without its record ends the search; the images after it are not tried.
  EXPECT_EQ(nullptr, ScanInfoImage(&s.study));

  // A study of a scout alone has no image to show.
  RecordStudy scoutOnly(0, 1, true);
  EXPECT_EQ(1, scoutOnly.study.imageCount);
  EXPECT_EQ(nullptr, ScanInfoImage(&scoutOnly.study));
  EXPECT_EQ(0, BuildScanInfoPage(&scoutOnly.study, &page));
}

// The scout gets a different matrix and thickness, so a value taken from it would show. The
// interval also has to run from image 1 to image 2 and not start at the scout.
TEST(ScanInfoPageScout, ValuesOfTheFirstImageAfterTheScout) {
  RecordStudy s(3, 1, true);
  s.study.softwareVersion = 6.2;
  s.si.scout.image.columns = 128; // the scout's own matrix is not shown
  s.si.scout.image.sliceThickness = 10.0f;
  EXPECT_EQ(&s.images[1], ScanInfoImage(&s.study));
  ScanInfoPage page;
  ASSERT_EQ(1, BuildScanInfoPage(&s.study, &page));
  EXPECT_EQ("256 x 256", Value(page, "DISPLAY & STORAGE MATRIX (f x \xF8)"));
  EXPECT_EQ("5.00", Value(page, "1st SLICE THICKNESS (mm)"));
  EXPECT_EQ("5.00", Value(page, "1st SLICE INTERVAL (mm)"));
}

// Slice interval and gap between image 0 and the next slice.
struct SliceCase {
  const char* what;
  int slices, echoes;
  float thickness;   // of every image
  float spacing;     // between slice centres along the third axis
  int16_t nextAngle; // the next slice's first angle
  const char* interval;
  const char* gap;
};

class SliceInterval : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SliceInterval, Texts) {
  const SliceCase& k = GetParam();
  RecordStudy s(k.slices, k.echoes, false);
  // Images are stored slice by slice with the echoes of a slice together, so i / echoes is the
  // slice number: with two echoes, images 2 and 3 are slice 1.
  for (int i = 0; i < (int)s.si.images.size(); i++) {
    ImageChunk& c = s.si.images[(size_t)i];
    c.sliceThickness = k.thickness;
    // The same non-zero coordinate on every image must cancel out, leaving the third axis alone to
    // set the distance.
    c.sliceCentre1 = 3.0f;
    c.sliceCentre3 = k.spacing * (float)(i / k.echoes);
    // Only slice 1 is turned. Slices that are not parallel have no meaningful interval, so both
    // texts become N/A.
    if (i / k.echoes == 1) c.planeAngle1 = k.nextAngle;
  }
  char interval[64], gap[64];
  SliceIntervalText(&s.images[0], interval, sizeof(interval), gap, sizeof(gap));
  EXPECT_STREQ(k.interval, interval) << k.what;
  EXPECT_STREQ(k.gap, gap) << k.what;
}

// The gap is spacing minus thickness, and its share is taken of the thickness: 6 - 5 = 1.00 and 1
// / 5 = 20.0 %. A negative gap is remarked as overlap. A gap of 0.008 on 20 mm prints as 0.01, but
// its share of 0.04 % is left out, while 0.01 on 10 mm reaches 0.1 % and is shown. With thickness
// 0 there is nothing to divide by, so the gap stands alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliceInterval,
    ::testing::Values(SliceCase{"gap", 3, 1, 5.0f, 6.0f, 0, "6.00", "1.00  (20.0 % of Thickness)"},
                      SliceCase{"overlap", 3, 1, 5.0f, 4.0f, 0, "4.00", "-1.00  (20.0 % overlap)"},
                      SliceCase{"contiguous", 3, 1, 5.0f, 5.0f, 0, "5.00", "0.00"},
                      SliceCase{"tiny gap is none", 3, 1, 5.0f, 5.004f, 0, "5.00", "0.00"},
                      SliceCase{"small share not remarked", 3, 1, 20.0f, 20.008f, 0, "20.01", "0.01"},
                      SliceCase{"share just remarked", 3, 1, 10.0f, 10.01f, 0, "10.01", "0.01  (0.1 % of Thickness)"},
                      SliceCase{"single slice", 1, 1, 5.0f, 6.0f, 0, "N/A", "N/A"},
                      SliceCase{"other angle", 3, 1, 5.0f, 6.0f, 90, "N/A", "N/A"},
                      SliceCase{"echoes: the next slice", 3, 2, 5.0f, 7.5f, 0, "7.50", "2.50  (50.0 % of Thickness)"},
                      SliceCase{"no thickness", 3, 1, 0.0f, 2.0f, 0, "2.00", "2.00"}));

TEST(SliceIntervalBounds, NextSliceBeyondTheStudy) {
  // The scan says three slices of two echoes, but only three images are there.
  RecordStudy s(3, 1, false);
  // The next slice of image 1 would be image 1 + 2 = 3, one past the last index of 2.
  s.si.scan.imagesPerSlice = 2;
  char interval[16], gap[16];
  SliceIntervalText(&s.images[1], interval, sizeof(interval), gap, sizeof(gap));
  EXPECT_STREQ("N/A", interval);
  EXPECT_STREQ("N/A", gap);
  // A step of 0 would compare the image with itself, so it counts as no next slice.
  s.si.scan.imagesPerSlice = 0;
  SliceIntervalText(&s.images[0], interval, sizeof(interval), gap, sizeof(gap));
  EXPECT_STREQ("N/A", interval);
  // The last image has no next slice.
  s.si.scan.imagesPerSlice = 1;
  SliceIntervalText(&s.images[2], interval, sizeof(interval), gap, sizeof(gap));
  EXPECT_STREQ("N/A", interval);
  SliceIntervalText(nullptr, interval, sizeof(interval), gap, sizeof(gap));
  EXPECT_STREQ("N/A", gap);
  // A short buffer is cut, never overrun.
  s.si.images[1].sliceCentre3 += 1.0f;
  // Room for five characters and the terminator: "1.00  (20.0 % of Thickness)" is cut after its
  // first space.
  char small[6];
  SliceIntervalText(&s.images[0], interval, sizeof(interval), small, sizeof(small));
  EXPECT_STREQ("6.00", interval);
  EXPECT_STREQ("1.00 ", small);
}

// Positions are fractions of the window cut to whole pixels: 0.18 x 1280 = 230.4 gives 230, and
// 0.95 x 1024 = 972.8 gives 972. Rules and the value column sit at fixed pixel distances from
// those edges, such as the footer rule one pixel below the columns.
TEST(ScanInfoLayoutTest, ColumnsFromTheWindowSize) {
  ScanInfoLayout l;
  LayoutScanInfoPage(1280, 1024, &l);
  EXPECT_EQ(25, l.headerLeft);
  EXPECT_EQ(3, l.headerTop);
  EXPECT_EQ(1216, l.headerRight);
  EXPECT_EQ(35, l.headerBottom);
  EXPECT_EQ(38, l.headerRule1);
  EXPECT_EQ(41, l.headerRule2);
  EXPECT_EQ(3, l.ruleLeft);
  EXPECT_EQ(1277, l.ruleRight);
  EXPECT_EQ(61, l.columnTop);
  EXPECT_EQ(972, l.columnBottom);
  EXPECT_EQ(25, l.labelLeft);
  EXPECT_EQ(230, l.labelRight);
  EXPECT_EQ(294, l.leaderLeft);
  EXPECT_EQ(422, l.leaderRight); // 0.1 W wide
  EXPECT_EQ(437, l.valueLeft);   // 15 pixels on
  EXPECT_EQ(973, l.footerRule1);
  EXPECT_EQ(974, l.footerTop);
  EXPECT_EQ(1003, l.footerBottom);
  EXPECT_EQ(1004, l.footerRule2);
  EXPECT_EQ(25, l.footerLeft);
  EXPECT_EQ(1216, l.footerRight);
}

TEST(ScanInfoLayoutTest, WholeFractionsAreNotOneShort) {
  // 0.95, 0.18, 0.06 and 0.98 lie just below their decimal values as doubles.
  ScanInfoLayout l;
  LayoutScanInfoPage(1000, 1000, &l);
  EXPECT_EQ(950, l.headerRight);
  EXPECT_EQ(950, l.columnBottom);
  EXPECT_EQ(180, l.labelRight);
  EXPECT_EQ(60, l.columnTop);
  EXPECT_EQ(980, l.footerBottom);
  EXPECT_EQ(230, l.leaderLeft);
  EXPECT_EQ(330, l.leaderRight);
  EXPECT_EQ(345, l.valueLeft);
  // Every size: the value column starts 15 pixels after the leader column.
  for (int32_t w = 400; w <= 1280; w += 37) {
    LayoutScanInfoPage(w, 900, &l);
    EXPECT_EQ(l.leaderRight + 15, l.valueLeft) << w;
    EXPECT_LT(l.labelRight, l.leaderLeft) << w;
    EXPECT_LT(l.leaderLeft, l.leaderRight) << w;
  }
}

// Labels wider than the label column widen it; the leaders and values move right only
// as far as the widened labels need, keeping the small gap before the dots.
TEST(ScanInfoLayoutTest, LabelsWiderThanTheirColumnWidenIt) {
  // The label edge is labelLeft plus the widest label, but never less than the plain column. The
  // dots keep at least 6 pixels from it: 25 + 264 = 289 moves the leaders to 295, and their width
  // of 128 and the 15 pixels to the values carry over to 423 and 438.
  const struct {
    int32_t width, widest;
    int32_t labelRight, leaderLeft, leaderRight, valueLeft;
  } cases[] = {
      // 1280: labels 25..230, leaders 294..422, values at 437.
      {1280, 150, 230, 294, 422, 437},  // fits: nothing moves
      {1280, 205, 230, 294, 422, 437},  // exactly the column
      {1280, 240, 265, 294, 422, 437},  // wider, still clear of the dots
      {1280, 263, 288, 294, 422, 437},  // ends the gap before the dots
      {1280, 264, 289, 295, 423, 438},  // one more: the leaders and values follow
      {1280, 300, 325, 331, 459, 474},
      // 640: labels 12..115, leaders 147..211, values at 226.
      {640, 250, 262, 268, 332, 347},
      // 1000 x: labels 20..180, leaders 230..330, values at 345.
      {1000, 0, 180, 230, 330, 345},
      {1001, 230, 250, 256, 356, 371},
  };
  for (const auto& c : cases) {
    // The second layout stays unfitted and serves as the reference for everything that must not
    // move.
    ScanInfoLayout l, plain;
    LayoutScanInfoPage(c.width, 900, &l);
    LayoutScanInfoPage(c.width, 900, &plain);
    FitScanInfoLabels(&l, c.widest);
    EXPECT_EQ(c.labelRight, l.labelRight) << c.width << " " << c.widest;
    EXPECT_EQ(c.leaderLeft, l.leaderLeft) << c.width << " " << c.widest;
    EXPECT_EQ(c.leaderRight, l.leaderRight) << c.width << " " << c.widest;
    EXPECT_EQ(c.valueLeft, l.valueLeft) << c.width << " " << c.widest;
    // Nothing else of the page moves.
    EXPECT_EQ(plain.labelLeft, l.labelLeft);
    EXPECT_EQ(plain.columnTop, l.columnTop);
    EXPECT_EQ(plain.footerTop, l.footerTop);
    EXPECT_EQ(plain.headerRight, l.headerRight);
  }
}

} // namespace
