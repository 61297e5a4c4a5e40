// The headless batch mode: "ImageProcessing=<job ini>" on the command line
// post-processes one exam run in place and the program ends without a window.
#pragma once
#include <cstdint>

#include "store/si_chunks.h"

// 0 while the batch mode runs: bright balance then ignores the study's exam file.
extern int gExamRunMode;

// The exit code of a batch run that failed: neither 0 nor the 1 that the program
// returns after a run that ended normally.
const int kBatchFailureExitCode = 2;

// True when the command line named a job (the program must end at once), false for
// a normal start. The job enhances every image of the study [ExamRun] ImgPathName
// with set [ImageProcessing] ImageEnhancement (1-based) and/or bright-balances it,
// then rewrites the file pair: both files are written beside the old ones first and
// take their places only when complete, so that a failure at any step leaves either
// the old pair or the new one. No box is shown; failures go to standard error and
// end the process with kBatchFailureExitCode.
bool ProcessExam(const char* commandLine);
// Reads the job ini name that follows "ImageProcessing=" (up to the first blank,
// at most 259 characters) into out (260 bytes); false when there is none.
bool GetBatchJobName(const char* commandLine, char* out);

// The exam run in memory: its chunks and one buffer of every pixel (scout first),
// in host order.
struct ExamRun {
  PatientChunk* patient;
  ScanChunk* scan;
  ScoutChunk* scout;
  ImageChunk* images;
  int16_t* pixels;
  int32_t imageCount;   // without the scout
  int32_t columns, rows; // of the first image chunk
  int64_t scoutPixels;  // 0 without a scout
};

// 1, or 0 after ProcessExamFileError with nothing kept.
int ReadSiFile(const char* path, ExamRun* run);
int WriteSiFile(const char* path, ExamRun* run);
void FreeExamRun(ExamRun* run);
// Every image (not the scout) in place on the thread pool. 1, or 0 after a failure
// report.
int EnhanceExam(ExamRun* run, int32_t setIndex);
uint32_t EnhanceExamTask(void* args);
void BrightBalanceExam(ExamRun* run);
// name, " (detail)", " - system text": to standard error, then the process ends.
void ProcessExamFileError(const char* name, const char* detail);

// Replaces target by source (both complete files); false when it cannot.
bool ReplaceFileWith(const char* target, const char* source);
