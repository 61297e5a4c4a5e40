// The rules of the command dispatcher that need no window: which commands may run
// while a study arrives and in each operating mode, the study-menu and exam-menu
// numbers, the precondition of the image commands, and which commands other programs
// may only send when the program ini allows it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/study_record.h"

// What the dispatcher does with a command before its handler.
enum CommandGateVerdict {
  GateDrop,            // dropped silently
  GatePass,            // on to the handler
  GateLeavePaging,     // mouse paging is left first, then the command runs
  GateLeaveInfoPage,   // the scan information page is left; the command is dropped
  GateToScouting,      // the scouting screen's command handler takes it
  GateToProfile,       // the intensity profile screen's
  GateToFilterPanel,   // the filter panel's
};

// The busy gate (while a study transfer is busy only 4008, 4009, 4120, 4167, 4322
// and 4323 pass), then the gate of the operating mode. command is the low word of
// wParam masked with 0x7FFF.
CommandGateVerdict CheckCommandGate(int busy, int32_t mode, int32_t command);
bool PassesBusyGate(int32_t command);
// The commands frame selection (mode 45) lets through.
bool PassesFrameSelection(int32_t command);
// The console's own 'B' (4167 sent by the console server) ends frame selection too,
// though 4167 is not in its pass list: true when frame selection is to be left first,
// as its mode item (4169) leaves it, so that the command then runs.
bool ConsoleEndsFrameSelection(int32_t mode, int32_t command, int fromServer);

// The last frame-selection command, 4008 or 4009, for the mouse handlers that end a
// drag in frame selection.
extern int32_t gLastFrameSelection;
// The echo number the study windowing began on, or -1 for all images.
extern int32_t gWindowFilter;

// The study-menu number of wParam: n (1..20) when the low word has all the bits of
// 0x10E0 and the high word is n, else 0. Its study is gOpenStudies[n - 1].
int32_t StudyMenuIndex(uint32_t wParam);
// That study, or null (no index, or the entry is empty).
StudyRecord* StudyMenuStudy(uint32_t wParam);
// Exam-menu numbers: 9472 and up.
bool IsExamMenuCommand(int32_t command);
// The exam protocol file of an exam-menu item: HomePath + QuarvelExamFiles + item
// text + ".exam". False when either folder value is "0" (the command then ends) or
// the path does not fit.
bool BuildExamMenuPath(const char* homePath, const char* examFolder, const char* itemText, char* out,
                       size_t outSize);
// The exam name the comparison is given: the item text, or null when the study's
// scan chunk already names that exam file (its text after the last "\" equals the
// item text exactly).
const char* ExamMenuCompareName(const char* scanExamFile, size_t fieldSize, const char* itemText);

// The precondition of the image commands. needsImageChunk: the active portal's image
// must carry an image chunk (not a temporary image series); needsSelectedImage: a
// portal must show an image (the first portal of a 1-up format or of a one-image
// study counts without one being selected), else the study needs a scan chunk.
enum SelectedImageCheck {
  ImageCheckProceed,
  ImageCheckProceedFirstPortal, // proceed after making the format's first portal active
  ImageCheckNoStudy,            // "Please display a study and select (right click) an image"
  ImageCheckTemporary,          // "Temporary image series"
  ImageCheckNotSelected,        // "Please select (right click) an image"
};
// portalImage is what the active portal shows (null for none); blankImage the image
// of empty portals (null while there is none).
SelectedImageCheck CheckSelectedImage(const StudyRecord* study, int32_t activePortal,
                                      const ImageRecord* portalImage, const ImageRecord* blankImage,
                                      int32_t screenFormat, int needsImageChunk, int needsSelectedImage);
const char* SelectedImageCheckText(SelectedImageCheck check);
// CheckSelectedImage on the active study and portal; a refusal shows its box,
// captioned "Unable to complete". 1 may proceed, 0 refused.
int RequireSelectedImage(int needsImageChunk, int needsSelectedImage);

// Commands that no menu carries and that start something outside the program: they
// run only when the [MenuSettings] key named here is set to a non-zero number in the
// program ini ("AllowRemoteShutdown" for 4194, "AllowRemoteDicomStore" for
// 4224-4233). Null for every other command.
const char* CommandPermissionKey(int32_t command);
// Reads that key (default 0); true for a command without one.
bool IsCommandPermitted(int32_t command);
