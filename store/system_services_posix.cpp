// Native stand-ins of the system services that need Windows: no drives, dialogs,
// registry or other programs.
#include "store/system_services.h"

// Fails without writing to out, so a caller must test the result before it reads the buffer.
bool FindCdromDrive(char* out, size_t outSize) { return false; }
void SetupLookInButtons(WindowHandle dialog, const char* currentFolder) {}
void CheckButtonIfSame(WindowHandle dialog, int button, const char* folder, const char* path) {}
void SetEditFloatFormat(WindowHandle control, float value, const char* format) {}
void SetEditShort(WindowHandle control, int16_t value) {}
void SetEditDouble(WindowHandle control, double value) {}
// The scan's result for an empty text, as if the field were blank; value keeps what the caller put
// there.
int GetEditInt(WindowHandle control, int32_t* value) { return -1; }
int GetEditFloat(WindowHandle control, float* value) { return -1; }
int GetEditDouble(WindowHandle control, double* value) { return -1; }
// Unlike the Windows form, out is not even emptied here.
int ReadRegistryValue(int root, const char* subkey, const char* valueName, size_t size, char* out) { return 0; }
// No box appears, even with showErrors set.
int LaunchApp(const char* document, int showErrors, int checkExists) { return 0; }
int ShowHelpFile() { return 0; }
int ShowBed() { return 0; }
int ShutdownSystem() { return 0; }
