// dcmtk's print SCP as the camera of the tests: started on a free loopback port with
// a configuration written to a temporary folder, its stored objects read back with
// dcmdump. Native build only (Available says whether it can run here).
#pragma once
#include <string>
#include <vector>

class DcmprscpPeer {
 public:
  explicit DcmprscpPeer(const std::string& folder);
  ~DcmprscpPeer();
  static bool Available();
  // Starts the SCP and waits until it listens; false when it did not.
  bool Start();
  void Stop();
  int Port() const { return port_; }
  const char* Title() const { return "QMVCAMERA"; }
  // The stored files of the database folder (hardcopy images and stored prints).
  std::vector<std::string> StoredFiles() const;
  // dcmdump's text of a file.
  std::string Dump(const std::string& file) const;
  // The pixel data of a stored hardcopy image, read back through dcmdump.
  std::vector<unsigned char> PixelData(const std::string& file) const;

 private:
  std::string folder_;
  int port_;
  int pid_;
};
