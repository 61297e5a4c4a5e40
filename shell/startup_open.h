// The start-up open: the single sub-folder of the program folder opened at start,
// its stacked-study file (which may start a movie) or its study files.
#pragma once
#include <string>
#include <vector>

#include "platform/os.h"

const int kStartupStudyLimit = 20;

// Names of the entries to use, sorted ignoring case so that the order does not
// depend on the file system: the sub-folders (links not followed), and the files
// ending ".stk" and ".si" (any case).
void StartupFolderNames(const char* folder, std::vector<std::string>* folders, std::vector<std::string>* stacks,
                        std::vector<std::string>* studies);

// The movie command a stacked study starts ([Startup] PlayCine 1 or 2, InterpCine);
// 0 for none.
int StartupCineCommand(int playCine, int interpCine);

// Runs on the user-interface thread before the message loop.
void OnOpenZRT(WindowHandle window);
