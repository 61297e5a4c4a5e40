// Native stand-in for the Winsock socket layer: BSD sockets, with errno mapped to the
// Winsock code the Windows build would see, so the portable loops report the same
// texts in both builds.
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "net/net_io.h"

// Winsock keeps its last error per thread and this does the same, so a failure on one thread never
// replaces the code another is about to read. A success does not clear it, so it means something
// only right after a call that failed.
static thread_local int tLastError = 0;
static std::atomic<int> gOpenSockets{0};
// While one of these hooks is set, the matching call goes to it instead of the system and its
// result is returned unchanged. KeepError is not reached on that path, so a hook's failure is not
// recorded in tLastError here.
SockSendFunction gSockSendStandIn = nullptr;
SockRecvFunction gSockRecvStandIn = nullptr;
SockConnectFunction gSockConnectStandIn = nullptr;

static int ToWinsockCode(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return kWsaEINTR;
    case EFAULT: return kWsaEFAULT;
    case EINVAL: return kWsaEINVAL;
    case EMFILE: return kWsaEMFILE;
    // A blocking socket reports an expired SO_RCVTIMEO or SO_SNDTIMEO this way;
    // Winsock reports it as a time-out.
    case EAGAIN: return kWsaETIMEDOUT;
    case EINPROGRESS: return kWsaEINPROGRESS;
    case EBADF: case ENOTSOCK: return kWsaENOTSOCK;
    case EMSGSIZE: return kWsaEMSGSIZE;
    case ENOPROTOOPT: return kWsaENOPROTOOPT;
    case EOPNOTSUPP: return kWsaEOPNOTSUPP;
    case EAFNOSUPPORT: return kWsaEAFNOSUPPORT;
    case EADDRINUSE: return kWsaEADDRINUSE;
    case ENETDOWN: return kWsaENETDOWN;
    case ENETUNREACH: return kWsaENETUNREACH;
    case ECONNABORTED: return kWsaECONNABORTED;
    // Winsock has no broken pipe: a send to a peer that reset the connection fails
    // with a reset.
    case ECONNRESET: case EPIPE: return kWsaECONNRESET;
    case ENOBUFS: return kWsaENOBUFS;
    case EISCONN: return kWsaEISCONN;
    case ENOTCONN: return kWsaENOTCONN;
    case ESHUTDOWN: return kWsaESHUTDOWN;
    case ETIMEDOUT: return kWsaETIMEDOUT;
    case ECONNREFUSED: return kWsaECONNREFUSED;
    // Other codes are only moved into the Winsock range: EACCES, 13 on Linux, becomes 10013, which
    // is also Winsock's code for it.
    default: return 10000 + e;
  }
}

// Must run straight after the failed call, before another library call can change errno.
static void KeepError() { tLastError = ToWinsockCode(errno); }

bool SockStartup() { return true; }
void SockCleanup() {}
int SockLastError() { return tLastError; }

bool SockParseAddress(const char* text, uint32_t* address) {
  if (!text || !text[0]) return false;
  in_addr_t a = inet_addr(text);
  if (a == INADDR_NONE) return false;
  *address = (uint32_t)a;
  return true;
}

uint32_t SockLoopbackAddress() { return htonl(INADDR_LOOPBACK); }

NetSocket SockCreateStream() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    KeepError();
    return kNoSocket;
  }
  gOpenSockets++;
  return fd;
}

void SockClose(NetSocket s) {
  if (s == kNoSocket) return;
  // The count falls only when the system accepted the close. Descriptor numbers are reused, so the
  // caller must forget s afterwards or a second close could hit another socket.
  if (close((int)s) == 0) gOpenSockets--;
  else KeepError();
}

static bool SetTimeOut(NetSocket s, int option, int ms) {
  timeval tv;
  // 2500 ms becomes 2 s and 500000 microseconds, since tv_usec must stay below a million. Zero in
  // both fields means no time-out at all, so the socket then waits without limit.
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  if (setsockopt((int)s, SOL_SOCKET, option, &tv, sizeof(tv)) == 0) return true;
  KeepError();
  return false;
}

bool SockSetSendTimeOut(NetSocket s, int ms) { return SetTimeOut(s, SO_SNDTIMEO, ms); }
bool SockSetReceiveTimeOut(NetSocket s, int ms) { return SetTimeOut(s, SO_RCVTIMEO, ms); }

static int BufferOption(SocketBufferOption option) {
  return option == SocketReceiveBuffer ? SO_RCVBUF : SO_SNDBUF;
}

bool SockSetBuffer(NetSocket s, SocketBufferOption option, int size) {
  if (setsockopt((int)s, SOL_SOCKET, BufferOption(option), &size, sizeof(size)) == 0) return true;
  KeepError();
  return false;
}

// On Linux the size read back is double the one set, because the kernel adds room for its own
// bookkeeping. 0 stands for a failure.
int SockGetBuffer(NetSocket s, SocketBufferOption option) {
  int size = 0;
  socklen_t length = sizeof(size);
  if (getsockopt((int)s, SOL_SOCKET, BufferOption(option), &size, &length) != 0) {
    KeepError();
    return 0;
  }
  return size;
}

// The address is stored as it comes, already in network order; the port comes in host order and is
// swapped here.
static sockaddr_in MakeAddress(uint32_t address, int port) {
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons((uint16_t)port);
  return a;
}

bool SockConnect(NetSocket s, uint32_t address, int port) {
  if (gSockConnectStandIn) return gSockConnectStandIn(s, address, port);
  sockaddr_in a = MakeAddress(address, port);
  if (connect((int)s, (const sockaddr*)&a, sizeof(a)) == 0) return true;
  KeepError();
  return false;
}

bool SockBind(NetSocket s, uint32_t address, int port) {
  sockaddr_in a = MakeAddress(address, port);
  if (bind((int)s, (const sockaddr*)&a, sizeof(a)) == 0) return true;
  KeepError();
  return false;
}

bool SockListen(NetSocket s, int backlog) {
  if (listen((int)s, backlog) == 0) return true;
  KeepError();
  return false;
}

NetSocket SockAccept(NetSocket s) {
  int fd = accept((int)s, nullptr, nullptr);
  if (fd < 0) {
    KeepError();
    return kNoSocket;
  }
  gOpenSockets++;
  return fd;
}

int SockLocalPort(NetSocket s) {
  sockaddr_in a;
  socklen_t length = sizeof(a);
  if (getsockname((int)s, (sockaddr*)&a, &length) != 0) {
    KeepError();
    return 0;
  }
  return ntohs(a.sin_port);
}

int SockSend(NetSocket s, const void* data, int length) {
  if (gSockSendStandIn) return gSockSendStandIn(s, data, length);
  // No SIGPIPE for a peer that went away: the send fails like any other.
  ssize_t n = send((int)s, data, (size_t)length, MSG_NOSIGNAL);
  if (n < 0) {
    KeepError();
    return -1;
  }
  return (int)n;
}

// 0 is not an error: the peer has closed its side. Fewer bytes than asked for are normal on a
// stream, so a caller that needs a whole record has to loop.
int SockRecv(NetSocket s, void* buffer, int length) {
  if (gSockRecvStandIn) return gSockRecvStandIn(s, buffer, length);
  ssize_t n = recv((int)s, buffer, (size_t)length, 0);
  if (n < 0) {
    KeepError();
    return -1;
  }
  return (int)n;
}

bool SockWaitReadable(NetSocket s, int ms) {
  // A connection served from memory always has its next bytes (or its end) at hand.
  if (gSockRecvStandIn && s != kNoSocket) return true;
  // FD_SET on a descriptor at or above FD_SETSIZE would write outside the set, so such a socket is
  // reported as not readable.
  if (s == kNoSocket || (int)s >= FD_SETSIZE) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET((int)s, &readable);
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  int n = select((int)s + 1, &readable, nullptr, nullptr, &tv);
  if (n < 0) KeepError();
  // A time-out (0) and a failure both give false, but only the failure changes tLastError. A
  // closed peer counts as readable, and the next SockRecv then returns 0.
  return n > 0;
}

int SockOpenCount() { return gOpenSockets; }
