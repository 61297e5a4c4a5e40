// The TCP connection of the DICOM print client. Open resolves the host (a name, or a
// dotted address) and the port (a number, or a service name) and connects; Receive
// waits at most the time-out for bytes. Tests put a scripted peer in its place by
// deriving from it.
#pragma once
#include <cstddef>
#include <cstdint>

const int kDicomReceiveTimeOut = 300; // seconds
// A wait for the camera is cut into slices this long; between them the wait hook is
// asked whether to go on.
const int kDicomWaitSliceMs = 250;

// Asked between the slices of a wait with the milliseconds waited so far: 0 gives
// the wait up (the person filming cancelled it; the connection is then closed).
// Null: every wait runs to its time-out.
typedef int (*DicomWaitHook)(int waitedMs);
extern DicomWaitHook gDicomWaitHook;

class DicomSocket {
 public:
  DicomSocket();
  virtual ~DicomSocket();
  DicomSocket(const DicomSocket&) = delete;
  DicomSocket& operator=(const DicomSocket&) = delete;

  // 1 when every byte went out; 0 when not connected or the connection failed.
  virtual int Send(const uint8_t* data, int count);
  // Bytes received (at least 1), or -1 when not connected, on a time-out, a failure
  // or a peer that closed (the socket is then closed).
  virtual int Receive(uint8_t* buffer, int maximum);
  virtual int Open(const char* host, const char* port);
  virtual int Close();
  virtual int Connected() const { return connected_; }

  int32_t status;        // start-up result, later the last connect result
  int32_t timeOutSeconds;

 protected:
  intptr_t handle_;
  int32_t connected_;
  int32_t counted_; // raised the live-socket count
};

// The socket layer under DicomSocket (Winsock, or BSD sockets natively).
bool DicomNetStartup();
void DicomNetCleanup();
// IPv4 address in network order of a host name; false when not found.
bool DicomNetLookupHost(const char* name, uint32_t* address);
// inet_addr of a dotted address; false when it is not one.
bool DicomNetParseAddress(const char* text, uint32_t* address);
// Port of a service name; false when not found.
bool DicomNetLookupService(const char* name, uint16_t* port);
// A connected TCP socket, or -1; *result gets connect's result.
intptr_t DicomNetConnect(uint32_t address, uint16_t port, int* result);
// Bytes sent (at least 1) or -1.
int DicomNetSend(intptr_t s, const uint8_t* data, int count);
// 1 readable, 0 time-out, -1 failure.
int DicomNetWaitReadable(intptr_t s, int ms);
// Bytes received, 0 when the peer closed, -1 on failure.
int DicomNetRecv(intptr_t s, uint8_t* buffer, int maximum);
void DicomNetClose(intptr_t s);
