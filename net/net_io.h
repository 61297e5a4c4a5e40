// Blocking stream-socket primitives shared by the server thread and the requests to
// the scanner host. No primitive shows anything: every failure goes to ReportError
// with the trace flag alone and the caller decides what the user sees.
//
// net_io.cpp holds the portable loops; the thin socket layer at the end of this file
// is Winsock in net_io_win32.cpp and BSD sockets in net_io_posix.cpp (the native
// stand-in, which reports the Winsock error codes too).
#pragma once
#include <cstddef>
#include <cstdint>

// A socket; -1 when none (Winsock's INVALID_SOCKET has the same bits).
typedef intptr_t NetSocket;
const NetSocket kNoSocket = -1;

// Dotted IPv4 address of the scanner host, [Communications] HostAddress of the
// program ini; read once, by InitApp.
extern char gHostAddress[20];

const int kDefaultHostPort = 6345;       // [Communications] UnixServerPort
const int kDefaultNetTimeOut = 30000;    // [Communications] TimeOut, ms
const int kSocketBufferSize = 131072;    // wanted for both socket buffers
const int kNetWritePiece = 8192;         // largest single send

enum SocketBufferOption { SocketReceiveBuffer, SocketSendBuffer };

// Starts Winsock 1.1 and reads the host address: 1, or 0 (after a trace) when the
// socket library did not start. Called once, at the start of the server thread.
int InitApp();
// Reads [Communications] HostAddress of gProgramIniPath into gHostAddress (cut at 19
// characters).
void ReadServerAddress();
// A connected stream socket to gHostAddress : UnixServerPort with the TimeOut as its
// send and receive time-out, or kNoSocket.
NetSocket OpenNet();
// Asks for a buffer of wanted bytes, halving down to above 1500 while the platform
// refuses; the size the socket then reports, or 0.
int SetSocketBufferSize(NetSocket s, int wanted, SocketBufferOption option);
// Sends length bytes in pieces of at most kNetWritePiece: length (0 for a length of 0
// or less), or -1 at the first failure.
int NetWrite(NetSocket s, const void* data, int length);
// Receives exactly count bytes: count (0 for a count of 0 or less), or -1 on a
// failure, a time-out or a peer that closed first.
int NetRead(NetSocket s, void* buffer, int count);
void CloseNet(NetSocket s);
// The calling thread's deadline for its reads, in NetNowMs milliseconds (0: none):
// NetRead, and the reads that use NetReadDeadlinePassed, fail once it has passed, so
// a peer that sends a byte just inside every time-out cannot hold a transfer open.
void NetSetReadDeadline(int64_t deadlineMs);
bool NetReadDeadlinePassed();
int64_t NetNowMs();

// Winsock error codes, the same numbers in both builds.
enum {
  kWsaEINTR = 10004,
  kWsaEFAULT = 10014,
  kWsaEINVAL = 10022,
  kWsaEMFILE = 10024,
  kWsaEWOULDBLOCK = 10035,
  kWsaEINPROGRESS = 10036,
  kWsaENOTSOCK = 10038,
  kWsaEMSGSIZE = 10040,
  kWsaENOPROTOOPT = 10042,
  kWsaEOPNOTSUPP = 10045,
  kWsaEAFNOSUPPORT = 10047,
  kWsaEADDRINUSE = 10048,
  kWsaENETDOWN = 10050,
  kWsaENETUNREACH = 10051,
  kWsaECONNABORTED = 10053,
  kWsaECONNRESET = 10054,
  kWsaENOBUFS = 10055,
  kWsaEISCONN = 10056,
  kWsaENOTCONN = 10057,
  kWsaESHUTDOWN = 10058,
  kWsaETIMEDOUT = 10060,
  kWsaECONNREFUSED = 10061,
  kWsaSYSNOTREADY = 10091,
  kWsaNOTINITIALISED = 10093,
};

// The text of a send or receive error. For a receive (receive nonzero) a time-out
// names the requested count and the bytes read so far.
void NetErrorText(int code, int receive, int requested, int received, char* out, size_t outSize);

// The location and text of the last failure this thread's primitives reported
// ("" when none); what the trace would hold, for callers and tests.
const char* NetLastFailureLocation();
const char* NetLastFailureText();
void ClearNetFailure();

// Test seam: when set, SetSocketBufferSize asks it instead of the socket. It returns
// true when the size was taken, else false with the Winsock error in *error.
typedef bool (*SocketBufferSetter)(NetSocket s, SocketBufferOption option, int size, int* error);
extern SocketBufferSetter gSocketBufferSetter;

// The socket layer. Addresses are IPv4 in network order, ports in host order. Every
// call that fails leaves its Winsock code for SockLastError.
bool SockStartup();         // WSAStartup 1.1 with its retries; always true natively
void SockCleanup();
int SockLastError();
// inet_addr of a dotted address; false when it is not one (or is 255.255.255.255).
bool SockParseAddress(const char* text, uint32_t* address);
uint32_t SockLoopbackAddress(); // 127.0.0.1
NetSocket SockCreateStream();
void SockClose(NetSocket s);
bool SockSetSendTimeOut(NetSocket s, int ms);
bool SockSetReceiveTimeOut(NetSocket s, int ms);
bool SockSetBuffer(NetSocket s, SocketBufferOption option, int size);
int SockGetBuffer(NetSocket s, SocketBufferOption option); // 0 when unknown
bool SockConnect(NetSocket s, uint32_t address, int port);
bool SockBind(NetSocket s, uint32_t address, int port);
bool SockListen(NetSocket s, int backlog);
NetSocket SockAccept(NetSocket s);
int SockLocalPort(NetSocket s); // 0 when unknown
// Bytes moved (at least 1), 0 for a receive the peer ended, -1 on failure.
int SockSend(NetSocket s, const void* data, int length);
int SockRecv(NetSocket s, void* buffer, int length);
// True when a receive or an accept would not block, waiting at most ms.
bool SockWaitReadable(NetSocket s, int ms);
// Sockets created or accepted and not yet closed, in this process.
int SockOpenCount();

// Native build, test seam: when set, SockSend and SockRecv move their bytes through
// these instead of a socket, and SockConnect asks the connect stand-in (a fuzz target
// serves a connection from memory), with the same results.
typedef int (*SockSendFunction)(NetSocket s, const void* data, int length);
typedef int (*SockRecvFunction)(NetSocket s, void* buffer, int length);
typedef bool (*SockConnectFunction)(NetSocket s, uint32_t address, int port);
extern SockSendFunction gSockSendStandIn;
extern SockRecvFunction gSockRecvStandIn;
extern SockConnectFunction gSockConnectStandIn;
