// The program's own temporary folder, shared by received and derived studies.
#pragma once

extern char gTempStudyFolder[260]; // "C:\QMV_TEMP_@#$%&"

// Points the program at another temporary folder (tests use their own).
void SetTempStudyFolder(const char* folder);
// True when the path names something strictly inside the temporary folder: same
// folder prefix (either slash, any case) and no ".." piece after it.
bool IsInsideTempFolder(const char* path);
