// Film, printing and the film requests to the scanner host: what the rest of the
// program calls. The DICOM camera is not available in this version and says so when
// asked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/os.h"
#include "store/study_record.h"

// Sends a study to the scanner host's database before the host films it (a MIP
// study exists only here); the shell points it at the transmit. 1 when stored.
extern int (*gFilmSaveToDatabase)(StudyRecord* study);

// Films the study through the external film program; 1 when the job was handed on.
int Film(StudyRecord* study, int32_t copies, int32_t format, const char* extraArguments);
// The extra film-program arguments from [FilmDefaultValues] into buffer; 1 when
// there are any (buffer empty otherwise).
int BuildFilmScriptArgs(char* buffer, size_t size);
// Films every study of the stacked display one after another.
int FilmStackedStudies(int32_t copies, int32_t format);
// Films a positional comparison of the displayed studies.
int FilmPositionalComparison();

// The host requests of film: 'F' film values, 'S' the study's display values, 'E'
// expose film. 1 when the request went out and its reply came back (the reply
// itself is not examined).
// Copies and format below 0 are taken from [FilmDefaultValues] Copies and Format.
// A refusal in the host's reply to 'F' or 'S' is shown and counts as a failure.
int TransmitFilmValues(StudyRecord* study, int32_t copies = -1, int32_t format = -1);
int SaveStudyValues(StudyRecord* study);
int ExposeFilm();

// The film-selection bit (ImageSelected) of every image of the study, or of every
// open study when allStudies is set: set, cleared, or set for the images the current
// format's portals show and cleared for the others.
void SelectAllFrames(StudyRecord* study, int allStudies);
void SelectNoFrames(StudyRecord* study, int allStudies);
void SelectDisplayedFrames(StudyRecord* study);

// The last film program started (null before the first); kept until the next.
extern void* gLastFilmProcess;

// The active study or, in frame selection, the selected frames on the printer.
int PrintStudy();
// The selected frames, or all images of the active study, on the DICOM camera.
int PrintToDicomCamera();
// A window's contents on the printer.
int PrintHwnd(WindowHandle window, ImageRecord* image);
// The common print setup dialog.
int ShowPrintSetupDialog(WindowHandle owner);
