// Replies of any bytes from the scanner host: a request reads exactly its reply and
// never half uses one that stopped short. The socket layer's connect, send and
// receive are stood in for: the host at [Communications] HostAddress takes the
// request, answers with the input and closes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/host_records.h"
#include "net/host_request.h"
#include "net/net_io.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHostReady();
  if (size > 4096) return 0;
  FuzzDescriptorsBefore();
  FuzzHostAnswers(data, size);
  MsgBlock block;
  BeginMsgBlock(&block, 'T', "/si/1/2");
  AckBlock reply;
  int socketsBefore = SockOpenCount();
  HostRequestResult result = SendHostRequest(&block, nullptr, 0, &reply, (int)sizeof(reply));
  if (SockOpenCount() != socketsBefore) abort();
  FuzzDescriptorsAfter("a host request");
  if (result != HostRequestNoConnection && FuzzHostReceived() != sizeof(block)) abort();
  if (result == HostRequestReplyFailed) {
    // A short reply is cleared, never half used.
    static const AckBlock zero = {};
    if (memcmp(&reply, &zero, sizeof(reply)) != 0) abort();
    if (size >= sizeof(reply)) abort();
  }
  if (result == HostRequestDone && (size < sizeof(reply) || memcmp(&reply, data, sizeof(reply)) != 0)) abort();
  return 0;
}
