// Sending one open study to the scanner host's database ('M'): a prepared copy of
// its ".si" file and its acquired pixels go out; the host answers with the path
// under which it stored the study, and the local copy moves there and takes the new
// scan number. The reversed save sends the slices in reverse order and reopens the
// study from the host's copy.
#pragma once
#include <cstdint>
#include <cstdio>

#include "net/host_records.h"
#include "store/study_record.h"

// Set by command 4046 for its call: the reversal steps and the reopening.
extern int32_t gTransmitting;

// What the transmit asks of the user interface; the shell sets them at start. Null
// hooks do nothing.
extern void (*gTransmitCloseActiveStudy)();              // command 4098
extern void (*gTransmitReopenStudy)(const char* path);   // command 4133 with the path
extern void (*gTransmitQuitProgram)();                   // the message loop asked to quit

// 1 when the host stored the study and the local copy was moved; 0 after its box.
// Failures after the first byte went out end the program (gTransmitQuitProgram).
int TransmitStudy(StudyRecord* study);

// The three reversals of the reversed save, on the prepared copy. 1 / 0 after a box.
int ReverseImageChunks(const IndChunk* index, FILE* file);
int ReverseScoutChunk(const IndChunk* index, FILE* file);
int ReverseImageData(const IndChunk* index, FILE* file, int16_t* pixels);

// Every "/" turned into "\" in place.
void ToWindowsPath(char* text);
// The scan number of a stored name: the decimal digits from the second character of
// its file name (no folder, no extension) on; 0 when there are none.
int32_t ScanNumberFromStoredName(const char* path);
