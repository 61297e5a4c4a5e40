// Filming through the external film program, the film requests to the scanner host,
// and the film-selection bit of the images.
#include "film/film_services.h"

#include "film/dicom_camera.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_settings.h"
#include "display/portals.h"
#include "display/screen_formats.h"
#include "film/film_program.h"
#include "film/film_requests.h"
#include "film/film_storage.h"
#include "net/host_request.h"
#include "state/main_window.h"
#include "state/operating_mode.h"
#include "state/print_settings.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_save.h"
#include "store/study_table.h"
#include "store/system_services.h"
#include "store/study_holds.h"

// Films studies by sending their values to the scanner host, by starting a separate film program
// on saved copies, or through a camera call. Film chooses between the first two: without a
// configured program, a study whose flags have bit value 1 goes to the host. Runs of the film
// program happen inside its own folder, which is left again afterwards, and the last process
// handle is kept in gLastFilmProcess. Frame selection lives in the ImageSelected flag of each
// image, which the host path reads to negate the window of unselected images.
int (*gFilmSaveToDatabase)(StudyRecord* study) = nullptr;

// Owns its handle: KeepFilmProcess closes the old one when it stores a new one.
void* gLastFilmProcess = nullptr;

static const unsigned kStopBox = QMB_OK | QMB_SYSTEMMODAL | QMB_ICONSTOP;

static bool FrameSelectionOn() { return OperatingMode == ModeFrameSelection; }

// Reads into a buffer of the full ini text size first, then cuts the text to the caller's size. A
// failed read gives an empty text, not the fallback.
static void ReadFilmText(const char* key, const char* fallback, char* out, size_t size) {
  char value[kIniTextSize] = "";
  if (!ReadIniString(gProgramIniPath, "FilmDefaultValues", key, fallback, 0, value)) value[0] = 0;
  snprintf(out, size, "%s", value);
}

static int32_t ReadFilmInt(const char* key, const char* fallback) {
  // Starts from the fallback, so a read that leaves the value alone still returns something
  // usable.
  int32_t value = atoi(fallback);
  ReadIniInt(gProgramIniPath, "FilmDefaultValues", key, fallback, 0, &value);
  return value;
}

// ---- Host requests ----

static void RefuseTooLarge(const StudyRecord* study, const char* caption) {
  char text[200];
  snprintf(text, sizeof(text), "The study has %d images; at most %d can be sent to the host.",
           study ? (int)study->imageCount : 0, kMaxImageValues);
  ShowMessageBox(gMainWindow, text, caption, kStopBox);
  ReportError(caption, text, ReportTrace);
}

// Sends a filled block of the command; a refusal in the reply is shown when
// checkReply is set. The caption comes from the command: a block that could not be
// filled carries none.
static int SendFilmBlock(MsgBlock* block, char command, FilmBlockResult filled, const StudyRecord* study,
                         int checkReply) {
  const char* caption = HostRequestCaption(command);
  if (filled == FilmBlockTooManyImages) {
    RefuseTooLarge(study, caption);
    return 0;
  }
  if (filled == FilmBlockBadName) {
    ShowMessageBox(gMainWindow, "The study path is too long for the host.", caption, kStopBox);
    ReportError(caption, "The study path is too long for the host.", ReportTrace);
    return 0;
  }
  // Left unset, so RqstStatus may be read only after the request returned HostRequestDone.
  AckBlock reply;
  HostRequestResult result = SendHostRequest(block, nullptr, 0, &reply, (int)sizeof(reply));
  if (result == HostRequestNoConnection) return 0; // told by the request
  if (result != HostRequestDone) {
    // Closed, silent or cut short before its reply: the host may not have done it.
    const char* text = command == MsgSaveValues
                           ? "The host did not answer.\nThe study values may not have been saved."
                           : "The host did not answer.\nThe film may not have been made.";
    // With checkReply off a missing answer is not shown or reported, but the result is still 0.
    if (checkReply) {
      ShowMessageBox(gMainWindow, text, caption, kStopBox);
      ReportError(caption, text, ReportTrace);
    }
    return 0;
  }
  if (checkReply && reply.RqstStatus != RqstDone) {
    char text[200];
    snprintf(text, sizeof(text), "The host did not accept the request (status %u).", (unsigned)reply.RqstStatus);
    ShowMessageBox(gMainWindow, text, caption, kStopBox);
    ReportError(caption, text, ReportTrace);
    return 0;
  }
  return 1;
}

// A negative copies or format means the default from the ini file; 0 is passed on as given.
// Returns 1 only when the host replied with RqstDone.
int TransmitFilmValues(StudyRecord* study, int32_t copies, int32_t format) {
  if (!study) return 0;
  if (copies < 0) copies = ReadFilmInt("Copies", "1");
  if (format < 0) format = ReadFilmInt("Format", "4");
  // A MIP study lives only here: the host must have it before it can film it.
  if (study->kind == StudyMip && !(gFilmSaveToDatabase && gFilmSaveToDatabase(study))) return 0;
  // One buffer shared by all calls of this method, so two must not overlap. The fill zeroes it, so
  // nothing is left from the previous study.
  static MsgBlock block;  // 66 KB: not on the stack
  FilmBlockResult filled = FillFilmValuesBlock(&block, study, copies, format, FrameSelectionOn());
  return SendFilmBlock(&block, MsgFilmValues, filled, study, 1);
}

// Blocks until the host has answered or the request has failed, and tells the user of a refusal
// itself, so callers need no box of their own.
int SaveStudyValues(StudyRecord* study) {
  if (!study) return 0;
  static MsgBlock block;
  FilmBlockResult filled = FillStudyValuesBlock(&block, study);
  return SendFilmBlock(&block, MsgSaveValues, filled, study, 1);
}

int ExposeFilm() {
  static MsgBlock block;
  FillExposeFilmBlock(&block);
  // The host's answer to 'E' says nothing either way.
  return SendFilmBlock(&block, MsgExposeFilm, FilmBlockDone, nullptr, 0);
}

// ---- The film program ----

// The last film program started; its handle is kept until the next one starts.
static void KeepFilmProcess(FilmProcess process) {
  // A failed start keeps the previous handle instead of replacing it with null.
  if (!process) return;
  CloseFilmProgram(gLastFilmProcess);
  gLastFilmProcess = process;
}

// The configured program path and its two parts; folder and name are both empty when the path
// cannot be split.
struct FilmProgram {
  char path[256];
  char folder[256];
  char name[256];
};

// Only an empty path counts as no program. If the split fails the program can still be started,
// and the empty folder makes EnterFilmFolder stay where it is.
static bool ReadFilmProgram(FilmProgram* program) {
  ReadFilmText("FilmProgramPath", "", program->path, sizeof(program->path));
  if (!SplitProgramPath(program->path, program->folder, sizeof(program->folder), program->name,
                        sizeof(program->name)))
    program->folder[0] = program->name[0] = 0;
  return program->path[0] != 0;
}

// Returns 1 once the film program has started or, on the host path, once the host has accepted the
// request. It does not wait for the film program to finish, so 1 does not mean that the film is
// made.
int Film(StudyRecord* study, int32_t copies, int32_t format, const char* extraArguments) {
  if (!study) return 0;
  // Saved for the film program and waited for, with boxes on the way.
  StudyHold keep(study, HolderCommand);
  FilmProgram program;
  bool haveProgram = ReadFilmProgram(&program);
  char tempPath[kIniTextSize];
  ReadFilmText("TempPathName", "c:\\FilmTemp.1", tempPath, sizeof(tempPath));
  if (!haveProgram) {
    if (study->flags & 1) return TransmitFilmValues(study, copies, format);
    return 0;
  }
  char previous[1024];
  // The new process inherits the current folder, as StartFilmProgram gives it none of its own.
  // From here on every path must reach LeaveFilmFolder, so failures set no early return.
  EnterFilmFolder(program.folder, previous, sizeof(previous));
  int result = 0;
  // The result is not looked at: the film is made even when the host did not keep the values.
  if (study->flags & 1) SaveStudyValues(study);
  // The program reads the saved copy at tempPath, so nothing is started when saving fails, and the
  // result stays 0.
  if (gSaveFilmTempStudy(study, tempPath)) {
    char line[2048];
    if (!BuildFilmCommandLine(line, sizeof(line), program.path, tempPath, format, copies, extraArguments)) {
      ShowMessageBox(nullptr, "The film command line is too long.", "CreateProcess Error", kStopBox);
      ReportError("Film", "The film command line is too long.", ReportTrace);
    } else {
      FilmProcess process = StartFilmProgram(program.path, line, "CreateProcess Error", "Film");
      KeepFilmProcess(process);
      result = process ? 1 : 0;
    }
  }
  LeaveFilmFolder(previous);
  return result;
}

// ScriptIndex counts from 1 with 0 for no script, while the keys count from 0: index 3 reads
// FilmScriptText2. Also refreshes gFilmMaxFormat as a side effect. Returns 1 when the buffer holds
// any arguments.
int BuildFilmScriptArgs(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  memset(buffer, 0, size);
  int32_t script = ReadFilmInt("ScriptIndex", "0");
  char text[kIniTextSize] = "";
  if (script > 0) {
    char key[40];
    snprintf(key, sizeof(key), "FilmScriptText%d", (int)(script - 1));
    ReadFilmText(key, "", text, sizeof(text));
  }
  int32_t autoFormat = ReadFilmInt("AutoFormat", "0");
  gFilmMaxFormat = ReadFilmInt("MaxFormat", "20");
  // Null says that no script is chosen; a chosen script with no text is passed as an empty string.
  BuildScriptArguments(buffer, size, script > 0 ? text : nullptr, autoFormat, gFilmMaxFormat);
  return buffer[0] != 0;
}

// The stack's wait for the film program before the next run and before its files go.
static bool WaitForFilming(FilmProcess process) {
  // A null process counts as ended, so the first study of a stack starts without waiting.
  if (WaitFilmProgram(process, gFilmWaitPolls, kFilmWaitPollMs)) return true;
  ShowMessageBox(nullptr, "Camera not responding, termininating filming", "CreateProcess Error", QMB_OK | QMB_ICONSTOP);
  ReportError("FilmStackedStudies", "Camera not responding, termininating filming.", ReportTrace);
  return false;
}

static void StackError(const char* box, const char* trace) {
  ShowMessageBox(nullptr, box, "Error in Stack Study", kStopBox);
  ReportError("FilmStackedStudies", trace, ReportTrace);
}

// Starts the stack's runs one after another; the process of the last run started.
// *hung is set when that program did not end in time (the user was told).
static FilmProcess RunStack(const FilmProgram& program, const char* stackFile, uint32_t scoutMask, int32_t copies,
                            int32_t format, bool* hung) {
  char text[kIniTextSize];
  // The default 9999 stands for a missing key, so a real count of 9999 is refused as well. The
  // same marker serves StudyPath and TopImage below.
  ReadIniString(stackFile, "StackedStudyInfo", "NStudies", "9999", 0, text);
  int32_t count = atoi(text);
  if (count == 9999) {
    StackError("Bad NStudies in stack file", "Bad NStudies in stack file.");
    return nullptr;
  }
  FilmProcess running = nullptr;
  char line[2048];
  for (int32_t i = 0; i < count; i++) {
    char key[40], path[kIniTextSize];
    snprintf(key, sizeof(key), "StudyPath%d", (int)i);
    ReadIniString(stackFile, "StackedStudyInfo", key, "9999", 0, path);
    // A bad entry ends the stack without a flush. Studies before it may still be filming, so their
    // last process is returned for the caller to wait on and close.
    if (!strcmp(path, "9999")) {
      StackError("Bad StudyPath in stack file", "Bad StudyPath in stack file.");
      return running;
    }
    snprintf(key, sizeof(key), "TopImage%d", (int)i);
    ReadIniString(stackFile, "StackedStudyInfo", key, "9999", 0, text);
    int32_t top = atoi(text);
    if (top == 9999) {
      StackError("Bad TopImage in stack file", "Bad TopImage in stack file.");
      return running;
    }
    // The mask has 32 bits and a shift by 32 or more is undefined, so studies from index 32 on
    // count as having no scout.
    int scout = i < 32 && (scoutMask >> i) & 1;
    // The same numbering as ImageValuesOrdinal: top index 4 is passed as 5, or as 4 when the study
    // has a scout.
    int32_t t = scout ? top : top + 1;
    if (!BuildStackFilmCommandLine(line, sizeof(line), program.path, path, t, format, copies, scout)) continue;
    // Each run waits for the one before it, so only one film program of the stack works at a time.
    // On a hang the process is handed back still open, because the caller has to end it.
    if (!WaitForFilming(running)) {
      *hung = true;
      return running;
    }
    FilmProcess process = StartFilmProgram(program.path, line, "CreateProcess Error", "FilmStackedStudies");
    // Skips this study but leaves running on the earlier process. Its handle is closed only after
    // a new start succeeded, so there is always one valid handle to wait on.
    if (!process) continue;
    CloseFilmProgram(running);
    running = process;
  }
  // Nothing was filmed: nothing to flush.
  if (count <= 0) return running;
  // The flush may only start after the last study's program has ended.
  if (!WaitForFilming(running)) {
    *hung = true;
    return running;
  }
  BuildFlushCommandLine(line, sizeof(line), program.path, format, copies);
  // If the flush cannot be started, the last study's process remains the one returned.
  FilmProcess flush = StartFilmProgram(program.path, line, "CreateProcess Error", "FilmStackedStudies");
  if (flush) {
    CloseFilmProgram(running);
    running = flush;
  }
  return running;
}

// Saves the stack into a new temporary folder, lets RunStack film it study by study, and removes
// the folder once no program reads from it any more. Unlike Film it blocks until the last program
// has ended or run out of time.
int FilmStackedStudies(int32_t copies, int32_t format) {
  FilmProgram program;
  if (!ReadFilmProgram(&program)) return 0;
  char previous[1024];
  EnterFilmFolder(program.folder, previous, sizeof(previous));
  char hold[300];
  // The folder is joined without a separator, so it has to bring its own; an empty folder gives a
  // name in the current one.
  snprintf(hold, sizeof(hold), "%scamhold", program.folder);
  OsDeleteFile(hold);

  char folder[64] = "";
  // Takes the first of 1000 names that is free and can be created; a set folder name ends the
  // loop. Folders left over from runs that could not be ended are passed over.
  for (int i = 0; i < 1000 && !folder[0]; i++) {
    char candidate[64];
    snprintf(candidate, sizeof(candidate), "c:\\TempStackFilm%d", i);
    if (OsFileExists(candidate)) continue;
    if (OsCreateFolder(candidate)) snprintf(folder, sizeof(folder), "%s", candidate);
  }
  int result = 0;
  if (!folder[0]) {
    ShowMessageBox(nullptr, "Too many TempStackFilm directories exist.", "CreateProcess Error", kStopBox);
    ReportError("FilmStackedStudies", "Too many TempStackFilm directories exist.", ReportTrace);
  } else {
    char stackFile[128];
    snprintf(stackFile, sizeof(stackFile), "%s\\TempStackFilm.stk", folder);
    uint32_t scoutMask = 0;
    // Starts as true so that the folder is also removed when saving the stack fails and no program
    // was started.
    bool ended = true;
    if (gSaveFilmStack(stackFile, &scoutMask)) {
      bool hung = false;
      FilmProcess last = RunStack(program, stackFile, scoutMask, copies, format, &hung);
      // Set before the last wait, so a final program that hangs there still leaves a result of 1;
      // a hang inside RunStack gives 0.
      result = last && !hung ? 1 : 0;
      // The film program reads the stack's copies: they stay until it is done. One
      // that does not answer was told of once and is ended before they go.
      if (!hung && !WaitForFilming(last)) hung = true;
      ended = !hung || EndFilmProgram(last);
      // Hands the handle over; it must not be closed here as well.
      KeepFilmProcess(last);
    }
    if (ended)
      KillFilmFolder(folder);
    else
      ReportError("FilmStackedStudies", "The film program could not be ended; its files stay.", ReportTrace);
  }
  LeaveFilmFolder(previous);
  return result;
}

static void ComparisonBox(const char* caption, const char* trace) {
  char text[512];
  // Read before the box opens, so that showing it cannot change the last error.
  OsSystemMessage(OsLastError(), text, sizeof(text));
  ShowMessageBox(nullptr, text, caption, QMB_OK | QMB_SYSTEMMODAL | QMB_ICONINFORMATION);
  ReportError("Ostrimaarison", trace, ReportTrace);
}

// Returns 1 as soon as the comparison program has started. The folder stays behind, because the
// program still has to read the stack file; the next call clears it at its start.
int FilmPositionalComparison() {
  static const char kFolder[] = "C:\\TempStack";
  if (!KillFilmFolder(kFolder)) {
    ComparisonBox("Ostrimaarison Cannot kill directory.", "Cannot kill directory.");
    return 0;
  }
  // A failed create is accepted when the folder is there anyway.
  if (!OsCreateFolder(kFolder) && !OsFileExists(kFolder)) {
    ComparisonBox("Ostrimaarison CreateDirectory error.", "CreateDirectory error.");
    return 0;
  }
  char stackFile[64];
  snprintf(stackFile, sizeof(stackFile), "%s\\TempStack.stk", kFolder);
  if (!gSaveFilmStack(stackFile, nullptr)) {
    ReportError("Ostrimaarison", "SaveStackedStudyFile error.", ReportTrace);
    return 0;
  }
  char programs[kSystemPathSize], program[kSystemPathSize + 16], quoted[kSystemPathSize + 32];
  if (!GetProgramsFolder(programs, sizeof(programs))) return 0;
  snprintf(program, sizeof(program), "%sOstrima.exe", programs);
  // Quoted, so that a programs folder with blanks cannot name another program.
  if (!QuoteProgramPath(program, quoted, sizeof(quoted))) return 0;
  char line[600];
  snprintf(line, sizeof(line), "%s %s", quoted, stackFile);
  // With a null application, Windows takes the program from the first quoted part of the line.
  FilmProcess process = StartFilmProgram(nullptr, line, "Ostrimaarison CreateProcess Error", "Ostrimaarison");
  if (!process) return 0;
  // Only gives up the handle; the program runs on.
  CloseFilmProgram(process);
  return 1;
}

// ---- Frame selection ----

static bool IsSelectableStudy(const StudyRecord* study) {
  return study && study->images && study->imageCount > 0 && study->kind != StudyFree &&
         study->kind != StudyBuilding && study->kind != StudyMipParent;
}

// Changes only the ImageSelected bit and leaves the other flags alone. Studies that are not
// selectable are passed over, so callers may run it over the whole study table.
static void SetStudySelection(StudyRecord* study, bool selected) {
  if (!IsSelectableStudy(study)) return;
  for (int32_t i = 0; i < study->imageCount; i++) {
    if (selected)
      study->images[i].flags |= ImageSelected;
    else
      study->images[i].flags &= ~ImageSelected;
  }
}

// Multiples of 90 pass, negative ones too: 0, 90 and -90 do, 45 does not. An image without its
// chunk counts as not orthogonal.
static bool IsOrthogonal(const ImageRecord& image) {
  const ImageChunk* c = image.imageChunk;
  return c && c->planeAngle1 % 90 == 0 && c->planeAngle2 % 90 == 0 && c->planeAngle3 % 90 == 0;
}

// Received scout slices: only the shown range, and only when every image of it is
// orthogonal.
static void SelectScoutSliceRange(StudyRecord* study) {
  // Cleared first, so that a return further down leaves nothing selected, not the old selection.
  SetStudySelection(study, false);
  int32_t perSlice = study->scanChunk && study->scanChunk->imagesPerSlice > 0 ? study->scanChunk->imagesPerSlice : 1;
  // Slices count from 1: with 2 images per slice, slice 3 starts at index 4.
  int32_t from = perSlice * (study->firstSlice - 1);
  int32_t to = perSlice * (study->lastSlice - 1);
  // Both ends are clipped to the images present. If that leaves from above to, neither loop runs
  // and nothing is selected.
  if (from < 0) from = 0;
  if (to >= study->imageCount) to = study->imageCount - 1;
  // The whole range is checked before any image is marked, so one oblique image cannot leave a
  // half-made selection.
  for (int32_t i = from; i <= to; i++)
    if (!IsOrthogonal(study->images[i])) return;
  for (int32_t i = from; i <= to; i++) study->images[i].flags |= ImageSelected;
}

// With allStudies set, study only has to be non-null, and every selectable study gets all its
// images, scout slices included; their range rule applies to a single study only.
void SelectAllFrames(StudyRecord* study, int allStudies) {
  if (!study) return;
  if (!allStudies) {
    if (study->kind == StudyScoutSlices && IsSelectableStudy(study))
      SelectScoutSliceRange(study);
    else
      SetStudySelection(study, true);
    return;
  }
  for (int i = 0; i < kStudySlots; i++) SetStudySelection(&gStudyTable[i], true);
}

void SelectNoFrames(StudyRecord* study, int allStudies) {
  if (!study) return;
  if (!allStudies) {
    SetStudySelection(study, false);
    return;
  }
  for (int i = 0; i < kStudySlots; i++) SetStudySelection(&gStudyTable[i], false);
}

// Replaces the study's selection with the images now shown in the portals of the current screen
// format. If the format is out of range, the old selection is still cleared and nothing is
// selected.
void SelectDisplayedFrames(StudyRecord* study) {
  if (!IsSelectableStudy(study)) return;
  SetStudySelection(study, false);
  if (gScreenFormat < 0 || gScreenFormat >= kScreenFormats) return;
  const ScreenFormat& format = gFormatTable[gScreenFormat];
  // Bounded by kPortals as well, so a format entry cannot lead past the portal table.
  for (int32_t p = format.firstPortal; p < format.firstPortal + format.portalCount && p < kPortals; p++) {
    const PortalRecord& portal = gPortalTable[p];
    if (portal.study != study || !portal.image || portal.image == gBlankImage) continue;
    // The index goes straight into the image array, so it is checked against the study's present
    // count first.
    if (portal.imageIndex >= 0 && portal.imageIndex < study->imageCount)
      study->images[portal.imageIndex].flags |= ImageSelected;
  }
}

// Returns 1 once the camera call is back, whatever came of it.
int PrintToDicomCamera() {
  FilmOnDicomCamera();
  return 1;
}
