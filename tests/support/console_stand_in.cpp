/*
 * Builds the byte streams of a study transfer and plays them over TCP to a server on the loopback
 * address. The study makers produce file bytes and pixels, StudyTransferBytes joins them behind a
 * header, and ConsoleStandIn::Run sends the result and collects the reply. Sessions can be cut
 * short, split, slowed or half closed to vary how the bytes arrive. Run, RunAtOnce and
 * WaitUntilListening all draw on the one limit kept in used_.
 */
#include "tests/support/console_stand_in.h"

#include <cstdio>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "net/net_io.h"

// Ending only the sending direction has no call in the program's socket layer.
// Nor has sending each small piece at once (no coalescing of small writes).
#ifdef _WIN32
#include <winsock2.h>
static void EndSending(NetSocket s) { shutdown((SOCKET)s, SD_SEND); }
static void SendAtOnce(NetSocket s) {
  BOOL on = TRUE;
  setsockopt((SOCKET)s, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof(on));
}
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
static void EndSending(NetSocket s) { shutdown((int)s, SHUT_WR); }
static void SendAtOnce(NetSocket s) {
  int on = 1;
  setsockopt((int)s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}
#endif

#include "tests/support/study_fixtures.h"

// A steady clock, so setting the system time does not move a deadline.
static int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The header is always 616 bytes, and what is not set stays zero. A name of 260 bytes or more
// fills its field with no zero after it. The limits are copied in their memory layout and must fit
// the 70 bytes from 542 up to 612.
Bytes BuildConsoleHeader(const ConsoleHeader& h) {
  Bytes b(616, 0);
  b[0] = (uint8_t)h.command;
  PutBe32(&b, 8, h.fileCount);
  size_t n1 = h.name1.size() < 260 ? h.name1.size() : 260;
  memcpy(&b[12], h.name1.data(), n1);
  PutBe32(&b, 272, h.size1);
  size_t n2 = h.name2.size() < 260 ? h.name2.size() : 260;
  memcpy(&b[276], h.name2.data(), n2);
  PutBe32(&b, 536, h.size2);
  PutBe16(&b, 540, h.firstScoutSlice);
  memcpy(&b[542], h.limits, sizeof(h.limits));
  PutBe32(&b, 612, h.lastScoutSlice);
  return b;
}

ConsoleStudy MakeConsoleStudy(const std::string& folder, int slices, int echoes, int columns, int rows,
                              bool withScout, const char* accession, int32_t studyNumber) {
  ConsoleStudy out;
  SiStudy study;
  MakeSiStudy(&study, slices, echoes, withScout);
  // A null accession or a negative study number keeps the value from MakeSiStudy.
  if (accession) snprintf(study.scan.accession, sizeof(study.scan.accession), "%s", accession);
  if (studyNumber >= 0) study.scan.studyNumber = studyNumber;
  for (ImageChunk& image : study.images) {
    image.columns = (int16_t)columns;
    image.rows = (int16_t)rows;
  }
  // Atomic, so calls on several threads get different file names.
  static std::atomic<int> counter{0};
  std::string path = folder + "/console_study_" + std::to_string(counter++) + ".si";
  // A failed save returns the study empty, with no bytes and no images.
  if (!SaveSiStudy(path, study)) return out;
  out.si = ReadFileBytes(path);
  size_t words = (size_t)slices * echoes * columns * rows;
  // The scout keeps its own size, since only the images were given the requested columns and rows.
  if (withScout) words += (size_t)study.scout.image.rows * study.scout.image.columns;
  out.words = PatternPixels(words);
  out.pixels.resize(words * 2);
  for (size_t i = 0; i < words; i++) {
    // High byte first: 0x1234 becomes 0x12, 0x34, and -2, which is 0xFFFE, becomes 0xFF, 0xFE.
    out.pixels[2 * i] = (uint8_t)((uint16_t)out.words[i] >> 8);
    out.pixels[2 * i + 1] = (uint8_t)(out.words[i] & 0xFF);
  }
  out.images = slices * echoes + (withScout ? 1 : 0);
  return out;
}

ConsoleStudy MakeChangedConsoleStudy(const std::string& folder, int slices, int columns, int rows,
                                     void (*change)(SiStudy*)) {
  ConsoleStudy out;
  SiStudy study;
  MakeSiStudy(&study, slices, 1, false);
  for (ImageChunk& image : study.images) {
    image.columns = (int16_t)columns;
    image.rows = (int16_t)rows;
  }
  // Runs after the sizes are set, so it can overwrite them. The pixel count below still follows
  // the arguments, which lets a header disagree with its pixels.
  if (change) change(&study);
  static std::atomic<int> counter{0};
  std::string path = folder + "/changed_study_" + std::to_string(counter++) + ".si";
  if (!SaveSiStudy(path, study)) return out;
  out.si = ReadFileBytes(path);
  size_t words = (size_t)slices * columns * rows;
  out.words = PatternPixels(words);
  out.pixels.resize(words * 2);
  for (size_t i = 0; i < words; i++) {
    out.pixels[2 * i] = (uint8_t)((uint16_t)out.words[i] >> 8);
    out.pixels[2 * i + 1] = (uint8_t)(out.words[i] & 0xFF);
  }
  out.images = slices;
  return out;
}

// The header names the pixels first and the .si second, but the .si bytes go out first. The total
// is 616 plus both sizes.
Bytes StudyTransferBytes(char command, const std::string& consoleName, const ConsoleStudy& study,
                         int16_t firstScoutSlice, int32_t lastScoutSlice) {
  ConsoleHeader h;
  h.command = command;
  h.name1 = consoleName;
  h.size1 = (int32_t)study.pixels.size();
  h.name2 = consoleName + ".si";
  h.size2 = (int32_t)study.si.size();
  h.firstScoutSlice = firstScoutSlice;
  h.lastScoutSlice = lastScoutSlice;
  Bytes b = BuildConsoleHeader(h);
  b.insert(b.end(), study.si.begin(), study.si.end());
  b.insert(b.end(), study.pixels.begin(), study.pixels.end());
  return b;
}

Bytes AckBytes(int transfer, int request, int state) {
  return Bytes{(uint8_t)transfer, (uint8_t)request, (uint8_t)state, 0};
}

// Seven bytes: the three letters and four zeros.
Bytes AckNakBytes(bool ack) {
  Bytes b(7, 0);
  memcpy(b.data(), ack ? "ACK" : "NAK", 3);
  return b;
}

static const int kSliceMs = 20;

ConsoleOutcome ConsoleStandIn::Run(const ConsoleSession& session) {
  ConsoleOutcome out;
  if (used_ >= kMaxSessions) return out;
  // Counted before connecting, so a refused connection uses up a session too.
  used_++;
  // One budget covers sending and receiving together, and the caller cannot raise it above
  // kMaxSessionMs.
  int budget = session.timeoutMs < kMaxSessionMs ? session.timeoutMs : kMaxSessionMs;
  int64_t start = NowMs(), deadline = start + budget;

  NetSocket s = SockCreateStream();
  if (s == kNoSocket) return out;
  SockSetSendTimeOut(s, budget);
  SockSetReceiveTimeOut(s, budget);
  if (!SockConnect(s, SockLoopbackAddress(), port_)) {
    SockClose(s);
    return out;
  }
  out.connected = true;

  int total = (int)session.send.size();
  // A negative sendLimit sends everything; a smaller one cuts the transfer off partway.
  if (session.sendLimit >= 0 && session.sendLimit < total) total = session.sendLimit;
  if (session.piecesUpTo > 0) SendAtOnce(s);
  int pieces = 0;
  while (out.sent < total && NowMs() < deadline) {
    int piece = total - out.sent;
    if (piece > 65536) piece = 65536;
    // With piecesUpTo 7 the sizes run 4, 2, 7, 5, 3, 1, 6 and then repeat.
    if (session.piecesUpTo > 0) {
      // Sizes 1 .. piecesUpTo in a mixed order, each given time to arrive alone.
      int size = (pieces++ * 5 + 3) % session.piecesUpTo + 1;
      if (piece > size) piece = size;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The first trickleAfter bytes go at normal speed, the clamp stopping exactly at that mark.
    // After it, each single byte waits up to trickleMs, with the wait for a reply serving as the
    // pause.
    if (session.trickleMs > 0 && out.sent < session.trickleAfter) {
      if (piece > session.trickleAfter - out.sent) piece = session.trickleAfter - out.sent;
    } else if (session.trickleMs > 0) {
      // A reply (or the server's close) ends the trickle.
      if (SockWaitReadable(s, session.trickleMs)) break;
      piece = 1;
    }
    int n = SockSend(s, session.send.data() + out.sent, piece);
    if (n <= 0) break;
    out.sent += n;
  }
  if (session.closeAfterSend) {
    SockClose(s);
    out.elapsedMs = NowMs() - start;
    return out;
  }
  // The server sees the end of the stream while its reply can still be read.
  if (session.halfClose) EndSending(s);

  uint8_t piece[4096];
  while ((int)out.reply.size() < session.replyBytes && NowMs() < deadline) {
    // Short waits let the loop look at the deadline again every 20 ms while the server is silent.
    if (!SockWaitReadable(s, kSliceMs)) continue;
    int want = session.replyBytes - (int)out.reply.size();
    // Never asks for more than is missing, so the reply cannot exceed replyBytes.
    if (want > (int)sizeof(piece)) want = (int)sizeof(piece);
    int n = SockRecv(s, piece, want);
    if (n <= 0) {
      out.serverClosed = true;
      break;
    }
    out.reply.insert(out.reply.end(), piece, piece + n);
  }
  SockClose(s);
  out.elapsedMs = NowMs() - start;
  return out;
}

std::vector<ConsoleOutcome> ConsoleStandIn::RunAtOnce(const std::vector<ConsoleSession>& sessions) {
  size_t count = sessions.size() < (size_t)kMaxParallel ? sessions.size() : (size_t)kMaxParallel;
  // Sessions over either limit are dropped, so the result can be shorter than the list. With two
  // sessions left, five requests give at most two outcomes.
  if (used_ + (int)count > kMaxSessions) count = used_ < kMaxSessions ? (size_t)(kMaxSessions - used_) : 0;
  std::vector<ConsoleOutcome> outcomes(count);
  std::vector<std::thread> threads;
  // Each thread runs on its own stand-in of the same port, counted here.
  used_ += (int)count;
  // The outcomes are sized beforehand and each thread writes only its own element, so no lock is
  // needed. The threads refer to local variables and must be joined before the return.
  for (size_t i = 0; i < count; i++) {
    threads.emplace_back([this, &sessions, &outcomes, i] {
      ConsoleStandIn one(port_);
      outcomes[i] = one.Run(sessions[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  return outcomes;
}

// Each probe is a real connection, closed without sending a byte, and uses up one session. A long
// wait therefore leaves fewer for the test itself.
bool ConsoleStandIn::WaitUntilListening(int timeoutMs) {
  int64_t deadline = NowMs() + (timeoutMs < kMaxSessionMs ? timeoutMs : kMaxSessionMs);
  while (NowMs() < deadline && used_ < kMaxSessions) {
    used_++;
    NetSocket s = SockCreateStream();
    if (s == kNoSocket) return false;
    bool connected = SockConnect(s, SockLoopbackAddress(), port_);
    SockClose(s);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}
