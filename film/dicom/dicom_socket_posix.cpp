// BSD sockets under DicomSocket for the native build.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "film/dicom/dicom_socket.h"

// BSD sockets need no start or end, so these two only satisfy the calls that DicomSocket makes for
// its first and last socket.
bool DicomNetStartup() { return true; }
void DicomNetCleanup() {}

bool DicomNetLookupHost(const char* name, uint32_t* address) {
  if (!name || !name[0]) return false;
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  // Asking for IPv4 alone is what makes the cast of ai_addr to sockaddr_in valid below. The first
  // address found is taken.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
  *address = ((sockaddr_in*)found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

bool DicomNetParseAddress(const char* text, uint32_t* address) {
  in_addr_t a = inet_addr(text);
  if (a == INADDR_NONE) return false;
  *address = (uint32_t)a;
  return true;
}

bool DicomNetLookupService(const char* name, uint16_t* port) {
  if (!name || !name[0]) return false;
  // A null protocol matches any. The port comes in network order and is returned in host order, as
  // DicomNetConnect expects.
  servent* s = getservbyname(name, nullptr);
  if (!s) return false;
  *port = ntohs((uint16_t)s->s_port);
  return true;
}

intptr_t DicomNetConnect(uint32_t address, uint16_t port, int* result) {
  int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s < 0) {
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
    // The descriptor must be closed here, since the caller only gets -1.
    close(s);
    return -1;
  }
  // Each PDU leaves whole at once; waiting to coalesce them only adds latency.
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return s;
}

int DicomNetSend(intptr_t s, const uint8_t* data, int count) {
  ssize_t n;
  do {
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE and by default end
    // the process. The count may be short; DicomSocket::Send loops over the rest.
    n = send((int)s, data, (size_t)count, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : (int)n;
}

int DicomNetWaitReadable(intptr_t s, int ms) {
  pollfd p;
  p.fd = (int)s;
  p.events = POLLIN;
  p.revents = 0;
  int r;
  do {
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  // A hang-up or socket error also makes poll positive and so counts as readable; the recv that
  // follows then reports it.
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int DicomNetRecv(intptr_t s, uint8_t* buffer, int maximum) {
  ssize_t n;
  do {
    n = recv((int)s, buffer, (size_t)maximum, 0);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : (int)n;
}

void DicomNetClose(intptr_t s) { close((int)s); }
