#include "link/dicom_store.h"

// No external programs in the native build.
bool StartDetachedProgram(const char*, const char*) { return false; }
