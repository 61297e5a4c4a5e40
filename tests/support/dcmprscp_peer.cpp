/*
 * Runs dcmtk's dcmprscp as a child process on a free loopback port and reads back what it stored
 * with dcmdump. Start picks the port, writes the configuration, spawns the process and then
 * watches the kernel's TCP table until the port listens; Stop ends the process and waits until it
 * is gone. Configuration, log, database and dumped pixels lie under folder_, which the methods
 * share. On Windows the same steps go through a shell started under Wine, with marker and output
 * files in place of process handles and pipes.
 */
#include "tests/support/dcmprscp_peer.h"

#ifndef _WIN32
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "net/net_io.h"

extern char** environ;

namespace fs = std::filesystem;


#ifdef _WIN32
// Under Wine a Unix program starts through CreateProcess; paths are handed over in
// their Unix form.
static std::string UnixPath(const std::string& windowsPath) {
  typedef char* (*ToUnix)(const WCHAR*);
  // Only Wine's kernel32 exports this function. On real Windows the lookup gives null and the path
  // comes back empty, which Available and Start take as "cannot run here".
  static ToUnix toUnix = (ToUnix)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
  if (!toUnix) return std::string();
  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH);
  char* unix = toUnix(wide);
  if (!unix) return std::string();
  std::string out = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

// A Unix child's handle cannot be waited on under Wine: the script touches a marker
// file in folder when it is done, and that is waited for.
static bool RunShell(const std::string& script, const std::string& folder) {
  // The counter gives a call its own marker (done.1, done.2), so a script that finishes after its
  // time-out cannot be taken for the next one.
  static int serial = 0;
  std::string marker = (fs::path(folder) / ("done." + std::to_string(++serial))).string();
  // The script sits inside double quotes, so scripts passed in must quote their paths with single
  // quotes; a double quote would end the argument early.
  std::string command = "/bin/sh -c \"" + script + "; touch '" + UnixPath(marker) + "'\"";
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi;
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // 2400 rounds of 25 ms give the script about 60 s. On false it may still be running.
  for (int i = 0; i < 2400; i++) {
    if (GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES) {
      DeleteFileA(marker.c_str());
      return true;
    }
    Sleep(25);
  }
  return false;
}
#endif

DcmprscpPeer::DcmprscpPeer(const std::string& folder) : folder_(folder), port_(0), pid_(0) {}
DcmprscpPeer::~DcmprscpPeer() { Stop(); }

bool DcmprscpPeer::Available() {
#ifdef _WIN32
  return !UnixPath("C:\\").empty() && GetFileAttributesA("Z:\\usr\\bin\\dcmprscp") != INVALID_FILE_ATTRIBUTES;
#else
  return access("/usr/bin/dcmprscp", X_OK) == 0 && access("/usr/bin/dcmdump", X_OK) == 0;
#endif
}

// The section name must match the -p argument in Start and the title the client calls. A doubled
// backslash in these literals is one in the file, where it separates the values of a list.
static std::string Config(const std::string& unixFolder, int port) {
  std::ostringstream cfg;
  cfg << "[[GENERAL]]\n[DATABASE]\nDirectory = " << unixFolder << "/db\n[PRINT]\nDirectory = " << unixFolder
      << "/spool\nDetailedLog = false\nBinaryLog = false\n[[COMMUNICATION]]\n[QMVCAMERA]\n"
         "Aetitle = QMVCAMERA\nDescription = test camera\nHostname = localhost\nPort = "
      << port
      << "\nType = LOCALPRINTER\n"
         "DisplayFormat = 1,1\\2,1\\2,2\\2,3\\3,3\\3,4\\3,5\\4,4\\4,5\\4,6\\5,6\n"
         "FilmDestination = MAGAZINE\\PROCESSOR\nFilmSizeID = 14INX17IN\\8INX10IN\n"
         "MagnificationType = REPLICATE\\BILINEAR\\CUBIC\\NONE\nMediumType = PAPER\\CLEAR FILM\\BLUE FILM\n"
         "BorderDensity = BLACK\\WHITE\nEmptyImageDensity = BLACK\\WHITE\nMaxPDU = 16384\n"
         "ImplicitOnly = false\nDisableNewVRs = false\nSupports12Bit = true\nMinDensity = 20\nMaxDensity = 320\n";
  return cfg.str();
}

bool DcmprscpPeer::Start() {
  SockStartup();
  NetSocket probe = SockCreateStream();
  // Binding to port 0 lets the system choose a free port. The probe is closed again before the SCP
  // starts, since the SCP has to bind that same port.
  port_ = probe != kNoSocket && SockBind(probe, SockLoopbackAddress(), 0) ? SockLocalPort(probe) : 0;
  SockClose(probe);
  if (!port_) return false;
  fs::create_directories(fs::path(folder_) / "db");
  fs::create_directories(fs::path(folder_) / "spool");
#ifdef _WIN32
  std::string unixFolder = UnixPath(folder_);
  if (unixFolder.empty()) return false;
  std::ofstream(fs::path(folder_) / "prscp.cfg", std::ios::binary) << Config(unixFolder, port_);
  // The shell leaves the SCP running in the background and notes its process id.
  if (!RunShell("TCP_NODELAY=1 /usr/bin/dcmprscp -c '" + unixFolder + "/prscp.cfg' -p QMVCAMERA >'" + unixFolder +
                    "/prscp.log' 2>&1 </dev/null & echo $! >'" + unixFolder + "/prscp.pid'",
                folder_))
    return false;
  // Only a mark that Stop has something to end; the real process id is in prscp.pid.
  pid_ = 1;
  char wanted[16];
  snprintf(wanted, sizeof(wanted), ":%04X ", port_);
  for (int i = 0; i < 200; i++) {
    std::ifstream tcp("Z:\\proc\\net\\tcp");
    std::string line;
    while (std::getline(tcp, line))
      if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
    Sleep(25);
  }
  return false;
#else
  std::ofstream(folder_ + "/prscp.cfg") << Config(folder_, port_);
  std::string config = folder_ + "/prscp.cfg";
  std::string log = folder_ + "/prscp.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open of descriptor 1, so that error output joins the log; the other way round
  // it would go to the parent's standard output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {"dcmprscp", "-c", config.c_str(), "-p", "QMVCAMERA", nullptr};
  // Its answers leave in several small writes: without TCP_NODELAY each waits for a
  // delayed acknowledgement.
  std::vector<char*> env;
  // posix_spawn replaces the whole environment, so the parent's entries are carried over. The
  // vector only borrows the strings.
  for (char** e = environ; *e; e++) env.push_back(*e);
  static char noDelay[] = "TCP_NODELAY=1";
  env.push_back(noDelay);
  env.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/usr/bin/dcmprscp", &actions, nullptr, (char* const*)argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Set before the wait below, so that Stop or the destructor also ends a child that never came to
  // listen.
  pid_ = pid;
  // Listening once the port shows in the kernel's table (a probing connection would
  // upset the single-threaded SCP).
  char wanted[16];
  // The table writes ports as four uppercase hex digits, and state 0A is LISTEN: port 11112 is
  // looked for as ":2B68 ".
  snprintf(wanted, sizeof(wanted), ":%04X ", port_);
  // 200 rounds of 25 ms, so about 5 s before giving up.
  for (int i = 0; i < 200; i++) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    while (std::getline(tcp, line))
      if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
#endif
}

void DcmprscpPeer::Stop() {
#ifdef _WIN32
  if (pid_ > 0) {
    std::string unixFolder = UnixPath(folder_);
    // This shell is not the SCP's parent and cannot wait for it, so it polls with kill -0, which
    // only tests whether the process exists.
    RunShell("p=$(cat '" + unixFolder + "/prscp.pid'); kill $p 2>/dev/null; while kill -0 $p 2>/dev/null; do sleep 0.05; done",
             folder_);
    pid_ = 0;
  }
#else
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    // Reaps the child; without this it would stay a zombie, and Stop could return while the SCP
    // still holds its port and files.
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
#endif
}

std::vector<std::string> DcmprscpPeer::StoredFiles() const {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code a missing db folder gives an empty list instead of an exception. The
  // result is sorted because directory order is unspecified.
  for (auto& entry : fs::recursive_directory_iterator(fs::path(folder_) / "db", ec))
    if (entry.is_regular_file() && entry.path().filename() != "index.dat") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

static std::string RunCommand(const std::string& command, const std::string& folder) {
  std::string out;
#ifdef _WIN32
  std::string unixFolder = UnixPath(folder);
  RunShell("(" + command + ") >'" + unixFolder + "/command.out' 2>&1", folder);
  std::ifstream in(fs::path(folder) / "command.out", std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#else
  FILE* p = popen(command.c_str(), "r");
  // A failed start gives the same empty text as a command that printed nothing.
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
  pclose(p);
#endif
  return out;
}

static std::string PeerPath(const std::string& file) {
#ifdef _WIN32
  return UnixPath(file);
#else
  return file;
#endif
}

std::string DcmprscpPeer::Dump(const std::string& file) const {
  return RunCommand("/usr/bin/dcmdump -q '" + PeerPath(file) + "' 2>&1", folder_);
}

std::vector<unsigned char> DcmprscpPeer::PixelData(const std::string& file) const {
  fs::path out = fs::path(folder_) / "pixels";
  // Emptied first, so that a file found below comes from this dump and not from an earlier call.
  fs::remove_all(out);
  fs::create_directories(out);
  RunCommand("cd '" + PeerPath(out.string()) + "' && /usr/bin/dcmdump -q +W . '" + PeerPath(file) + "' >/dev/null 2>&1",
             folder_);
  std::vector<unsigned char> bytes;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(out, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // Only the first file found is read. If dcmdump wrote none, the result stays empty.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    break;
  }
  return bytes;
}
