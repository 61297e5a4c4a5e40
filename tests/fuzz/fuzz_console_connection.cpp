// One console connection of any bytes, served over an in-memory socket pair: the
// header, the command, received files and pixels. The server must answer or close
// without reading past what it was sent, and every study it opened is closed again.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "link/net_server.h"
#include "link/received_study.h"
#include "link/server_ui.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/fuzz/support.h"

static int OpenDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return 0;
  int n = 0;
  while (readdir(folder)) n++;
  closedir(folder);
  return n;
}

static int AnswerUi(int request, uint32_t value, const char* text, const char* caption) {
  return request == UiTryLock ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    FuzzQuietProgram();
    // Short time-outs: a connection that stops early must not hold the run.
    const char ini[] = "[communications]\r\nTimeOut=50\r\nConsoleAddresses=127.0.0.1\r\n";
    FuzzWriteFile("Zrt.ini", (const uint8_t*)ini, sizeof(ini) - 1);
    std::string temp = FuzzScratchFolder() + "/temp";
    SetTempStudyFolder(temp.c_str());
    InitStudyTable();
    gServerUiStandIn = AnswerUi;
    ready = true;
  }
  if (size > 150000) return 0;
  int before = OpenDescriptors();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) abort();
  int buffer = 1 << 20;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(pair[0], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += (size_t)n;
  }
  shutdown(pair[0], SHUT_WR);
  ServeConnection((NetSocket)pair[1]);
  close(pair[0]);
  CloseAllStudies();
  SweepReceivedFiles();
  // A served connection gives back every socket and file it opened.
  static int baseline = -1;
  int after = OpenDescriptors();
  if (baseline < 0) baseline = after - before;
  if (after - before > baseline) {
    fprintf(stderr, "a served connection left %d descriptors open\n", after - before);
    abort();
  }
  return 0;
}
