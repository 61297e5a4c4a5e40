// Replies of any bytes from the scanner host: a request reads exactly its reply and
// never half uses one that stopped short. The socket layer's connect, send and
// receive are stood in for: the host at [Communications] HostAddress takes the
// request, answers with the input and closes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/host_records.h"
#include "link/host_request.h"
#include "link/net_io.h"
#include "tests/fuzz/support.h"

static bool sReady = false;
static const uint16_t kHostPort = 6345;
static const uint8_t* sInput = nullptr;
static size_t sLeft = 0;
static size_t sSent = 0;

static int Receive(NetSocket, void* buffer, int length) {
  if (length <= 0) return 0;
  size_t n = (size_t)length < sLeft ? (size_t)length : sLeft;
  memcpy(buffer, sInput, n);
  sInput += n;
  sLeft -= n;
  return (int)n;
}

static bool Connect(NetSocket, uint32_t address, int port) {
  const uint8_t* a = (const uint8_t*)&address;
  // Only the configured host is asked.
  if (a[0] != 127 || a[1] != 0 || a[2] != 0 || a[3] != 1 || port != kHostPort) abort();
  return true;
}

static int Send(NetSocket, const void*, int length) {
  sSent += (size_t)length;
  return length;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!sReady) {
    FuzzQuietProgram();
    char ini[200];
    int n = snprintf(ini, sizeof(ini), "[Communications]\r\nHostAddress=127.0.0.1\r\nUnixServerPort=%d\r\nTimeOut=200\r\n",
                     (int)kHostPort);
    FuzzWriteIniFile("Zrt.ini", (const uint8_t*)ini, (size_t)n);
    ReadServerAddress();
    gSockConnectStandIn = Connect;
    gSockRecvStandIn = Receive;
    gSockSendStandIn = Send;
    sReady = true;
  }
  if (size > 4096) return 0;
  FuzzDescriptorsBefore();
  sInput = data;
  sLeft = size;
  sSent = 0;
  MsgBlock block;
  BeginMsgBlock(&block, 'T', "/si/1/2");
  AckBlock reply;
  int socketsBefore = SockOpenCount();
  HostRequestResult result = SendHostRequest(&block, nullptr, 0, &reply, (int)sizeof(reply));
  if (SockOpenCount() != socketsBefore) abort();
  FuzzDescriptorsAfter("a host request");
  if (result != HostRequestNoConnection && sSent != sizeof(block)) abort();
  if (result == HostRequestReplyFailed) {
    // A short reply is cleared, never half used.
    static const AckBlock zero = {};
    if (memcmp(&reply, &zero, sizeof(reply)) != 0) abort();
    if (size >= sizeof(reply)) abort();
  }
  if (result == HostRequestDone && (size < sizeof(reply) || memcmp(&reply, data, sizeof(reply)) != 0)) abort();
  return 0;
}
