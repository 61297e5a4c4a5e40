// Winsock under DicomSocket.
#include <winsock2.h>
#include <windows.h>

#include <cstring>

#include "film/dicom/dicom_socket.h"

// Asks for Winsock 1.1. Each successful WSAStartup needs one WSACleanup, which DicomSocket's count
// provides.
bool DicomNetStartup() {
  WSADATA data;
  return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

void DicomNetCleanup() { WSACleanup(); }

bool DicomNetLookupHost(const char* name, uint32_t* address) {
  if (!name || !name[0]) return false;
  hostent* h = gethostbyname(name);
  if (!h || h->h_addrtype != AF_INET || !h->h_addr_list || !h->h_addr_list[0]) return false;
  // The hostent belongs to Winsock and may be overwritten by a later call, so the 4 address bytes
  // are copied out and nothing is freed.
  memcpy(address, h->h_addr_list[0], 4);
  return true;
}

bool DicomNetParseAddress(const char* text, uint32_t* address) {
  unsigned long a = inet_addr(text);
  if (a == INADDR_NONE) return false;
  *address = (uint32_t)a;
  return true;
}

bool DicomNetLookupService(const char* name, uint16_t* port) {
  if (!name || !name[0]) return false;
  servent* s = getservbyname(name, nullptr);
  if (!s) return false;
  *port = ntohs((u_short)s->s_port);
  return true;
}

intptr_t DicomNetConnect(uint32_t address, uint16_t port, int* result) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // SOCKET is unsigned, so failure is tested against INVALID_SOCKET and passed on as -1, the value
  // DicomSocket takes for no connection.
  if (s == INVALID_SOCKET) {
    *result = -1;
    return -1;
  }
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = address;
  *result = connect(s, (sockaddr*)&a, sizeof(a));
  if (*result != 0) {
    closesocket(s);
    return -1;
  }
  // Each PDU leaves whole at once; waiting to coalesce them only adds latency.
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&one, sizeof(one));
  return (intptr_t)s;
}

int DicomNetSend(intptr_t s, const uint8_t* data, int count) {
  int n = send((SOCKET)s, (const char*)data, count, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

int DicomNetWaitReadable(intptr_t s, int ms) {
  // select overwrites the set, so it is built anew for each call.
  fd_set read;
  FD_ZERO(&read);
  FD_SET((SOCKET)s, &read);
  timeval t;
  t.tv_sec = ms / 1000;
  // The remainder is turned into microseconds: 250 ms becomes 0 s and 250000 us, 1500 ms becomes 1
  // s and 500000 us.
  t.tv_usec = (ms % 1000) * 1000;
  // Winsock ignores the first argument. A connection closed by the peer also counts as readable,
  // and recv then returns 0.
  int r = select(0, &read, nullptr, nullptr, &t);
  return r == SOCKET_ERROR ? -1 : (r > 0 ? 1 : 0);
}

int DicomNetRecv(intptr_t s, uint8_t* buffer, int maximum) {
  int n = recv((SOCKET)s, (char*)buffer, maximum, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void DicomNetClose(intptr_t s) { closesocket((SOCKET)s); }
