// Studies that arrive from the console: the ".si" file is written into the
// temporary folder, the study is loaded from it, and each image's pixels are read
// from the socket straight into the study's memory, rendered and shown on the
// portals of the page as they arrive. Also the scout series the console lists for
// scouting ('M').
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "net/host_records.h"
#include "net/net_io.h"
#include "store/study_holds.h"
#include "store/study_record.h"

const int kConstructedPathSize = 260;
const int kMaxFolderLevels = 50;
const int kReceiveBufferSize = 65536;
// A ".si" file of the largest study the loader accepts is far below this.
const int32_t kMaxSiFileBytes = 16 << 20;

// The local path ConstructFilePath made last (on the server thread).
extern char gConstructedPath[kConstructedPathSize];
// The most threads a receipt uses beside the server thread (4), to touch the fresh
// study block and to render images beside the reads; with 0 the server thread does
// it all (a fuzz target serving thousands of connections).
extern int32_t gReceiveRenderThreads;

// The local path of a console name ("/"-separated) below gTempStudyFolder, without
// touching the disk: the first two characters and everything up to the next "/"
// are skipped, each further "/"-ended piece is a folder level (at most 50), the rest
// is the file name; a name without a folder level goes to the folder "si". False
// (out empty) for a name that could leave the temporary folder or name something
// else than a plain file there: "." or ".." pieces, empty pieces, ":" or "\",
// characters a file name cannot hold, pieces ending in a dot or a blank, device
// names, or a path that does not fit out (at most 259 characters).
bool BuildReceivedPath(const char* consoleName, char* out, size_t outSize);
// Two local paths name the same file: case and "\" against "/" do not matter.
bool SameReceivedPath(const char* a, const char* b);
// BuildReceivedPath into gConstructedPath, the temporary folder and the levels
// created, and the file created empty (an older one is truncated, never written
// over). An open study that still uses the file is closed first: the active one by
// command 4098, any other on the user-interface thread. The open file, or null.
FILE* ConstructFilePath(const char* consoleName);
// Receives the announced bytes of file fileIndex (1: the ".si" file) into the file
// ConstructFilePath opens for its name, through a 64 KB buffer. 1 / 0.
int GetFileData(NetSocket connection, const XferBlock* header, int fileIndex);
// Reads one image's pixels (the scout's size for the scout image) into its place in
// the study memory and turns them into host order. 1 / 0.
int ReadImagePixels(StudyRecord* study, int32_t image, NetSocket connection);
// "Image %d of %d" in the mode item of the menu bar.
void ShowTransferProgress(int32_t image, int32_t count);
// The images the announced scout slices cover (first, last; 0-based), limited to 20
// images: a longer range becomes slices 1 to 20 and images 0 to 19. The page to
// show (of 20 images), or 0.
int32_t ScoutSliceRange(StudyRecord* study, int32_t* first, int32_t* last);
// Drops the saved display values of every image of received scout slices.
void ResetScoutSliceImages(StudyRecord* study);
// Opens the scout series listed in [ScoutList] of the session's exam file for the
// scouting screen and posts its command: each beside the file name 1 names (a full
// "/"-separated path of plain names), with its pixels. True when every listed series
// opened whole.
bool LaunchMSS(const XferBlock* header);

// What a receipt gives the server's next steps.
struct ReceivedStudy {
  StudyRecord* study;
  int32_t rangeFirst, rangeLast; // images of the scout range ('E'; else all)
  int32_t rangeImages;           // of them, those the study holds
  int32_t page;                  // the page ScoutSliceRange gave, or 0
};

// Receives an 'S', 'E' or other study transfer whose header has been read and
// converted: files, study, pixels, display. The ".si" file counts and sizes the
// images; size 1 is only recorded. 1 with the study in received: the status says
// done, or failed when the pixels ended at the size the header announced before the
// images were whole (the rest of them black). 0 with the reply status set and
// nothing of the transfer left open or on disk (a broken stream closes the study).
// The study is held for the server from the moment its slot is taken: by receipt
// when given (the caller gives it back once it no longer uses the study), else until
// the receipt's end.
int ReceiveStudy(NetSocket connection, const XferBlock* header, AckBlock* status, ReceivedStudy* received,
                 StudyHold* receipt = nullptr);

// The files and folders the receipts made, each deleted once no open study uses it
// (folders only when empty, never the temporary folder itself).
void SweepReceivedFiles();
// How many of them are still kept; tests read it.
int ReceivedFileCount();
