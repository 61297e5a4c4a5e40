/*
 * Moves the overlay settings between their globals, a GraphicsSettings record and the program ini,
 * and does the same for the preset windows without globals. Three parallel orders tie the settings
 * together: the key names, the global pointers and the record's members. One index picks the same
 * setting in all three, so a new setting must go into the same place in each.
 */
#include "display/graphics_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_settings.h"
#include "display/measure_colors.h"
#include "store/ini.h"

const char* const kGraphicsSettingKeys[kGraphicsSettings] = {
    "Labeling",   "PatientNameFlag", "ScoutThumb", "FontColor",    "FontBackground",
    "CheckQuarvelExam", "Rect1Color", "Rect2Color", "Circ1Color",  "Circ2Color",
    "ArbitColor", "Cursor1Color",    "Cursor2Color", "CursorLineColor", "RectCursorColor"};

static int32_t* const kGlobals[kGraphicsSettings] = {
    &gLabeling,   &gPatientNameShown, &gScoutThumb,  &gFontColor,   &gFontBackground,
    &gCheckQuarvelExam, &gRect1Color, &gRect2Color,  &gCirc1Color,  &gCirc2Color,
    &gArbitColor, &gCursor1Color,     &gCursor2Color, &gCursorLineColor, &gRectCursorColor};

// Treats the record as an array starting at labeling, so its members must all stay int32_t and in
// table order: index 5 is checkQuarvelExam.
static int32_t* Field(GraphicsSettings* s, int i) { return &s->labeling + i; }
static const int32_t* Field(const GraphicsSettings* s, int i) { return &s->labeling + i; }

void SnapshotGraphicsSettings(GraphicsSettings* out) {
  for (int i = 0; i < kGraphicsSettings; i++) *Field(out, i) = *kGlobals[i];
}

void RestoreGraphicsSettings(const GraphicsSettings& in) {
  for (int i = 0; i < kGraphicsSettings; i++) *kGlobals[i] = *Field(&in, i);
}

bool WriteGraphicsSettings(const GraphicsSettings& in) {
  for (int i = 0; i < kGraphicsSettings; i++) {
    char text[16];
    snprintf(text, sizeof(text), "%d", (int)*Field(&in, i));
    // Keys written before a failure keep their new values; nothing is rolled back.
    if (!WriteIniString(gProgramIniPath, "Display", kGraphicsSettingKeys[i], text)) return false;
  }
  return true;
}

void ReadPresetWindows(PresetWindow out[kPresetWindows]) {
  for (int i = 0; i < kPresetWindows; i++) {
    char key[16], text[20];
    // Keys count from 1 while the array counts from 0, so out[0] comes from Mean1 and Width1.
    snprintf(key, sizeof(key), "Mean%d", i + 1);
    memset(text, 0, sizeof(text));
    ReadIniStringN(gProgramIniPath, "PresetWindowValues", key, "0", 0, 19, text);
    out[i].level = atoi(text);
    snprintf(key, sizeof(key), "Width%d", i + 1);
    memset(text, 0, sizeof(text));
    ReadIniStringN(gProgramIniPath, "PresetWindowValues", key, "0", 0, 19, text);
    out[i].width = atoi(text);
  }
}

bool WritePresetWindows(const PresetWindow in[kPresetWindows]) {
  for (int i = 0; i < kPresetWindows; i++) {
    char key[16], text[16];
    snprintf(key, sizeof(key), "Mean%d", i + 1);
    snprintf(text, sizeof(text), "%d", (int)in[i].level);
    if (!WriteIniString(gProgramIniPath, "PresetWindowValues", key, text)) return false;
    snprintf(key, sizeof(key), "Width%d", i + 1);
    snprintf(text, sizeof(text), "%d", (int)in[i].width);
    if (!WriteIniString(gProgramIniPath, "PresetWindowValues", key, text)) return false;
  }
  return true;
}

bool ParseWindowValue(const char* text, int32_t* out) {
  char buffer[7];
  // Six characters at most reach sscanf, which keeps the number within int: "12345678" is read as
  // 123456 and refused. Null, empty or non-numeric text counts as 0 and is accepted.
  snprintf(buffer, sizeof(buffer), "%s", text ? text : "");
  int value = 0;
  if (sscanf(buffer, "%d", &value) != 1) value = 0;
  // On refusal *out is left untouched.
  if (value < 0 || value > 4095) return false;
  *out = value;
  return true;
}
