/*
 * Runs a blocking TCP connection on top of the DicomNet functions. Open leads to a connected
 * handle, Send and Receive use it, and Close returns the object to its unconnected state so that
 * Open can be called again. A count shared by the sockets ties the library's start and end to
 * their lifetimes.
 */
#include "film/dicom/dicom_socket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

DicomWaitHook gDicomWaitHook = nullptr;

// Live sockets: the socket library is started with the first and ended with the last.
static uint16_t gDicomSocketCount = 0;

DicomSocket::DicomSocket() : status(0), timeOutSeconds(kDicomReceiveTimeOut), handle_(-1), connected_(0), counted_(0) {
  if (gDicomSocketCount == 0 && !DicomNetStartup()) {
    status = -1;
    return;
  }
  gDicomSocketCount++;
  counted_ = 1;
}

DicomSocket::~DicomSocket() {
  DicomSocket::Close();
  // A socket whose start-up failed was never counted, so it must not lower the count for the
  // others.
  if (!counted_ || gDicomSocketCount == 0) return;
  if (--gDicomSocketCount == 0) DicomNetCleanup();
}

int DicomSocket::Open(const char* host, const char* port) {
  Close();
  char hostText[128];
  snprintf(hostText, sizeof(hostText), "%s", host ? host : "");
  uint32_t address = 0;
  bool found = false;
  if (atoi(hostText) == 0) found = DicomNetLookupHost(hostText, &address);
  if (!found && !DicomNetParseAddress(hostText, &address)) {
    status = -1;
    return 0;
  }
  uint16_t portNumber = (uint16_t)atoi(port ? port : "");
  if (portNumber == 0 && !DicomNetLookupService(port ? port : "", &portNumber)) {
    status = -1;
    return 0;
  }
  int result = -1;
  handle_ = DicomNetConnect(address, portNumber, &result);
  status = result;
  if (handle_ == -1) return 0;
  connected_ = 1;
  return 1;
}

int DicomSocket::Send(const uint8_t* data, int count) {
  if (!connected_) return 0;
  // One send may take only part of the bytes: go on until all went out.
  int sent = 0;
  while (sent < count) {
    int n = DicomNetSend(handle_, data + sent, count - sent);
    if (n <= 0) {
      fprintf(stderr, "SOCKET SEND ERROR: %d\n", (int)status);
      Close();
      return 0;
    }
    sent += n;
  }
  return 1;
}

int DicomSocket::Receive(uint8_t* buffer, int maximum) {
  if (!connected_) return -1;
  const int64_t total = (int64_t)timeOutSeconds * 1000;
  int64_t waited = 0;
  // With 300 seconds this makes up to 1200 slices of 250 ms. The hook is asked only after a slice
  // that brought nothing and left time over. A time-out leaves the connection open, while a
  // refusal by the hook closes it.
  for (;;) {
    int64_t left = total - waited;
    int slice = (int)(left < kDicomWaitSliceMs ? (left > 0 ? left : 0) : kDicomWaitSliceMs);
    int ready = DicomNetWaitReadable(handle_, slice);
    if (ready < 0) return -1;
    if (ready > 0) break;
    waited += slice;
    if (waited >= total) return -1;
    if (gDicomWaitHook && !gDicomWaitHook((int)(waited > 0x7FFFFFFF ? 0x7FFFFFFF : waited))) {
      Close();
      return -1;
    }
  }
  int n = DicomNetRecv(handle_, buffer, maximum);
  if (n <= 0) {
    Close();
    return -1;
  }
  return n;
}

int DicomSocket::Close() {
  // The -1 check makes repeated calls harmless, which Open and the destructor rely on.
  if (handle_ != -1) DicomNetClose(handle_);
  handle_ = -1;
  connected_ = 0;
  return 1;
}
