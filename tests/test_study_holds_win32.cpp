// Closing studies while someone still uses them, on the real main window: every
// closing command (Close, Close All, Close Active Study, leaving the mode, an open
// request from another program, the console's 'B' and the open-study limit) sent
// while each kind of holder is active (a MIP worker, a playing movie, the preset and
// arrow dialogs, the spine, profile and filter screens, the join dialog, a box shown
// by a command on a study, a console receipt). The held study keeps every pixel
// while it is held, and the program goes on answering once the holder has ended.
#include "tests/support/main_window_fixture_win32.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/cine_player.h"
#include "net/net_io.h"
#include "link/net_server.h"
#include "link/server_ui.h"
#include "net/transfer_state.h"
#include "tests/support/console_stand_in.h"
#include "process/join_dialog.h"
#include "process/mip.h"
#include "process/mip_settings.h"
#include "shell/mip_commands_win32.h"
#include "spine/spine_screen.h"
#include "spine/spine_screen_state.h"
#include "spine/spine_table.h"
#include "store/si_file.h"
#include "store/temp_folder.h"
#include "tests/support/portal_window_win32.h"

namespace {

// Runs fn on another thread and meanwhile handles what it sends to this thread, as
// a loop of this thread would (another program's request, the console server).
void FromOtherThread(const std::function<void()>& fn) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done = true;
  });
  while (!done) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  t.join();
}

// Every pixel of every image that is not a scout.
std::vector<int16_t> Pixels(const StudyRecord* s) {
  std::vector<int16_t> all;
  if (!s || s->kind == StudyFree || !s->images) return all;
  for (int32_t i = 0; i < s->imageCount; i++) {
    const ImageRecord& image = s->images[i];
    if (image.scoutChunk || !image.pixels) continue;
    all.insert(all.end(), image.pixels, image.pixels + s->pixelsPerImage);
  }
  return all;
}

enum Closing { kClose, kCloseAll, kCloseActive, kLeaveMode, kOpenRequest, kConsoleB, kOpenLimit, kClosings };
const char* const kClosingNames[kClosings] = {"Close 4059",     "Close All 4278", "Close Active Study 4098",
                                              "leave mode 4167", "WM_SETTEXT open", "console 'B'",
                                              "open-study limit"};

int16_t ExtraPixel(int32_t image, int32_t x, int32_t y) { return (int16_t)(100 + image * 7 + x + 3 * y); }

class StudyHoldsWindow : public MainWindowTest {
 public:
  HWND Window() const { return window_; }

 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    snprintf(savedTemp_, sizeof(savedTemp_), "%s", gTempStudyFolder);
    SetTempStudyFolder(dir_.File("temp").c_str());
    // The study an open request or the limit's open brings in: 20 x 12, two images.
    SiStudy si;
    MakeSiStudy(&si, 2, 1, false);
    for (ImageChunk& c : si.images) c.columns = 20, c.rows = 12;
    std::vector<int16_t> pixels;
    for (int i = 0; i < 2; i++)
      for (int y = 0; y < 12; y++)
        for (int x = 0; x < 20; x++) pixels.push_back(ExtraPixel(i, x, y));
    extraPath_ = dir_.File("extra");
    ASSERT_TRUE(WriteStudyPair(extraPath_, si, pixels));
    memset(&gMipSettings, 0, sizeof(gMipSettings));
  }
  void TearDown() override {
    gCineFrameHook = nullptr;
    gJoinDialogHook = nullptr;
    gJoinDialogModule = nullptr;
    gSpineResourceModule = nullptr;
    SetMaxOpenStudies(1);
    Pump();
    MainWindowTest::TearDown();
    SetTempStudyFolder(savedTemp_);
  }

  // Posted messages and kept closes handled, as the program's loop would.
  void Pump() {
    for (int i = 0; i < 5; i++) {
      TakeQuitMessage();
      Sleep(5);
    }
  }

  // A study opened in a disk slot and shown: the oldest open study, so that the
  // open-study limit would pick it first.
  void Show(StudyRecord* s) {
    gActiveStudy = SetCurrentStudy(s->slotIndex);
    gActivePortal = -1;
    ClearPortalImages();
    MapImagesToPortals(s);
    first_ = gFormatTable[gScreenFormat].firstPortal;
    gActivePortal = first_;
    OperatingMode = ModeIdle;
  }
  StudyRecord* OpenHeldCandidate(int32_t columns = 48, int32_t rows = 40) {
    StudyRecord* s = MakeOpenMemoryStudy(columns, rows, 6, 1, Pixel);
    if (s) Show(s);
    return s;
  }

  // Runs one closing on the user-interface thread while the holder is active. The
  // user's commands come straight to the window; the open request and the console
  // from other threads. For the limit a second, younger study is open beside.
  void Intrude(Closing c) {
    switch (c) {
      case kClose: SendMessageA(window_, WM_COMMAND, CmdClose, 0); break;
      case kCloseAll: SendMessageA(window_, WM_COMMAND, CmdCloseAllStudies, 0); break;
      case kCloseActive: SendMessageA(window_, WM_COMMAND, CmdCloseActiveStudy, 0); break;
      case kLeaveMode: SendMessageA(window_, WM_COMMAND, CmdExitMode, 0); break;
      case kOpenRequest: {
        std::string path = extraPath_;
        FromOtherThread([&] { SendMessageA(window_, WM_SETTEXT, 0, (LPARAM)path.c_str()); });
        break;
      }
      case kConsoleB: FromOtherThread([] { ServerSendCommand(CmdExitMode); }); break;
      case kOpenLimit: {
        SetMaxOpenStudies(2);
        StudyRecord* younger = MakeOpenMemoryStudy(16, 16, 2, 1, ExtraPixel);
        static char path[300];
        snprintf(path, sizeof(path), "%s", extraPath_.c_str());
        SendMessageA(window_, WM_COMMAND, CmdOpenStudyPath, (LPARAM)path);
        (void)younger;
        SetMaxOpenStudies(1);
        break;
      }
      default: break;
    }
  }


 public:
  bool Answers() {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
  }

  int CountBoxes(MessageBoxRecorder& boxes, const std::string& caption) {
    int n = 0;
    for (const RecordedBox& b : boxes.Boxes()) n += b.caption == caption + "  ";
    return n;
  }

  char savedTemp_[260];
  std::string extraPath_;
  bool intruded_ = false;
};

// ---- Holders that run a loop of their own ----

// A thread timer: its procedure runs inside whatever loop this thread is in (a
// dialog's), on this thread, and does the work once the dialog with that caption is
// up; then the dialog is sent the given command.
struct DialogIntruder {
  static DialogIntruder* current;
  std::string caption;
  std::function<void(HWND)> work;
  int endCommand = IDCANCEL;
  bool done = false;
  UINT_PTR timer = 0;
  DialogIntruder(const std::string& c, std::function<void(HWND)> w, int end)
      : caption(c), work(std::move(w)), endCommand(end) {
    current = this;
    timer = SetTimer(nullptr, 0, 40, Tick);
  }
  ~DialogIntruder() {
    KillTimer(nullptr, timer);
    current = nullptr;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    DialogIntruder* d = current;
    if (!d || d->done) return;
    HWND dialog = FindWindowA("#32770", d->caption.c_str());
    if (!dialog) return;
    d->done = true;
    d->work(dialog);
    if (IsWindow(dialog)) SendMessageA(dialog, WM_COMMAND, d->endCommand, 0);
    // Something for the dialog's loop to wake up to once it has ended.
    PostMessageA(nullptr, WM_NULL, 0, 0);
  }
};
DialogIntruder* DialogIntruder::current = nullptr;

// Answers the MIP dialog with OK from its own thread.
class MipDialogOk {
 public:
  MipDialogOk(int kindButton) : kind_(kindButton), thread_([this] { Run(); }) {}
  ~MipDialogOk() {
    stop_ = true;
    thread_.join();
  }
  bool Answered() const { return answered_; }

 private:
  void Run() {
    for (int i = 0; i < 200 && !stop_ && !answered_; i++) {
      HWND dialog = FindWindowA("#32770", "Maximum Intensity Projection");
      if (dialog && IsWindowVisible(dialog) && IsWindowEnabled(dialog)) {
        Sleep(50);
        SendMessageA(GetDlgItem(dialog, kind_), BM_CLICK, 0, 0);
        answered_ = true;
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        return;
      }
      Sleep(25);
    }
  }
  int kind_;
  std::atomic<bool> stop_{false}, answered_{false};
  std::thread thread_;
};

// One closing against one holder.
struct Cell {
  Closing closing;
  StudyRecord* held = nullptr;
  std::vector<int16_t> pixels;
  bool intruded = false;
  bool heldThrough = true;  // the study was there with every pixel after the closing
};

class StudyHoldsTable : public StudyHoldsWindow {
 public:
  static StudyHoldsTable* self;
  Cell* cell_ = nullptr;

  void Hold(Cell& cell, StudyRecord* held) {
    cell.held = held;
    cell.pixels = Pixels(held);
  }
  // The closing, then the held study checked while its holder still has it.
  void IntrudeCell() {
    Cell& cell = *cell_;
    Intrude(cell.closing);
    cell.intruded = true;
    cell.heldThrough = cell.held->kind != StudyFree && Pixels(cell.held) == cell.pixels;
  }

  // ---- the holders; each returns false when it could not be set up ----

  bool Preset(Cell& cell) {
    StudyRecord* held = OpenHeldCandidate();
    if (!held) return false;
    Hold(cell, held);
    ImageRecord* image = &held->images[0];
    int32_t level = image->windowLevel;
    DialogIntruder intruder("Preset Window Values", [&](HWND dialog) {
      IntrudeCell();
      // Apply, then Cancel: both write into the dialog's own image.
      CheckRadioButton(dialog, 1011, 1015, 1011);
      SendMessageA(dialog, WM_COMMAND, 1017, 0);
    }, IDCANCEL);
    Command(CmdPresetWindows);
    if (held->kind != StudyFree) EXPECT_EQ(level, image->windowLevel);
    return true;
  }

  bool Arrow(Cell& cell) {
    StudyRecord* held = OpenHeldCandidate();
    if (!held) return false;
    Hold(cell, held);
    DialogIntruder intruder("Annotate Arrow", [&](HWND) { IntrudeCell(); }, IDCANCEL);
    Command(CmdAddArrow);
    // Cancelled: the new arrow was taken back off the image it was placed on.
    if (held->kind != StudyFree)
      for (const ArrowRecord& a : held->images[0].arrows) EXPECT_EQ(0, a.length);
    return true;
  }

  bool Movie(Cell& cell) {
    StudyRecord* held = OpenHeldCandidate();
    if (!held) return false;
    Hold(cell, held);
    static int frames;
    frames = 0;
    gCineFrameHook = [](int32_t) {
      // The pointer at the top: the fastest frames.
      if (++frames == 1) PostMessageA(self->Window(), WM_MOUSEMOVE, 0, MAKELPARAM(10, 2));
      if (frames == 3) self->IntrudeCell();
      if (frames == 5) PostMessageA(self->Window(), WM_RBUTTONDOWN, 0, 0);
    };
    Command(CmdMovieInterpolate);
    gCineFrameHook = nullptr;
    return true;
  }

  bool VesselBox(Cell& cell, MessageBoxRecorder& boxes) {
    StudyRecord* held = OpenHeldCandidate();
    if (!held) return false;
    Hold(cell, held);
    boxes.SetAction([](const RecordedBox& box) {
      if (box.caption == "QMV Cannot Perform Contrast Enhance  " && !self->cell_->intruded) self->IntrudeCell();
    });
    Command(CmdVesselTrace);
    boxes.SetAction(nullptr);
    // The trace's boxes belong to the main window, which they keep from the user.
    int traceBoxes = 0;
    for (const RecordedBox& b : boxes.Boxes())
      if (b.caption == "QMV Cannot Perform Contrast Enhance  " || b.caption == "Vessel Trace  ") {
        EXPECT_EQ((WindowHandle)window_, b.owner) << b.caption;
        traceBoxes++;
      }
    EXPECT_EQ(2, traceBoxes);
    return true;
  }

  bool Screen(Cell& cell, int command) {
    // The profile screen measures square images only (a stretched one is refused).
    StudyRecord* held = command == CmdIntensityProfile ? OpenHeldCandidate(48, 48) : OpenHeldCandidate();
    if (!held) return false;
    Hold(cell, held);
    Command(command);
    if (OperatingMode != (command == CmdIntensityProfile ? ModeProfile : ModeFilterPanel)) return false;
    IntrudeCell();
    // Left as the user leaves it, when the closing did not end it.
    if (OperatingMode == ModeProfile || OperatingMode == ModeFilterPanel)
      SendMessageA(window_, WM_COMMAND, CmdExitMode, 0);
    return true;
  }

  bool Mip(Cell& cell) {
    StudyRecord* held = LoadMipSource("mipsource", nullptr);
    if (!held) return false;
    Show(held);
    Hold(cell, held);
    {
      MipDialogOk ok(1012);  // rotation
      Command(CmdMip);
      if (!ok.Answered()) return false;
    }
    // The worker waits for this thread; a key moves the mode away from 50 first.
    SendMessageA(window_, WM_COMMAND, CmdMousePaging, 0);
    IntrudeCell();
    for (int i = 0; i < 500; i++) {
      TakeQuitMessage();
      if (OperatingMode == ModeIdle && gMipThread && WaitForSingleObject(gMipThread, 0) == WAIT_OBJECT_0) break;
      if (OperatingMode == ModeMousePaging) SendMessageA(window_, WM_COMMAND, CmdMousePaging, 0);
      Sleep(10);
    }
    return gMipThread && WaitForSingleObject(gMipThread, 0) == WAIT_OBJECT_0;
  }

  bool Spine(Cell& cell) {
    gSpineResourceModule = module_;
    WriteIniString(gProgramIniPath, "MenuSettings", "SMDir", dir_.File("measurements").c_str());
    static std::string login;
    login = dir_.WriteText("login.ini", "[Operator]\r\nID=Tech\r\n");
    snprintf(gSpineLoginIni, sizeof(gSpineLoginIni), "%s", login.c_str());
    StudyRecord* held = LoadSampleStudy(dir_.Path(), "spine", 3, false);
    if (!held) return false;
    Show(held);
    Hold(cell, held);
    DialogIntruder intruder("Quarvel Spine Measurement System - For Investigational Use Only",
                            [&](HWND) { IntrudeCell(); }, 2);
    Command(CmdSpineMeasurements);
    snprintf(gSpineLoginIni, sizeof(gSpineLoginIni), "VorelinLogin.ini");
    return intruder.done;
  }

  bool Join(Cell& cell) {
    gJoinDialogModule = module_;
    std::string top = WriteReleaseSevenStudy("top", 0), bottom = WriteReleaseSevenStudy("bottom", 24);
    StudyRecord* held = LoadStudyFromPath(top);
    StudyRecord* other = LoadStudyFromPath(bottom);
    if (!held || !other) return false;
    Show(held);
    Hold(cell, held);
    gJoinDialogHook = [](void* dialog) {
      self->IntrudeCell();
      PostMessageA((HWND)dialog, WM_COMMAND, IDCANCEL, 0);
    };
    Command(CmdJoinStudies);
    gJoinDialogHook = nullptr;
    return true;
  }

  // The console sends a study whose last bytes trickle in; the closings come while
  // the server receives into it.
  bool Receipt(Cell& cell) {
    if (!SockStartup()) return false;
    int port = 0;
    for (int i = 0; i < 500 && !port; i++) {
      if (gServerSocket != kNoSocket) port = SockLocalPort(gServerSocket);
      if (!port) Sleep(10);
    }
    if (!port) { ADD_FAILURE() << "no port"; return false; }
    ConsoleStudy study = MakeConsoleStudy(dir_.Path(), 3, 1, 24, 20, false);
    if (study.images != 3) { ADD_FAILURE() << "no console study"; return false; }
    ConsoleSession session;
    session.send = StudyTransferBytes('S', "/usr/si/77/5.1", study);
    session.trickleAfter = (int)session.send.size() - 60;
    session.trickleMs = 10;
    ConsoleOutcome outcome;
    std::atomic<bool> done{false};
    std::thread console([&] {
      ConsoleStandIn standIn(port);
      outcome = standIn.Run(session);
      done = true;
    });
    // The study the server receives into, once its images exist.
    StudyRecord* receiving = nullptr;
    for (int i = 0; i < 1000 && !receiving && !done; i++) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
      TakeQuitMessage();
      for (int k = 0; k < kDiskStudySlots && !receiving; k++) {
        StudyRecord* s = &gStudyTable[k];
        if (s->kind != StudyFree && s->images && strstr(s->studyPath, "5.1") && gStudyTransferBusy) receiving = s;
      }
    }
    if (receiving) {
      cell.held = receiving;
      cell.pixels.clear();  // still arriving
      IntrudeCell();
      cell.heldThrough = receiving->kind != StudyFree || !gStudyTransferBusy;
    }
    while (!done) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
      TakeQuitMessage();
    }
    console.join();
    for (int i = 0; i < 50 && ServerBusy; i++) {
      TakeQuitMessage();
      Sleep(10);
    }
    // The transfer was served whole, into a study nothing freed under it.
    EXPECT_EQ(AckBytes(0, 0, 2), outcome.reply);
    if (!receiving) { ADD_FAILURE() << "not seen receiving " << outcome.connected << " " << outcome.reply.size(); return false; }
    // What the study holds once it is in: the console's pixels.
    std::vector<int16_t> words(study.words.begin(), study.words.end());
    cell.pixels = words;
    return true;
  }

  // A study a MIP can be made of: 8 slices of 32 x 32 in one stack, with its file.
  StudyRecord* LoadMipSource(const char* name, std::vector<int16_t>* written) {
    SiStudy si;
    MakeSiStudy(&si, 8, 1, false);
    for (int i = 0; i < 8; i++) {
      ImageChunk& c = si.images[(size_t)i];
      c.columns = c.rows = 32;
      c.pixelsPerMm = 0.25f;
      c.sliceThickness = 4.0f;
      c.sliceCentre3 = 4.0f * (float)i;
    }
    std::vector<int16_t> pixels((size_t)8 * 32 * 32);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (int16_t)((i * 2654435761u >> 7) % 4000);
    std::string base = dir_.File(name);
    if (!WriteStudyPair(base, si, pixels)) return nullptr;
    if (written) *written = pixels;
    return LoadStudyFromPath(base);
  }

  std::string WriteReleaseSevenStudy(const char* name, int firstRow) {
    const int n = 32, slices = 5;
    SiStudy study;
    MakeSiStudy(&study, slices, 1, false);
    memset(study.scan.softwareRelease, 0, sizeof(study.scan.softwareRelease));
    memcpy(study.scan.softwareRelease, "7.1", 3);
    for (size_t i = 0; i < study.images.size(); i++) {
      ImageChunk& c = study.images[i];
      c.columns = c.rows = n;
      c.pixelsPerMm = 0.5f;
      c.fovCm = 6.4f;
      c.sliceThickness = 2.0f;
      c.planeAngle1 = c.planeAngle2 = c.planeAngle3 = 0;
      c.sliceCentre1 = 0;
      c.sliceCentre2 = (float)firstRow;
      c.sliceCentre3 = (float)i * 2;
      double plane[6] = {1, 0, 0, 0, 1, 0};
      memcpy(c.acquiredPlane, plane, sizeof(plane));
      c.flipFlags = 0;
    }
    std::vector<int16_t> pixels;
    for (int s = 0; s < slices; s++)
      for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) pixels.push_back((int16_t)(1 + (s * 31 + (firstRow + r) * 7 + c * 3) % 4000));
    std::string base = dir_.File(name);
    EXPECT_TRUE(WriteStudyPair(base, study, pixels));
    return base;
  }
};
StudyHoldsTable* StudyHoldsTable::self = nullptr;

enum HolderKind {
  kPreset, kArrow, kMovie, kVesselBox, kProfile, kFilterPanel, kMipWorker, kSpine, kJoin, kReceipt, kHolders
};
const char* const kHolderNames[kHolders] = {"preset dialog",  "arrow dialog", "playing movie", "vessel trace box",
                                            "profile screen", "filter panel", "MIP worker",    "spine screen",
                                            "join dialog",    "console receipt"};

// Whether the held study is still open once its holder has ended: a close refused
// (a modal screen, a movie, a worker, the user's close of a held study) keeps it; a
// close kept for the holder (the console's) runs when the holder gives it back.
bool OpenAfterwards(HolderKind h, Closing c) {
  switch (h) {
    case kVesselBox: return c != kConsoleB;
    // The open request waits for the receipt's end and is refused while the server
    // still holds the program lock.
    case kReceipt: return c != kConsoleB;
    default: return true;
  }
}

TEST_F(StudyHoldsTable, NoClosingCommandFreesTheStudyOfAnyHolder) {
  self = this;
  MessageBoxRecorder boxes;
  WriteIniString(gProgramIniPath, "MenuSettings", "JoinCheckFlag", "0");
  for (int h = 0; h < kHolders; h++) {
    for (int c = 0; c < kClosings; c++) {
      std::string where = std::string(kHolderNames[h]) + ", " + kClosingNames[c];
      SCOPED_TRACE(where);
      Cell cell;
      cell.closing = (Closing)c;
      cell_ = &cell;
      boxes.Clear();
      bool ran = false;
      switch ((HolderKind)h) {
        case kPreset: ran = Preset(cell); break;
        case kArrow: ran = Arrow(cell); break;
        case kMovie: ran = Movie(cell); break;
        case kVesselBox: ran = VesselBox(cell, boxes); break;
        case kProfile: ran = Screen(cell, CmdIntensityProfile); break;
        case kFilterPanel: ran = Screen(cell, CmdFilterPanel); break;
        case kMipWorker: ran = Mip(cell); break;
        case kSpine: ran = Spine(cell); break;
        case kJoin: ran = Join(cell); break;
        case kReceipt: ran = Receipt(cell); break;
        default: break;
      }
      cell_ = nullptr;
      ASSERT_TRUE(ran);
      ASSERT_TRUE(cell.intruded);
      // Nothing freed the study while it was held: every pixel was still there.
      EXPECT_TRUE(cell.heldThrough);
      EXPECT_EQ(0, gMoviePlaying);
      Pump();
      // Once the holder has ended: still open with its pixels, or closed as kept.
      bool open = cell.held->kind != StudyFree && Pixels(cell.held) == cell.pixels;
      EXPECT_EQ(OpenAfterwards((HolderKind)h, (Closing)c), open);
      // A refused close of the user's is told; nothing else is.
      bool userClose = c == kClose || c == kCloseAll || c == kCloseActive || c == kLeaveMode;
      bool toldUser = (h == kVesselBox && userClose) || (h == kMipWorker && (userClose || c == kOpenLimit));
      EXPECT_EQ(toldUser ? 1 : 0, CountBoxes(boxes, "Study in use")) << where;
      EXPECT_TRUE(Answers());
      OperatingMode = ModeIdle;
      gMouseMode = ModeIdle;
      UnlockOpMode();
      UnlockQmv();
      ReleaseCursorClip();
      ClearPortalImages();
      CloseAllStudies();
      SetMaxOpenStudies(1);
      Pump();
    }
  }
}


// ---- The faults one by one ----

// Cancels, from its own thread, every visible dialog of this process other than the
// one named; counts them.
class OtherDialogCanceller {
 public:
  explicit OtherDialogCanceller(const char* keep) : keep_(keep), thread_([this] { Run(); }) {}
  ~OtherDialogCanceller() {
    stop_ = true;
    thread_.join();
  }
  int Cancelled() const { return cancelled_; }

 private:
  static BOOL CALLBACK Each(HWND w, LPARAM p) {
    OtherDialogCanceller* self = (OtherDialogCanceller*)p;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[32] = "", title[200] = "";
    GetClassNameA(w, cls, sizeof(cls));
    // Read without a message: the window's thread may be busy.
    WCHAR wide[200] = L"";
    InternalGetWindowText(w, wide, 200);
    WideCharToMultiByte(CP_ACP, 0, wide, -1, title, sizeof(title), nullptr, nullptr);
    if (pid == GetCurrentProcessId() && strcmp(cls, "#32770") == 0 && IsWindowVisible(w) && IsWindowEnabled(w) &&
        self->keep_ != title) {
      PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
      self->cancelled_++;
      Sleep(200);
    }
    return TRUE;
  }
  void Run() {
    while (!stop_) {
      EnumWindows(Each, (LPARAM)this);
      Sleep(50);
    }
  }
  std::string keep_;
  std::atomic<bool> stop_{false};
  std::atomic<int> cancelled_{0};
  std::thread thread_;
};

TEST_F(StudyHoldsTable, SpineSaveAsLeavesTheMainWindowDisabledAndItsStudyToTheScreen) {
  MessageBoxRecorder boxes;
  self = this;
  gSpineResourceModule = module_;
  WriteIniString(gProgramIniPath, "MenuSettings", "SMDir", dir_.File("measurements").c_str());
  std::string login = dir_.WriteText("login.ini", "[Operator]\r\nID=Tech\r\n");
  snprintf(gSpineLoginIni, sizeof(gSpineLoginIni), "%s", login.c_str());
  StudyRecord* held = LoadSampleStudy(dir_.Path(), "spine", 6, false);
  ASSERT_NE(nullptr, held);
  Show(held);
  std::vector<int16_t> pixels = Pixels(held);
  const char kCaption[] = "Quarvel Spine Measurement System - For Investigational Use Only";
  bool enabledUnder = true, grown = false, intact = false;
  int cancelled = 0;
  DialogIntruder intruder(kCaption, [&](HWND spine) {
    auto click = [&](int x, int y) {
      SendMessageA(spine, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
      SendMessageA(spine, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
      SendMessageA(spine, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    };
    // A path, its curved reformat, and Save: Save Study Locally on the main window
    // with its real Save As dialog, cancelled.
    SendMessageA(spine, WM_COMMAND, 1274, 0);
    click(50, 40);
    click(50, 300);
    SendMessageA(spine, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(60, 400));
    SendMessageA(spine, WM_COMMAND, 1277, 0);
    {
      OtherDialogCanceller canceller(kCaption);
      SendMessageA(spine, WM_COMMAND, 1311, 0);
      cancelled = canceller.Cancelled();
    }
    // The main window stays disabled beneath the screen.
    enabledUnder = IsWindowEnabled(window_) != FALSE;
    // Close All from the menu bar (posted, as a menu click is) and from another program.
    PostMessageA(window_, WM_COMMAND, CmdCloseAllStudies, 0);
    MSG m;
    while (PeekMessageA(&m, window_, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    FromOtherThread([&] { SendMessageA(window_, WM_COMMAND, CmdCloseAllStudies, 0); });
    intact = held->kind != StudyFree && Pixels(held) == pixels;
    // Grow Region on the screen's study.
    SendMessageA(spine, WM_COMMAND, 1370, 0);
    int side = SpinePaneSide();
    click(side / 2, side / 2);
    grown = gSpineRegion && !gSpineRegion->points.empty();
  }, 2);
  Command(CmdSpineMeasurements);
  snprintf(gSpineLoginIni, sizeof(gSpineLoginIni), "VorelinLogin.ini");
  ASSERT_TRUE(intruder.done);
  EXPECT_EQ(1, cancelled);
  EXPECT_FALSE(enabledUnder);
  EXPECT_TRUE(intact);
  EXPECT_TRUE(grown);
  Pump();
  EXPECT_TRUE(IsWindowEnabled(window_));
  EXPECT_NE(StudyFree, held->kind);
  EXPECT_TRUE(Pixels(held) == pixels);
  EXPECT_TRUE(Answers());
}

TEST_F(StudyHoldsTable, AConsoleTransferDuringAnInterpolatedMovieWaitsForItsEnd) {
  MessageBoxRecorder boxes;
  self = this;
  ASSERT_TRUE(SockStartup());
  int port = 0;
  for (int i = 0; i < 500 && !port; i++) {
    if (gServerSocket != kNoSocket) port = SockLocalPort(gServerSocket);
    if (!port) Sleep(10);
  }
  ASSERT_GT(port, 0);
  // The shown study and the console's have the same size: the new one would fit the
  // old one's slot.
  StudyRecord* held = OpenHeldCandidate();
  ASSERT_NE(nullptr, held);
  std::vector<int16_t> pixels = Pixels(held);
  static ConsoleStudy study;
  study = MakeConsoleStudy(dir_.Path(), 6, 1, 48, 40, false);
  ASSERT_EQ(6, study.images);
  static std::atomic<int> stage;
  static std::thread helper;
  static ConsoleOutcome outcome;
  static StudyRecord* sHeld;
  static std::vector<int16_t>* sPixels;
  static bool heldDuring, otherSlot;
  static int port_;
  stage = 0;
  sHeld = held;
  sPixels = &pixels;
  heldDuring = otherSlot = false;
  port_ = port;
  gCineFrameHook = [](int32_t) {
    if (stage == 0) PostMessageA(self->Window(), WM_MOUSEMOVE, 0, MAKELPARAM(10, 2));
    if (stage == 0) {
      stage = 1;
      helper = std::thread([] {
        ConsoleStandIn console(port_);
        ConsoleSession session;
        session.send = StudyTransferBytes('S', "/usr/si/12/3.1", study);
        outcome = console.Run(session);
        // Sent while the movie still plays: a close, and a command that waits.
        SendMessageA(self->Window(), WM_COMMAND, CmdCloseAllStudies, 0);
        SendMessageA(self->Window(), WM_COMMAND, CmdFormat1Up, 0);
        stage = 2;
      });
    } else if (stage == 2) {
      stage = 3;
      heldDuring = sHeld->kind != StudyFree && Pixels(sHeld) == *sPixels;
      for (int i = 0; i < kDiskStudySlots; i++) {
        StudyRecord* s = &gStudyTable[i];
        if (s != sHeld && s->kind != StudyFree && s->imageCount == 6 && strstr(s->studyPath, "3.1")) otherSlot = true;
      }
      PostMessageA(self->Window(), WM_RBUTTONDOWN, 0, 0);
    }
  };
  Command(CmdMovieInterpolate);
  gCineFrameHook = nullptr;
  if (helper.joinable()) helper.join();
  EXPECT_EQ(AckBytes(0, 0, 2), outcome.reply);
  EXPECT_TRUE(heldDuring);
  EXPECT_TRUE(otherSlot);
  for (int i = 0; i < 20; i++) Pump();
  // After the movie: the console's close was done, the new study stays shown (the
  // Close All sent during the movie did not run), and the 1-up format ran.
  EXPECT_TRUE(held->kind == StudyFree || Pixels(held) != pixels);
  StudyRecord* shown = gActiveStudy;
  ASSERT_NE(nullptr, shown);
  EXPECT_NE(nullptr, strstr(shown->studyPath, "3.1"));
  EXPECT_TRUE(Pixels(shown) == std::vector<int16_t>(study.words.begin(), study.words.end()));
  EXPECT_EQ(0, gScreenFormat);
  EXPECT_TRUE(Answers());
}

TEST_F(StudyHoldsTable, RotateAndTumbleKeepsItsRotationUnderTwoOpenStudies) {
  MessageBoxRecorder boxes;
  self = this;
  SetMaxOpenStudies(2);
  std::vector<int16_t> pixels;
  StudyRecord* source = LoadMipSource("rt", &pixels);
  ASSERT_NE(nullptr, source);
  Show(source);
  // The rotation shown when the tumble asks for a slot.
  static StudyRecord* rotation;
  rotation = nullptr;
  boxes.SetAction([](const RecordedBox& box) {
    if (box.caption == "Open Study Limit  " && !rotation) rotation = gActiveStudy;
  });
  {
    MipDialogOk ok(2001);  // Rotate & Tumble, auto save on
    Command(CmdMip);
    ASSERT_TRUE(ok.Answered());
  }
  for (int i = 0; i < 1000; i++) {
    TakeQuitMessage();
    if (OperatingMode == ModeIdle && gMipThread && WaitForSingleObject(gMipThread, 0) == WAIT_OBJECT_0) break;
    Sleep(10);
  }
  boxes.SetAction(nullptr);
  Pump();
  // The tumble was refused with the limit's box; nothing was closed for it.
  EXPECT_EQ(1, CountBoxes(boxes, "Open Study Limit"));
  ASSERT_NE(nullptr, rotation);
  EXPECT_EQ(StudyMip, rotation->kind);
  EXPECT_NE(StudyFree, source->kind);
  int mips = 0;
  for (int i = 0; i < kStudySlots; i++) mips += gStudyTable[i].kind == StudyMip;
  EXPECT_EQ(1, mips);
  // The rotation's projections are there, not an empty study.
  std::vector<int16_t> projected = Pixels(rotation);
  ASSERT_FALSE(projected.empty());
  int16_t brightest = 0, darkest = 4095;
  for (int16_t v : projected) {
    brightest = v > brightest ? v : brightest;
    darkest = v < darkest ? v : darkest;
  }
  EXPECT_GT(brightest, darkest);
  EXPECT_TRUE(Answers());
}

}  // namespace
