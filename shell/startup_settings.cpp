// The start-up settings of the program ini.
#include "shell/startup_settings.h"

#include "display/display_settings.h"
#include "display/measure_colors.h"
#include "process/enhance_state.h"
#include "state/print_settings.h"
#include "store/ini.h"
#include "store/study_save.h"
#include "store/study_table.h"

// Loads the program ini's start-up values into globals that the display, print and enhancement
// code share. Integer keys pass through one helper that supplies the ini path and a default text,
// while the screen format is read as a name and converted. gProgramIniPath has to be set before
// the read runs.
char gStartDirectory[260];
char gProgramFolder[260];
int32_t gCpuInfo = 0;
int32_t gBetaSw = 0;

// The default is passed as text, in the form an ini value has. The result starts at 0, so a read
// that stores nothing yields 0 rather than an indeterminate value.
static int32_t ReadStartInt(const char* section, const char* key, const char* defaultText) {
  int32_t value = 0;
  ReadIniInt(gProgramIniPath, section, key, defaultText, 0, &value);
  return value;
}

// ReadStartupSettings calls this before it passes gScreenFormat to SetScreenFormat, so the format
// must be in place by then.
void ReadStartupIniSettings() {
  // Folds the number to a strict 0 or 1: an entry of 2 or -1 gives 1.
  gCheckOriCodes = ReadStartInt("Checks", "CheckVer", "1") != 0 ? 1 : 0;

  gLabeling = ReadStartInt("Display", "Labeling", "1");
  gScoutThumb = ReadStartInt("Display", "ScoutThumb", "0");
  gPatientNameShown = ReadStartInt("Display", "PatientNameFlag", "1");
  gFontColor = ReadStartInt("Display", "FontColor", "0");
  gFontBackground = ReadStartInt("Display", "FontBackground", "0");
  gRect1Color = ReadStartInt("Display", "Rect1Color", "0");
  gRect2Color = ReadStartInt("Display", "Rect2Color", "0");
  gCirc1Color = ReadStartInt("Display", "Circ1Color", "0");
  gCirc2Color = ReadStartInt("Display", "Circ2Color", "0");
  gArbitColor = ReadStartInt("Display", "ArbitColor", "0");
  gCursor1Color = ReadStartInt("Display", "Cursor1Color", "0");
  gCursor2Color = ReadStartInt("Display", "Cursor2Color", "0");
  gCursorLineColor = ReadStartInt("Display", "CursorLineColor", "0");
  gRectCursorColor = ReadStartInt("Display", "RectCursorColor", "0");
  gDisplayQuarvelExamCheck = ReadStartInt("Display", "DisplayQuarvelExamCheck", "0");
  gCheckQuarvelExam = ReadStartInt("Display", "CheckQuarvelExam", "0");
  gDisplayByEcho = ReadStartInt("Display", "DisplayByEchoFlag", "0") != 0 ? 1 : 0;

  gPrintRows = ReadStartInt("Print", "Rows", "4");
  gPrintCols = ReadStartInt("Print", "Cols", "3");
  gPrintScanInfo = ReadStartInt("Print", "ScanInfo", "0");
  gPrintPageHeader = ReadStartInt("Print", "PageHeader", "0");
  gPrintDltHeader = ReadStartInt("Print", "DLTHeader", "0");
  // This limit goes through a setter instead of a direct assignment to a global.
  SetMaxOpenStudies(ReadStartInt("Display", "MaxOpenStudies", "1"));

  gEnhanceState = ReadStartInt("Enhance", "ParamSetNum", "0");

  char format[kIniTextSize] = "";
  ReadIniString(gProgramIniPath, "Initializations", "ScreenFormat", "6UP", 0, format);
  format[19] = 0;  // the setting is read into 20 bytes
  // Both formats start out equal; closing an enhancement preview likewise restores them as a pair.
  gScreenFormat = gRenderFormat = ScreenFormatFromName(format);
  gBetaSw = ReadStartInt("Enhance", "BetaSw", "0");
  gEnhanceBetaSw = gBetaSw;
}
