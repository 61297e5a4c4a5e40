// What the fuzz targets share: a private scratch folder, quiet boxes, settings files
// served from memory and a cheap check that no descriptor is left open.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/net_io.h"

// A folder of this process's own below the system's temporary folder, made once.
const std::string& FuzzScratchFolder();
// Writes the bytes to the named file in the scratch folder; its full path.
std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size);
// FuzzWriteFile, and profile reads of that path served from these bytes in memory
// until the next call for it (the file on the disk is there for the existence
// checks). For settings-text inputs the readers only read.
std::string FuzzWriteIniFile(const char* name, const uint8_t* data, size_t size);
// Flushes the profile cache, so that an input's reads leave no memory behind them
// (libFuzzer's leak check then stays quiet); called at each input's end.
void FuzzForgetSettings();
// Boxes answered at once (no person is there) and the program ini pointed at a
// scratch file, so nothing the targets call waits or reads the real settings.
void FuzzQuietProgram();

// Descriptors: every input is checked cheaply (the lowest free number must not
// have moved), and every 64th input also by counting all the process holds before
// and after it. Aborts with the text when one was left open.
void FuzzDescriptorsBefore();
void FuzzDescriptorsAfter(const char* what);

// An in-memory connection: the socket the stand-in receive answers (not a descriptor
// of this process: nothing may use it as one), fed from the fuzz input.
extern const NetSocket kFuzzConnection;
// Feeds the connection with the bytes and installs its receive under the socket layer.
void FuzzConnectionFrom(const uint8_t* data, size_t size);
// Bytes of the input the connection has not yet given out.
size_t FuzzConnectionLeft();

// The scanner host at 127.0.0.1:6345 for the request targets: the program ini names it,
// the socket layer's connect, send and receive are stood in for, and the host takes
// the request, answers with the bytes and closes. Any other address aborts.
void FuzzHostReady();
void FuzzHostAnswers(const uint8_t* data, size_t size);
// Bytes the program sent to the host since FuzzHostAnswers.
size_t FuzzHostReceived();
