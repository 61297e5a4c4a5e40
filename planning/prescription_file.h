// The prescription file, written whole each time a prescription is accepted and
// read back when the next scouting resumes from it, and the exam levels written into
// the scout exam file and the base exam file. Both paths come from local settings:
// the scout exam file is the maker ini's [FilePaths] ScanFile, the prescription file
// the program ini's [Scouting] PrescriptionFile.
#pragma once
#include <cstddef>
#include <cstdint>

// What the file holds beside the stacks: the frames and series used and the modes.
struct PrescriptionGeneral {
  char series[3][260];    // "%s\\%d.%d" names; empty: not written
  int32_t imageIndex[3];  // frame images; -1: not written (frame 1 is always written)
  char baseExam[260];
  int32_t nSeries;        // 1, 2 or 3
  int32_t frameToFile;
  int32_t frameToScroll;
  int32_t refStudyNum;    // -1 none
  int32_t refImgNum;      // -1 none: frame 1's image is written
  int32_t activeStack;    // read: the index of the active stack
};

// The paths from settings; 0 (out empty) when not configured. The In forms take the
// ini paths (tests).
int GetScoutExamPath(char* out, size_t outSize);
int GetScoutExamPathIn(const char* makerIni, char* out, size_t outSize);
int GetPrescriptionPath(char* out, size_t outSize);

// Writes the stack ring, [General] and [ExamMisc] MustCoverage into a new file and
// only then puts it in place of the old one. 1 when written.
int WritePrescriptionFile(const char* path, const PrescriptionGeneral* general);
// Rebuilds the ring from the file: counts are checked against the limits before
// anything is built, and a file that does not fit them is refused with a box (the
// ring then stays as it was). 1 when stacks were built.
int ReadPrescriptionFile(const char* path, PrescriptionGeneral* general);
// [General] ReadbackType: "OK", "Cancel" or "Presat".
void WriteReadbackType(const char* path, const char* type);
// The slab and level values of an accepted console prescription.
void WriteExamLevels(const char* examPath, const char* baseExamPath, double prFovRatio);
