// Requests to the scanner host against a loopback stand-in, the socket primitives
// under them, and the host's path form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/host_request.h"
#include "net/net_io.h"
#include "store/ini.h"
#include "tests/support/host_stand_in.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/temp_dir.h"

typedef std::vector<uint8_t> Bytes;

// The bytes in AckBlock order: the request status is at offset 1 and the state at offset 2, with a
// zero to fill the four.
static Bytes Ack(uint8_t xfr, uint8_t rqst, uint8_t state) { return Bytes{xfr, rqst, state, 0}; }

// A program ini pointing at the given loopback port, with a short time-out.
class HostRequestTest : public ::testing::Test {
 protected:
  // Saves the two globals that UseHost overwrites. The socket count is taken last, so whatever
  // InitApp may hold open is not charged to the test. A failed InitApp is reported with EXPECT,
  // since ASSERT cannot return from a constructor.
  HostRequestTest() {
    snprintf(savedIni_, sizeof(savedIni_), "%s", gProgramIniPath);
    snprintf(savedAddress_, sizeof(savedAddress_), "%s", gHostAddress);
    EXPECT_EQ(InitApp(), 1);
    baseSockets_ = SockOpenCount();
  }
  // Puts the globals back so that later tests do not inherit this test's ini path or host address.
  ~HostRequestTest() override {
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", savedIni_);
    snprintf(gHostAddress, sizeof(gHostAddress), "%s", savedAddress_);
  }

  // Long enough for a loaded machine where an answer is expected; the failure cases
  // pass their own short one.
  void UseHost(const char* address, int port, int timeOutMs = 3000) {
    std::string ini = "[Communications]\r\nHostAddress=" + std::string(address) +
                      "\r\nUnixServerPort=" + std::to_string(port) +
                      "\r\nTimeOut=" + std::to_string(timeOutMs) + "\r\n";
    std::string path = dir_.WriteText("Zrt.ini", ini);
    // The path has to be in place before ReadServerAddress, which takes the address from the ini
    // it names. The failure record is cleared last, so any text found later comes from the call
    // under test.
    snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", path.c_str());
    ReadServerAddress();
    ClearNetFailure();
  }

  // The sockets this process holds beyond those open when the test began.
  int ExtraSockets() { return SockOpenCount() - baseSockets_; }

  TempDir dir_;
  // Collects the message boxes, so tests can check both that one was shown and that none was.
  MessageBoxRecorder boxes_;
  char savedIni_[260];
  char savedAddress_[20];
  int baseSockets_ = 0;
};

// The bytes a 'C' block with this path and a first readback slice should put on
// the wire, built independently of the records.
static Bytes ExpectedScoutBlock(const char* path) {
  Bytes b(66072, 0);
  b[4] = 'C';
  memcpy(&b[8], path, strlen(path));
  b[536] = 0x00;
  b[537] = 0x01; // one slice
  // Five floats, then four 16-bit numbers, high byte first: 40 a0 is 5.0, 41 c8 is 25.0, then 0.0,
  // 3f 80 is 1.0 and c0 20 is -2.5. After them come 90, 0, -90 (ff a6) and 0. These are the values
  // FillScoutBlock sets.
  const uint8_t slice[28] = {0x40, 0xa0, 0, 0, 0x41, 0xc8, 0, 0, 0, 0, 0, 0, 0x3f, 0x80,
                             0,    0,    0xc0, 0x20, 0, 0, 0, 90, 0, 0, 0xff, 0xa6, 0, 0};
  memcpy(&b[542], slice, sizeof(slice));
  return b;
}

static void FillScoutBlock(MsgBlock* block, const char* path) {
  // A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_TRUE(BeginMsgBlock(block, MsgScoutValues, path));
  // The offset constants count from the start of the block, so the body offset is taken off to
  // index into body. The count at block byte 536 is body byte 268.
  PutWire16(block->body + (kReadbackCountOffset - kMsgBodyOffset), 1);
  ReadbackSlice s;
  s.Thick = 5.0f;
  s.Fov = 25.0f;
  s.Left = 0.0f;
  s.Ant = 1.0f;
  s.Sup = -2.5f;
  s.Theta = 90;
  s.Phi = 0;
  s.Psi = -90;
  s.stackIndex = 0;
  PutReadbackSlice(block->body + (kReadbackSlicesOffset - kMsgBodyOffset), &s);
}

TEST_F(HostRequestTest, RepliesReachTheCallerAsSent) {
  // All three replies give HostRequestDone, even a refusal. The result says that a whole reply
  // arrived; what the host thought of the request is for the caller to read from the ack.
  struct Case {
    const char* name;
    Bytes reply;
  } cases[] = {
      {"done", Ack(0, 0, 2)},
      {"host failed to process", Ack(0, RQST_PROC_ERROR, 0)},
      {"refused", Ack(1, 2, 0)},
  };
  for (const Case& c : cases) {
    HostStandIn host;
    ASSERT_NE(host.Port(), 0);
    UseHost("127.0.0.1", host.Port());
    StandInScript script;
    script.expectBytes = kMsgBlockSize;
    script.reply = c.reply;
    host.Serve({script});

    MsgBlock* block = new MsgBlock;
    FillScoutBlock(block, "/si/1234/S5678");
    AckBlock ack;
    // The fill makes sure the four bytes compared below came from the reply and were not there
    // before.
    memset(&ack, 0x77, sizeof(ack));
    EXPECT_EQ(SendHostRequest(block, nullptr, 0, &ack, sizeof(ack)), HostRequestDone) << c.name;
    delete block;

    std::vector<StandInConnection> seen = host.Finish();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    // Compares with bytes built without the record functions, so an error shared by writer and
    // reader cannot hide.
    EXPECT_TRUE(seen[0].received == ExpectedScoutBlock("/si/1234/S5678")) << c.name;
    EXPECT_TRUE(seen[0].clientClosed) << c.name;
    EXPECT_EQ(memcmp(&ack, c.reply.data(), 4), 0) << c.name;
    EXPECT_EQ(boxes_.BoxCount(), 0u) << c.name;
    EXPECT_STREQ(NetLastFailureText(), "") << c.name;
    EXPECT_EQ(ExtraSockets(), 0) << c.name;
  }
}

TEST_F(HostRequestTest, TrailingDataFollowsTheBlock) {
  HostStandIn host;
  ASSERT_NE(host.Port(), 0);
  UseHost("127.0.0.1", host.Port());
  Bytes trailing(20000);
  // 7 is odd, so the pattern repeats only after 256 bytes, and a lost or shifted piece changes the
  // comparison.
  for (size_t i = 0; i < trailing.size(); i++) trailing[i] = (uint8_t)(i * 7 + 1);
  StandInScript script;
  script.expectBytes = kMsgBlockSize + (int)trailing.size();
  MsgStudyReply stored;
  memset(&stored, 0, sizeof(stored));
  strcpy(stored.path, "/si/123/S4321");
  script.reply.assign((uint8_t*)&stored, (uint8_t*)&stored + sizeof(stored));
  host.Serve({script});

  MsgBlock* block = new MsgBlock;
  ASSERT_TRUE(BeginMsgBlock(block, MsgSendStudy, "/si/1234/S5678"));
  // 16000 and 4000 add up to the 20000 bytes sent after the block.
  ASSERT_TRUE(PutMsgStudyBody(block, "/si/1234/S5678", 16000, 4000));
  MsgStudyReply reply;
  EXPECT_EQ(SendHostRequest(block, trailing.data(), (int)trailing.size(), &reply, sizeof(reply)),
            HostRequestDone);

  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].received.size(), (size_t)kMsgBlockSize + trailing.size());
  // The block goes out first and unchanged, and the trailing bytes follow directly on the same
  // connection.
  EXPECT_EQ(memcmp(seen[0].received.data(), block, kMsgBlockSize), 0);
  EXPECT_TRUE(Bytes(seen[0].received.begin() + kMsgBlockSize, seen[0].received.end()) ==
              trailing);
  EXPECT_TRUE(seen[0].clientClosed);
  delete block;
  char path[260];
  EXPECT_TRUE(GetStudyReplyPath(&reply, path, sizeof(path)));
  EXPECT_STREQ(path, "/si/123/S4321");
  EXPECT_EQ(ExtraSockets(), 0);
}

TEST_F(HostRequestTest, ReplyThatDoesNotArriveWholeFails) {
  // Two bytes or none, each followed by a close or by silence. A close fails with the text about
  // the sender; silence fails with the time-out text, which also gives the bytes that did arrive,
  // 2 or 0 of the 4 requested.
  struct Case {
    const char* name;
    Bytes reply;
    bool hostCloses;
    const char* location;
    const char* text;
  } cases[] = {
      {"short, then closed", Bytes{0, RQST_PROC_ERROR}, true, "NetRead: Recv call returned 0: ",
       "Socket has been closed by the sender."},
      {"closed without a reply", Bytes{}, true, "NetRead: Recv call returned 0: ",
       "Socket has been closed by the sender."},
      {"short, then silent", Bytes{0, RQST_PROC_ERROR}, false, "NetRead: Recv call failure: ",
       "Error :WSAETIMEDOUT: Recv call timed out. Read requested : 4 : Bytes Read : 2 : \r\n"},
      {"silent", Bytes{}, false, "NetRead: Recv call failure: ",
       "Error :WSAETIMEDOUT: Recv call timed out. Read requested : 4 : Bytes Read : 0 : \r\n"},
  };
  for (const Case& c : cases) {
    HostStandIn host;
    ASSERT_NE(host.Port(), 0);
    // 300 ms, because the silent cases have to wait for the whole time-out.
    UseHost("127.0.0.1", host.Port(), 300);
    StandInScript script;
    script.expectBytes = kMsgBlockSize;
    script.reply = c.reply;
    script.closeAfterReply = c.hostCloses;
    host.Serve({script});

    MsgBlock* block = new MsgBlock;
    ASSERT_TRUE(BeginMsgBlock(block, MsgFilmValues, "S5678"));
    // Left unset on purpose of the check below: the second reply byte is the request status, and
    // in the short cases it arrives as RQST_PROC_ERROR. SendHostRequest must clear the reply when
    // the read fails, or that status would be seen as 0 only by luck.
    AckBlock ack;
    EXPECT_EQ(SendHostRequest(block, nullptr, 0, &ack, sizeof(ack)), HostRequestReplyFailed)
        << c.name;
    delete block;
    // A half reply is never taken for the host's status.
    EXPECT_EQ(ack.RqstStatus, 0) << c.name;
    EXPECT_STREQ(NetLastFailureLocation(), c.location) << c.name;
    EXPECT_STREQ(NetLastFailureText(), c.text) << c.name;
    EXPECT_EQ(boxes_.BoxCount(), 0u) << c.name;

    std::vector<StandInConnection> seen = host.Finish();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].received.size(), (size_t)kMsgBlockSize) << c.name;
    if (!c.hostCloses) {
      EXPECT_TRUE(seen[0].clientClosed) << c.name;
    }
    EXPECT_EQ(ExtraSockets(), 0) << c.name;
  }
}

TEST_F(HostRequestTest, NoConnectionShowsOneBoxAndSendsNothing) {
  RefusedPort refused;
  ASSERT_NE(refused.Port(), 0);
  // Counted after the refused port is set up, so a socket the helper may hold itself is not
  // mistaken for a leak.
  int base = ExtraSockets();
  // The caption follows the command byte of the block, so each command needs its own row; the text
  // and the type of the box are the same for all.
  struct Case {
    char command;
    const char* caption;
  } cases[] = {
      {MsgScoutValues, "TransmitScoutValues error.  "},
      {MsgFilmValues, "TransmitFilmValues error  "},
      {MsgSaveValues, "SaveStudyValues error.  "},
      {MsgExposeFilm, "ExposeFilm error.  "},
  };
  for (const Case& c : cases) {
    UseHost("127.0.0.1", refused.Port());
    // The recorder lives as long as the test, so it is emptied for each case to make the count of
    // one hold.
    boxes_.Clear();
    MsgBlock* block = new MsgBlock;
    ASSERT_TRUE(BeginMsgBlock(block, c.command, ""));
    AckBlock ack;
    memset(&ack, 0x77, sizeof(ack));
    EXPECT_EQ(SendHostRequest(block, nullptr, 0, &ack, sizeof(ack)), HostRequestNoConnection);
    delete block;
    std::vector<RecordedBox> shown = boxes_.Boxes();
    ASSERT_EQ(shown.size(), 1u) << c.command;
    EXPECT_EQ(shown[0].text, "Socket communications problem.\nThis operation did not complete.");
    EXPECT_EQ(shown[0].caption, c.caption);
    EXPECT_EQ(shown[0].type, (unsigned)(QMB_SYSTEMMODAL | QMB_ICONSTOP));
    EXPECT_STREQ(NetLastFailureLocation(), "OpenNet");
    EXPECT_STREQ(NetLastFailureText(), "Connect call failed");
    // The 0x77 fill is gone although nothing was received: the reply is cleared on this path as
    // well.
    EXPECT_EQ(ack.RqstStatus, 0);
    EXPECT_EQ(ExtraSockets(), base) << c.command;
  }
}

TEST_F(HostRequestTest, UnusableEndpointIsNeverDialled) {
  // Each endpoint is turned down with no socket left open and with the same failure text as a
  // refused connection. Port 70000 is there because it does not fit 16 bits and would wrap to 4464
  // if it were cut down.
  struct Case {
    const char* name;
    const char* address;
    int port;
  } cases[] = {
      {"no address", "", 6345},
      {"not an address", "scanner", 6345},
      {"broadcast", "255.255.255.255", 6345},
      {"port 0", "127.0.0.1", 0},
      {"port too large", "127.0.0.1", 70000},
  };
  for (const Case& c : cases) {
    UseHost(c.address, c.port);
    int before = SockOpenCount();
    EXPECT_EQ(OpenNet(), kNoSocket) << c.name;
    EXPECT_EQ(SockOpenCount(), before) << c.name;
    EXPECT_STREQ(NetLastFailureText(), "Connect call failed") << c.name;
  }
}

TEST_F(HostRequestTest, HostAddressIsCutAtNineteen) {
  UseHost("127.000.000.001.extra.text", 1);
  // The 15 characters of the address and the first four that follow, ".ext", make 19.
  EXPECT_EQ(std::string(gHostAddress), "127.000.000.001.ext");
  UseHost("127.0.0.1", 1);
  // A shorter address read after a long one must not keep the tail of the old text.
  EXPECT_STREQ(gHostAddress, "127.0.0.1");
}

TEST_F(HostRequestTest, ReadFromAPeerThatStopsShort) {
  HostStandIn host;
  ASSERT_NE(host.Port(), 0);
  UseHost("127.0.0.1", host.Port());
  StandInScript script;
  // 600 of the 616 bytes the client will ask for, followed by the close.
  script.reply.assign(600, 0x5a);
  script.closeAfterReply = true;
  host.Serve({script});
  NetSocket s = OpenNet();
  ASSERT_NE(s, kNoSocket);
  Bytes buffer(616);
  // A short read is a failure, not a count of 600. The bytes that came are still in the buffer, as
  // its last received byte shows, so a caller must go by the result and not by the contents.
  EXPECT_EQ(NetRead(s, buffer.data(), 616), -1);
  EXPECT_STREQ(NetLastFailureText(), "Socket has been closed by the sender.");
  EXPECT_EQ(buffer[599], 0x5a);
  CloseNet(s);
  host.Finish();
  EXPECT_EQ(ExtraSockets(), 0);
}

TEST_F(HostRequestTest, WriteAndReadWholeCounts) {
  HostStandIn host;
  ASSERT_NE(host.Port(), 0);
  UseHost("127.0.0.1", host.Port());
  StandInScript script;
  script.expectBytes = 20000;
  // recv may hand over fewer bytes than asked for, so getting all 70000 back from one call shows
  // that NetRead goes on until the count is reached. The patterns repeat every 251 and 253 bytes,
  // which do not line up with power-of-two pieces, so a dropped or repeated piece shows.
  script.reply.assign(70000, 0);
  for (size_t i = 0; i < script.reply.size(); i++) script.reply[i] = (uint8_t)(i % 251);
  host.Serve({script});
  NetSocket s = OpenNet();
  ASSERT_NE(s, kNoSocket);
  Bytes out(20000);
  for (size_t i = 0; i < out.size(); i++) out[i] = (uint8_t)(i % 253);
  EXPECT_EQ(NetWrite(s, out.data(), (int)out.size()), 20000);
  Bytes in(70000);
  EXPECT_EQ(NetRead(s, in.data(), (int)in.size()), 70000);
  EXPECT_TRUE(in == script.reply);
  CloseNet(s);
  std::vector<StandInConnection> seen = host.Finish();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].received == out);
  EXPECT_EQ(ExtraSockets(), 0);
}

TEST_F(HostRequestTest, ZeroLengthsTouchNothing) {
  uint8_t b[4] = {1, 2, 3, 4};
  ClearNetFailure();
  // A length of 0 or less returns 0 before the socket is used: kNoSocket causes no failure text
  // here, while the same handle fails with 4 bytes.
  for (int n : {0, -1}) {
    EXPECT_EQ(NetWrite(kNoSocket, b, n), 0);
    EXPECT_EQ(NetRead(kNoSocket, b, n), 0);
  }
  EXPECT_STREQ(NetLastFailureText(), "");
  EXPECT_EQ(b[0], 1);
  // A socket that is none fails the first piece with its own text.
  EXPECT_EQ(NetWrite(kNoSocket, b, 4), -1);
  EXPECT_STREQ(NetLastFailureLocation(), "NetWrite: Send call failure: ");
  EXPECT_STREQ(NetLastFailureText(), "Error :WSAENOTSOCK: Descriptor is not a socket.  ");
  EXPECT_EQ(NetRead(kNoSocket, b, 4), -1);
  EXPECT_STREQ(NetLastFailureLocation(), "NetRead: Recv call failure: ");
  EXPECT_STREQ(NetLastFailureText(), "Error :WSAENOTSOCK: Descriptor is not a socket.  ");
}

// A platform that takes buffer sizes up to a limit and refuses larger ones.
static std::vector<int> gTriedSizes;
static int gBufferLimit = 0;
static int gRefusal = 0;
// Stands in for the platform call through gSocketBufferSetter. It notes the size before judging
// it, so the list holds refused sizes too, in the order they were tried.
static bool LimitedSetter(NetSocket, SocketBufferOption, int size, int* error) {
  gTriedSizes.push_back(size);
  if (size <= gBufferLimit) return true;
  *error = gRefusal;
  return false;
}

TEST(SocketBuffers, HalvesUntilThePlatformTakesIt) {
  // The size is halved after ENOBUFS and no other refusal; the other two codes end the search at
  // once with 0. Sizes of 1500 or less are not tried: from 131072 the last attempt is 2048, since
  // 1024 is too small, and 3000 gets a single attempt, since half of it is 1500.
  struct Case {
    const char* name;
    int wanted, limit, refusal, result;
    std::vector<int> tried;
  } cases[] = {
      {"taken at once", 131072, 1 << 20, kWsaENOBUFS, 131072, {131072}},
      {"taken at 8192", 131072, 8192, kWsaENOBUFS, 8192, {131072, 65536, 32768, 16384, 8192}},
      {"never taken", 131072, 0, kWsaENOBUFS, 0,
       {131072, 65536, 32768, 16384, 8192, 4096, 2048}},
      {"option not known", 131072, 8192, kWsaENOPROTOOPT, 0, {131072}},
      {"invalid", 131072, 8192, kWsaEINVAL, 0, {131072}},
      {"too small to ask", 1500, 1 << 20, kWsaENOBUFS, 0, {}},
      {"small, halved below the floor", 3000, 1000, kWsaENOBUFS, 0, {3000}},
  };
  for (const Case& c : cases) {
    gTriedSizes.clear();
    gBufferLimit = c.limit;
    gRefusal = c.refusal;
    gSocketBufferSetter = LimitedSetter;
    EXPECT_EQ(SetSocketBufferSize(kNoSocket, c.wanted, SocketSendBuffer), c.result) << c.name;
    // The hook is a global, so it is removed straight after the call and later tests reach the
    // real platform again.
    gSocketBufferSetter = nullptr;
    EXPECT_TRUE(gTriedSizes == c.tried) << c.name;
  }
}

TEST(SocketBuffers, RealSocketReportsItsSize) {
  // This test has no fixture, so it starts the socket library itself before creating a socket.
  ASSERT_EQ(InitApp(), 1);
  NetSocket s = SockCreateStream();
  ASSERT_NE(s, kNoSocket);
  // Only a lower bound is checked, because the platform may take a halved size. The request for
  // exactly 1500 further down gives 0, as it is not above the floor.
  EXPECT_GT(SetSocketBufferSize(s, kSocketBufferSize, SocketReceiveBuffer), 1500);
  EXPECT_GT(SetSocketBufferSize(s, kSocketBufferSize, SocketSendBuffer), 1500);
  EXPECT_EQ(SetSocketBufferSize(s, 1500, SocketSendBuffer), 0);
  SockClose(s);
}

TEST(NetErrorTexts, EachCodeHasItsText) {
  // Codes without a text of their own, such as kWsaECONNREFUSED and 0, share the last one.
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {kWsaEINTR, "Error :WSAEINTR: The call was canceled. "},
      {kWsaEINVAL, "Error :WSAEINVAL: Socket has not been bound..  "},
      {kWsaEWOULDBLOCK, "Error :WSAEWOULDBLOCK: Nonblocking socket would block.  "},
      {kWsaEINPROGRESS, "Error :WSAEINPROGRESS: Blocking operation is in progress.  "},
      {kWsaENOTSOCK, "Error :WSAENOTSOCK: Descriptor is not a socket.  "},
      {kWsaEMSGSIZE, "Error :WSAEMSGSIZE: Datagram too large for buffer.  "},
      {kWsaEOPNOTSUPP, "Error :WSAEOPNOTSUPP: Socket does not support the requested operation.  "},
      {kWsaEAFNOSUPPORT, "Error :WSAEAFNOSUPPORT: Address family is not support. "},
      {kWsaENETDOWN, "Error :WSAENETDOWN: Network subsystem has failed. "},
      {kWsaECONNABORTED,
       "Error :WSAECONNABORTED: Virtual circuit abort due to timeout or failure.  "},
      {kWsaECONNRESET, "Error :WSAECONNRESET: Virtual circuit has been reset by remote side. "},
      {kWsaENOTCONN, "Error :WSAENOTCONN: The socket is not connected. "},
      {kWsaESHUTDOWN, "Error :WSAESHUTDOWN: Socket has been shutdown.  "},
      {kWsaNOTINITIALISED,
       "Error :WSANOTINITIALISED: WSAStartup must succeed before socket call.  "},
      {kWsaECONNREFUSED, "Error :Unexpected error type for API function:  "},
      {0, "Error :Unexpected error type for API function:  "},
  };
  char text[256];
  for (const Case& c : cases) {
    // For these codes neither the direction nor the counts of 10 and 3 may alter the text.
    for (int receive = 0; receive < 2; receive++) {
      NetErrorText(c.code, receive, 10, 3, text, sizeof(text));
      EXPECT_STREQ(text, c.text) << c.code << " receive " << receive;
    }
  }
  // The time-out text belongs to receiving and is the one that uses the counts. The same code with
  // receive set to 0 falls back to the general text.
  NetErrorText(kWsaETIMEDOUT, 1, 616, 100, text, sizeof(text));
  EXPECT_STREQ(text,
               "Error :WSAETIMEDOUT: Recv call timed out. Read requested : 616 : Bytes Read : 100 "
               ": \r\n");
  NetErrorText(kWsaETIMEDOUT, 0, 616, 100, text, sizeof(text));
  EXPECT_STREQ(text, "Error :Unexpected error type for API function:  ");
  // Bounded by the caller's buffer.
  char small[8];
  NetErrorText(kWsaECONNRESET, 0, 0, 0, small, sizeof(small));
  // Seven characters and the terminating zero fill the eight bytes.
  EXPECT_STREQ(small, "Error :");
}

TEST(HostPathForm, ToUnixPath) {
  // Everything up to and including the first colon is dropped, and backslashes become slashes.
  // When the result is too long, the function reports false but still leaves the cut, terminated
  // text: for the over-long UNC path that is two slashes and 257 letters, 259 in all.
  struct Case {
    const char* name;
    std::string path;
    size_t outSize;
    bool fits;
    std::string expected;
  } cases[] = {
      {"drive", "C:\\si\\1234\\abc", 260, true, "/si/1234/abc"},
      {"drive, file", "C:\\a\\b.si", 260, true, "/a/b.si"},
      {"relative", "a\\b", 260, true, "a/b"},
      {"ends at its colon", "C:", 260, true, ""},
      {"forward slashes", "D:/si/12/S3", 260, true, "/si/12/S3"},
      {"mixed slashes", "E:\\si/12\\S3", 260, true, "/si/12/S3"},
      {"UNC", "\\\\server\\share\\si\\S3", 260, true, "//server/share/si/S3"},
      {"only the first colon", "C:\\a:b\\c", 260, true, "/a:b/c"},
      {"empty", "", 260, true, ""},
      {"fills the field", "C:" + std::string(259, 'x'), 260, true, std::string(259, 'x')},
      {"over-long", "C:" + std::string(300, 'y'), 260, false, std::string(259, 'y')},
      {"over-long UNC", "\\\\" + std::string(300, 'z'), 260, false,
       "//" + std::string(257, 'z')},
  };
  for (const Case& c : cases) {
    // One byte more than the function is told about; it must still hold its # afterwards.
    std::vector<char> out(c.outSize + 1, '#');
    EXPECT_EQ(ToUnixPath(c.path.c_str(), out.data(), c.outSize), c.fits) << c.name;
    EXPECT_EQ(std::string(out.data()), c.expected) << c.name;
    EXPECT_EQ(out[c.outSize], '#') << c.name << ": wrote past the buffer";
  }
}

TEST(HostPathForm, StudyNameAndBlock) {
  char name[260];
  // When the name has an ampersand, only what follows the first one is used, with its slashes
  // turned; a second ampersand stays, so "12&a\b&c" gives "a/b&c". Without one, the whole path is
  // converted as ToUnixPath does.
  EXPECT_TRUE(ToHostStudyName("C:\\si\\1234&S5678", name, sizeof(name)));
  EXPECT_STREQ(name, "S5678");
  EXPECT_TRUE(ToHostStudyName("C:\\si\\1234\\S5678", name, sizeof(name)));
  EXPECT_STREQ(name, "/si/1234/S5678");
  EXPECT_TRUE(ToHostStudyName("C:\\si\\12&a\\b&c", name, sizeof(name)));
  EXPECT_STREQ(name, "a/b&c");

  MsgBlock* block = new MsgBlock;
  // The fill proves that BeginMsgBlock clears the whole block: after it, every byte is zero except
  // the command at offset 4. A null path counts as an empty one.
  memset(block, 0x33, sizeof(*block));
  EXPECT_TRUE(BeginMsgBlock(block, MsgExposeFilm, nullptr));
  const uint8_t* b = (const uint8_t*)block;
  for (int at = 0; at < kMsgBlockSize; at++) ASSERT_EQ(b[at], at == 4 ? 'E' : 0) << at;
  // A path that does not fit is refused, never sent cut.
  std::string longPath(260, 'p');
  EXPECT_FALSE(BeginMsgBlock(block, MsgSaveValues, longPath.c_str()));
  // The command is set even though the call fails, so a caller has to go by the result; the path
  // is left empty.
  EXPECT_EQ(block->command, 'S');
  EXPECT_EQ(block->path[0], 0);
  // The longest path that fits: 259 characters, the last at index 258, with the terminating zero
  // at 259.
  EXPECT_TRUE(BeginMsgBlock(block, MsgSaveValues, std::string(259, 'p').c_str()));
  EXPECT_EQ(block->path[258], 'p');
  EXPECT_EQ(block->path[259], 0);
  delete block;
}
