#include "tests/fuzz/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
#include <string>

#include "platform/os.h"
#include "store/errors.h"
#include "store/ini.h"

const std::string& FuzzScratchFolder() {
  static std::string folder;
  if (folder.empty()) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qmv-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable copy of the pattern.
    char buffer[4096];
    snprintf(buffer, sizeof(buffer), "%s", pattern.c_str());
    if (!mkdtemp(buffer)) abort();
    folder = buffer;
  }
  return folder;
}

std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  std::string path = FuzzScratchFolder() + "/" + name;
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) abort();
  if (size && fwrite(data, 1, size, file) != size) abort();
  fclose(file);
  return path;
}

// Path and bytes of each file served from memory; a target has one or two.
static std::vector<std::pair<std::string, std::string>> sMemoryFiles;

// Matches the path string exactly. The pointer leads into sMemoryFiles, so it holds only until the
// next FuzzWriteIniFile.
static bool MemoryFile(const char* path, const char** bytes, size_t* size) {
  for (const auto& file : sMemoryFiles)
    if (file.first == path) {
      *bytes = file.second.data();
      *size = file.second.size();
      return true;
    }
  return false;
}

std::string FuzzWriteIniFile(const char* name, const uint8_t* data, size_t size) {
  std::string path = FuzzWriteFile(name, data, size);
  gProfileFileSource = MemoryFile;
  // A path already served gets its bytes replaced, so the list does not grow with the number of
  // inputs.
  for (auto& file : sMemoryFiles)
    if (file.first == path) {
      file.second.assign((const char*)data, size);
      return path;
    }
  sMemoryFiles.emplace_back(path, std::string((const char*)data, size));
  return path;
}

void FuzzForgetSettings() { OsWriteProfileString(nullptr, nullptr, nullptr, nullptr); }

static int AnswerAtOnce(const MessageBoxCall&) { return 1; }

void FuzzQuietProgram() {
  static bool done = false;
  if (done) return;
  done = true;
  gMessageBoxResponder = AnswerAtOnce;
  std::string ini = FuzzScratchFolder() + "/Zrt.ini";
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
}

// The count includes the two dot entries and opendir's own descriptor. Both counts include them,
// so they cancel out. Without the folder both are 0 and the comparison passes.
static int CountDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return 0;
  int n = 0;
  while (readdir(folder)) n++;
  closedir(folder);
  return n;
}

// New descriptors take the lowest free number.
static int LowestFreeDescriptor() {
  int fd = fcntl(2, F_DUPFD, 0);
  if (fd >= 0) close(fd);
  return fd;
}

// Advanced only in FuzzDescriptorsAfter, so both halves of a pair see the same value and count on
// inputs 0, 64, 128.
static long sInputs = 0;
static int sLowestBefore = -1;
static int sCountBefore = 0;

void FuzzDescriptorsBefore() {
  sLowestBefore = LowestFreeDescriptor();
  if (sInputs % 64 == 0) sCountBefore = CountDescriptors();
}

// If 5 was the lowest free number, a leaked 5 makes it 6, and a wrongly closed 3 makes it 3.
// Opening 5 and 6 but closing only 5 leaves it at 5; only the full count finds that.
void FuzzDescriptorsAfter(const char* what) {
  int lowest = LowestFreeDescriptor();
  if (lowest > sLowestBefore) {
    fprintf(stderr, "%s left descriptor %d open\n", what, sLowestBefore);
    abort();
  }
  if (lowest < sLowestBefore) {
    fprintf(stderr, "%s closed descriptor %d, which it had not opened\n", what, lowest);
    abort();
  }
  if (sInputs++ % 64 != 0) return;
  int count = CountDescriptors();
  if (count > sCountBefore) {
    fprintf(stderr, "%s left %d descriptors open\n", what, count - sCountBefore);
    abort();
  }
}

const NetSocket kFuzzConnection = 0x7ffffff0;

static const uint8_t* sInput = nullptr;
static size_t sLeft = 0;

// With 10 bytes left, reads of 4 give 4, 4, 2 and then 0, the end of the stream.
static int Receive(NetSocket s, void* buffer, int length) {
  if (s != kFuzzConnection) abort();
  if (length <= 0) return 0;
  size_t n = (size_t)length < sLeft ? (size_t)length : sLeft;
  memcpy(buffer, sInput, n);
  sInput += n;
  sLeft -= n;
  return (int)n;
}

// Keeps the pointer without copying, so the data must outlive the reads.
void FuzzConnectionFrom(const uint8_t* data, size_t size) {
  sInput = data;
  sLeft = size;
  gSockRecvStandIn = Receive;
}

size_t FuzzConnectionLeft() { return sLeft; }

static const uint16_t kFuzzHostPort = 6345;
static const uint8_t* sHostInput = nullptr;
static size_t sHostLeft = 0;
static size_t sHostReceived = 0;

static int HostReceive(NetSocket, void* buffer, int length) {
  if (length <= 0) return 0;
  size_t n = (size_t)length < sHostLeft ? (size_t)length : sHostLeft;
  memcpy(buffer, sHostInput, n);
  sHostInput += n;
  sHostLeft -= n;
  return (int)n;
}

static bool HostConnect(NetSocket, uint32_t address, int port) {
  // Compares the bytes as they lie in memory, which is network order on any machine.
  const uint8_t* a = (const uint8_t*)&address;
  // Only the configured host is asked.
  if (a[0] != 127 || a[1] != 0 || a[2] != 0 || a[3] != 1 || port != kFuzzHostPort) abort();
  return true;
}

static int HostSend(NetSocket, const void*, int length) {
  sHostReceived += (size_t)length;
  return length;
}

void FuzzHostReady() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  // Sets gProgramIniPath to the same scratch path that is written below; ReadServerAddress comes
  // after both so that it finds the host.
  FuzzQuietProgram();
  char ini[200];
  int n = snprintf(ini, sizeof(ini), "[Communications]\r\nHostAddress=127.0.0.1\r\nUnixServerPort=%d\r\nTimeOut=200\r\n",
                   (int)kFuzzHostPort);
  FuzzWriteIniFile("Zrt.ini", (const uint8_t*)ini, (size_t)n);
  ReadServerAddress();
  gSockConnectStandIn = HostConnect;
  gSockRecvStandIn = HostReceive;
  gSockSendStandIn = HostSend;
}

void FuzzHostAnswers(const uint8_t* data, size_t size) {
  sHostInput = data;
  sHostLeft = size;
  sHostReceived = 0;
}

size_t FuzzHostReceived() { return sHostReceived; }
