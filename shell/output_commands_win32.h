// The processing and output commands that make new studies, save and send them:
// their preconditions, refusal boxes and hand-overs.
#pragma once
#include <windows.h>

#include <cstddef>

#include "store/study_record.h"

// In frame selection, the selected images of the active study written as a new
// study file pair and opened. True when there was nothing to do or the new study is
// open; false when a check refused the selection or the new study could not be made.
bool AdjustStudyDimensions(int gapCheck);
// Every non-scout image parallel to the first and, with checkSpacing, evenly spaced;
// each failure adds its line to message.
bool CheckSliceGeometry(char* message, size_t size, const StudyRecord* study, int checkSpacing);
// True when the active study may be reformatted; else one box lists every reason.
bool CheckReformatAllowed();

// The hooks the transmit uses to reach the main window.
void InstallTransmitHooks();

// Command handlers; true when the command was theirs.
bool HandleOutputCommand(HWND hwnd, int command, WPARAM wp, LPARAM lp);
