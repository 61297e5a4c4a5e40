// The headless batch mode: "ImageProcessing=<job ini>" on the command line
// post-processes one exam run in place and the program ends without a window.
#pragma once

// 0 while the batch mode runs: bright balance then ignores the study's exam file.
extern int gExamRunMode;

// True when the command line named a job (the program must end at once), false for
// a normal start.
bool ProcessExam(const char* commandLine);
// Reads the job ini name that follows "ImageProcessing=" (up to the first blank,
// at most 259 characters) into out (260 bytes); false when there is none.
bool GetBatchJobName(const char* commandLine, char* out);
