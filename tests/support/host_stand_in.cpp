/*
 * Plays scripted TCP conversations on a background thread and hands back what each client sent.
 * Serve sets the scripts and the deadline before it starts the thread, Run accepts one client per
 * script and ServeOne plays it, and Finish joins before it reads the results. That order is what
 * lets the two threads share these members without a lock.
 */
#include "tests/support/host_stand_in.h"

#include <chrono>

static int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

HostStandIn::HostStandIn() {
  listener_ = SockCreateStream();
  if (listener_ == kNoSocket) return;
  if (!SockBind(listener_, SockLoopbackAddress(), 0) || !SockListen(listener_, 5)) {
    SockClose(listener_);
    listener_ = kNoSocket;
    return;
  }
  port_ = SockLocalPort(listener_);
}

HostStandIn::~HostStandIn() { Finish(); }

void HostStandIn::Serve(const std::vector<StandInScript>& scripts, int sessionMs) {
  // Does nothing while an earlier session is unjoined, or once Finish has closed the listener.
  if (listener_ == kNoSocket || thread_.joinable()) return;
  scripts_ = scripts;
  if ((int)scripts_.size() > kMaxConnections) scripts_.resize(kMaxConnections);
  // A session length outside 1 to 120000 falls back to kSessionMs: 0 or 200000 both give 5000 ms.
  deadline_ = NowMs() + (sessionMs > 0 && sessionMs <= 120000 ? sessionMs : kSessionMs);
  thread_ = std::thread([this] { Run(); });
}

std::vector<StandInConnection> HostStandIn::Finish() {
  if (thread_.joinable()) thread_.join();
  if (listener_ != kNoSocket) {
    SockClose(listener_);
    listener_ = kNoSocket;
  }
  return seen_;
}

void HostStandIn::Run() {
  for (const StandInScript& script : scripts_) {
    NetSocket c = kNoSocket;
    while (c == kNoSocket && NowMs() < deadline_) {
      // Waits in short slices so that the deadline is looked at again even when no client comes.
      if (SockWaitReadable(listener_, kSliceMs)) c = SockAccept(listener_);
    }
    // A missing client ends the whole session: the scripts left over get no entry in the result.
    if (c == kNoSocket) return;
    StandInConnection seen;
    // The result is not used: a connection that broke off is still recorded, with the bytes it had
    // delivered.
    ServeOne(c, script, &seen);
    SockClose(c);
    seen_.push_back(seen);
  }
}

bool HostStandIn::ServeOne(NetSocket c, const StandInScript& script, StandInConnection* seen) {
  uint8_t piece[8192];
  while ((int)seen->received.size() < script.expectBytes) {
    if (NowMs() >= deadline_) return false;
    if (!SockWaitReadable(c, kSliceMs)) continue;
    // Never asks for more than the script expects. With expectBytes 10000 the first read takes at
    // most 8192, and after a full one the next at most 1808.
    int want = script.expectBytes - (int)seen->received.size();
    if (want > (int)sizeof(piece)) want = (int)sizeof(piece);
    int n = SockRecv(c, piece, want);
    if (n <= 0) {
      seen->clientClosed = n == 0;
      return false;
    }
    seen->received.insert(seen->received.end(), piece, piece + n);
  }
  int sent = 0;
  while (sent < (int)script.reply.size()) {
    // A send may take only part of the reply, so the loop goes on from the first unsent byte.
    int n = SockSend(c, script.reply.data() + sent, (int)script.reply.size() - sent);
    if (n <= 0) return false;
    sent += n;
  }
  if (script.closeAfterReply) return true;
  // Wait for the client's end; anything more it sends is read and dropped.
  while (NowMs() < deadline_) {
    if (!SockWaitReadable(c, kSliceMs)) continue;
    int n = SockRecv(c, piece, (int)sizeof(piece));
    if (n == 0) {
      seen->clientClosed = true;
      return true;
    }
    if (n < 0) return false;
  }
  return false;
}

RefusedPort::RefusedPort() {
  socket_ = SockCreateStream();
  if (socket_ == kNoSocket) return;
  if (!SockBind(socket_, SockLoopbackAddress(), 0)) {
    SockClose(socket_);
    socket_ = kNoSocket;
    return;
  }
  port_ = SockLocalPort(socket_);
}

RefusedPort::~RefusedPort() {
  if (socket_ != kNoSocket) SockClose(socket_);
}
