// One console connection of any bytes, served from memory: the socket layer's send
// and receive are stood in for, so the input is the byte stream the console sends
// (the header, the command, received files and pixels) and a receive past its end
// is the console closing. The server must answer or close without reading past what
// it was sent, and every study, file and descriptor it opened is given back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/net_io.h"
#include "link/net_server.h"
#include "link/received_study.h"
#include "link/server_ui.h"
#include "store/study_table.h"
#include "store/temp_folder.h"
#include "tests/fuzz/support.h"

static const NetSocket kConnection = kFuzzConnection;

static int Send(NetSocket s, const void* data, int length) {
  if (s != kConnection) abort();
  // The reply is taken whole, as a console that reads it does.
  volatile uint8_t last = length > 0 ? ((const uint8_t*)data)[length - 1] : 0;
  (void)last;
  return length;
}

static int AnswerUi(int request, uint32_t value, const char* text, const char* caption) {
  return request == UiTryLock ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    FuzzQuietProgram();
    const char ini[] = "[communications]\r\nTimeOut=50\r\nConsoleAddresses=127.0.0.1\r\n";
    FuzzWriteIniFile("Zrt.ini", (const uint8_t*)ini, sizeof(ini) - 1);
    std::string temp = FuzzScratchFolder() + "/temp";
    SetTempStudyFolder(temp.c_str());
    InitStudyTable();
    gServerUiStandIn = AnswerUi;
    gSockSendStandIn = Send;
    // One thread: no workers started and stopped for each input (nor more cores taken).
    gReceiveRenderThreads = 0;
    ready = true;
  }
  if (size > 150000) return 0;
  FuzzDescriptorsBefore();
  int socketsBefore = SockOpenCount();
  FuzzConnectionFrom(data, size);
  ServeConnection(kConnection);
  CloseAllStudies();
  SweepReceivedFiles();
  if (ReceivedFileCount() != 0) {
    fprintf(stderr, "a served connection kept %d received files after its study closed\n", ReceivedFileCount());
    abort();
  }
  if (SockOpenCount() != socketsBefore) abort();
  FuzzDescriptorsAfter("a served connection");
  FuzzForgetSettings();
  return 0;
}
