// The blocking send and receive loops, the socket-buffer sizing and the client
// connection to the scanner host, over the socket layer of the platform file.
#include "net/net_io.h"

#include <chrono>

#include <cstdio>
#include <cstring>

#include "store/errors.h"
#include "store/ini.h"

// Connects to the scanner host and moves whole byte counts over blocking sockets. InitApp must run
// first: it starts the socket library and loads gHostAddress, which OpenNet later parses, while
// the time-out and port are read at each OpenNet. NetWrite and NetRead loop until the full count
// has moved or a call fails, so callers compare the result with the length they asked for.
// Failures of these calls pass through Fail, which keeps them for the calling thread and reports
// them; the read deadline is per thread as well.
char gHostAddress[20] = "";
SocketBufferSetter gSocketBufferSetter = nullptr;

static const char kCommSection[] = "Communications";
// Sizes at or below an Ethernet frame are not worth asking for.
static const int kSmallestBuffer = 1500;

// One pair per thread, so concurrent transfers do not overwrite each other's failure. A later
// success does not clear them; ClearNetFailure does.
static thread_local char tFailureLocation[64];
static thread_local char tFailureText[256];

const char* NetLastFailureLocation() { return tFailureLocation; }
const char* NetLastFailureText() { return tFailureText; }

void ClearNetFailure() {
  tFailureLocation[0] = 0;
  tFailureText[0] = 0;
}

// The kept copies are cut to 63 and 255 characters, while ReportError gets the full strings.
static void Fail(const char* location, const char* text) {
  snprintf(tFailureLocation, sizeof(tFailureLocation), "%s", location);
  snprintf(tFailureText, sizeof(tFailureText), "%s", text);
  ReportError(location, text, ReportTrace);
}

void NetErrorText(int code, int receive, int requested, int received, char* out, size_t outSize) {
  const char* text;
  switch (code) {
    case kWsaEINTR: text = "Error :WSAEINTR: The call was canceled. "; break;
    case kWsaEINVAL: text = "Error :WSAEINVAL: Socket has not been bound..  "; break;
    case kWsaEWOULDBLOCK: text = "Error :WSAEWOULDBLOCK: Nonblocking socket would block.  "; break;
    case kWsaEINPROGRESS:
      text = "Error :WSAEINPROGRESS: Blocking operation is in progress.  ";
      break;
    case kWsaENOTSOCK: text = "Error :WSAENOTSOCK: Descriptor is not a socket.  "; break;
    case kWsaEMSGSIZE: text = "Error :WSAEMSGSIZE: Datagram too large for buffer.  "; break;
    case kWsaEOPNOTSUPP:
      text = "Error :WSAEOPNOTSUPP: Socket does not support the requested operation.  ";
      break;
    case kWsaEAFNOSUPPORT: text = "Error :WSAEAFNOSUPPORT: Address family is not support. "; break;
    case kWsaENETDOWN: text = "Error :WSAENETDOWN: Network subsystem has failed. "; break;
    case kWsaECONNABORTED:
      text = "Error :WSAECONNABORTED: Virtual circuit abort due to timeout or failure.  ";
      break;
    case kWsaECONNRESET:
      text = "Error :WSAECONNRESET: Virtual circuit has been reset by remote side. ";
      break;
    case kWsaENOTCONN: text = "Error :WSAENOTCONN: The socket is not connected. "; break;
    case kWsaESHUTDOWN: text = "Error :WSAESHUTDOWN: Socket has been shutdown.  "; break;
    case kWsaNOTINITIALISED:
      text = "Error :WSANOTINITIALISED: WSAStartup must succeed before socket call.  ";
      break;
    case kWsaETIMEDOUT:
      // Only a receive has counts to show: 264 bytes wanted with 4 read gives "Read requested :
      // 264 : Bytes Read : 4". A send that timed out gets the general text.
      if (receive) {
        char timedOut[256];
        snprintf(timedOut, sizeof(timedOut),
                 "Error :WSAETIMEDOUT: Recv call timed out. Read requested : %d : Bytes Read : %d "
                 ": \r\n",
                 requested, received);
        snprintf(out, outSize, "%s", timedOut);
        return;
      }
      text = "Error :Unexpected error type for API function:  ";
      break;
    default: text = "Error :Unexpected error type for API function:  "; break;
  }
  snprintf(out, outSize, "%s", text);
}

void ReadServerAddress() {
  char value[kIniTextSize] = "";
  if (!ReadIniString(gProgramIniPath, kCommSection, "HostAddress", "", 0, value)) value[0] = 0;
  // The cut leaves room for the NUL in the 20 bytes; the longest dotted address needs only 15
  // characters.
  snprintf(gHostAddress, sizeof(gHostAddress), "%.19s", value);
}

int InitApp() {
  if (!SockStartup()) {
    ReportError("InitApp:", "WSAStartup failure", ReportTrace);
    return 0;
  }
  ReadServerAddress();
  return 1;
}

static int ReadCommInt(const char* key, int fallback) {
  int32_t value = fallback;
  char fallbackText[16];
  snprintf(fallbackText, sizeof(fallbackText), "%d", fallback);
  // The fallback is set again unless the read returns 1, so nothing a failed read left in value is
  // used.
  if (ReadIniInt(gProgramIniPath, kCommSection, key, fallbackText, 0, &value) != 1)
    value = fallback;
  return value;
}

NetSocket OpenNet() {
  int timeOut = ReadCommInt("TimeOut", kDefaultNetTimeOut);
  int port = ReadCommInt("UnixServerPort", kDefaultHostPort);
  // A time-out of 0 or less would leave the caller's thread waiting without end on a
  // silent host.
  if (timeOut <= 0) timeOut = kDefaultNetTimeOut;

  // An empty or malformed address, or a port no TCP peer can have, would send the
  // connection to a broadcast or arbitrary address: refuse it as a failed connect.
  uint32_t address = 0;
  if (!SockParseAddress(gHostAddress, &address) || port <= 0 || port > 65535) {
    Fail("OpenNet", "Connect call failed");
    return kNoSocket;
  }

  NetSocket s = SockCreateStream();
  if (s == kNoSocket) {
    Fail("OpenNet", "socket call failed ");
    return kNoSocket;
  }
  // A failed time-out or buffer setting does not stop the connection.
  SockSetSendTimeOut(s, timeOut);
  SockSetReceiveTimeOut(s, timeOut);
  // Sized before connecting, because TCP settles window scaling in the handshake and a receive
  // window above 64 KB depends on it.
  SetSocketBufferSize(s, kSocketBufferSize, SocketReceiveBuffer);
  SetSocketBufferSize(s, kSocketBufferSize, SocketSendBuffer);
  if (!SockConnect(s, address, port)) {
    SockClose(s);
    Fail("OpenNet", "Connect call failed");
    return kNoSocket;
  }
  // From here the caller owns the socket and must end it with CloseNet.
  return s;
}

int SetSocketBufferSize(NetSocket s, int wanted, SocketBufferOption option) {
  int size = wanted;
  // A wish for 131072 is tried as 131072, 65536 and so on down to 2048; the next half, 1024, ends
  // the loop with 0.
  while (size > kSmallestBuffer) {
    int error = 0;
    bool taken;
    if (gSocketBufferSetter) {
      taken = gSocketBufferSetter(s, option, size, &error);
    } else {
      taken = SockSetBuffer(s, option, size);
      if (!taken) error = SockLastError();
    }
    if (taken) return gSocketBufferSetter ? size : SockGetBuffer(s, option);
    // These codes refuse the option itself, so a smaller size would not help. Other errors lead to
    // the next half.
    if (error == kWsaENOPROTOOPT || error == kWsaEINVAL) return 0;
    size /= 2;
  }
  return 0;
}

int NetWrite(NetSocket s, const void* data, int length) {
  if (length <= 0) return 0;
  const uint8_t* p = (const uint8_t*)data;
  int sent = 0;
  while (sent < length) {
    int piece = length - sent;
    // A MsgBlock of 66072 bytes goes out as eight pieces of 8192 and one of 536 when each send
    // takes its whole piece.
    if (piece > kNetWritePiece) piece = kNetWritePiece;
    int n = SockSend(s, p + sent, piece);
    // A blocking send moves at least one byte; anything less would loop for ever.
    if (n <= 0) {
      char text[256];
      // A send that returned 0 set no error code, so 0 is passed and yields the general text.
      NetErrorText(n < 0 ? SockLastError() : 0, 0, length, sent, text, sizeof(text));
      Fail("NetWrite: Send call failure: ", text);
      return -1;
    }
    // Advances by what was really sent, so a partial send resumes at the first unsent byte.
    sent += n;
  }
  return length;
}

static thread_local int64_t tReadDeadline = 0;

int64_t NetNowMs() {
  // The steady clock does not jump when the system time is changed; its values serve for
  // differences and deadlines, not as dates.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void NetSetReadDeadline(int64_t deadlineMs) { tReadDeadline = deadlineMs; }

bool NetReadDeadlinePassed() { return tReadDeadline > 0 && NetNowMs() > tReadDeadline; }

int NetRead(NetSocket s, void* buffer, int count) {
  if (count <= 0) return 0;
  uint8_t* p = (uint8_t*)buffer;
  int received = 0;
  while (received < count) {
    // Tested between receives, not during one: a receive already waiting can overrun the deadline
    // by up to the socket's time-out.
    if (NetReadDeadlinePassed()) {
      Fail("NetRead: ", "the transfer's deadline has passed");
      return -1;
    }
    // Asks only for what is still missing, so bytes beyond count stay in the socket for the next
    // read.
    int n = SockRecv(s, p + received, count - received);
    if (n < 0) {
      char text[256];
      NetErrorText(SockLastError(), 1, count, received, text, sizeof(text));
      Fail("NetRead: Recv call failure: ", text);
      return -1;
    }
    // The peer closed in an orderly way. Bytes already received stay in buffer, but the result is
    // still -1, so a short record is not taken for a whole one.
    if (n == 0) {
      Fail("NetRead: Recv call returned 0: ", "Socket has been closed by the sender.");
      return -1;
    }
    received += n;
  }
  return count;
}

void CloseNet(NetSocket s) {
  // Lets a caller pass on the result of a failed OpenNet without testing it.
  if (s == kNoSocket) return;
  SockClose(s);
}
