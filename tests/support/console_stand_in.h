// A stand-in for the scanner console in tests: it connects to the program's
// transfer server on 127.0.0.1 only, sends the records byte for byte as the console
// does (the 616-byte header with big-endian numbers, the ".si" file, the big-endian
// pixels), reads the reply and closes. Every session has a deadline, a stand-in
// runs a bounded number of sessions, and nothing of it outlives its call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/si_fixtures.h"

// The header's fields as the console fills them (host order here).
struct ConsoleHeader {
  char command = 'S';
  int32_t fileCount = 2;
  std::string name1;           // copied into its 260-byte field, cut there, unterminated when 260 long
  int32_t size1 = 0;
  std::string name2;
  int32_t size2 = 0;
  int16_t firstScoutSlice = 0;
  int32_t lastScoutSlice = 0;
  uint8_t limits[70] = {};     // offsets 542 .. 611 as they go on the wire
};

// The 616 bytes of the header.
Bytes BuildConsoleHeader(const ConsoleHeader& header);

// A study as the console sends it.
struct ConsoleStudy {
  Bytes si;       // the ".si" file
  Bytes pixels;   // every image's pixels, big-endian words, the scout first
  std::vector<int16_t> words; // the same pixels in host order
  int images = 0;
};
// slices x echoes images of columns x rows (optionally with a 256 x 256 scout),
// written through the program's own ".si" writer into folder. Empty on failure.
// accession, when given, goes into the scan record's RIS accession text, and a
// studyNumber of 0 or more into its study number.
ConsoleStudy MakeConsoleStudy(const std::string& folder, int slices, int echoes, int columns, int rows,
                              bool withScout, const char* accession = nullptr, int32_t studyNumber = -1);
// slices images of columns x rows, one per slice, without a scout, whose records
// change() alters before they are written.
ConsoleStudy MakeChangedConsoleStudy(const std::string& folder, int slices, int columns, int rows,
                                     void (*change)(SiStudy*));
// Header, ".si" and pixels of a study transfer under the console name (the pixel
// file; the ".si" name is it + ".si").
Bytes StudyTransferBytes(char command, const std::string& consoleName, const ConsoleStudy& study,
                         int16_t firstScoutSlice = 0, int32_t lastScoutSlice = 0);

struct ConsoleSession {
  Bytes send;                  // sent from the start
  int sendLimit = -1;          // send only this many bytes of it (-1: all)
  bool closeAfterSend = false; // close at once (no reply read)
  bool halfClose = false;      // end the sending direction, then read the reply
  int replyBytes = 4;          // read up to this many reply bytes, then close
  int timeoutMs = 20000;       // the whole session, connect included
  int trickleMs = 0;           // above 0: one byte at a time, this long apart, until a reply comes
  int trickleAfter = 0;        // bytes sent at once before the trickle starts
  int piecesUpTo = 0;          // above 0: sent in pieces of 1 .. this many bytes, each pushed out on its own
};

struct ConsoleOutcome {
  bool connected = false;
  int sent = 0;
  Bytes reply;
  bool serverClosed = false;   // the server ended the connection while we read
  int64_t elapsedMs = 0;
};

class ConsoleStandIn {
 public:
  explicit ConsoleStandIn(int port) : port_(port) {}
  // One session on the calling thread. Refused (not connected) once the stand-in
  // ran kMaxSessions.
  ConsoleOutcome Run(const ConsoleSession& session);
  // The sessions at the same time, each on its own thread (at most kMaxParallel).
  std::vector<ConsoleOutcome> RunAtOnce(const std::vector<ConsoleSession>& sessions);
  // Keeps connecting (a refused connection is retried every 50 ms) until the server
  // accepts or timeoutMs passed; then sends nothing and closes. False when it never
  // got through.
  bool WaitUntilListening(int timeoutMs);

  static const int kMaxSessions = 1000;
  static const int kMaxParallel = 64;
  static const int kMaxSessionMs = 60000;

 private:
  int port_;
  int used_ = 0;
};

// The four status bytes of an AckBlock reply, for comparisons.
Bytes AckBytes(int transfer, int request, int state);
// "ACK" or "NAK" and four zero bytes.
Bytes AckNakBytes(bool ack);
