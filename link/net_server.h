// The console transfer server: a thread that listens on [communications]
// SERV_TCP_PORT, serves one console connection at a time (the XferBlock header, the
// command, one reply) and ends when the listening socket is closed at the
// program's end. Received studies are link/received_study.h; what the thread asks
// of the user interface is link/server_ui.h.
#pragma once
#include <cstdint>

#include "net/host_records.h"
#include "net/net_io.h"
#include "platform/os.h"

const int kDefaultServerPort = 6443;     // [communications] SERV_TCP_PORT
const int kServerBacklog = 5;
const int kUiReplyWaitMs = 3000;         // for the interventional screen's events
const int kReminderTimerMs = 20000;      // "pick the scout images" reminder
const int kReminderTimerId = 1;
const int kMaxConsoleAddresses = 16;
const char kDefaultConsoleAddresses[] = "127.0.0.1";

// 1 from the accept of a console connection to the end of its reply. Written by the
// server thread only.
extern volatile int32_t ServerBusy;
// The listening socket; kNoSocket before it is open and after it was closed.
extern volatile NetSocket gServerSocket;
// The port OpenNetServer binds; set by StartNetServer.
extern int32_t gServerListenPort;
// The reminder timer of the main window, 0 when none runs. Set on the
// user-interface thread when the server asks for it.
extern volatile uintptr_t gAutoTimerId;

// Read from the main window's creation (on the user-interface thread): keeps the
// window and the port, makes the server's job window and starts the thread. False
// when the thread could not be started.
bool StartNetServer(WindowHandle mainWindow, int port);
// After the message loop: closes the listening socket, which ends the thread, wakes
// a connection still being served, waits a little for the thread and deletes the
// files of received studies that are no longer open.
// True once the thread has finished (or never ran): only then may studies go.
bool CloseNetServer();
// The window's end: the server is closed first (its sockets, then its thread), and
// only when its thread has finished are the studies closed; a thread still stuck
// keeps them, and the process ends with them. True when the studies were closed.
bool CloseNetServerThenStudies();
// WM_TIMER of the main window: true when it was the reminder timer (killed, and the
// "Waiting" box shown). Windows only.
bool HandleServerTimer(WindowHandle window, uintptr_t timerId);

// The platform part (net_server_win32.cpp, net_server_posix.cpp): the thread that
// runs NetServerThread, and the wait for its end (true when it ended in time; the
// user-interface thread goes on handling what the server sends it meanwhile).
bool StartServerThread();
bool WaitServerThread(int ms);

// The thread: Winsock, the transfer events, the listening socket, then connections
// until accept fails. Returns 0.
uint32_t NetServerThread(void* parameter);
// Reads the console addresses, then the listening socket on gServerListenPort with
// the TimeOut as receive time-out: on every local address, or on the loopback only
// when every console address is a loopback one. It is returned even when bind or
// listen failed; the thread then ends.
NetSocket OpenNetServer();

// [communications] ConsoleAddresses: comma-separated dotted addresses of the
// consoles; connections from any other peer are closed unread.
void ReadConsoleAddresses();
// The addresses of the text (network order) into out; entries that are not dotted
// IPv4 addresses are skipped. The number written.
int ParseConsoleAddresses(const char* text, uint32_t* out, int capacity);
bool IsConsoleAddress(uint32_t address);

// Reads the 616-byte header into header (cleared first) and converts it: nothing
// for 'B' and 'I', else the file count, both sizes and both scout slices; with
// planeValues also the console limits for the scouting screen. 1; 0 when fewer than
// 616 bytes arrived (command 0 then) or the letter is 'B'.
int GetHeader(NetSocket connection, XferBlock* header, int planeValues);
// Reads a header without plane values into header and drops the bytes of the files
// it announces; a header whose files cannot be trusted announces nothing.
void DrainRequest(NetSocket connection, XferBlock* header);
// Reads and drops count bytes in pieces of at most 1024; stops at a read failure.
// False when it stopped early.
bool DrainBytes(NetSocket connection, int64_t count);
// The bytes the header's first file-count files announce; 0 when the header fails
// CheckXferFiles.
int64_t AnnouncedBytes(const XferBlock* header);
// "ACK" (flag nonzero) or "NAK", seven bytes.
void ReplyAckNak(NetSocket connection, int ack);

// The transfer's read deadline set anew for this many bytes still to come (a receipt
// whose ".si" sizes more pixels than the header announced).
void ExtendTransferDeadline(int64_t bytes);
// A box for the user about the connection being served: shown after its reply, in
// one box with the others the connection raised, where it holds nobody. Outside a
// connection it is shown later at once.
void ShowAfterReply(const char* text, const char* caption, unsigned type);

// Serves one accepted connection from a console address through all its steps, the
// reply and the close. The accept loop calls it; tests may call it directly.
void ServeConnection(NetSocket connection);
// One pass of the accept loop: waits for a connection (at most waitMs), refuses one
// from an address that is not a console's, serves the others. -1 when accept failed
// or the server is closing, 0 when nothing came, 1 when a connection was handled.
int AcceptOneConnection(NetSocket listener, int waitMs);
