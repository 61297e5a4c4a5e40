// Replies of any bytes from the scanner host: a request reads exactly its reply and
// never half uses one that stopped short. The host is a loopback listener of our own
// that answers with the input and closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "link/host_records.h"
#include "link/host_request.h"
#include "link/net_io.h"
#include "tests/fuzz/support.h"

static int sListener = -1;

static void Answer(const uint8_t* data, size_t size) {
  int s = accept(sListener, nullptr, nullptr);
  if (s < 0) return;
  MsgBlock block;
  size_t got = 0;
  while (got < sizeof(block)) {
    ssize_t n = recv(s, (char*)&block + got, sizeof(block) - got, 0);
    if (n <= 0) break;
    got += (size_t)n;
  }
  if (size) send(s, data, size, MSG_NOSIGNAL);
  close(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (sListener < 0) {
    FuzzQuietProgram();
    sListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(sListener, (sockaddr*)&address, sizeof(address)) != 0 || listen(sListener, 4) != 0) abort();
    socklen_t length = sizeof(address);
    getsockname(sListener, (sockaddr*)&address, &length);
    char ini[200];
    int n = snprintf(ini, sizeof(ini), "[Communications]\r\nHostAddress=127.0.0.1\r\nUnixServerPort=%d\r\nTimeOut=200\r\n",
                     ntohs(address.sin_port));
    FuzzWriteFile("Zrt.ini", (const uint8_t*)ini, (size_t)n);
    ReadServerAddress();
  }
  if (size > 4096) return 0;
  MsgBlock block;
  BeginMsgBlock(&block, 'T', "/si/1/2");
  AckBlock reply;
  std::thread host(Answer, data, size);
  HostRequestResult result = SendHostRequest(&block, nullptr, 0, &reply, (int)sizeof(reply));
  host.join();
  if (result == HostRequestReplyFailed) {
    // A short reply is cleared, never half used.
    static const AckBlock zero = {};
    if (memcmp(&reply, &zero, sizeof(reply)) != 0) abort();
    if (size >= sizeof(reply)) abort();
  }
  if (result == HostRequestDone && (size < sizeof(reply) || memcmp(&reply, data, sizeof(reply)) != 0)) abort();
  return 0;
}
