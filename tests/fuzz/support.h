// What the fuzz targets share: a private scratch folder and quiet boxes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A folder of this process's own below the system's temporary folder, made once.
const std::string& FuzzScratchFolder();
// Writes the bytes to the named file in the scratch folder; its full path.
std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size);
// Boxes answered at once (no person is there) and the program ini pointed at a
// scratch file, so nothing the targets call waits or reads the real settings.
void FuzzQuietProgram();
