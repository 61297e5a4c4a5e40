#include "tests/support/dcmprscp_peer.h"

#ifndef _WIN32
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "link/net_io.h"

extern char** environ;

namespace fs = std::filesystem;

#ifndef _WIN32
static int FreeLoopbackPort() {
  NetSocket s = SockCreateStream();
  if (s == kNoSocket) return 0;
  int port = SockBind(s, SockLoopbackAddress(), 0) ? SockLocalPort(s) : 0;
  SockClose(s);
  return port;
}
#endif

DcmprscpPeer::DcmprscpPeer(const std::string& folder) : folder_(folder), port_(0), pid_(0) {}
DcmprscpPeer::~DcmprscpPeer() { Stop(); }

bool DcmprscpPeer::Available() {
#ifdef _WIN32
  return false;
#else
  return access("/usr/bin/dcmprscp", X_OK) == 0 && access("/usr/bin/dcmdump", X_OK) == 0;
#endif
}

bool DcmprscpPeer::Start() {
#ifdef _WIN32
  return false;
#else
  SockStartup();
  port_ = FreeLoopbackPort();
  if (!port_) return false;
  fs::create_directories(folder_ + "/db");
  fs::create_directories(folder_ + "/spool");
  std::ofstream cfg(folder_ + "/prscp.cfg");
  cfg << "[[GENERAL]]\n[DATABASE]\nDirectory = " << folder_ << "/db\n[PRINT]\nDirectory = " << folder_
      << "/spool\nDetailedLog = false\nBinaryLog = false\n[[COMMUNICATION]]\n[QMVCAMERA]\n"
         "Aetitle = QMVCAMERA\nDescription = test camera\nHostname = localhost\nPort = "
      << port_
      << "\nType = LOCALPRINTER\n"
         "DisplayFormat = 1,1\\2,1\\2,2\\2,3\\3,3\\3,4\\3,5\\4,4\\4,5\\4,6\\5,6\n"
         "FilmDestination = MAGAZINE\\PROCESSOR\nFilmSizeID = 14INX17IN\\8INX10IN\n"
         "MagnificationType = REPLICATE\\BILINEAR\\CUBIC\\NONE\nMediumType = PAPER\\CLEAR FILM\\BLUE FILM\n"
         "BorderDensity = BLACK\\WHITE\nEmptyImageDensity = BLACK\\WHITE\nMaxPDU = 16384\n"
         "ImplicitOnly = false\nDisableNewVRs = false\nSupports12Bit = true\nMinDensity = 20\nMaxDensity = 320\n";
  cfg.close();
  std::string config = folder_ + "/prscp.cfg";
  std::string log = folder_ + "/prscp.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {"dcmprscp", "-c", config.c_str(), "-p", "QMVCAMERA", nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/usr/bin/dcmprscp", &actions, nullptr, (char* const*)argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  pid_ = pid;
  // Listening once the port shows in the kernel's table (a probing connection would
  // upset the single-threaded SCP).
  char wanted[16];
  snprintf(wanted, sizeof(wanted), ":%04X ", port_);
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
#ifndef _WIN32
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
#endif
}

std::vector<std::string> DcmprscpPeer::StoredFiles() const {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto& entry : fs::recursive_directory_iterator(folder_ + "/db", ec))
    if (entry.is_regular_file() && entry.path().filename() != "index.dat") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

static std::string RunCommand(const std::string& command) {
  std::string out;
#ifndef _WIN32
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
  pclose(p);
#endif
  return out;
}

std::string DcmprscpPeer::Dump(const std::string& file) const {
  return RunCommand("/usr/bin/dcmdump -q '" + file + "' 2>&1");
}

std::vector<unsigned char> DcmprscpPeer::PixelData(const std::string& file) const {
  std::string out = folder_ + "/pixels";
  fs::remove_all(out);
  fs::create_directories(out);
  RunCommand("cd '" + out + "' && /usr/bin/dcmdump -q +W . '" + file + "' >/dev/null 2>&1");
  std::vector<unsigned char> bytes;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(out, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    break;
  }
  return bytes;
}
