// The console transfer server: accept loop, lock decision, header, commands and
// replies. Everything here runs on the server thread; what belongs to windows goes
// through link/server_ui.h.
#include "link/net_server.h"

#include "display/study_load.h"

#include <cstdio>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>

#include "link/received_display.h"
#include "link/received_study.h"
#include "link/server_ui.h"
#include "net/transfer_state.h"
#include "planning/interventional.h"
#include "planning/scouting.h"
#include "state/command_ids.h"
#include "state/operating_mode.h"
#include "display/display_settings.h"
#include "planning/scout_frame_choice.h"
#include "store/exam_file.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

volatile int32_t ServerBusy = 0;
volatile NetSocket gServerSocket = kNoSocket;
int32_t gServerListenPort = kDefaultServerPort;
volatile uintptr_t gAutoTimerId = 0;

static const char kServer[] = "Server";
static const char kCommProblem[] = "Comm Problem.";
static const char kServerNotListening[] = "Console Server Error";
static const int kDrainPiece = 1024;
static const int kAcceptSliceMs = 250;
static const int kCloseWaitMs = 2000;

// The messages of the interventional window and the one command it takes.
static const uint32_t kPlaneRequestMessage = 1037;
static const uint32_t kStudyReceivedMessage = 1038;

static std::mutex sSocketLock;            // guards the two sockets below for the closer
static NetSocket sActiveConnection = kNoSocket;
static volatile int32_t sStopping = 0;
static volatile int32_t sListening = 0;
static int32_t sTimeOut = kDefaultNetTimeOut;
// The slowest a transfer may come: this many bytes per receive time-out.
static const int64_t kDeadlineBytesPerTimeOut = 256 * 1024;

static uint32_t sConsoleAddresses[kMaxConsoleAddresses];
static int sConsoleCount = 0;

static void Trace(const char* text) { ReportError(kServer, text, ReportTrace); }

// ---- Console addresses -------------------------------------------------------

int ParseConsoleAddresses(const char* text, uint32_t* out, int capacity) {
  int count = 0;
  if (!text) return 0;
  const char* p = text;
  while (*p && count < capacity) {
    const char* end = strchr(p, ',');
    size_t length = end ? (size_t)(end - p) : strlen(p);
    while (length > 0 && (*p == ' ' || *p == '\t')) {
      p++;
      length--;
    }
    while (length > 0 && (p[length - 1] == ' ' || p[length - 1] == '\t')) length--;
    char entry[20];
    uint32_t address = 0;
    // Only whole dotted addresses: inet_addr would take "1" or "1.2" as well.
    int dots = 0;
    for (size_t i = 0; i < length; i++) dots += p[i] == '.';
    if (length > 0 && length < sizeof(entry) && dots == 3) {
      memcpy(entry, p, length);
      entry[length] = 0;
      if (SockParseAddress(entry, &address)) out[count++] = address;
    }
    if (!end) break;
    p = end + 1;
  }
  return count;
}

void ReadConsoleAddresses() {
  char value[kIniTextSize] = "";
  if (!ReadIniString(gProgramIniPath, "communications", "ConsoleAddresses", kDefaultConsoleAddresses, 0, value))
    snprintf(value, sizeof(value), "%s", kDefaultConsoleAddresses);
  sConsoleCount = ParseConsoleAddresses(value, sConsoleAddresses, kMaxConsoleAddresses);
  if (sConsoleCount == 0) Trace("no console address in [communications] ConsoleAddresses: every connection is refused");
}

bool IsConsoleAddress(uint32_t address) {
  for (int i = 0; i < sConsoleCount; i++)
    if (sConsoleAddresses[i] == address) return true;
  return false;
}

// ---- Listening -----------------------------------------------------------------

static const char* BindErrorText(int code) {
  switch (code) {
    case kWsaEFAULT: return "Error :WSAEFAULT: Namelen too small. ";
    case kWsaEINVAL: return "Error :WSAEINVALE: Already bound to an address.  ";
    case kWsaEINPROGRESS: return "Error :WSAEINPROGRESS: Blocking operation is in progress.  ";
    case kWsaENOTSOCK: return "Error :WSAENOTSOCK: Descriptor is not a socket. ";
    case kWsaEAFNOSUPPORT: return "Error :WSAEAFNOSUPPORT: Address family is not support. ";
    case kWsaEADDRINUSE: return "Error :WSAEADDRINUSE: Address is already in use.  ";
    case kWsaENETDOWN: return "Error :WSAENETDOWN: Network subsystem has failed. ";
    case kWsaENOBUFS: return "Error :WSAENOBUFS: No buffer space. ";
    case kWsaNOTINITIALISED: return "Error :WSANOTINITIALISED: WSAStartup must succeed before socket call.  ";
    default: return "Error :Unexpected error type for API function:  ";
  }
}

static const char* ListenErrorText(int code) {
  switch (code) {
    case kWsaEINVAL: return "Error :WSAEINVALE: Socket not bound to an address.  ";
    case kWsaEMFILE: return "Error :WSAEMFILE: No more file descriptors.  ";
    case kWsaEOPNOTSUPP: return "Error :WSAEOPNOTSUPP: Socket does not support listen operation. ";
    case kWsaEISCONN: return "Error :WSAEFAULT: Socket already connected. ";
    case kWsaEFAULT: return "Error :Unexpected error type for API function:  ";
    default: return BindErrorText(code);
  }
}

// Said once per start: the console cannot reach this workstation, everything else
// goes on.
static void TellNotListening(const char* why) {
  char text[320];
  snprintf(text, sizeof(text), "The console server cannot listen on port %d.\n%s\nStudies from the console cannot be received.",
           (int)gServerListenPort, why);
  ServerShowBoxLater(text, kServerNotListening, QMB_OK | QMB_ICONSTOP);
}

NetSocket OpenNetServer() {
  int32_t timeOut = kDefaultNetTimeOut;
  if (ReadIniInt(gProgramIniPath, "Communications", "TimeOut", "30000", 0, &timeOut) != 1) timeOut = kDefaultNetTimeOut;
  // A time-out of 0 would let a silent peer hold the server for ever.
  if (timeOut <= 0) timeOut = kDefaultNetTimeOut;
  sTimeOut = timeOut;
  ReadConsoleAddresses();
  sListening = 0;

  NetSocket s = SockCreateStream();
  // Retried until the socket library gives one, a second apart, unless the program
  // is ending.
  while (s == kNoSocket && !sStopping) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    s = SockCreateStream();
  }
  if (s == kNoSocket) return kNoSocket;
  SockSetReceiveTimeOut(s, timeOut);
  SetSocketBufferSize(s, kSocketBufferSize, SocketReceiveBuffer);
  SetSocketBufferSize(s, kSocketBufferSize, SocketSendBuffer);
  // Consoles on this machine only: nothing else could be served, so nothing else
  // is listened to.
  bool loopbackOnly = sConsoleCount > 0;
  for (int i = 0; i < sConsoleCount; i++)
    if (((const uint8_t*)&sConsoleAddresses[i])[0] != 127) loopbackOnly = false;
  if (!SockBind(s, loopbackOnly ? SockLoopbackAddress() : 0, gServerListenPort)) {
    const char* why = BindErrorText(SockLastError());
    ReportError("OpenNetServer: Bind call failure: ", why, ReportTrace);
    TellNotListening(why);
    return s;
  }
  if (!SockListen(s, kServerBacklog)) {
    const char* why = ListenErrorText(SockLastError());
    ReportError("OpenNetServer: Listen call failure: ", why, ReportTrace);
    TellNotListening(why);
    return s;
  }
  sListening = 1;
  return s;
}

// The listening socket for whoever closes it, once.
static NetSocket TakeListener() {
  std::lock_guard<std::mutex> hold(sSocketLock);
  NetSocket s = gServerSocket;
  gServerSocket = kNoSocket;
  return s;
}

bool StartNetServer(WindowHandle mainWindow, int port) {
  sStopping = 0;
  gServerListenPort = port;
  CreateServerUiWindow(mainWindow);
  return StartServerThread();
}

bool CloseNetServer() {
  sStopping = 1;
  NetSocket listener = TakeListener();
  if (listener != kNoSocket) SockClose(listener);
  {
    // A connection still being served is woken out of its reads.
    std::lock_guard<std::mutex> hold(sSocketLock);
    if (sActiveConnection != kNoSocket) ServerShutdownSocket(sActiveConnection);
  }
  // Only once the thread is done may its files go; a thread that is still stuck
  // (a box waiting for the user) keeps them.
  bool done = WaitServerThread(kCloseWaitMs);
  if (done) SweepReceivedFiles();
  DestroyServerUiWindow();
  return done;
}

bool CloseNetServerThenStudies() {
  if (!CloseNetServer()) return false;
  CloseAllStudies();
  return true;
}

// ---- Header and plain replies -------------------------------------------------------

int GetHeader(NetSocket connection, XferBlock* header, int planeValues) {
  memset(header, 0, sizeof(*header));
  if (NetRead(connection, header, kXferBlockSize) != kXferBlockSize) {
    // Never half a header: what did arrive is not used.
    memset(header, 0, sizeof(*header));
    ReportError("GetHeader", "file name NetRead failed", ReportTrace);
    return 0;
  }
  if (header->command == XferLeaveMode) return 0;
  if (header->command == XferInterventional) return 1;
  if (planeValues) GetXferLimits(header, (uint8_t*)&gConsoleScoutLimits);
  SwapXferFileFields(header);
  return 1;
}

int64_t AnnouncedBytes(const XferBlock* header) {
  if (!CheckXferFiles(header)) return 0;
  int64_t bytes = header->size1;
  if (header->fileCount == 2) bytes += header->size2;
  return bytes;
}

bool DrainBytes(NetSocket connection, int64_t count) {
  uint8_t piece[kDrainPiece];
  while (count > 0) {
    int want = count > kDrainPiece ? kDrainPiece : (int)count;
    if (NetRead(connection, piece, want) != want) return false;
    count -= want;
  }
  return true;
}

void DrainRequest(NetSocket connection, XferBlock* header) {
  if (!GetHeader(connection, header, 0)) return;
  if (header->command == XferInterventional) return; // announces nothing
  DrainBytes(connection, AnnouncedBytes(header));
}

void ReplyAckNak(NetSocket connection, int ack) {
  uint8_t reply[kAckNakSize];
  FillAckNak(reply, ack);
  NetWrite(connection, reply, kAckNakSize);
}

// ---- One connection ----------------------------------------------------------------

static void SetStatus(AckBlock* status, int transfer, int request, int state) {
  status->XfrStatus = (uint8_t)transfer;
  status->RqstStatus = (uint8_t)request;
  status->QMV_State = (uint8_t)state;
  status->reserved = 0;
}

static bool InterventionalUp() { return IsTransferEventSet(InterventionalOpenEvent); }

// The waits for the interventional screen; without the screen nothing will ever set
// the events, and the answer is known at once.
static bool WaitForScreen(int event) {
  return WaitTransferEvent(event, InterventionalScreenAvailable() ? kUiReplyWaitMs : 0);
}

static void TellNoResponse(char letter) {
  char text[64];
  snprintf(text, sizeof(text), "No response from ZMC to %c command.", letter);
  Trace(text);
  // This box comes after the reply, as ever.
  HeldBoxes* held = HoldMessageBoxes(nullptr);
  ShowMessageBox(nullptr, text, kCommProblem, QMB_SYSTEMMODAL | QMB_OK);
  HoldMessageBoxes(held);
}

// The boxes of the connection being served (server thread only).
static HeldBoxes* sHeldBoxes = nullptr;

void ShowAfterReply(const char* text, const char* caption, unsigned type) {
  if (sHeldBoxes)
    AddHeldBox(sHeldBoxes, text, caption, type);
  else
    ServerShowBoxLater(text, caption, type);
}

void ExtendTransferDeadline(int64_t bytes) {
  if (bytes < 0) bytes = 0;
  NetSetReadDeadline(NetNowMs() + (3 + bytes / kDeadlineBytesPerTimeOut) * (int64_t)sTimeOut);
}

static int CountDiskStudies() {
  int count = 0;
  for (int i = 0; i < kDiskStudySlots; i++)
    if (gStudyTable[i].kind != StudyFree) count++;
  return count;
}

// How the served connection leaves the program lock: released, handed to the
// screen that opened, or already handed on (the host flag cleared earlier).
enum LockEnd { LockRelease, LockPass, LockHandedOn };

// The files that closed receipts left are deleted while the server holds the lock
// (nothing opens a study meanwhile), but once the console has its reply where the
// lock lasts that long: deleting is no part of the transfer.
static bool sSweepDue = false;

static void SweepIfDue() {
  if (!sSweepDue) return;
  sSweepDue = false;
  SweepReceivedFiles();
}

static void EndLock(LockEnd end, bool enableMenus) {
  SweepIfDue();
  if (end == LockPass)
    ServerPassLock();
  else if (end == LockRelease)
    ServerReleaseLock();
  if (enableMenus) ServerEnableMenus();
}

static void ReplyStatus(NetSocket connection, const AckBlock* status) {
  NetWrite(connection, status, (int)sizeof(AckBlock));
}

// The reply of the interventional screen to a plane request, sent as it is.
static void ReplyPlaneRequest(NetSocket connection) {
  if (!WaitForScreen(ReplyReadyEvent)) {
    ReplyAckNak(connection, 0);
    TellNoResponse(XferPlaneRequest);
    ResetTransferEvent(ReplyReadyEvent);
    return;
  }
  // Copied at once: the screen may close (and give the buffer up) while the bytes
  // are still on their way to the console.
  static uint8_t reply[kPlaneReplySize];
  const uint8_t* source = gReplyText;
  int32_t length = gReplyLength;
  bool usable = source && length > 0 && length <= kPlaneReplySize;
  if (usable) memcpy(reply, source, (size_t)length);
  if (usable)
    NetWrite(connection, reply, length);
  else
    ReplyAckNak(connection, 0);
  ResetTransferEvent(ReplyReadyEvent);
  if (!usable || (length >= 3 && memcmp(reply, "NAK", 3) == 0)) ServerCloseInterventional();
}

// Steps after a received 'E': the interventional screen, or the scouting session
// with the scout images chosen here or by the user.
static LockEnd AfterScoutSlices(const XferBlock* header, const ReceivedStudy* received) {
  StudyRecord* study = received->study;
  if (CheckInterventionalType() == 2) {
    ServerSendCommand(CmdShowReceivedStudy);
    return LockPass;
  }
  gScoutSessionActive = 1;
  snprintf(gScoutImagePath, sizeof(gScoutImagePath), "%s", header->name1);
  int32_t images[3] = {-1, -1, -1};
  bool chosen = SelectScoutImages(study, images) != 0;
  if (received->rangeImages == 1 || chosen) {
    ServerPostCommand(CmdActivateScouting);
    return LockPass;
  }
  ServerClearHostLock();
  if (received->page > 0) ShowReceivedPage(study, received->page);
  ServerSendCommand(received->rangeImages <= 3 ? CmdSelectAll : CmdSelectNone);
  study->kind = StudyConsoleScout;
  ServerStartReminder();
  return LockHandedOn;
}

// What a served connection still does once the console has its reply.
struct AfterReply {
  bool leaveMode;           // 'B': command 4167
  bool releaseLock;         // the hold released, for a 'B' that was served
  StudyRecord* study;       // a received study: compared with its exam protocol
  bool scoutSlices;         // then the steps of received scout slices
  ReceivedStudy received;
};

void ServeConnection(NetSocket connection) {
  sSweepDue = false;
  gStudyTransferBusy = 0;
  AckBlock status;
  SetStatus(&status, XfrDone, RqstDone, QmvStateReady);
  DeferredLoadBox loadBox;
  loadBox.pending = false;
  // Nothing shown before the reply waits for a person: the connection's boxes are
  // kept, and shown as one box at its end.
  HeldBoxes held;
  memset(&held, 0, sizeof(held));
  HeldBoxes* heldBefore = HoldMessageBoxes(&held);
  sHeldBoxes = &held;
  AfterReply after;
  memset(&after, 0, sizeof(after));
  // A received study is held until the connection is done with it, its steps after
  // the reply included, not only while it arrives.
  StudyHold receipt(nullptr, HolderReceipt);
  ServerBusy = 1;
  bool opModeLocked = ServerOpModeLocked();
  char text[320];
  snprintf(text, sizeof(text), "accept socketfd=%d, IsQmvLocked=%d, OpModeLocked=%d", (int)connection,
           ServerQmvLocked() ? 1 : 0, opModeLocked ? 1 : 0);
  Trace(text);

  bool locked = !opModeLocked && ServerTryLock();
  bool served = locked || InterventionalUp();
  // The whole transfer has a deadline: the header a few time-outs, then what it
  // announces at no less than kDeadlineBytesPerTimeOut per time-out.
  NetSetReadDeadline(NetNowMs() + 3 * (int64_t)sTimeOut);
  XferBlock header;
  char letter = 0;
  bool lockAfterReply = false;  // 'I' and 'A' end their hold once the screen answered

  if (!served) {
    DrainRequest(connection, &header);
    letter = header.command;
    if (letter == XferInterventional) {
      // The user interface holds the lock with studies open: they are left alone.
      ServerSendCommand(CmdOpenKpl);
    } else if (letter == XferLeaveMode) {
      after.leaveMode = true;
    } else {
      SetStatus(&status, XfrDone, RqstRefused, QmvStateLocked);
    }
  } else {
    // Files that received studies left behind once closed go under the lock, after
    // the reply or when the lock ends before it.
    sSweepDue = locked;
    ServerGrayMenus();
    RepaintActivePortalImage();
    // A load's box waits for the reply, and then holds nobody.
    DeferLoadBoxes(&loadBox);
    int got = GetHeader(connection, &header, 1);
    if (got) {
      // The header's announced sizes are checked later; a negative sum adds nothing.
      int64_t pieces = AnnouncedBytes(&header) / kDeadlineBytesPerTimeOut;
      NetSetReadDeadline(NetNowMs() + (3 + pieces) * (int64_t)sTimeOut);
    }
    letter = header.command;
    if (!got && letter == XferLeaveMode) {
      after.leaveMode = true;
      after.releaseLock = true;
    } else if (!got) {
      SetStatus(&status, XfrFailed, RqstRefused, QmvStateFailed);
      Trace("GetHeader call failed to get the xfer block.");
      EndLock(LockRelease, true);
    } else {
      snprintf(text, sizeof(text), "%c - \"%.260s\", %d bytes, .si %d bytes", letter ? letter : '?',
               letter == XferInterventional ? "" : header.name1, (int)header.size1, (int)header.size2);
      Trace(text);
      if (letter == XferInterventional) {
        CloseOlderDiskStudies();
        ServerSendCommand(CmdOpenKpl);
        lockAfterReply = true;
      } else if (letter == XferPlaneRequest) {
        ServerSendInterventional(kPlaneRequestMessage);
        lockAfterReply = true;
      } else {
        bool up = InterventionalUp();
        if (letter == XferStudy && up && CountDiskStudies() == 2) ServerSendCommand(CmdCloseActiveStudy);
        if (!up) {
          if (OperatingMode != ModeIdle) ServerSendRightButton();
          if (gMaxOpenStudies <= 1) {
            ServerSendCommand(CmdCloseActiveStudy);
            CloseAllStudiesOnScreen();
          }
          gStudyTransferBusy = 1;
        }
        if (letter == XferScoutSlices || letter == XferScoutList) {
          gScoutReturnSlot = gActiveStudy ? gActiveStudy->slotIndex : -1;
          gScoutReturnFormat = gScreenFormat;
        }
        // The session's exam file: the maker's ScanFile when it is set.
        if (letter == XferScoutSlices || letter == XferScoutList) ScoutExamFile();
        if (letter == XferScoutList) {
          bool launched = CheckXferFiles(&header) && LaunchMSS(&header);
          if (!launched) {
            Trace("LaunchMSS returned false");
            SetStatus(&status, XfrFailed, RqstRefused, QmvStateFailed);
          }
          DrainBytes(connection, AnnouncedBytes(&header));
          EndLock(launched ? LockPass : LockRelease, !launched);
        } else {
          ReceivedStudy received;
          bool got = ReceiveStudy(connection, &header, &status, &received, &receipt) && received.study;
          if (!got) {
            EndLock(LockRelease, !InterventionalUp());
          } else {
            // The comparison with the exam protocol, and what follows a receipt of
            // scout slices, come after the reply; the server keeps its hold until
            // then.
            after.study = received.study;
            after.received = received;
            after.scoutSlices = letter == XferScoutSlices && status.XfrStatus == XfrDone;
            StudyRecord* study = received.study;
            if (letter == XferStudy && gDisplayByEcho && study->scanChunk && study->scanChunk->imagesPerSlice > 1)
              RefreshEchoDisplay(study);
            if (letter == XferStudy && InterventionalUp()) ServerSendInterventional(kStudyReceivedMessage);
          }
        }
      }
    }
  }

  // The reply, by letter.
  gStudyTransferBusy = 0;
  if (letter == XferInterventional) {
    bool open = WaitForScreen(InterventionalOpenEvent);
    ReplyAckNak(connection, open ? 1 : 0);
    if (served && lockAfterReply) EndLock(open ? LockPass : LockRelease, !open);
    if (!open) TellNoResponse(XferInterventional);
  } else if (letter == XferPlaneRequest) {
    ReplyPlaneRequest(connection);
    if (served && lockAfterReply) {
      // With the screen closed nobody would ever release a hold taken for it.
      bool up = InterventionalUp();
      EndLock(up ? LockPass : LockRelease, !up);
    }
  } else if (letter == XferStudy && status.XfrStatus == XfrDone && served && InterventionalUp()) {
    bool done = WaitForScreen(StudyDoneEvent);
    ReplyAckNak(connection, done ? 1 : 0);
    if (!done) TellNoResponse(XferStudy);
    ResetTransferEvent(StudyDoneEvent);
  } else {
    ReplyStatus(connection, &status);
  }

  NetSetReadDeadline(0);

  // The console has its reply.
  SweepIfDue();
  if (after.leaveMode) {
    ServerSendCommand(CmdExitMode);
    if (after.releaseLock) EndLock(LockRelease, !InterventionalUp());
  }
  if (after.study) {
    ChooseExamProtocol(after.study);
    if (after.scoutSlices)
      EndLock(AfterScoutSlices(&header, &after.received), false);
    else
      EndLock(LockRelease, !InterventionalUp());
  }
  receipt.Release();

  DeferLoadBoxes(nullptr);
  sHeldBoxes = nullptr;
  HoldMessageBoxes(heldBefore);
  HeldBoxes shown;
  memset(&shown, 0, sizeof(shown));
  if (loadBox.pending) AddHeldBox(&shown, loadBox.text, loadBox.caption, loadBox.type);
  if (held.count) AddHeldBox(&shown, held.text, held.caption, held.type);
  if (shown.count) ServerShowBoxLater(shown.text, shown.caption, shown.type);
  ServerBusy = 0;
  snprintf(text, sizeof(text), "Ack: XfrStatus=%d, QMV_State=%d, RqstStatus=%d", status.XfrStatus, status.QMV_State,
           status.RqstStatus);
  Trace(text);
  Trace("");
}

int AcceptOneConnection(NetSocket listener, int waitMs) {
  if (sStopping || listener == kNoSocket) return -1;
  if (!SockWaitReadable(listener, waitMs)) return sStopping ? -1 : 0;
  if (sStopping) return -1;
  NetSocket connection = SockAccept(listener);
  if (connection == kNoSocket) {
    int error = SockLastError();
    if (sStopping) return -1;
    char text[64];
    snprintf(text, sizeof(text), "accept() - WSAGetLastError() = %d", error);
    if (error != kWsaEINTR) Trace(text);
    // A peer that went away before its accept, or a short lack of resources, must
    // not end the server for the rest of the run; a listener that is gone does.
    if (error == kWsaENOTSOCK || error == kWsaEINVAL || error == kWsaNOTINITIALISED) return -1;
    if (error == kWsaEMFILE || error == kWsaENOBUFS) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 1;
  }
  uint32_t peer = 0;
  if (!ServerPeerAddress(connection, &peer) || !IsConsoleAddress(peer)) {
    const uint8_t* b = (const uint8_t*)&peer;
    char text[96];
    snprintf(text, sizeof(text), "connection from %u.%u.%u.%u refused: not a console address", b[0], b[1], b[2],
             b[3]);
    Trace(text);
    SockClose(connection);
    return 1;
  }
  // A silent peer or one that never reads its reply holds the server no longer than
  // the time-out.
  SockSetReceiveTimeOut(connection, sTimeOut);
  SockSetSendTimeOut(connection, sTimeOut);
  {
    std::lock_guard<std::mutex> hold(sSocketLock);
    sActiveConnection = connection;
  }
  ServeConnection(connection);
  {
    std::lock_guard<std::mutex> hold(sSocketLock);
    sActiveConnection = kNoSocket;
  }
  CloseNet(connection);
  return 1;
}

uint32_t NetServerThread(void* parameter) {
  InitApp();
  CreateTransferEvents();
  NetSocket listener = OpenNetServer();
  {
    std::lock_guard<std::mutex> hold(sSocketLock);
    gServerSocket = listener;
    // Closed while the socket was being made: nothing to serve.
    if (sStopping) gServerSocket = kNoSocket;
  }
  if (sStopping && listener != kNoSocket) {
    SockClose(listener);
    listener = kNoSocket;
  }
  if (sListening)
    while (AcceptOneConnection(listener, kAcceptSliceMs) >= 0) {
    }
  NetSocket left = TakeListener();
  if (left != kNoSocket) SockClose(left);
  // The socket library stays: the rest of the program (host requests, the camera)
  // still uses it; the program's end cleans it up.
  return 0;
}
