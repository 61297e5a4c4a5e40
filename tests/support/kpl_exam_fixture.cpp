/*
 * Assembles the protocol as INI text by appending to one string. Each table of key and value pairs
 * belongs to the section header appended just before it, so the order of the appends decides which
 * section a key lands in.
 */
#include "tests/support/kpl_exam_fixture.h"

std::string KplExamText() {
  std::string t = "[ExamTechnique]\r\nVaPath=se2d\r\npreproc=pre\r\n[ExamTiming]\r\nTI=0\r\n";
  // Writes indices 0 to 15 for both keys, from TE[0]=20 and TR[0]=2000 to TE[15]=20 and
  // TR[15]=2000.
  for (int i = 0; i < 16; i++)
    t += "TE[" + std::to_string(i) + "]=20\r\nTR[" + std::to_string(i) + "]=2000\r\n";
  t += "[ExamGeometry]\r\n";
  const char* values[][2] = {{"Left", "10"},      {"Anterior", "20"},       {"Superior", "30"}, {"Theta", "0"},
                             {"Phi", "0"},        {"Psi", "0"},             {"SliceThickness", "5"},
                             {"FOView", "25.6"}};
  // The index is fixed at 0, so only the first row has a position: the first pair becomes
  // "Left[0]=10".
  for (auto& v : values) t += std::string(v[0]) + "[0]=" + v[1] + "\r\n";
  t += "[ExamLevels]\r\nouter=192\r\ninner=1\r\nPRFovRatio=1.0\r\n[ExamMatrices]\r\nHorz=256\r\nVert=256\r\n";
  t += "[ExamScoutInfo]\r\nslice=1\r\nimg=1\r\nScoutSize=256\r\n[ExamLimits]\r\n";
  // The values elsewhere in the text lie within these limits: TR 2000 in 10 to 10000,
  // SliceThickness 5 in 1 to 20, FOView 25.6 in 5 to 50, outer 192 in 64 to 256, NEx 2 in 1 to 16,
  // FlipAngle 90 in 1 to 180. When you change one side, check the other.
  const char* limits[][2] = {{"min_ti", "0"},      {"max_ti", "5000"},     {"min_tr", "10"},  {"max_tr", "10000"},
                             {"min_tr2", "0"},     {"max_tr2", "0"},       {"min_flang", "1"}, {"max_flang", "180"},
                             {"chg_p2fft", "0"},   {"min_lev", "64"},      {"max_256_lev", "256"},
                             {"chg_smat", "0"},    {"min_nex", "1"},       {"max_nex", "16"},
                             {"low_filter_index", "0"}, {"high_filter_index", "3"}, {"min_thick", "1"},
                             {"max_thick", "20"},  {"min_fov", "5"},       {"max_fov", "50"},
                             {"MinSlabThick", "10"}, {"MaxSlabThick", "200"}, {"min_inner_lev", "1"},
                             {"max_inner_lev", "128"}, {"MaxCoverage", "300"}, {"PRFovRatioMin", "0.5"}};
  for (auto& l : limits) t += std::string(l[0]) + "=" + l[1] + "\r\n";
  t += "[ExamMisc]\r\n";
  // NSlices is 1 to agree with the geometry section, which fills row 0 only.
  const char* misc[][2] = {{"NEx", "2"},          {"FftColumns", "256"}, {"NSlices", "1"},
                           {"Interval", "5"},     {"part_recons_flag", "0"}, {"scan_time_secs", "0"},
                           {"AutoTuneBits", "0"}, {"file_protect", "0"}, {"pack_tr", "0"},
                           {"var_nextyp", "0"},   {"p3off", "0"},        {"p3cfo2", "0"},
                           {"fse_levs", "0"},     {"SlcDefSli", "0"},    {"MustCoverage", "0"},
                           {"MustStep", "0"},     {"MustScale", "0"},    {"Inner_Slices", "0"},
                           {"InnerThick", "0"},   {"p3_def_nfft", "0"},  {"p2_def_nfft", "0"},
                           {"smooth_filt_ndx", "0"}, {"FlipAngle", "90"}, {"Coil", "HEAD"}};
  for (auto& m : misc) t += std::string(m[0]) + "=" + m[1] + "\r\n";
  // The doubled backslashes are C++ escapes; the text holds single ones. The accession 4321 that
  // tests expect is the base name of this path.
  t += "[ExamRun]\r\nImgPathName=C:\\images\\4321.img\r\n";
  t += "[Interventional]\r\nButton0=Scan A\r\nButton1=Pause\r\nButton2=Scan B\r\n";
  return t;
}

