// Services around the platform: the maker's program and media folders, the refusal
// to save to a disc that the maker's NEXL program is writing, number fields of
// dialogs, documents and the help file opened with their associated program, the
// bed viewer and the shutdown of the workstation. The processor check is
// GetIntelSimdLevel (store/processor_info.h); the device-bitmap rule of portals is
// AssignPortalImage (display/portals.h); the order of chosen study names is
// SortSelectedStudyNames (shell/study_open.h).
//
// The folder routines read [FilePaths] of the maker's ini; the ...In forms take that
// ini's path, the others use gMakerIniName.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/os.h"

const int kSystemPathSize = 260;
// The marker file NEXL keeps on a disc while it owns it.
extern const char kNexlMarkerName[]; // "NexlMedia.Start"

// A folder the file dialog's quick-folder buttons left (cleared when it opens).
extern char gLookInFolder[kSystemPathSize];
// The bed viewer's program; nothing fills it, so ShowBed refuses while it is empty.
extern char gBedViewerPath[kSystemPathSize];

// HomePath + ProgramFiles. When either is missing the user is told and the program
// ends (exit code 0); 0 is returned only when a test keeps the process alive. 1
// when out holds the folder.
int GetProgramsFolder(char* out, size_t outSize);
int GetProgramsFolderIn(const char* makerIni, char* out, size_t outSize);
// HomePath + PixFiles into out (room for 520 characters): 1 when it exists.
int GetPixFolder(char* out, size_t outSize);
int GetPixFolderIn(const char* makerIni, char* out, size_t outSize);
// CDWriterPath when it exists, else the root of the first CD-ROM drive (A to Z): 1;
// 0 when neither.
int GetCdWriterPath(char* out, size_t outSize);
int GetCdWriterPathIn(const char* makerIni, char* out, size_t outSize);
// DVDWriterPath: 1 when it exists.
int GetDvdWriterPath(char* out, size_t outSize);
int GetDvdWriterPathIn(const char* makerIni, char* out, size_t outSize);
// 1 when the path exists. A path of 2 characters or fewer does not; one that does
// not exist as given is tried once more without a trailing "\", which then stays
// removed.
int PathExists(char* path);
// The root of the first CD-ROM drive, "X:\"; false when there is none (always in the
// native build).
bool FindCdromDrive(char* out, size_t outSize);

// 1 when saving to the path is allowed; 0 after the "Save permission denied." box
// when the path lies on the configured optical drive (OpticalPath) or DVD writer
// (DVDWriterPath) and that drive holds the NEXL marker. Only the drive root (the
// path up to its first "\") is compared.
int CheckWriteAccess(const char* path);
int CheckWriteAccessIn(const char* makerIni, const char* path);

// Equal ignoring ASCII case; null counts as "".
bool SamePathIgnoringCase(const char* a, const char* b);
// The quick-folder button's label: "CD (E:)" for prefix "CD" and a drive root of 3
// characters; false (out untouched) for any other path.
bool LookInButtonLabel(const char* prefix, const char* path, char* out, size_t outSize);
// Enables, labels and checks the file dialog's Pix Folder (1372), CD (1373) and DVD
// (1374) buttons for the current folder (null: all cleared).
void SetupLookInButtons(WindowHandle dialog, const char* currentFolder);
// Checks the button when folder and path are equal ignoring case, else clears it.
void CheckButtonIfSame(WindowHandle dialog, int button, const char* folder, const char* path);

// Number fields of dialogs: the text in an 80-character buffer. The Get forms return
// the scan's count (1 read, 0 not a number, negative for an empty text) and store
// the value only when one number was read.
void FormatEditFloat(float value, const char* format, char* out, size_t outSize);
void FormatEditShort(int16_t value, char* out, size_t outSize);   // "%5d"
void FormatEditDouble(double value, char* out, size_t outSize);   // "%7.2f"
int ScanEditInt(const char* text, int32_t* value);
int ScanEditFloat(const char* text, float* value);
int ScanEditDouble(const char* text, double* value);
void SetEditFloatFormat(WindowHandle control, float value, const char* format);
void SetEditShort(WindowHandle control, int16_t value);
void SetEditDouble(WindowHandle control, double value);
int GetEditInt(WindowHandle control, int32_t* value);
int GetEditFloat(WindowHandle control, float* value);
int GetEditDouble(WindowHandle control, double* value);

// The open command of an association with the document put in, in place: a command
// without "%" gets a blank and the quoted document; otherwise the one "%1" (or
// "%L"), quoted or bare, becomes the quoted document, and when there is not exactly
// one, the quoted document is appended. The document is inserted as text, never as
// a format. False, command unchanged, when the result does not fit or the document
// holds a quotation mark.
bool BuildOpenCommand(char* command, size_t size, const char* document);
// The program part of a command line in quotation marks, so that a path with blanks
// cannot be read as a shorter program: an unquoted command is quoted up to the end
// of its first ".exe" (followed by the end, a blank or a quotation mark), or else up
// to its first blank. A command that begins with a quotation mark is kept. False
// when out is too small.
bool QuoteProgramPath(const char* command, char* out, size_t outSize);

enum RegistryRoot { RegistryClassesRoot, RegistryCurrentUser };
// A string value of the key (opened for reading only); valueName null for the
// default value. 1 when read (out terminated), else 0.
int ReadRegistryValue(int root, const char* subkey, const char* valueName, size_t size, char* out);
// Opens the document with the program its extension is associated with; 1 when that
// program was started. Boxes only with showErrors.
int LaunchApp(const char* document, int showErrors, int checkExists);
// [MenuSettings] HelpFile of the program ini (default "ZrtHelp.txt"), found on the
// search path when it is not where it is named; 1 when it was opened, else 0 after
// the "Help Error" box (nothing for an empty setting).
int ShowHelpFile();
// The bed viewer for the active study, its window hidden.
int ShowBed();
// Asks Windows to shut the machine down in 20 seconds (no forced close, no restart),
// under the shutdown privilege; 1 when the shutdown was started, 0 after a box.
int ShutdownSystem();
