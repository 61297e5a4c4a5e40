// Filming 20 frames of 1024 x 1024 on dcmtk's print SCP over the loopback, in MB/s
// of pixel data, next to a plain loopback transfer of the same bytes.
#include <cstdio>

#ifdef _WIN32
// Measures how fast generated frames are filmed over DICOM to a local dcmprscp process, and sets
// that against a plain TCP copy of the same buffer. On Windows main only prints a note and returns
// 0. Elsewhere main writes a printer configuration into a temporary folder, spawns the SCP, polls
// until its port is listening, and runs the print job with its own output silenced. CPU time of
// both processes is read from /proc on either side of the job. The exit code follows the job's
// result, not its speed.
int main() {
  printf("bench_dicom_print: native build only\n");
  return 0;
}
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "film/dicom/print_job.h"

// POSIX leaves this declaration to the program; main copies the list to build the child's
// environment.
extern char** environ;

static const int kFrames = 20;
static const int kSide = 1024;

static double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU seconds a process has used (user + system).
static double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in field 2 is in parentheses and may itself contain spaces or parentheses, so
  // parsing starts after the last one. A file that could not be read gives 0.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  // Skipping ") " makes the first token field 3, hence the start at 3. Fields 14 and 15 are user
  // and system time in clock ticks; at 100 ticks a second, 250 ticks become 2.5 s.
  for (int i = 3; i <= 15 && fields >> f; i++) {
    if (i == 14) utime = atol(f.c_str());
    if (i == 15) stime = atol(f.c_str());
  }
  return (double)(utime + stime) / sysconf(_SC_CLK_TCK);
}

// Binds to port 0 and reads the chosen port back with getsockname. Returns a listening socket that
// the caller must close, or -1 with *port left untouched.
static int Listen(int* port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, (sockaddr*)&a, sizeof(a)) != 0 || listen(s, 1) != 0) return -1;
  socklen_t n = sizeof(a);
  getsockname(s, (sockaddr*)&a, &n);
  *port = ntohs(a.sin_port);
  return s;
}

// The same bytes through one plain TCP connection, read by a thread that drops them.
static double PlainLoopback(const std::vector<uint8_t>& bytes) {
  int port = 0;
  int listener = Listen(&port);
  if (listener < 0) return 0;
  std::thread reader([listener] {
    int c = accept(listener, nullptr, nullptr);
    std::vector<uint8_t> buffer(65536);
    while (recv(c, buffer.data(), buffer.size(), 0) > 0) {
    }
    close(c);
  });
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(s, (sockaddr*)&a, sizeof(a));
  auto start = std::chrono::steady_clock::now();
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take fewer bytes than offered, so the loop advances by what it reports.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    ssize_t n = send(s, bytes.data() + sent, std::min<size_t>(65536, bytes.size() - sent), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += (size_t)n;
  }
  // The half-close gives the reader its end of stream; without it recv would keep waiting and join
  // would not return. The time is taken after the join, so it covers reading the bytes and not
  // just queueing them.
  shutdown(s, SHUT_WR);
  reader.join();
  double t = Seconds(start);
  close(s);
  close(listener);
  return bytes.size() / t / 1e6;
}

int main() {
  if (access("/usr/bin/dcmprscp", X_OK) != 0) {
    printf("bench_dicom_print: dcmprscp is not installed\n");
    return 0;
  }
  // mkdtemp overwrites the X characters in place, so this has to be a writable array.
  char folder[] = "/tmp/qmv-bench-dicom-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::string dir = folder;
  mkdir((dir + "/db").c_str(), 0755);
  mkdir((dir + "/spool").c_str(), 0755);
  int port = 0;
  // Used only to learn a free port number; it is closed so that the SCP can listen there.
  int probe = Listen(&port);
  close(probe);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child reads it. The title QMVCAMERA must match the one in argv and in
  // StartDicomPrintJob.
  std::ofstream(dir + "/prscp.cfg")
      << "[[GENERAL]]\n[DATABASE]\nDirectory = " << dir << "/db\n[PRINT]\nDirectory = " << dir
      << "/spool\nDetailedLog = false\nBinaryLog = false\n[[COMMUNICATION]]\n[QMVCAMERA]\nAetitle = QMVCAMERA\n"
         "Description = bench\nHostname = localhost\nPort = "
      << port
      << "\nType = LOCALPRINTER\nDisplayFormat = 1,1\\2,2\\4,5\nFilmDestination = MAGAZINE\nFilmSizeID = 14INX17IN\n"
         "MagnificationType = REPLICATE\\BILINEAR\\CUBIC\\NONE\nMediumType = PAPER\\CLEAR FILM\\BLUE FILM\n"
         "BorderDensity = BLACK\\WHITE\nEmptyImageDensity = BLACK\\WHITE\nMaxPDU = 16384\nImplicitOnly = false\n"
         "DisableNewVRs = false\nSupports12Bit = true\nMinDensity = 20\nMaxDensity = 320\n";
  std::string config = dir + "/prscp.cfg", log = dir + "/prscp.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Has to follow the open action: descriptor 2 then copies the log file and not the inherited
  // stdout.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {"dcmprscp", "-c", config.c_str(), "-p", "QMVCAMERA", nullptr};
  // The SCP answers in several small writes: without TCP_NODELAY each answer waits for
  // the client's delayed acknowledgement. QMV_BENCH_NAGLE=1 keeps its default.
  std::vector<char*> env;
  // Only pointers are copied, so the strings must stay alive until the spawn; posix_spawn also
  // needs the closing null entry.
  for (char** e = environ; *e; e++) env.push_back(*e);
  static char noDelay[] = "TCP_NODELAY=1";
  const char* nagle = getenv("QMV_BENCH_NAGLE");
  if (!nagle || strcmp(nagle, "1") != 0) env.push_back(noDelay);
  env.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, "/usr/bin/dcmprscp", &actions, nullptr, (char* const*)argv, env.data()) != 0) return 1;
  posix_spawn_file_actions_destroy(&actions);
  char wanted[16];
  // /proc/net/tcp writes ports as four upper-case hex digits, so port 11112 is searched as ":2B68
  // ". State 0A on the same line means listening. The 200 polls of 25 ms allow about five seconds.
  snprintf(wanted, sizeof(wanted), ":%04X ", port);
  for (int i = 0; i < 200; i++) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    bool up = false;
    while (std::getline(tcp, line)) up = up || (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos);
    if (up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::vector<uint8_t> frames((size_t)kFrames * kSide * kSide);
  // Keeps bits 24 to 31 of the product, a repeatable pattern: byte 1 is 0x9E and byte 2 is 0x3C.
  for (size_t i = 0; i < frames.size(); i++) frames[i] = (uint8_t)(i * 2654435761u >> 24);
  char portText[16];
  snprintf(portText, sizeof(portText), "%d", port);
  // stderr carries the job's progress lines: keep them out of the figures.
  fflush(stderr);
  int savedErr = dup(2), savedOut = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  dup2(null, 1);
  char medium[] = "BLUE";
  // Differences are needed because both processes have already used CPU time by now. The second
  // reading comes before PlainLoopback, so that transfer is not counted.
  double peerBefore = ProcessCpu(pid), selfBefore = ProcessCpu(getpid());
  auto start = std::chrono::steady_clock::now();
  StartDicomPrintJob(20, kSide, 1, "QMVCAMERA", "QMV", "127.0.0.1", portText, medium);
  for (int f = 0; f < kFrames; f++) AddDicomFrame(frames.data() + (size_t)f * kSide * kSide, 0);
  CloseFrameGroup();
  int result = RunDicomPrintJob();
  double filmSeconds = Seconds(start);
  double peerCpu = ProcessCpu(pid) - peerBefore, selfCpu = ProcessCpu(getpid()) - selfBefore;
  // Must come before stdout is restored, or text still buffered from the job would reach the
  // terminal.
  fflush(stdout);
  dup2(savedErr, 2);
  dup2(savedOut, 1);
  close(null);
  double plain = PlainLoopback(frames);
  double film = frames.size() / filmSeconds / 1e6;
  printf("DICOM print of %d frames of %d x %d to dcmprscp: %s, %.2f s, %.1f MB/s of pixel data\n", kFrames, kSide,
         kSide, result == 0 ? "done" : "FAILED", filmSeconds, film);
  printf("CPU during the job: client %.2f s, dcmprscp %.2f s\n", selfCpu, peerCpu);
  printf("plain loopback transfer of the same %.1f MB: %.1f MB/s; DICOM print reaches %.0f%% of it\n",
         frames.size() / 1e6, plain, 100.0 * film / plain);
  kill(pid, SIGTERM);
  int status;
  // Waits until the SCP has ended, so it no longer writes into the folder when that is removed.
  waitpid(pid, &status, 0);
  std::string clean = "rm -rf '" + dir + "'";
  if (system(clean.c_str()) != 0) return 1;
  return result == 0 ? 0 : 1;
}
#endif
