// The external film program: its command lines (the bytes it is given are fixed
// by the film program's side and kept exactly, blanks included), and starting it
// detached and hidden. The positional comparison program is started the same way.
#pragma once
#include <cstddef>
#include <cstdint>

// Folder (with its final "\", empty when there is none) and file name of a program
// path. False when either does not fit.
bool SplitProgramPath(const char* path, char* folder, size_t folderSize, char* name, size_t nameSize);

// "<program> <temp> -FilmFormat <f> -FilmCopies <c> " and, with extra, "<extra> ".
bool BuildFilmCommandLine(char* out, size_t size, const char* program, const char* tempPath, int32_t format,
                          int32_t copies, const char* extra);
// One study of a stack: "<program> <study> -OnlyPos <t> -FilmFormat <f> -FilmCopies
// <c> -MixFiles 2 ", then "-ScoutFirst 0 " when t is not 0 and the study has a
// scout, then "-InfoFirst 0 -InfoLast 0 ".
bool BuildStackFilmCommandLine(char* out, size_t size, const char* program, const char* studyPath, int32_t top,
                               int32_t format, int32_t copies, int hasScout);
// The run that ends a stack: "<program> -Flush -1 -FilmFormat <f> -FilmCopies <c> ".
bool BuildFlushCommandLine(char* out, size_t size, const char* program, int32_t format, int32_t copies);
// The film-script arguments: "<script> " when a script text is given, then
// "-SaveFormat <max>" with auto format, else "-SaveFormat 0".
bool BuildScriptArguments(char* out, size_t size, const char* script, int32_t autoFormat, int32_t maxFormat);

// A started program, null when none.
typedef void* FilmProcess;
// Starts the program detached and hidden (no inherited handles, no environment or
// folder of its own). application null: the command line names the program. On
// failure the system's text in a system-modal box with the caption, the trace at
// location, and null.
FilmProcess StartFilmProgram(const char* application, const char* commandLine, const char* caption,
                             const char* location);
// Waits for the program's end, polling every pollMs at most polls times: true when it
// ended (or there is none).
bool WaitFilmProgram(FilmProcess process, int32_t polls, int32_t pollMs);
void CloseFilmProgram(FilmProcess process);
// Ends a program that no longer answers and waits for its end: true when it has
// ended (or there is none).
bool EndFilmProgram(FilmProcess process);

// The process's current folder into previous (when given), then folder made current.
bool EnterFilmFolder(const char* folder, char* previous, size_t previousSize);
void LeaveFilmFolder(const char* previous);

// Deletes every file in folder (which ends in "\"); false after the system's text
// captioned "Error Deleting File From Directory" when a file cannot be deleted.
bool EmptyFilmFolder(const char* folder);
// Deletes the folder's files and sub-folders and the folder itself; true also when
// it does not exist.
bool KillFilmFolder(const char* folder);

// The stack filming's wait: 200 polls of 250 ms.
const int32_t kFilmWaitPolls = 200;
const int32_t kFilmWaitPollMs = 250;
// The polls of that wait (kFilmWaitPolls; tests shorten it).
extern int32_t gFilmWaitPolls;
