// A new user's first start, as scripts/run makes it: the program's own folder of the
// build (qmv.exe, its settings and its help text, no sub-folder) copied fresh, the
// sample studies written by make_sample_study, the head study named on the command
// line. The key tips are the only box: the study shows, no Open dialog follows, and
// Help opens the help text. The help text itself covers the program's menus and keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "state/command_ids.h"
#include "state/main_window.h"
#include "state/menu_state_win32.h"
#include "state/program_lock_win32.h"
#include "state/resource_ids.h"
#include "store/ini.h"
#include "tests/support/qmv_process_win32.h"
#include "tests/support/qmv_resources_win32.h"
#include "tests/support/temp_dir.h"

namespace {

// <build>\program\ and <build>\tools\ beside the tests' folder.
std::string BuildFolder(const char* name) {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, sizeof(self));
  std::string path(self);
  path = path.substr(0, path.find_last_of("\\/") + 1);
  return path + "..\\" + name + "\\";
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

// Every file of the program's folder copied into folder; the names copied. A
// sub-folder there would be a fault of its own: it is reported, not copied.
std::vector<std::string> CopyProgramFolder(const std::string& folder, std::vector<std::string>* subFolders) {
  std::vector<std::string> names;
  std::string from = BuildFolder("program");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((from + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      subFolders->push_back(name);
      continue;
    }
    if (CopyFileA((from + name).c_str(), (folder + "\\" + name).c_str(), FALSE)) names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// Runs a program of the build to its end; its exit code, or -1.
long RunToEnd(const std::string& commandLine) {
  std::string line = commandLine;
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  long code = -1;
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
    DWORD exit = 0;
    GetExitCodeProcess(pi.hProcess, &exit);
    code = (long)exit;
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

struct WindowInfo {
  HWND hwnd;
  std::string cls, title;
};

// The visible top-level windows of a process.
std::vector<WindowInfo> ProcessWindows(DWORD pid) {
  struct Collect {
    DWORD pid;
    std::vector<WindowInfo> windows;
    static BOOL CALLBACK One(HWND hwnd, LPARAM lp) {
      Collect* c = (Collect*)lp;
      DWORD owner = 0;
      GetWindowThreadProcessId(hwnd, &owner);
      if (owner != c->pid || !IsWindowVisible(hwnd)) return TRUE;
      char cls[256] = "", title[1024] = "";
      GetClassNameA(hwnd, cls, sizeof(cls));
      GetWindowTextA(hwnd, title, sizeof(title));
      c->windows.push_back({hwnd, cls, title});
      return TRUE;
    }
  } c = {pid, {}};
  EnumWindows(Collect::One, (LPARAM)&c);
  return c.windows;
}

// A visible top-level window of any process whose title holds the text.
HWND WindowTitled(const std::string& part) {
  struct Find {
    std::string part;
    HWND found;
    static BOOL CALLBACK One(HWND hwnd, LPARAM lp) {
      Find* f = (Find*)lp;
      char title[1024] = "";
      GetWindowTextA(hwnd, title, sizeof(title));
      if (IsWindowVisible(hwnd) && std::string(title).find(f->part) != std::string::npos) {
        f->found = hwnd;
        return FALSE;
      }
      return TRUE;
    }
  } f = {part, nullptr};
  EnumWindows(Find::One, (LPARAM)&f);
  return f.found;
}

// Pixels of the client area outside the rectangle (client coordinates) that are
// not black, on a grid of 8 pixels.
int LitOutside(HWND hwnd, const RECT& skip) {
  RECT client;
  GetClientRect(hwnd, &client);
  HDC dc = GetDC(hwnd);
  int lit = 0;
  for (int y = 0; y < client.bottom; y += 8)
    for (int x = 0; x < client.right; x += 8) {
      POINT p = {x, y};
      if (PtInRect(&skip, p)) continue;
      COLORREF c = GetPixel(dc, x, y);
      if (c != CLR_INVALID && (GetRValue(c) > 16 || GetGValue(c) > 16 || GetBValue(c) > 16)) lit++;
    }
  ReleaseDC(hwnd, dc);
  return lit;
}

TEST(FirstStart, TheSampleStudyShowsWithOnlyTheKeyTipsAndHelpOpensTheGuide) {
  TempDir programDir, samplesDir;
  std::vector<std::string> subFolders;
  std::vector<std::string> files = CopyProgramFolder(programDir.Path(), &subFolders);
  EXPECT_TRUE(subFolders.empty()) << "the program's folder holds a sub-folder: " << subFolders[0];
  std::set<std::string> have(files.begin(), files.end());
  for (const char* needed : {"qmv.exe", "Zrt.ini", "ZrtHelp.txt"})
    ASSERT_TRUE(have.count(needed)) << needed << " is not in the program's folder";
  ASSERT_EQ(0, RunToEnd("\"" + BuildFolder("tools") + "make_sample_study.exe\" \"" + samplesDir.Path() + "\""));
  std::string head = samplesDir.File("head.si");
  ASSERT_FALSE(ReadWhole(head).empty());
  // Only the console server's port is moved off the default, as a test must.
  WritePrivateProfileStringA("communications", "SERV_TCP_PORT", "0", (programDir.Path() + "\\Zrt.ini").c_str());

  QmvProcess program(programDir.Path());
  ASSERT_TRUE(program.Start("\"" + head + "\""));
  HWND main = program.MainWindow();
  ASSERT_NE(main, nullptr);
  SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  HWND tips = program.FindTitled("ZRT Image Review Workstation  ");
  ASSERT_NE(tips, nullptr) << "no key tips";
  // Behind the box the study is shown already (the command line's open is posted
  // before the box).
  RECT box;
  GetWindowRect(tips, &box);
  MapWindowPoints(nullptr, main, (POINT*)&box, 2);
  int lit = 0;
  for (int i = 0; i < 200 && lit < 500; i++) {
    Sleep(50);
    lit = LitOutside(main, box);
  }
  EXPECT_GE(lit, 500) << "the sample study is not shown";
  PostMessageA(tips, WM_COMMAND, IDOK, 0);

  // Once the start-up open has run nothing else comes up: no Open Study dialog, no
  // other box. The file dialog takes seconds to come up under Wine: it is waited for.
  std::vector<WindowInfo> windows;
  for (int i = 0; i < 100; i++) {
    Sleep(100);
    windows = ProcessWindows(program.Id());
    if (windows.size() != 1 || windows[0].hwnd != main) break;
  }
  for (const WindowInfo& w : windows)
    EXPECT_EQ(w.hwnd, main) << "a window over the study: \"" << w.title << "\" (" << w.cls << ")";
  // Still shown (read again after raising it, should another window have passed over it).
  RECT none = {0, 0, 0, 0};
  int shown = 0;
  for (int i = 0; i < 20 && shown < 500; i++) {
    SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Sleep(i ? 250 : 0);
    shown = LitOutside(main, none);
  }
  EXPECT_GE(shown, 500);

  // Help opens the guide that sits beside the program.
  PostMessageA(main, WM_COMMAND, CmdHelp, 0);
  HWND guide = nullptr;
  HWND refused = nullptr;
  for (int i = 0; i < 200 && !guide && !refused; i++) {
    Sleep(50);
    guide = WindowTitled("ZrtHelp");
    refused = program.FindTitled("Help Error  ", 0);
  }
  EXPECT_EQ(refused, nullptr) << "Help says: unable to view the guide";
  EXPECT_NE(guide, nullptr) << "no window shows the guide";
  if (refused) PostMessageA(refused, WM_COMMAND, IDOK, 0);
  if (guide) PostMessageA(guide, WM_CLOSE, 0, 0);

  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitExit(), 0);
}

// ---- The help text ----

std::string Plain(const char* caption) {
  std::string out;
  for (const char* p = caption; *p; p++)
    if (*p != '&') out += *p;
  size_t tab = out.find('\t');
  if (tab != std::string::npos) out.resize(tab);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

// Every text item of the menu and its popups, with its command (0 for a popup).
void Captions(HMENU menu, std::vector<std::pair<UINT, std::string>>* out) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; i++) {
    char text[1024] = "";
    if (GetMenuStringA(menu, (UINT)i, text, sizeof(text), MF_BYPOSITION) <= 0) text[0] = 0;
    HMENU sub = GetSubMenu(menu, i);
    std::string plain = Plain(text);
    if (!plain.empty()) out->push_back({sub ? 0u : GetMenuItemID(menu, i), plain});
    if (sub) Captions(sub, out);
  }
}

// The key names of the guide's key table: the first column of the lines of section
// 4, split at ", ", " or " and " to " (F-key ranges expanded).
std::set<std::string> GuideKeys(const std::string& guide) {
  std::set<std::string> keys;
  size_t start = guide.find("4. Keys");
  size_t end = guide.find("5. The menus");
  if (start == std::string::npos || end == std::string::npos) return keys;
  std::string section = guide.substr(start, end - start);
  size_t at = 0;
  while (at < section.size()) {
    size_t eol = section.find('\n', at);
    if (eol == std::string::npos) eol = section.size();
    std::string line = section.substr(at, eol - at);
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ' ' || line[0] == '-' || line.find("4. Keys") == 0) continue;
    std::string column = line.substr(0, line.find("  "));
    for (const char* joint : {", ", " or "}) {
      size_t j;
      while ((j = column.find(joint)) != std::string::npos) column.replace(j, strlen(joint), "|");
    }
    size_t range = column.find(" to ");
    if (range != std::string::npos && column[0] == 'F') {
      int first = atoi(column.c_str() + 1), last = atoi(column.c_str() + range + 5);
      for (int k = first; k <= last; k++) keys.insert("F" + std::to_string(k));
      continue;
    }
    size_t p = 0;
    while (p <= column.size()) {
      size_t bar = column.find('|', p);
      if (bar == std::string::npos) bar = column.size();
      keys.insert(column.substr(p, bar - p));
      p = bar + 1;
    }
  }
  return keys;
}

std::string KeyName(const ACCEL& a) {
  std::string name;
  if (a.fVirt & FCONTROL) name += "Ctrl+";
  if (a.fVirt & FALT) name += "Alt+";
  if (a.fVirt & FSHIFT) name += "Shift+";
  if (a.fVirt & FVIRTKEY) {
    if (a.key >= VK_F1 && a.key <= VK_F24) return name + "F" + std::to_string(a.key - VK_F1 + 1);
    return name + std::string(1, (char)a.key);
  }
  return name + std::string(1, (char)toupper(a.key));
}

// The guide names every item the program's menu bar and image popup offer once
// pruned with the default settings, and every key of the main window.
TEST(FirstStart, TheGuideCoversTheMenusAndKeys) {
  std::string guide = ReadWhole(BuildFolder("program") + "ZrtHelp.txt");
  ASSERT_FALSE(guide.empty());
  // Windows lines: every line feed follows a carriage return.
  for (size_t i = 0; i < guide.size(); i++) {
    if (guide[i] == '\n') {
      ASSERT_TRUE(i > 0 && guide[i - 1] == '\r') << "a bare line feed at " << i;
    }
  }
  for (unsigned char c : guide) ASSERT_TRUE(c == '\r' || c == '\n' || (c >= 32 && c < 127)) << (int)c;

  HMODULE module = QmvResourceModule();
  ASSERT_NE(module, nullptr);
  gInstance = module;
  std::string ini = BuildFolder("program") + "Zrt.ini";
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", ini.c_str());
  CreateMenuLock();
  HMENU bar = LoadMenuA(module, ResMenuMain);
  ASSERT_NE(bar, nullptr);
  HWND hwnd = CreateMenuTestWindow(bar);
  gMainWindow = hwnd;
  gMenuBar = bar;
  gMenuBarFirstRefresh = 1;
  RefreshMenuBar();
  HMENU popupMenu = LoadMenuA(module, ResMenuImagePopup);
  ASSERT_NE(popupMenu, nullptr);
  gImagePopup = GetSubMenu(popupMenu, 0);
  gImagePopupFirstRefresh = 1;
  RefreshPopupMenu();

  // Names may be wrapped onto the next line: the guide's words with one blank between.
  std::string words;
  for (char c : guide) {
    bool blank = c == ' ' || c == '\r' || c == '\n';
    if (!blank)
      words += c;
    else if (!words.empty() && words.back() != ' ')
      words += ' ';
  }
  std::vector<std::pair<UINT, std::string>> items;
  Captions(bar, &items);
  Captions((HMENU)gImagePopup, &items);
  ASSERT_GT(items.size(), 60u);
  // Items whose captions the program sets while it runs: the guide names them as the
  // user sees them.
  const struct {
    UINT command;
    const char* shown;
  } runTime[] = {{CmdPrintFormat, "Print Format..."}, {CmdTileStack, "=> STACK"}, {CmdPrevStudyItem, "<<"},
                 {CmdStudyMenu, "Study i/n"},       {CmdNextStudyItem, ">>"},   {CmdModeIndicator, "mode item"},
                 {CmdReformat1, "Reformat Study"},  {CmdReformat2, "Reformat Study"}};
  for (const auto& item : items) {
    std::string wanted = item.second;
    for (const auto& r : runTime)
      if (item.first == r.command) wanted = r.shown;
    EXPECT_NE(words.find(wanted), std::string::npos) << "the guide does not name \"" << wanted << "\"";
  }
  for (const char* shown : {"=> TILE", "Scroll ONE", "ALL", "LINKED", "Cross Ref."})
    EXPECT_NE(words.find(shown), std::string::npos) << shown;

  // Every key of the main window's table.
  HACCEL table = LoadAcceleratorsA(module, "QMV");
  ASSERT_NE(table, nullptr);
  ACCEL keys[64];
  int n = CopyAcceleratorTableA(table, keys, 64);
  ASSERT_GT(n, 10);
  std::set<std::string> named = GuideKeys(guide);
  for (int i = 0; i < n; i++) EXPECT_TRUE(named.count(KeyName(keys[i]))) << KeyName(keys[i]) << " is not in the guide";

  // The key tips send the user to the guide for what they name.
  for (const char* tip : {"mouse wheel", "=> TILE", "=> STACK", "lower-right corner", "right-click when done"})
    EXPECT_NE(words.find(tip), std::string::npos) << tip;

  DestroyMenu(popupMenu);
  gImagePopup = nullptr;
  DestroyWindow(hwnd);
  gMainWindow = nullptr;
  gMenuBar = nullptr;
  DeleteMenuLock();
  gProgramIniPath[0] = 0;
}

}  // namespace
