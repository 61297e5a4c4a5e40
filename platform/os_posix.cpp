// Native stand-ins for the operating-system services of os.h, so that the portable
// core runs its tests under sanitizers. The screen is a fixed 1280 x 1024 of
// version 6.1, nothing is on a network drive, and the private-profile functions are
// our own small copy of the Windows behaviour.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os.h"

uint32_t OsLastError() { return (uint32_t)errno; }

void OsSetLastError(uint32_t code) { errno = (int)code; }

void OsSystemMessage(uint32_t code, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  snprintf(out, outSize, "%s", strerror((int)code));
}

void OsScreenSize(int* width, int* height) {
  if (width) *width = 1280;
  if (height) *height = 1024;
}

double OsPlatformVersion() { return 6.1; }

void OsExitProcess(int code) { _exit(code); }

bool OsFileExists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

bool OsDeleteFile(const char* path) { return path && unlink(path) == 0; }

bool OsRemoveFolder(const char* path) { return path && rmdir(path) == 0; }

bool OsCreateFolder(const char* path) { return path && mkdir(path, 0777) == 0; }

bool OsIsReparsePoint(const char* path) {
  struct stat info;
  return path && lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

bool OsIsNetworkDrive(const char*) { return false; }

bool OsTempFileName(const char* folder, const char* prefix, char* out, size_t outSize) {
  if (!folder || !prefix || !out || outSize == 0) return false;
  std::string pattern = std::string(folder) + "/" + prefix + "XXXXXX.tmp";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = mkstemps(name.data(), 4);
  if (fd < 0) return false;
  close(fd);
  if (strlen(name.data()) >= outSize) {
    unlink(name.data());
    return false;
  }
  memcpy(out, name.data(), strlen(name.data()) + 1);
  return true;
}

void OsDeleteGdiObject(GdiHandle) {}

// Private profile. Every read takes the whole file's bytes and reuses the lines of
// the last file read when its path and bytes are the same (a stand-in read is then
// a lookup, not a parse); a write rewrites the file. One lock keeps a write from
// interleaving with a read of another thread, as the system's own profile lock does.

static std::mutex gProfileLock;
ProfileFileSource gProfileFileSource = nullptr;
ProfileReadObserver gProfileReadObserver = nullptr;

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

static bool SameName(const char* a, size_t aLen, const char* b) {
  size_t bLen = strlen(b);
  if (aLen != bLen) return false;
  for (size_t i = 0; i < aLen; i++) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = (char)(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

static bool ReadFileBytes(const char* path, std::string* bytes) {
  bytes->clear();
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char piece[8192];
  size_t n;
  while ((n = fread(piece, 1, sizeof(piece), f)) > 0) bytes->append(piece, n);
  fclose(f);
  return true;
}

// The file's bytes: from the file source when it holds the path, else from the disk
// into *buffer (empty when there is no file).
static void FileBytes(const char* path, std::string* buffer, const char** data, size_t* size) {
  if (gProfileFileSource && gProfileFileSource(path, data, size)) {
    if (!*data) *size = 0;
    return;
  }
  ReadFileBytes(path, buffer);
  *data = buffer->data();
  *size = buffer->size();
}

static bool ReadBytes(const char* path, std::string* bytes) {
  const char* data = nullptr;
  size_t size = 0;
  std::string buffer;
  FileBytes(path, &buffer, &data, &size);
  bytes->assign(data ? data : "", size);
  return true;
}

static void SplitLines(const std::string& bytes, std::vector<std::string>* lines) {
  lines->clear();
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    bool last = end == std::string::npos;
    if (last) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    // A last line without its end is kept only when it holds something.
    bool keep = !last || !line.empty();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (keep) lines->push_back(line);
    start = end + 1;
  }
}

static void ReadLines(const char* path, std::vector<std::string>* lines) {
  std::string bytes;
  ReadBytes(path, &bytes);
  SplitLines(bytes, lines);
}

static bool WriteLines(const char* path, const std::vector<std::string>& lines) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = true;
  for (const std::string& line : lines) {
    if (fwrite(line.data(), 1, line.size(), f) != line.size() || fwrite("\r\n", 1, 2, f) != 2) ok = false;
  }
  if (fclose(f) != 0) ok = false;
  return ok;
}

// The line trimmed of blanks at both ends, as [*begin, *end).
static void TrimLine(const std::string& line, const char** begin, const char** end) {
  const char* b = line.c_str();
  const char* e = b + line.size();
  while (b < e && IsBlank(*b)) b++;
  while (e > b && IsBlank(e[-1])) e--;
  *begin = b;
  *end = e;
}

// True when the line is a section header; its name is what lies between the "["
// and the last "]".
static bool SectionName(const std::string& line, const char** name, size_t* len) {
  const char *b, *e;
  TrimLine(line, &b, &e);
  if (b == e || *b != '[') return false;
  const char* close = nullptr;
  for (const char* p = e; p > b + 1; p--)
    if (p[-1] == ']') {
      close = p - 1;
      break;
    }
  if (!close) return false;
  *name = b + 1;
  *len = (size_t)(close - (b + 1));
  return true;
}

// True when the line is "key = value"; gives the trimmed key and the value after
// its leading blanks (the line's trailing blanks already gone).
static bool KeyLine(const std::string& line, const char** key, size_t* keyLen, const char** value,
                    size_t* valueLen) {
  const char *b, *e;
  TrimLine(line, &b, &e);
  const char* eq = (const char*)memchr(b, '=', (size_t)(e - b));
  if (!eq) return false;
  const char* ke = eq;
  while (ke > b && IsBlank(ke[-1])) ke--;
  const char* v = eq + 1;
  while (v < e && IsBlank(*v)) v++;
  *key = b;
  *keyLen = (size_t)(ke - b);
  *value = v;
  *valueLen = (size_t)(e - v);
  return true;
}

// The first section of that name: its header line and the end of its lines.
static bool FindSection(const std::vector<std::string>& lines, const char* section, size_t* header,
                        size_t* last) {
  const char* name;
  size_t len;
  for (size_t i = 0; i < lines.size(); i++) {
    if (!SectionName(lines[i], &name, &len) || !SameName(name, len, section)) continue;
    size_t j = i + 1;
    while (j < lines.size() && !SectionName(lines[j], &name, &len)) j++;
    *header = i;
    *last = j;
    return true;
  }
  return false;
}

static bool FindKey(const std::vector<std::string>& lines, size_t first, size_t last, const char* key,
                    size_t* at) {
  const char *k, *v;
  size_t kLen, vLen;
  for (size_t i = first; i < last; i++) {
    if (KeyLine(lines[i], &k, &kLen, &v, &vLen) && SameName(k, kLen, key)) {
      *at = i;
      return true;
    }
  }
  return false;
}

// The last file read, its lines and where each name of it is: a section's first
// occurrence, and in it each key's first line, as the lookups below find them.
struct ProfileCache {
  bool valid = false;
  std::string path, bytes;
  std::vector<std::string> lines;
  std::unordered_map<std::string, size_t> keys;  // "SECTION\nKEY" -> line
};
static ProfileCache gProfileCache;

static void AppendUpper(std::string* out, const char* name, size_t len) {
  for (size_t i = 0; i < len; i++) {
    char c = name[i];
    out->push_back(c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c);
  }
}

static const ProfileCache& CachedProfile(const char* path) {
  static std::string buffer;  // kept between reads: no allocation for a file read again
  const char* data = nullptr;
  size_t size = 0;
  FileBytes(path, &buffer, &data, &size);
  ProfileCache& c = gProfileCache;
  if (c.valid && c.path == path && c.bytes.size() == size && (size == 0 || memcmp(c.bytes.data(), data, size) == 0))
    return c;
  c.valid = true;
  c.path = path;
  c.bytes.assign(size ? data : "", size);
  SplitLines(c.bytes, &c.lines);
  c.keys.clear();
  std::unordered_map<std::string, bool> seen;
  bool inFirst = false;
  std::string section;
  for (size_t i = 0; i < c.lines.size(); i++) {
    const char *name, *v;
    size_t len, vLen;
    if (SectionName(c.lines[i], &name, &len)) {
      section.clear();
      AppendUpper(&section, name, len);
      inFirst = seen.emplace(section, true).second;
      continue;
    }
    if (!inFirst || !KeyLine(c.lines[i], &name, &len, &v, &vLen)) continue;
    std::string key = section + "\n";
    AppendUpper(&key, name, len);
    c.keys.emplace(key, i);
  }
  return c;
}

uint32_t OsGetProfileString(const char* section, const char* key, const char* defaultText,
                            char* out, uint32_t outSize, const char* path) {
  if (!out || outSize == 0) return 0;
  if (gProfileReadObserver && section && key && path) gProfileReadObserver(path, section, key);
  std::string value;
  bool found = false;
  // No line holds a line end, so no name with one is ever found.
  if (section && key && path && !strchr(section, '\n') && !strchr(key, '\n')) {
    std::lock_guard<std::mutex> hold(gProfileLock);
    const ProfileCache& c = CachedProfile(path);
    static std::string name;  // kept between reads, as the buffer above
    name.clear();
    AppendUpper(&name, section, strlen(section));
    name += '\n';
    AppendUpper(&name, key, strlen(key));
    auto at = c.keys.find(name);
    if (at != c.keys.end()) {
      const char *k, *v;
      size_t kLen, vLen;
      KeyLine(c.lines[at->second], &k, &kLen, &v, &vLen);
      value.assign(v, vLen);
      found = true;
    }
  }
  if (!found) {
    // The default loses its trailing blanks, as the system's does.
    value = defaultText ? defaultText : "";
    while (!value.empty() && value.back() == ' ') value.pop_back();
  }
  // One pair of enclosing quotes goes.
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  size_t n = value.size();
  if (n > outSize - 1) n = outSize - 1;
  memcpy(out, value.data(), n);
  out[n] = 0;
  return (uint32_t)n;
}

bool OsWriteProfileString(const char* section, const char* key, const char* text,
                          const char* path) {
  if (!section && !key && !text) {
    // Windows' own way to flush its profile cache: here the lines kept go.
    std::lock_guard<std::mutex> hold(gProfileLock);
    gProfileCache = ProfileCache();
    return true;
  }
  if (!section || !path) return false;
  std::lock_guard<std::mutex> hold(gProfileLock);
  gProfileCache.valid = false;
  std::vector<std::string> lines;
  ReadLines(path, &lines);
  size_t header = 0, last = 0, at = 0;
  bool haveSection = FindSection(lines, section, &header, &last);
  if (!key) {
    // No key: the whole section goes.
    if (!haveSection) return true;
    lines.erase(lines.begin() + (long)header, lines.begin() + (long)last);
    return WriteLines(path, lines);
  }
  if (text)
    while (IsBlank(*text)) text++;
  std::string entry = std::string(key) + "=" + (text ? text : "");
  if (!haveSection) {
    if (!text) return true;
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(std::string("[") + section + "]");
    lines.push_back(entry);
    return WriteLines(path, lines);
  }
  if (FindKey(lines, header + 1, last, key, &at)) {
    if (!text) {
      lines.erase(lines.begin() + (long)at);
    } else {
      // Keep the key's own spelling; only the value changes.
      const char *k, *v;
      size_t kLen, vLen;
      KeyLine(lines[at], &k, &kLen, &v, &vLen);
      lines[at] = std::string(k, kLen) + "=" + text;
    }
    return WriteLines(path, lines);
  }
  if (!text) return true;
  // A new key goes after the section's last non-blank line.
  size_t insertAt = last;
  while (insertAt > header + 1) {
    const char *b, *e;
    TrimLine(lines[insertAt - 1], &b, &e);
    if (b != e) break;
    insertAt--;
  }
  lines.insert(lines.begin() + (long)insertAt, entry);
  return WriteLines(path, lines);
}
