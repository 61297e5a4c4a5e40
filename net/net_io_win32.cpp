// The socket layer on Winsock: blocking stream sockets of version 1.1.
#include <winsock2.h>
#include <windows.h>

#include <atomic>

#include "net/net_io.h"

// Raised by SockCreateStream and SockAccept once they have a socket, and lowered only when
// closesocket succeeds, so a failed close leaves the socket counted.
static std::atomic<int> gOpenSockets{0};

// Winsock not ready yet is retried this often, a second apart.
static const int kStartupRetries = 3;

// Makes one attempt and up to three retries with a second's sleep before each, so the caller can
// be held for about three seconds. An error other than WSASYSNOTREADY ends the loop at once.
bool SockStartup() {
  WSADATA data;
  int answer = WSAStartup(MAKEWORD(1, 1), &data);
  for (int retries = 0; answer == WSASYSNOTREADY && retries < kStartupRetries; retries++) {
    WSACleanup();
    Sleep(1000);
    answer = WSAStartup(MAKEWORD(1, 1), &data);
  }
  if (answer != 0) {
    // WSAStartup returns its error directly and not through WSAGetLastError, so the code is stored
    // there for SockLastError to find.
    WSASetLastError(answer);
    return false;
  }
  return true;
}

// Winsock counts its startups, so each successful SockStartup needs one call of this.
void SockCleanup() { WSACleanup(); }
int SockLastError() { return WSAGetLastError(); }

bool SockParseAddress(const char* text, uint32_t* address) {
  if (!text || !text[0]) return false;
  unsigned long a = inet_addr(text);
  if (a == INADDR_NONE) return false;
  *address = (uint32_t)a;
  return true;
}

uint32_t SockLoopbackAddress() { return htonl(INADDR_LOOPBACK); }

NetSocket SockCreateStream() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kNoSocket;
  gOpenSockets++;
  return (NetSocket)s;
}

void SockClose(NetSocket s) {
  if (s == kNoSocket) return;
  if (closesocket((SOCKET)s) == 0) gOpenSockets--;
}

// Winsock takes the time-outs as a DWORD of milliseconds.
static bool SetTimeOut(NetSocket s, int option, int ms) {
  // A value of 0 means no time-out, so the socket then blocks without limit.
  DWORD value = (DWORD)ms;
  return setsockopt((SOCKET)s, SOL_SOCKET, option, (const char*)&value, sizeof(value)) == 0;
}

bool SockSetSendTimeOut(NetSocket s, int ms) { return SetTimeOut(s, SO_SNDTIMEO, ms); }
bool SockSetReceiveTimeOut(NetSocket s, int ms) { return SetTimeOut(s, SO_RCVTIMEO, ms); }

static int BufferOption(SocketBufferOption option) {
  return option == SocketReceiveBuffer ? SO_RCVBUF : SO_SNDBUF;
}

bool SockSetBuffer(NetSocket s, SocketBufferOption option, int size) {
  return setsockopt((SOCKET)s, SOL_SOCKET, BufferOption(option), (const char*)&size,
                    sizeof(size)) == 0;
}

int SockGetBuffer(NetSocket s, SocketBufferOption option) {
  int size = 0;
  int length = sizeof(size);
  // 0 stands for a failure; the reason stays with Winsock for SockLastError.
  if (getsockopt((SOCKET)s, SOL_SOCKET, BufferOption(option), (char*)&size, &length) != 0)
    return 0;
  return size;
}

static sockaddr_in MakeAddress(uint32_t address, int port) {
  sockaddr_in a;
  ZeroMemory(&a, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons((u_short)port);
  return a;
}

bool SockConnect(NetSocket s, uint32_t address, int port) {
  sockaddr_in a = MakeAddress(address, port);
  return connect((SOCKET)s, (const sockaddr*)&a, sizeof(a)) == 0;
}

bool SockBind(NetSocket s, uint32_t address, int port) {
  sockaddr_in a = MakeAddress(address, port);
  return bind((SOCKET)s, (const sockaddr*)&a, sizeof(a)) == 0;
}

bool SockListen(NetSocket s, int backlog) { return listen((SOCKET)s, backlog) == 0; }

NetSocket SockAccept(NetSocket s) {
  SOCKET c = accept((SOCKET)s, nullptr, nullptr);
  if (c == INVALID_SOCKET) return kNoSocket;
  gOpenSockets++;
  return (NetSocket)c;
}

int SockLocalPort(NetSocket s) {
  sockaddr_in a;
  int length = sizeof(a);
  if (getsockname((SOCKET)s, (sockaddr*)&a, &length) != 0) return 0;
  return ntohs(a.sin_port);
}

int SockSend(NetSocket s, const void* data, int length) {
  int n = send((SOCKET)s, (const char*)data, length, 0);
  // A result below length is a partial send, and the caller has to send the rest.
  return n == SOCKET_ERROR ? -1 : n;
}

int SockRecv(NetSocket s, void* buffer, int length) {
  int n = recv((SOCKET)s, (char*)buffer, length, 0);
  // 0 means that the peer closed its side, which callers must tell apart from -1.
  return n == SOCKET_ERROR ? -1 : n;
}

bool SockWaitReadable(NetSocket s, int ms) {
  if (s == kNoSocket) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET((SOCKET)s, &readable);
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  // Winsock ignores select's first argument, and its fd_set is a list of handles rather than a bit
  // map, so the handle's value needs no upper limit. A time-out and a failure both give false, but
  // only the failure sets a code for SockLastError.
  return select(0, &readable, nullptr, nullptr, &tv) > 0;
}

int SockOpenCount() { return gOpenSockets; }
