/*
 * Holds the display settings as globals with their starting values and turns a screen format name
 * into an index in gScreenFormat's numbering.
 */
#include "display/display_settings.h"

#include <cstring>

int32_t gCheckOriCodes = 1;
int32_t gLabeling = 1;
int32_t gScoutThumb = 0;
int32_t gPatientNameShown = 1;
int32_t gFontColor = 0;
int32_t gFontBackground = 0;
int32_t gDisplayQuarvelExamCheck = 0;
int32_t gCheckQuarvelExam = 0;
int32_t gDisplayByEcho = 0;
int32_t gInterpolation = 1;
int32_t gScreenFormat = 3;
int32_t gRenderFormat = 3;

int32_t ScreenFormatFromName(const char* name) {
  static const char* const kNames[] = {"1UP", "2UP", "4UP", "6UP", "12UP", "20UP"};
  for (int32_t i = 0; i < 6; i++)
    if (name && strcmp(name, kNames[i]) == 0) return i;
  // A null or unknown name gets the index of "6UP".
  return 3;
}
