// The scanner host's answer of any bytes to a study sent to its database ('M'): the
// status and the name the host stored the study under. The local copy moves only
// to a name inside the temporary folder, with its ".si" whole and the scan number
// of that name; a refusal leaves the study and its files as they were; a short
// answer ends the program (as it must after the first byte went out) without
// touching the study's files. The program ends through its hook, which only counts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/study_load.h"
#include "link/received_study.h"
#include "link/study_transmit.h"
#include "net/host_records.h"
#include "platform/os.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/fuzz/support.h"
#include "tests/support/si_fixtures.h"
#include "tests/support/study_fixtures.h"

static int sQuits = 0;
static void CountQuit() { sQuits++; }

static bool StartsWith(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bytes si;
  static std::vector<int16_t> pixels;
  static std::string temp;
  if (si.empty()) {
    FuzzHostReady();
    InitStudyTable();
    gLoadThreadsRefused = true;
    temp = FuzzScratchFolder() + "/temp";
    SetTempStudyFolder(temp.c_str());
    gTransmitQuitProgram = CountQuit;
    SiStudy study;
    MakeSiStudy(&study, 2, 1, false);
    for (ImageChunk& image : study.images) image.columns = image.rows = 8;
    std::string made = FuzzScratchFolder() + "/made.si";
    if (!SaveSiStudy(made, study)) abort();
    si = ReadFileBytes(made);
    pixels = PatternPixels(2 * 64);
  }
  if (size > 600) return 0;
  // A fresh study each time: the move takes its files away.
  std::string base = FuzzScratchFolder() + "/sent";
  if (!WriteFileBytes(base + ".si", si)) abort();
  Bytes words;
  for (int16_t w : pixels) {
    words.push_back((uint8_t)((uint16_t)w >> 8));
    words.push_back((uint8_t)w);
  }
  if (!WriteFileBytes(base, words)) abort();
  FuzzDescriptorsBefore();
  StudyRecord* study = LoadStudyFromPath(base);
  if (!study) abort();

  FuzzHostAnswers(data, size);
  sQuits = 0;
  int result = TransmitStudy(study);
  std::string path = study->studyPath;
  if (result == 1) {
    // Moved inside the temporary folder, its ".si" whole beside it.
    if (!StartsWith(path, temp) || path.size() == temp.size()) abort();
    if (ReadFileBytes(path + ".si").size() != si.size()) abort();
    if (study->kind != StudyReceived || !study->siFile || !study->pixelFile) abort();
    if (study->scanChunk && study->scanChunk->scanNumber != (int16_t)ScanNumberFromStoredName(path.c_str())) abort();
  } else if (sQuits == 0) {
    // Refused: nothing moved.
    if (path != base || ReadFileBytes(base + ".si") != si || ReadFileBytes(base) != words) abort();
  }
  if (size < 264 && (result != 0 || sQuits != 1)) abort();
  CloseAllStudies();
  SweepReceivedFiles();
  FuzzDescriptorsAfter("a study sent to the database");
  FuzzForgetSettings();
  return 0;
}
