// Native stand-in for the server's user-interface side: there are no windows, so
// messages go nowhere and jobs run in place; the program lock is a flag with the
// host's rule. A test installs gServerUiStandIn to see and answer the requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>

#include "link/server_ui.h"

ServerUiStandIn gServerUiStandIn = nullptr;

static std::atomic<int> sHostHold{0};

static bool Ask(int request, uint32_t value, const char* text, const char* caption, int* answer) {
  if (!gServerUiStandIn) return false;
  int result = gServerUiStandIn(request, value, text, caption);
  if (answer) *answer = result;
  return true;
}

void ServerSendCommand(uint32_t command) { Ask(UiSendCommand, command, nullptr, nullptr, nullptr); }
void ServerPostCommand(uint32_t command) { Ask(UiPostCommand, command, nullptr, nullptr, nullptr); }
void ServerSendRightButton() { Ask(UiSendRightButton, 0, nullptr, nullptr, nullptr); }
void ServerSendInterventional(uint32_t message) { Ask(UiSendInterventional, message, nullptr, nullptr, nullptr); }
void ServerCloseInterventional() { Ask(UiCloseInterventional, 0, nullptr, nullptr, nullptr); }
void ServerStartReminder() { Ask(UiStartReminder, 0, nullptr, nullptr, nullptr); }
void ServerGrayMenus() { Ask(UiGrayMenus, 0, nullptr, nullptr, nullptr); }
void ServerEnableMenus() { Ask(UiEnableMenus, 0, nullptr, nullptr, nullptr); }
void ServerShowModeText(const char* text) { Ask(UiModeText, 0, text, nullptr, nullptr); }

void ServerShowBoxLater(const char* text, const char* caption, unsigned type) {
  Ask(UiShowBoxLater, type, text, caption, nullptr);
}

void ServerRunOnUi(ServerUiJob job, void* argument) {
  if (job) job(argument);
}

// The job has finished, and may have freed its argument, by the time this returns, so the caller
// must not touch an argument the job owns.
void ServerPostToUi(ServerUiJob job, void* argument) {
  if (job) job(argument);
}

// Never waits: only the change from 0 to 1 succeeds, so a second attempt during a hold gives false
// at once.
bool ServerTryLock() {
  int answer = 0;
  if (Ask(UiTryLock, 0, nullptr, nullptr, &answer)) return answer != 0;
  int expected = 0;
  return sHostHold.compare_exchange_strong(expected, 1);
}

void ServerReleaseLock() {
  if (!Ask(UiReleaseLock, 0, nullptr, nullptr, nullptr)) sHostHold = 0;
}

void ServerPassLock() {
  // Natively nobody takes a passed hold back; it ends here.
  if (!Ask(UiPassLock, 0, nullptr, nullptr, nullptr)) sHostHold = 0;
}

void ServerClearHostLock() {
  if (!Ask(UiClearHostLock, 0, nullptr, nullptr, nullptr)) sHostHold = 0;
}

bool ServerOpModeLocked() {
  int answer = 0;
  return Ask(UiOpModeLocked, 0, nullptr, nullptr, &answer) && answer != 0;
}

bool ServerQmvLocked() {
  int answer = 0;
  if (Ask(UiQmvLocked, 0, nullptr, nullptr, &answer)) return answer != 0;
  return sHostHold != 0;
}

bool CreateServerUiWindow(WindowHandle) { return true; }
void DestroyServerUiWindow() {}

bool ServerPeerAddress(NetSocket connection, uint32_t* address) {
  sockaddr_in peer;
  socklen_t length = sizeof(peer);
  // A peer of another address family may not fit the structure, but its family field still shows
  // it, so it is refused and *address stays untouched.
  if (getpeername((int)connection, (sockaddr*)&peer, &length) != 0 || peer.sin_family != AF_INET) return false;
  *address = peer.sin_addr.s_addr;
  return true;
}

void ServerShutdownSocket(NetSocket s) {
  // The descriptor stays open; closing it is left to its owner.
  if (s != kNoSocket) shutdown((int)s, SHUT_RDWR);
}
