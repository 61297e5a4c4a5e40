// The "Select SI Files" dialog: a report list of the current folder's sub-folders
// and study files, sortable by any column, with the summary of what the listed
// studies share. One showing at a time, reached through gBrowser.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store/errors.h"
#include "store/study_browser.h"
#include "store/system_services.h"

namespace {

enum {
  kList = 1007,
  kDisplaySelection = 1008,
  kCancel = 1009,
  kPixFolder = 1010,
  kCd = 1011,
  kBrowse = 1012,
  kDisplayAll = 1013,
};
// Paired by index with BrowserSummary::values, so the order has to stay that of MergeSummary.
const int kSummaryFields[5] = {1014, 1015, 1022, 1021, 1025};  // name, ID, referring, region, coil

// The state of one showing. The buffer belongs to the caller and has to outlive the dialog. The
// rows live in the list control, each with a BrowserItem in its lParam that deleting this struct
// does not free. clientWidth and clientHeight are the size last laid out.
struct StudyBrowser {
  char* buffer;
  size_t bufferSize;
  int showNames;
  std::string titlePrefix;
  HWND list;
  HIMAGELIST images;
  int clientWidth, clientHeight;
  int sortColumn, sortDirection;
  int rows, studies;
  BrowserSummary summary;
};

StudyBrowser* gBrowser = nullptr;

// Reports a failed call in a box and lets the caller go on. The error code is read before another
// call can replace it.
void CheckListResult(bool failed, const char* operation) {
  if (!failed) return;
  DWORD error = GetLastError();
  std::string text = operation;
  if (error) {
    char system[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, system,
                   sizeof(system), nullptr);
    text += "\n";
    text += system;
  }
  ShowMessageBox(nullptr, text.c_str(), "Error", QMB_OK);
}

// The process's current directory is the browser's place: navigation changes it, and the file
// searches and relative names start from it. It is not put back when the dialog closes.
std::string CurrentFolder() {
  char folder[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof(folder), folder);
  return folder;
}

// The row keeps ownership, and the pointer is good until DeleteRows. Null when the row cannot be
// read.
BrowserItem* ItemOf(int row) {
  LVITEMA item = {};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!ListView_GetItem(gBrowser->list, &item)) return nullptr;
  return (BrowserItem*)item.lParam;
}

void DeleteRows() {
  int count = ListView_GetItemCount(gBrowser->list);
  // The items go first, while the rows can still give their pointers; the list control does not
  // free an lParam.
  for (int i = 0; i < count; i++) delete ItemOf(i);
  CheckListResult(!ListView_DeleteAllItems(gBrowser->list), "DeleteAllItems");
  gBrowser->rows = gBrowser->studies = 0;
}

// Takes over the item: the row owns it from here, and a failed insertion deletes it at once, so
// callers must not use it afterwards.
void AddRow(BrowserItem* item) {
  LVITEMA row = {};
  row.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
  row.iItem = gBrowser->rows;
  row.pszText = (char*)item->texts[0].c_str();
  row.iImage = item->kind;
  row.lParam = (LPARAM)item;
  int at = ListView_InsertItem(gBrowser->list, &row);
  if (at < 0) {
    CheckListResult(true, "InsertItem");
    delete item;
    return;
  }
  for (int c = 1; c < kBrowserColumns; c++)
    ListView_SetItemText(gBrowser->list, at, c, (char*)item->texts[c].c_str());
  gBrowser->rows++;
}

// The sort hands over the rows' lParams, not their indexes.
int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM) {
  return CompareBrowserItems(*(BrowserItem*)a, *(BrowserItem*)b, gBrowser->sortColumn, gBrowser->sortDirection);
}

void ShowSortIndicator() {
  HWND header = ListView_GetHeader(gBrowser->list);
  for (int c = 0; c < kBrowserColumns; c++) {
    HDITEMA item = {};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, c, &item);
    // Only the arrow bits change in the format just read; clearing both on each column removes the
    // previous arrow.
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (c == gBrowser->sortColumn) item.fmt |= gBrowser->sortDirection > 0 ? HDF_SORTUP : HDF_SORTDOWN;
    Header_SetItem(header, c, &item);
  }
}

void SortRows() {
  CheckListResult(!ListView_SortItems(gBrowser->list, CompareRows, 0), "SortItems");
  ShowSortIndicator();
}

// A day is 864,000,000,000 ticks, and 1 January 1601 lies 109205 days before day 0.
double FileTimeToDate(const FILETIME& ft) {
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // 100-ns ticks from 1601 to days from 30 December 1899.
  return (double)t.QuadPart / 864000000000.0 - 109205.0;
}

// Rebuilds title, rows and summary from the current directory, so callers change that first. A
// BrowserItem pointer taken before the call is dead after it. The sort column and direction carry
// over from folder to folder.
void FillStudyList(HWND dialog) {
  for (int i = 0; i < 5; i++) {
    gBrowser->summary.values[i].clear();
    SetDlgItemTextA(dialog, kSummaryFields[i], "");
  }
  gBrowser->summary.studies = 0;
  DeleteRows();
  std::string folder = CurrentFolder();
  SetWindowTextA(dialog, (gBrowser->titlePrefix + folder).c_str());
  // A drive root such as "C:\" has nothing above it and gets no ".." row; a network path has no
  // colon there and gets one.
  bool root = folder.size() <= 3 && folder.size() >= 2 && folder[1] == ':';
  if (!root) {
    BrowserItem* up = new BrowserItem;
    MakeFolderItem("..", BrowserParent, 0, false, up);
    AddRow(up);
  }
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA("*.*", &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (name == "." || name == "..") continue;
        BrowserItem* item = new BrowserItem;
        MakeFolderItem(name, BrowserFolder, FileTimeToDate(found.ftLastWriteTime), true, item);
        AddRow(item);
        continue;
      }
      size_t dot = name.find_last_of('.');
      // The last dot decides, whatever the case: "A.SI" is taken, "a.si.bak" is not. Folders were
      // handled above, so one named "x.si" stays a folder.
      if (dot == std::string::npos || _stricmp(name.c_str() + dot, ".si") != 0) continue;
      BrowserItem* item = new BrowserItem;
      // A file whose chunks cannot be read is left out without a message and does not reach the
      // summary.
      if (!MakeStudyItem(folder, name, gBrowser->showNames, item)) {
        delete item;
        continue;
      }
      // Merged before AddRow, which may delete the item.
      MergeSummary(&gBrowser->summary, *item);
      gBrowser->studies++;
      AddRow(item);
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  SortRows();
  for (int i = 0; i < 5; i++) SetDlgItemTextA(dialog, kSummaryFields[i], gBrowser->summary.values[i].c_str());
}

// Packs the selected studies in the order shown and passes over selected folders. With no study
// selected it zeroes the buffer and returns true, and the callers still end the dialog with 1.
bool CollectSelection() {
  std::vector<std::string> names;
  int row = -1;
  while ((row = ListView_GetNextItem(gBrowser->list, row, LVNI_SELECTED)) >= 0) {
    BrowserItem* item = ItemOf(row);
    if (item && item->kind == BrowserStudy) names.push_back(item->texts[0]);
  }
  if (names.empty()) {
    memset(gBrowser->buffer, 0, gBrowser->bufferSize);
    return true;
  }
  return CollectSelectionInto(CurrentFolder(), names, gBrowser->buffer, gBrowser->bufferSize);
}

// With go false this only tells whether a folder is set, which decides if the button is shown; the
// current directory stays. GoToCdFolder works the same way.
bool GoToPixFolder(bool go) {
  char folder[600] = "";
  if (!GetPixFolder(folder, sizeof(folder))) return false;
  if (!go) return true;
  return SetCurrentDirectoryA(folder) != 0;
}

bool GoToCdFolder(bool go) {
  char folder[600] = "";
  if (!GetCdWriterPath(folder, sizeof(folder))) return false;
  if (!go) return true;
  if (!SetCurrentDirectoryA(folder)) return false;
  // A disc of one folder is entered at once.
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA("*.*", &found);
  std::string only;
  int folders = 0;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && strcmp(found.cFileName, ".") &&
          strcmp(found.cFileName, "..")) {
        folders++;
        only = found.cFileName;
      }
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  // The name kept is that of the last folder seen, so it counts only when there was just one;
  // files are ignored. If entering it fails, the disc's own folder stays current and the result is
  // still true.
  if (folders == 1) SetCurrentDirectoryA(only.c_str());
  return true;
}

// Keeps the buttons at the bottom and gives the list the space between them and the summary. With
// h 400, a button 23 high and the lowest field ending at 60, y is 365, top 72 and the list 281
// high.
void LayOut(HWND dialog, int w, int h) {
  if (w == gBrowser->clientWidth && h == gBrowser->clientHeight) return;
  gBrowser->clientWidth = w;
  gBrowser->clientHeight = h;
  RECT button;
  HWND display = GetDlgItem(dialog, kDisplaySelection);
  GetWindowRect(display, &button);
  MapWindowPoints(nullptr, dialog, (POINT*)&button, 2);
  int y = h - (button.bottom - button.top) - 12;
  // In a window too short for them the buttons stay where they are.
  if (y >= 0) {
    const int buttons[6] = {kDisplaySelection, kDisplayAll, kPixFolder, kCd, kBrowse, kCancel};
    for (int id : buttons) {
      RECT r;
      HWND b = GetDlgItem(dialog, id);
      GetWindowRect(b, &r);
      MapWindowPoints(nullptr, dialog, (POINT*)&r, 2);
      SetWindowPos(b, nullptr, r.left, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
  }
  // Below the lowest summary field: they lie in two rows, and the list must cover
  // none of them.
  int top = 12;
  for (int id : kSummaryFields) {
    RECT field;
    HWND control = GetDlgItem(dialog, id);
    if (!control) continue;
    GetWindowRect(control, &field);
    MapWindowPoints(nullptr, dialog, (POINT*)&field, 2);
    if (field.bottom + 12 > top) top = field.bottom + 12;
  }
  RECT list;
  GetWindowRect(gBrowser->list, &list);
  int height = y - 12 - top;
  // With no room left, as in a minimized window, the list keeps its height.
  if (height < 0) height = list.bottom - list.top;
  SetWindowPos(gBrowser->list, nullptr, 12, top, w - 24 > 0 ? w - 24 : 0, height, SWP_NOZORDER);
}

// Runs inside the folder box. The last argument is the browser dialog's window, passed through
// info.lParam, and places the box at its corner. Items without a file-system path leave the status
// text as it was.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM lp, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    std::string folder = CurrentFolder();
    SendMessageA(window, BFFM_SETSELECTIONA, TRUE, (LPARAM)folder.c_str());
    RECT r;
    GetWindowRect((HWND)data, &r);
    SetWindowPos(window, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  } else if (message == BFFM_SELCHANGED) {
    char path[MAX_PATH] = "";
    if (SHGetPathFromIDListA((LPCITEMIDLIST)lp, path)) SendMessageA(window, BFFM_SETSTATUSTEXTA, 0, (LPARAM)path);
  }
  return 0;
}

// The box has no owner window, so hiding the dialog is what keeps it from being used meanwhile.
// Cancel gives null and leaves the list alone; a chosen item list has to be freed here.
void Browse(HWND dialog) {
  ShowWindow(dialog, SW_HIDE);
  BROWSEINFOA info = {};
  char name[MAX_PATH] = "";
  info.pszDisplayName = name;
  info.lpszTitle = "";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
  info.lpfn = BrowseCallback;
  info.lParam = (LPARAM)dialog;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  if (chosen) {
    char path[MAX_PATH] = "";
    if (SHGetPathFromIDListA(chosen, path) && SetCurrentDirectoryA(path)) FillStudyList(dialog);
    CoTaskMemFree(chosen);
  }
  ShowWindow(dialog, SW_SHOW);
}

// The rows have to go before the window does, since their items are reachable only through the
// list. For the same reason a selection has to be collected before this call.
void End(HWND dialog, int result) {
  DeleteRows();
  EndDialog(dialog, result);
}

// A click enters a folder or ".." when it is the sole selected row; studies wait for a double
// click, which takes the whole selection.
void OpenRow(HWND dialog, bool doubleClick) {
  int row = ListView_GetNextItem(gBrowser->list, -1, LVNI_SELECTED);
  if (row < 0) return;
  BrowserItem* item = ItemOf(row);
  if (!item) return;
  if (item->kind != BrowserStudy) {
    // ".." serves as a path just like a folder's name. FillStudyList deletes the item, so nothing
    // may use it after that.
    if (ListView_GetSelectedCount(gBrowser->list) == 1 && SetCurrentDirectoryA(item->texts[0].c_str()))
      FillStudyList(dialog);
  } else if (doubleClick) {
    CollectSelection();
    End(dialog, 1);
  }
}

}  // namespace

INT_PTR CALLBACK StudyBrowserDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  if (!gBrowser) return FALSE;
  switch (message) {
    case WM_INITDIALOG: {
      // Set before the SetWindowPos below, which sends WM_SIZE and so runs LayOut on the list
      // while this case is still running.
      gBrowser->list = GetDlgItem(dialog, kList);
      HWND owner = GetParent(dialog);
      if (owner) {
        RECT client;
        GetClientRect(owner, &client);
        // Four fifths of the owner's client area, centred: 1000 by 800 gives 800 by 640 at (100,
        // 80), before the change to screen coordinates.
        int w = (int)std::lround(client.right * 0.8), h = (int)std::lround(client.bottom * 0.8);
        POINT origin = {client.right / 2 - w / 2, client.bottom / 2 - h / 2};
        ClientToScreen(owner, &origin);
        SetWindowPos(dialog, nullptr, origin.x, origin.y, w, h, SWP_NOZORDER);
      }
      if (!GoToPixFolder(false)) ShowWindow(GetDlgItem(dialog, kPixFolder), SW_HIDE);
      if (!GoToCdFolder(false)) ShowWindow(GetDlgItem(dialog, kCd), SW_HIDE);
      ListView_SetExtendedListViewStyle(gBrowser->list, ListView_GetExtendedListViewStyle(gBrowser->list) |
                                                            LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP |
                                                            LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE |
                                                            LVS_EX_TWOCLICKACTIVATE);
      // The columns have to exist before FillStudyList sets their texts. The index is at once the
      // heading, the place in texts and the sort column.
      for (int c = 0; c < kBrowserColumns; c++) {
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = 122;
        column.pszText = (char*)kBrowserHeadings[c];
        column.iSubItem = c;
        CheckListResult(ListView_InsertColumn(gBrowser->list, c, &column) < 0, "InsertColumn");
      }
      gBrowser->sortColumn = 0;
      gBrowser->sortDirection = 1;
      gBrowser->images = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 2, 2);
      CheckListResult(!gBrowser->images, "ImageList.Create");
      if (gBrowser->images) {
        // Study, folder and parent rows.
        HICON icons[3] = {LoadIconA(nullptr, IDI_APPLICATION), LoadIconA(nullptr, IDI_WINLOGO),
                          LoadIconA(nullptr, IDI_ASTERISK)};
        // The order has to follow BrowserItemKind, because AddRow uses the kind as the image
        // index.
        for (HICON icon : icons) ImageList_AddIcon(gBrowser->images, icon);
        ListView_SetImageList(gBrowser->list, gBrowser->images, LVSIL_SMALL);
      }
      RECT client;
      GetClientRect(dialog, &client);
      // Returns at once when the resize above has already laid out this size; without an owner it
      // does the work.
      LayOut(dialog, client.right, client.bottom);
      FillStudyList(dialog);
      return TRUE;
    }
    case WM_SIZE:
      LayOut(dialog, LOWORD(lp), HIWORD(lp));
      return TRUE;
    case WM_NOTIFY: {
      NMHDR* header = (NMHDR*)lp;
      if (header->idFrom != kList) return FALSE;
      if (header->code == LVN_COLUMNCLICK) {
        int column = ((NMLISTVIEW*)lp)->iSubItem;
        // The same column turns the order round; another one keeps the present direction, so a
        // descending sort stays descending.
        if (column == gBrowser->sortColumn)
          gBrowser->sortDirection = -gBrowser->sortDirection;
        else
          gBrowser->sortColumn = column;
        SortRows();
        return TRUE;
      }
      if (header->code == NM_CLICK || header->code == NM_DBLCLK) {
        OpenRow(dialog, header->code == NM_DBLCLK);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        // Folder rows may be selected here as well, since CollectSelection drops them.
        case kDisplayAll: {
          int count = ListView_GetItemCount(gBrowser->list);
          for (int i = 0; i < count; i++) ListView_SetItemState(gBrowser->list, i, i ? LVIS_SELECTED : 0, LVIS_SELECTED);
        }
          // fall through
        case kDisplaySelection:
          CollectSelection();
          End(dialog, 1);
          return TRUE;
        case kPixFolder:
          if (GoToPixFolder(true)) FillStudyList(dialog);
          return TRUE;
        case kCd:
          if (GoToCdFolder(true))
            FillStudyList(dialog);
          else
            ShowMessageBox(nullptr, "The CD drive is not ready", "CD Error",
                           QMB_OK | QMB_ICONWARNING | QMB_TASKMODAL);
          return TRUE;
        case kBrowse: Browse(dialog); return TRUE;
        // Esc and the close box arrive as IDCANCEL. The buffer is then still zeroed from
        // BeginStudyBrowser.
        case kCancel:
        case IDCANCEL: End(dialog, 0); return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// For tests that drive the dialog without its own loop.
void BeginStudyBrowser(char* buffer, size_t bufferSize, int showNames, const char* title) {
  // Registers the list view class, without which a dialog holding such a control cannot be
  // created.
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  delete gBrowser;
  // The parentheses zero the numbers and handles, which LayOut's size test and the image check in
  // EndStudyBrowser count on.
  gBrowser = new StudyBrowser();
  gBrowser->buffer = buffer;
  gBrowser->bufferSize = bufferSize;
  gBrowser->showNames = showNames;
  gBrowser->titlePrefix = title && title[0] ? std::string(title) + " - " : "";
  if (buffer && bufferSize) memset(buffer, 0, bufferSize);
}

// Meant to run after End, which deletes the rows; this frees only the shared state.
void EndStudyBrowser() {
  if (gBrowser && gBrowser->images) ImageList_Destroy(gBrowser->images);
  delete gBrowser;
  gBrowser = nullptr;
}

// The state has to exist before the dialog, whose procedure does nothing without it. A dialog that
// cannot be created returns 0 or -1, so a result other than 1 counts as Cancel.
int ShowStudyBrowser(void* instance, WindowHandle owner, char* buffer, size_t bufferSize, int showNames,
                     const char* settingsPath, const char* title) {
  (void)settingsPath;  // the layout is not kept: the defaults apply every time
  BeginStudyBrowser(buffer, bufferSize, showNames, title);
  INT_PTR result = DialogBoxParamA((HINSTANCE)instance, MAKEINTRESOURCEA(191), (HWND)owner, StudyBrowserDlgProc, 0);
  EndStudyBrowser();
  return result == 1 ? 1 : 0;
}
