// The Graphics Setup dialog (overlay annotation and colour settings, shown at once,
// kept in [Display] on OK, all taken back on Cancel) and the Preset Window Values
// dialog (five level and width presets in [PresetWindowValues]).
#pragma once
#include <cstdint>

#include "platform/os.h"

// The fifteen settings in their ini order.
struct GraphicsSettings {
  int32_t labeling, patientName, scoutThumb, fontColor, fontBackground, checkQuarvelExam;
  int32_t rect1, rect2, circ1, circ2, arbit, cursor1, cursor2, cursorLine, rectCursor;
};
const int kGraphicsSettings = 15;
// Key names in the record's order.
extern const char* const kGraphicsSettingKeys[kGraphicsSettings];

void SnapshotGraphicsSettings(GraphicsSettings* out);
void RestoreGraphicsSettings(const GraphicsSettings& in);
// Writes the fifteen keys as decimal text to [Display] of the program ini, stopping at
// the first write that fails. True when all were written.
bool WriteGraphicsSettings(const GraphicsSettings& in);

const int kPresetWindows = 5;
struct PresetWindow {
  int32_t level, width;
};
// Mean1..Mean5 and Width1..Width5; a missing or unreadable key gives 0.
void ReadPresetWindows(PresetWindow out[kPresetWindows]);
bool WritePresetWindows(const PresetWindow in[kPresetWindows]);
// A window value typed in a preset field: true with the value for 0..4095.
bool ParseWindowValue(const char* text, int32_t* out);

// Modal dialogs of the program's resources (122 and 104); 1 on OK.
int ShowGraphicsSetupDialog(WindowHandle owner);
int ShowPresetWindowDialog(WindowHandle owner);
