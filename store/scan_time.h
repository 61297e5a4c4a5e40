// The scan time of an exam protocol: averages x loops x passes x phase-encoding
// shots x TR, with the fast-spin-echo shots from the pulse-sequence file (".va").
#pragma once
#include <cstddef>
#include <cstdint>

struct ExamRecord;

// The scan time as "m:ss" into out; an empty text when it cannot be formatted (the
// sequence name leaves its folder, or the maker's folders are not configured). The
// In form takes the maker ini's path (tests).
void FormatExamScanTime(char* out, size_t outSize, const ExamRecord* record, const char* examPath);
void FormatExamScanTimeIn(char* out, size_t outSize, const ExamRecord* record, const char* examPath,
                          const char* makerIni);
// The text for the given pulse-sequence file; its length.
int ComputeScanTimeText(char* out, size_t outSize, const ExamRecord* record, const char* examPath,
                        const char* sequencePath);
// True, with the shots, echo-train length and echo spacing, when the sequence is a
// fast spin echo ([Private] Fse nonzero).
bool GetFseShots(const char* sequencePath, const char* examPath, const ExamRecord* record, int32_t* shots,
                 int32_t* echoTrain, double* echoSpacing);
// False (passes 1) when the record packs its TR; else true and the passes needed
// for NSlices at the slices one TR holds.
bool GetPassCount(const ExamRecord* record, int32_t* passes);
int32_t GetPassCountFromCoverage(const ExamRecord* record);
// GetPassCount, falling back to the coverage count; never below 1.
int32_t GetExamPasses(const ExamRecord* record);
// Seconds per slice.
double GetSliceTime(const ExamRecord* record);
// value = step x RoundToInt(value / step); returns that count (0 for a zero step,
// the value then unchanged).
int RoundToStep(double* value, double step);
