// A stand-in for the scanner host in tests: a TCP server on 127.0.0.1 at an
// ephemeral port, run on its own thread. It serves at most a few connections, each
// by a script (read so many bytes, answer with these, then close or wait for the
// client to close), and stops by itself within a few seconds whatever the client
// does. Only the loopback address is ever used.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "net/net_io.h"

struct StandInScript {
  int expectBytes = 0;            // read this many request bytes first
  std::vector<uint8_t> reply;     // then send these (none: stay silent)
  bool closeAfterReply = false;   // then close at once, else wait for the client
};

struct StandInConnection {
  std::vector<uint8_t> received;  // what arrived before the reply
  bool clientClosed = false;      // the client closed its end within the wait
};

class HostStandIn {
 public:
  // Listens; Port() is 0 when that failed.
  HostStandIn();
  // Finish() when not done yet.
  ~HostStandIn();
  HostStandIn(const HostStandIn&) = delete;
  HostStandIn& operator=(const HostStandIn&) = delete;

  int Port() const { return port_; }
  // Serves one connection per script, in order, on the stand-in's thread, for at
  // most sessionMs from now. Call once.
  void Serve(const std::vector<StandInScript>& scripts, int sessionMs = kSessionMs);
  // Waits for the thread (it ends by itself), closes the listener and returns what
  // each served connection saw.
  std::vector<StandInConnection> Finish();

  static const int kMaxConnections = 4;
  static const int kSessionMs = 5000; // the whole session, from Serve on
  static const int kSliceMs = 20;     // granularity of the stop checks

 private:
  void Run();
  bool ServeOne(NetSocket c, const StandInScript& script, StandInConnection* seen);

  NetSocket listener_ = kNoSocket;
  int port_ = 0;
  std::vector<StandInScript> scripts_;
  std::vector<StandInConnection> seen_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int64_t deadline_ = 0;
};

// A loopback port on which nothing listens while the holder lives (bound, not
// listening), so a connection there is refused.
class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  int Port() const { return port_; }

 private:
  NetSocket socket_ = kNoSocket;
  int port_ = 0;
};
