// Receiving studies from the console into the study table.
#include "link/received_study.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <new>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "display/display_settings.h"
#include "display/image_update.h"
#include "display/orientation_check.h"
#include "display/render.h"
#include "display/study_load.h"
#include "link/net_server.h"
#include "link/received_display.h"
#include "link/server_ui.h"
#include "measure/roi_shapes.h"
#include "planning/scouting.h"
#include "platform/double_precision.h"
#include "platform/gdi.h"
#include "process/enhance_drivers.h"
#include "process/enhance_state.h"
#include "state/command_ids.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/render_kernels.h"
#include "store/safe_name.h"
#include "store/si_chunks.h"
#include "store/si_index.h"
#include "store/study_block.h"
#include "store/study_holds.h"
#include "store/study_table.h"
#include "store/temp_folder.h"

char gConstructedPath[kConstructedPathSize];
int32_t gReceiveRenderThreads = 4;

static const int kLocalPathLimit = kConstructedPathSize - 1;
static const int kMaxScoutRangeImages = 20;
// The progress caption is brought up to date at most this often, and at the end:
// each update redraws the menu bar.
static const int kProgressIntervalMs = 250;

static uint8_t sReceiveBuffer[kReceiveBufferSize];

// ---- Local names -----------------------------------------------------------

// The separator the temporary folder's own path uses; "\" unless it is written
// with "/" only (the native build's folders).
static char PathSeparator() {
  if (strchr(gTempStudyFolder, '\\')) return '\\';
  if (strchr(gTempStudyFolder, '/')) return '/';
  return '\\';
}

static bool SameText(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
    if (x == '\\') x = '/';
    if (y == '\\') y = '/';
    if (x != y) return false;
    if (!x) return true;
  }
}

bool SameReceivedPath(const char* a, const char* b) { return a && b && SameText(a, b); }

// One folder level or the file name: something the file system keeps as it is
// written, below the folder it is put in.
static bool IsPlainPiece(const char* piece, size_t length) {
  if (length == 0) return false;
  // Covers "." and "..": the system drops trailing dots and blanks, so "a." and
  // ".. " would name other things than they say.
  if (piece[length - 1] == '.' || piece[length - 1] == ' ') return false;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = (unsigned char)piece[i];
    if (c < 32 || c == 127 || strchr("<>:\"\\|?*/", c)) return false;
  }
  return !IsDeviceNamePiece(piece, length);
}

// A console's "/"-separated full path, every piece a plain name: nothing in it
// climbs out of a folder or names a device or another drive.
static bool IsPlainConsolePath(const char* name) {
  size_t length = strnlen(name, kConstructedPathSize);
  if (length < 2 || length >= (size_t)kConstructedPathSize || name[0] != '/') return false;
  const char* piece = name + 1;
  for (const char* slash = strchr(piece, '/');; slash = strchr(piece, '/')) {
    size_t n = slash ? (size_t)(slash - piece) : strlen(piece);
    if (!IsPlainPiece(piece, n)) return false;
    if (!slash) return true;
    piece = slash + 1;
  }
}

static bool Append(char* out, size_t outSize, size_t* at, const char* text, size_t length) {
  if (*at + length >= outSize || *at + length > (size_t)kLocalPathLimit) return false;
  memcpy(out + *at, text, length);
  *at += length;
  out[*at] = 0;
  return true;
}

bool BuildReceivedPath(const char* consoleName, char* out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  if (!consoleName) return false;
  size_t nameLength = strnlen(consoleName, kConstructedPathSize);
  if (nameLength < 3 || nameLength >= (size_t)kConstructedPathSize) return false;
  if (strchr(consoleName, '\\') || strchr(consoleName, ':')) return false;
  const char* rest = consoleName + 2;
  const char* first = strchr(rest, '/');
  if (first) rest = first + 1;

  char separator[2] = {PathSeparator(), 0};
  size_t at = 0;
  size_t folderLength = strlen(gTempStudyFolder);
  while (folderLength > 0 && (gTempStudyFolder[folderLength - 1] == '\\' || gTempStudyFolder[folderLength - 1] == '/'))
    folderLength--;
  if (folderLength == 0 || !Append(out, outSize, &at, gTempStudyFolder, folderLength)) {
    out[0] = 0;
    return false;
  }

  int levels = 0;
  const char* piece = rest;
  for (const char* slash = strchr(piece, '/'); slash; slash = strchr(piece, '/')) {
    size_t length = (size_t)(slash - piece);
    if (++levels > kMaxFolderLevels || !IsPlainPiece(piece, length) || !Append(out, outSize, &at, separator, 1) ||
        !Append(out, outSize, &at, piece, length)) {
      out[0] = 0;
      return false;
    }
    piece = slash + 1;
  }
  // A name without a folder level goes to the folder "si" (made like the others).
  size_t fileLength = strlen(piece);
  bool ok = IsPlainPiece(piece, fileLength);
  if (ok && levels == 0) ok = Append(out, outSize, &at, separator, 1) && Append(out, outSize, &at, "si", 2);
  ok = ok && Append(out, outSize, &at, separator, 1) && Append(out, outSize, &at, piece, fileLength);
  if (!ok || !IsInsideTempFolder(out)) {
    out[0] = 0;
    return false;
  }
  return true;
}

// ---- What the receipts left on disk ------------------------------------------

struct KeptPath {
  char path[kConstructedPathSize];
  bool folder;
};
static const int kMaxKeptPaths = 512;
static KeptPath sKept[kMaxKeptPaths];
static int sKeptCount = 0;
static std::recursive_mutex sKeptLock;

static bool StudyUsesFile(const StudyRecord* study, const char* path) {
  if (study->kind == StudyFree || !study->studyPath[0]) return false;
  if (SameText(study->studyPath, path)) return true;
  char si[kStudyPathSize + 4];
  snprintf(si, sizeof(si), "%s.si", study->studyPath);
  return SameText(si, path);
}

// A folder is in use while an open study's files lie below it.
static bool StudyUsesFolder(const StudyRecord* study, const char* folder) {
  if (study->kind == StudyFree || !study->studyPath[0]) return false;
  size_t n = strlen(folder);
  if (strlen(study->studyPath) <= n) return false;
  char head[kConstructedPathSize];
  if (n >= sizeof(head)) return false;
  memcpy(head, study->studyPath, n);
  head[n] = 0;
  char next = study->studyPath[n];
  return SameText(head, folder) && (next == '\\' || next == '/');
}

static bool InUse(const KeptPath& kept) {
  for (int i = 0; i < kStudySlots; i++) {
    const StudyRecord* s = &gStudyTable[i];
    if (kept.folder ? StudyUsesFolder(s, kept.path) : StudyUsesFile(s, kept.path)) return true;
  }
  return false;
}

// True when the entry may be forgotten: gone, or deleted now. Never deletes what
// lies outside the temporary folder or is still in use.
static bool RemoveKept(const KeptPath& kept) {
  if (InUse(kept)) return false;
  if (!OsFileExists(kept.path)) return true;
  if (!IsInsideTempFolder(kept.path)) return true;
  if (kept.folder) return OsRemoveFolder(kept.path); // only when empty
  if (OsDeleteFile(kept.path)) return true;
  ReportError("SweepReceivedFiles", "a received file could not be deleted", ReportTrace);
  return false;
}

void SweepReceivedFiles() {
  std::lock_guard<std::recursive_mutex> hold(sKeptLock);
  int count = 0;
  for (int i = 0; i < sKeptCount; i++)
    if (sKept[i].folder || !RemoveKept(sKept[i])) sKept[count++] = sKept[i];
  sKeptCount = count;
  // Folders from the deepest up, so that a folder emptied here goes too.
  static int order[kMaxKeptPaths];
  static bool removed[kMaxKeptPaths];
  int folders = 0;
  for (int i = 0; i < sKeptCount; i++) {
    removed[i] = false;
    if (!sKept[i].folder) continue;
    int j = folders++;
    size_t length = strlen(sKept[i].path);
    while (j > 0 && strlen(sKept[order[j - 1]].path) < length) {
      order[j] = order[j - 1];
      j--;
    }
    order[j] = i;
  }
  for (int k = 0; k < folders; k++) removed[order[k]] = RemoveKept(sKept[order[k]]);
  count = 0;
  for (int i = 0; i < sKeptCount; i++)
    if (!removed[i]) sKept[count++] = sKept[i];
  sKeptCount = count;
}

int ReceivedFileCount() {
  std::lock_guard<std::recursive_mutex> hold(sKeptLock);
  return sKeptCount;
}

static void KeepPath(const char* path, bool folder) {
  std::lock_guard<std::recursive_mutex> hold(sKeptLock);
  for (int i = 0; i < sKeptCount; i++)
    if (sKept[i].folder == folder && SameText(sKept[i].path, path)) return;
  if (sKeptCount == kMaxKeptPaths) SweepReceivedFiles();
  if (sKeptCount == kMaxKeptPaths) {
    ReportError("ConstructFilePath", "too many received files kept; this one is not tracked", ReportTrace);
    return;
  }
  KeptPath& kept = sKept[sKeptCount++];
  snprintf(kept.path, sizeof(kept.path), "%s", path);
  kept.folder = folder;
}

// ---- Files -------------------------------------------------------------------

// An existing folder is fine, unless it is a link or another reparse point, which
// would lead the receipt outside the temporary folder; anything else that stops
// the creation is not fine either.
static bool MakeFolder(const char* path, bool keep) {
  if (OsCreateFolder(path)) {
    if (keep) KeepPath(path, true);
    return true;
  }
  if (keep && OsIsReparsePoint(path)) {
    ReportError("ConstructFilePath", "a folder level is a link", ReportTrace);
    return false;
  }
  return OsFileExists(path);
}

// Creates the temporary folder and every level of the path below it.
static bool MakeFolders(char* path) {
  size_t base = strlen(gTempStudyFolder);
  while (base > 0 && (gTempStudyFolder[base - 1] == '\\' || gTempStudyFolder[base - 1] == '/')) base--;
  char folder[kConstructedPathSize];
  snprintf(folder, sizeof(folder), "%.*s", (int)base, gTempStudyFolder);
  // The temporary folder itself is shared with the derived studies: made, never
  // removed here.
  if (!MakeFolder(folder, false)) return false;
  for (size_t i = base + 1; path[i]; i++) {
    if (path[i] != '\\' && path[i] != '/') continue;
    char c = path[i];
    path[i] = 0;
    bool ok = MakeFolder(path, true);
    path[i] = c;
    if (!ok) return false;
  }
  return true;
}

// An open study that still uses the file lets go of it: the active one through the
// interface's own close command, any other (or one the command left open) closed on
// the interface's thread. False when one still holds it.
static bool ReleaseFileFromStudies(const char* path) {
  for (int i = 0; i < kStudySlots; i++) {
    StudyRecord* s = &gStudyTable[i];
    // A study still being built is the receipt's own.
    if (s->kind == StudyBuilding || !StudyUsesFile(s, path)) continue;
    if (s == gActiveStudy) ServerSendCommand(CmdCloseActiveStudy);
    if (StudyUsesFile(s, path)) CloseStudyOnScreen(s);
    if (StudyUsesFile(s, path)) return false;
  }
  return true;
}

FILE* ConstructFilePath(const char* consoleName) {
  memset(gConstructedPath, 0, sizeof(gConstructedPath));
  char path[kConstructedPathSize];
  if (!BuildReceivedPath(consoleName, path, sizeof(path))) {
    ReportError("ConstructFilePath", "console file name refused", ReportTrace);
    return nullptr;
  }
  // The old copy goes first: closing it deletes its files and may remove the
  // folders it leaves empty, which the new copy then makes again.
  if (!ReleaseFileFromStudies(path)) {
    ReportError("ConstructFilePath", "the file is held by an open study", ReportTrace);
    return nullptr;
  }
  if (!MakeFolders(path)) {
    ReportError("ConstructFilePath", "CreateDirectory failed", ReportTrace | ReportSystemText);
    return nullptr;
  }
  KeepPath(path, false);
  // Always a new file: a shorter copy must never keep the tail of an older one.
  FILE* file = fopen(path, "wb");
  if (!file) {
    ReportError("ConstructFilePath", "CreateFile failed", ReportTrace | ReportSystemText);
    return nullptr;
  }
  memcpy(gConstructedPath, path, sizeof(gConstructedPath));
  return file;
}

int GetFileData(NetSocket connection, const XferBlock* header, int fileIndex) {
  const char* name = fileIndex == 1 ? header->name2 : header->name1;
  int32_t size = fileIndex == 1 ? header->size2 : header->size1;
  FILE* file = ConstructFilePath(name);
  if (!file) {
    ReportError("GetFileData:", "CreateFile failed", ReportTrace);
    return 0;
  }
  int64_t left = size < 0 ? 0 : size;
  const char* failure = nullptr;
  while (left > 0 && !failure) {
    if (NetReadDeadlinePassed()) {
      failure = "the transfer's deadline has passed";
      break;
    }
    memset(sReceiveBuffer, 0, sizeof(sReceiveBuffer));
    int want = left > kReceiveBufferSize ? kReceiveBufferSize : (int)left;
    int n = SockRecv(connection, sReceiveBuffer, want);
    if (n < 0 && SockLastError() != kWsaEWOULDBLOCK) {
      failure = "recv call failed";
    } else if (n <= 0) {
      failure = "read 0 left > 0";
    } else {
      size_t written = fwrite(sReceiveBuffer, 1, (size_t)n, file);
      if (written == 0)
        failure = "WriteFile call failed";
      else if (written != (size_t)n)
        failure = "Wrote != Read";
      else
        left -= n;
    }
  }
  if (fclose(file) != 0 && !failure) failure = "WriteFile call failed";
  if (failure) {
    ReportError("GetFileData", failure, ReportTrace);
    return 0;
  }
  return 1;
}

int ReadImagePixels(StudyRecord* study, int32_t image, NetSocket connection) {
  if (!study || !study->images || image < 0 || image >= study->imageCount) return 0;
  ImageRecord* record = &study->images[image];
  bool scout = image == 0 && study->scoutChunk;
  int32_t bytes = scout ? study->scoutPixelBytes : study->pixelBytesPerImage;
  if (bytes <= 0 || !record->pixels) return 0;
  if (NetRead(connection, record->pixels, bytes) != bytes) return 0;
  SwapPixelWords((uint16_t*)record->pixels, (size_t)bytes / 2);
  return 1;
}

// The console's pixel stream: what size 1 announced, and how much of it was read.
struct PixelStream {
  int64_t announced;
  int64_t consumed;
};
enum PixelRead { PixelsRead, PixelsEnded, PixelsBroken };

// Past what it announced, a console that fills size 1 otherwise than our writer goes
// on sending at once; one that sent what it announced has ended its stream (it
// waits for its reply, or has closed its side). This long a pause there ends it.
static const int kStreamEndWaitMs = 500;

// count bytes of the stream into buffer. Ended: the stream stopped at its announced
// size (what arrived of the bytes is in buffer); broken: a failed read inside what
// was announced or sent.
static PixelRead ReadStreamBytes(NetSocket connection, uint8_t* buffer, int32_t count, PixelStream* stream) {
  int32_t got = 0;
  if (stream->consumed < stream->announced) {
    int64_t within = stream->announced - stream->consumed;
    int32_t part = within < count ? (int32_t)within : count;
    if (NetRead(connection, buffer, part) != part) return PixelsBroken;
    got = part;
    stream->consumed += part;
  }
  if (got == count) return PixelsRead;
  if (!SockWaitReadable(connection, kStreamEndWaitMs)) return PixelsEnded;
  int n = SockRecv(connection, buffer + got, count - got);
  if (n == 0) return PixelsEnded;
  if (n < 0) return PixelsBroken;
  got += n;
  stream->consumed += n;
  if (got < count && NetRead(connection, buffer + got, count - got) != count - got) return PixelsBroken;
  stream->consumed += count - got;
  return PixelsRead;
}

// One image's pixels from the stream into its place, turned into host order; the
// bytes that did not come stay 0 (black).
static PixelRead ReadReceivedImage(StudyRecord* study, int32_t image, NetSocket connection, PixelStream* stream) {
  if (!study || !study->images || image < 0 || image >= study->imageCount) return PixelsBroken;
  ImageRecord* record = &study->images[image];
  bool scout = image == 0 && study->scoutChunk;
  int32_t bytes = scout ? study->scoutPixelBytes : study->pixelBytesPerImage;
  if (bytes <= 0 || !record->pixels) return PixelsBroken;
  PixelRead result = ReadStreamBytes(connection, (uint8_t*)record->pixels, bytes, stream);
  SwapPixelWords((uint16_t*)record->pixels, (size_t)bytes / 2);
  return result;
}

// What the console sends beyond the images, up to what it announced, is read and
// dropped while it comes: a peer closed with bytes unread gets a reset, not its reply.
static void DrainAnnouncedRest(NetSocket connection, PixelStream* stream) {
  uint8_t piece[4096];
  while (stream->consumed < stream->announced && !NetReadDeadlinePassed()) {
    if (!SockWaitReadable(connection, kStreamEndWaitMs)) return;
    int64_t left = stream->announced - stream->consumed;
    int n = SockRecv(connection, piece, left < (int64_t)sizeof(piece) ? (int)left : (int)sizeof(piece));
    if (n <= 0) return;
    stream->consumed += n;
  }
}

static void FormatProgress(char* text, size_t size, int32_t image, int32_t count) {
  snprintf(text, size, "Image %d of %d", (int)image, (int)count);
}

void ShowTransferProgress(int32_t image, int32_t count) {
  char text[64];
  FormatProgress(text, sizeof(text), image, count);
  ServerShowModeText(text);
}

// ---- Scout slices and scout lists ------------------------------------------------

static int32_t ImagesPerSlice(const StudyRecord* study) {
  int32_t p = study->scanChunk ? study->scanChunk->imagesPerSlice : 1;
  return p < 1 ? 1 : p;
}

int32_t ScoutSliceRange(StudyRecord* study, int32_t* first, int32_t* last) {
  int32_t p = ImagesPerSlice(study);
  int64_t s1 = study->firstSlice, s2 = study->lastSlice;
  int64_t from = (s1 - 1) * p, to = s2 * p - 1;
  *first = (int32_t)from;
  *last = (int32_t)to;
  if (to - from + 1 <= kMaxScoutRangeImages) return 0;
  int64_t middle = s1 + (s2 - s1 + 1) / 2;
  study->firstSlice = 1;
  study->lastSlice = kMaxScoutRangeImages;
  *first = 0;
  *last = kMaxScoutRangeImages - 1;
  int64_t index = gDisplayByEcho ? middle - 1 : middle * p - 1;
  if (index < 0) index = 0;
  return (int32_t)(index / kMaxScoutRangeImages);
}

void ResetScoutSliceImages(StudyRecord* study) {
  if (!study || !study->images) return;
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    ImageChunk* chunk = image->imageChunk;
    if (chunk && !image->scoutChunk) {
      if (chunk->roiKind > 0) {
        if (study->scanChunk) memset(study->scanChunk->displayValuesMarker, 0, sizeof(study->scanChunk->displayValuesMarker));
        int32_t width, height;
        GetImageDisplaySize(study, image, &width, &height);
        ComputeAutoWindow(image->pixels, width, height, &image->windowLevel, &image->windowWidth);
        update_image(image);
      }
      chunk->roiKind = -1;
      chunk->roiCentreX = -1;
      chunk->roiCentreY = -1;
      chunk->roiWidth = -1;
      chunk->roiHeight = -1;
      chunk->roiLevel = -1;
      chunk->roiWindow = -1;
      // The saved orientation: the flip word, back to "as acquired".
      chunk->flipFlags = 0;
    }
    for (int32_t r = 0; r < kRectRois; r++) DeleteRectRoi(image, r);
    for (int32_t r = 0; r < kCircRois; r++) DeleteEllipseRoi(image, r);
    free(image->roiMask);
    image->roiMask = nullptr;
  }
}

// "%s" of a text that must fit whole; false (out emptied) when it does not.
static bool FitText(char* out, size_t outSize, const char* format, const char* a, const char* b) {
  int n = snprintf(out, outSize, format, a, b);
  if (n < 0 || (size_t)n >= outSize) {
    out[0] = 0;
    return false;
  }
  return true;
}

static int64_t ExpectedPixelBytes(const StudyRecord* study);

bool LaunchMSS(const XferBlock* header) {
  const char* name = header->name1;
  if (!memchr(name, 0, sizeof(header->name1))) {
    ReportError("LaunchMSS", "study path not terminated", ReportTrace);
    return false;
  }
  if (!strrchr(name, '.')) {
    ReportError("LaunchMSS", "No . in study path", ReportTrace);
    return false;
  }
  if (!strrchr(name, '/')) {
    ReportError("LaunchMSS", "No / in study path", ReportTrace);
    return false;
  }
  // The series lie beside the file name 1 names, in the console's own folders (the
  // copies receipts leave in the temporary folder have no pixels). The name is
  // taken as it stands, once every piece of it is a plain name.
  if (!IsPlainConsolePath(name)) {
    ReportError("LaunchMSS", "study path refused", ReportTrace);
    return false;
  }
  // In the system's own form: rooted on the program's drive.
  char local[kConstructedPathSize];
  snprintf(local, sizeof(local), "%s", name);
  const char separator = PathSeparator();
  for (char* c = local; *c; c++)
    if (*c == '/') *c = separator;
  const char* slash = strrchr(local, separator);
  const char* dot = strrchr(local, '.');
  if (!slash || !dot || dot < slash) {
    ReportError("LaunchMSS", "No . in study path", ReportTrace);
    return false;
  }
  char base[kConstructedPathSize], folder[kConstructedPathSize];
  snprintf(base, sizeof(base), "%.*s", (int)(dot - local), local);
  snprintf(folder, sizeof(folder), "%.*s", (int)(slash + 1 - local), local); // with its separator

  StudyRecord* taken[3] = {nullptr, nullptr, nullptr};
  bool ok = gExamFilePath[0] != 0;
  if (!ok) ReportError("LaunchMSS", "no exam file for the scout list", ReportTrace);
  for (int i = 0; ok && i < 3; i++) {
    char value[kIniTextSize] = "";
    char key[16];
    snprintf(key, sizeof(key), "Series%d", i);
    if (!ReadIni(value, gExamFilePath, "ScoutList", key, "", 0, -1)) value[0] = 0;
    if (!value[0]) {
      ok = i == 2;
      break;
    }
    // A series name is one plain name beside the console's file, never a path.
    if (!IsPlainPiece(value, strlen(value))) {
      ReportError("LaunchMSS", "series name refused", ReportTrace);
      ok = false;
      break;
    }
    StudyRecord* study = GetNewStudyOnScreen(1);
    if (!study) {
      ReportError("LaunchMSS", "GetNewStudy", ReportTrace);
      ok = false;
      break;
    }
    taken[i] = study;
    gActiveStudy = study;
    study->kind = StudyConsoleScout;
    bool fits = strchr(value, '.') ? FitText(study->studyPath, sizeof(study->studyPath), "%s%s", folder, value)
                                   : FitText(study->studyPath, sizeof(study->studyPath), "%s.%s", base, value);
    if (!fits || !SetStudyParams()) {
      ReportError("LaunchMSS", "SetStudyParams", ReportTrace);
      ok = false;
      break;
    }
    // A series to plan on must be whole: black images would pass for its slices.
    if (study->blackImages > 0 || (int64_t)study->pixelFileSize < ExpectedPixelBytes(study)) {
      ReportError("LaunchMSS", "the series' pixel file is shorter than its images", ReportTrace);
      ok = false;
      break;
    }
    ResetScoutSliceImages(study);
    gScoutSeries[i] = study;
  }
  if (ok) {
    ServerPostCommand(CmdActivateScouting);
    return true;
  }
  for (StudyRecord* study : taken)
    if (study) CloseStudyOnScreen(study);
  for (int i = 0; i < 3; i++) gScoutSeries[i] = nullptr;
  return false;
}

// ---- Receiving a study --------------------------------------------------------------

static void SetStatus(AckBlock* status, int transfer, int request, int state) {
  status->XfrStatus = (uint8_t)transfer;
  status->RqstStatus = (uint8_t)request;
  status->QMV_State = (uint8_t)state;
  status->reserved = 0;
}

// A receipt that failed: the status, the trace, the study closed (on the
// interface's thread once it may be on screen) and its files deleted.
static int FailReceipt(AckBlock* status, int transfer, StudyHold* receipt, bool shown, const char* location,
                       const char* text) {
  SetStatus(status, transfer, RqstRefused, QmvStateFailed);
  ReportError(location, text, ReportTrace);
  StudyRecord* study = receipt ? receipt->study() : nullptr;
  // The server gives the study back first: its own close is not to be kept.
  if (receipt) receipt->Release();
  if (study) {
    if (shown)
      CloseStudyOnScreen(study);
    else
      CloseStudy(study);
  }
  SweepReceivedFiles();
  return 0;
}

// Reads and drops what the console still sends of a transfer refused before its
// pixels, so that it reads the reply instead of blocking on a full socket.
static void DrainPixels(NetSocket connection, const XferBlock* header) {
  if (header->size1 > 0) DrainBytes(connection, header->size1);
}

static int64_t ExpectedPixelBytes(const StudyRecord* study) {
  int64_t others = study->scoutChunk ? study->imageCount - 1 : study->imageCount;
  int64_t scout = study->scoutChunk ? study->scoutPixelBytes : 0;
  return scout + others * (int64_t)study->pixelBytesPerImage;
}

static bool InSide(int32_t v) { return v >= 1 && v <= kMaxImageSide; }

// The sizes of the study from its first image chunk, as a load from disk sets them.
// False when they are out of range.
static bool SetReceivedSizes(StudyRecord* study, bool scoutSlices) {
  study->bytesPerPixel = GetBytesPerPixel();
  int32_t columns = GetImageColumns(study), rows = GetImageRows(study);
  if (!InSide(columns) || !InSide(rows)) return false;
  study->columns = columns;
  study->rows = rows;
  study->pixelsPerImage = columns * rows;
  study->pixelBytesPerImage = study->pixelsPerImage * study->bytesPerPixel;
  int32_t count = GetImageCount(study);
  study->lutBytesPerImage = 4096;
  study->dibBytesPerImage = (int32_t)sizeof(DibInfo) + rows * DibRowBytes(columns);
  study->kind = StudyReceived;
  study->flags |= 1;
  memset(study->enhancementSet, 0, sizeof(study->enhancementSet));
  if (study->scanChunk) memcpy(study->enhancementSet, study->scanChunk->filterName, sizeof(study->enhancementSet) - 1);
  if (scoutSlices && study->scoutChunk) {
    // The slices carry no scout image.
    free(study->scoutChunk);
    study->scoutChunk = nullptr;
    study->firstImage = 0;
    study->scoutPixels = study->scoutPixelBytes = study->scoutDibBytes = 0;
    count--;
  }
  study->imageCount = count;
  if (count > kMaxStudyImages) return false;
  if (study->scoutChunk && study->scoutPixels == 0) return false;
  return count < 1 || GetStudyBlockSize(study) >= 0;
}

// The announced scout slices against the study: the range clamped to its images.
// False when it holds none.
static bool SetScoutSlices(StudyRecord* study, const XferBlock* header) {
  int32_t p = ImagesPerSlice(study);
  int64_t s1 = header->firstScoutSlice, s2 = header->lastScoutSlice;
  int64_t slices = (study->imageCount + p - 1) / p;
  if (s1 < 1 || s2 < s1 || s1 > slices) return false;
  if (s2 > slices) s2 = slices;
  study->scoutSlicesFlag = 1;
  study->firstSlice = (int32_t)s1;
  study->lastSlice = (int32_t)s2;
  study->kind = StudyScoutSlices;
  return true;
}

// The images of the range that exist.
static int32_t RangeImageCount(const StudyRecord* study, int32_t first, int32_t last) {
  if (last > study->imageCount - 1) last = study->imageCount - 1;
  return last >= first ? last - first + 1 : 0;
}

static int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Renders received images beside the socket reads: the images that go on the page
// are rendered by the server thread as they come (they are painted at once), the
// others by these workers while the next images arrive. The workers only look at
// counters, so the reads never wait for them.
struct RenderWork {
  StudyRecord* study = nullptr;
  GdiHandle palette = nullptr;
  int32_t zoomBase = 0;
  std::vector<char> renderedHere;  // by the server thread, before it counted the image in
  std::atomic<int32_t> arrived{0}; // images whose pixels are in place
  std::atomic<int32_t> next{0};    // the next image a worker takes
  std::atomic<bool> closing{false};
  unsigned workers = 0;            // pool threads that take part
};

static void SetUpImage(StudyRecord* study, int32_t index, GdiHandle palette, int32_t zoomBase) {
  InitImageDisplay(study, index, palette);
  ImageRecord* image = &study->images[index];
  if (image->sourceHeight > 0) image->zoom = (double)zoomBase / image->sourceHeight;
}

// Apart from its caller's precision scope (process/double_precision.h).
QMV_APART static void RenderWorker(RenderWork* w) {
  int32_t count = w->study->imageCount;
  for (;;) {
    int32_t index = w->next.fetch_add(1);
    if (index >= count) return;
    while (index >= w->arrived.load(std::memory_order_acquire)) {
      if (w->closing.load() && index >= w->arrived.load(std::memory_order_acquire)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!w->renderedHere[index]) SetUpImage(w->study, index, w->palette, w->zoomBase);
  }
}

// The workers stay between receipts, waiting for the next one: starting and joining
// threads costs milliseconds under Wine, on every receipt. Made once and never
// destroyed (its threads may still wait when the program ends).
struct RenderPool {
  std::mutex lock;
  std::condition_variable wake, done;
  RenderWork* work = nullptr;
  uint64_t generation = 0;  // one per receipt handed out
  unsigned threads = 0;     // started
  unsigned joined = 0;      // of them, taking part in the current receipt
  unsigned busy = 0;        // not back from the current receipt yet
};
static RenderPool* sPool = nullptr;

// seen: the last receipt handed out before the thread was started.
static void PoolThread(RenderPool* pool, uint64_t seen) {
  // The window tables are computed in doubles: on the 32-bit build's x87 unit a
  // thread of the runtime's own starts in extended precision, where the server
  // thread (and every other build) rounds to double; an image rendered here must
  // get the greys it gets there.
  DoublePrecisionScope precision;
  std::unique_lock<std::mutex> hold(pool->lock);
  for (;;) {
    pool->wake.wait(hold, [&] { return pool->generation != seen; });
    seen = pool->generation;
    RenderWork* w = pool->work;
    bool takesPart = w && pool->joined < w->workers;
    if (takesPart) pool->joined++;
    hold.unlock();
    if (takesPart) RenderWorker(w);
    hold.lock();
    if (--pool->busy == 0) pool->done.notify_all();
  }
}

// At least wanted threads in the pool (fewer when no more can be started).
static unsigned PoolThreads(unsigned wanted) {
  if (!sPool) sPool = new (std::nothrow) RenderPool;
  if (!sPool) return 0;
  std::lock_guard<std::mutex> hold(sPool->lock);
  while (sPool->threads < wanted) {
    try {
      std::thread(PoolThread, sPool, sPool->generation).detach();
    } catch (...) {
      break;
    }
    sPool->threads++;
  }
  return sPool->threads < wanted ? sPool->threads : wanted;
}

static void StartRenderers(RenderWork* w) {
  w->renderedHere.assign((size_t)w->study->imageCount, 0);
  // Small studies are rendered as they come; a thread is not worth it.
  if (w->study->imageCount < 32) return;
  unsigned workers = std::thread::hardware_concurrency();
  workers = workers > 1 ? workers - 1 : 1;
  unsigned most = gReceiveRenderThreads > 0 ? (unsigned)gReceiveRenderThreads : 0;
  if (workers > most) workers = most;
  if (workers == 0) return;
  w->workers = PoolThreads(workers);
  if (w->workers == 0) return;
  std::lock_guard<std::mutex> hold(sPool->lock);
  sPool->work = w;
  sPool->joined = 0;
  sPool->busy = sPool->threads;
  sPool->generation++;
  sPool->wake.notify_all();
}

// Image g has arrived; rendered here now when asked (or when there are no workers).
static void ImageArrived(RenderWork* w, int32_t g, bool renderNow) {
  if (renderNow || w->workers == 0) {
    SetUpImage(w->study, g, w->palette, w->zoomBase);
    w->renderedHere[(size_t)g] = 1;
  }
  w->arrived.store(g + 1, std::memory_order_release);
}

// Every image that arrived is rendered when this returns, and no worker looks at
// the receipt any more.
static void FinishRenderers(RenderWork* w) {
  w->closing = true;
  if (w->workers == 0) return;
  std::unique_lock<std::mutex> hold(sPool->lock);
  sPool->done.wait(hold, [] { return sPool->busy == 0; });
  sPool->work = nullptr;
  w->workers = 0;
}

// The fresh study block is touched once, by a few threads at a time, before the
// pixels arrive: first touches inside the socket reads cost several times more.
// The block is zero already; writing zeros keeps it so. The kept block of the last
// closed study was touched (and zeroed) when it was handed out.
static void PrefaultStudyBlock(StudyRecord* study) {
  if (StudyBlockTouched(study->block)) return;
  uint8_t* start = (uint8_t*)study->block;
  int64_t bytes = (uint8_t*)study->images - start;
  const int64_t kSmall = 4 << 20;
  if (bytes <= 0) return;
  if (bytes < kSmall) {
    memset(start, 0, (size_t)bytes);
    return;
  }
  unsigned parts = std::thread::hardware_concurrency();
  if (parts > 4) parts = 4;
  unsigned most = gReceiveRenderThreads > 0 ? (unsigned)gReceiveRenderThreads : 0;
  if (parts > most) parts = most;
  if (parts < 1) {
    memset(start, 0, (size_t)bytes);
    return;
  }
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < parts; t++) {
    int64_t from = bytes * t / parts, to = bytes * (t + 1) / parts;
    threads.emplace_back([=] { memset(start + from, 0, (size_t)(to - from)); });
  }
  for (std::thread& t : threads) t.join();
}

int ReceiveStudy(NetSocket connection, const XferBlock* header, AckBlock* status, ReceivedStudy* received,
                 StudyHold* receipt) {
  memset(received, 0, sizeof(*received));
  char letter = header->command;
  bool scoutSlices = letter == XferScoutSlices;

  // What the header announces is checked before anything is taken for it.
  if (!CheckXferFiles(header) || header->fileCount != 2 || header->size2 <= 0 || header->size2 > kMaxSiFileBytes) {
    bool trusted = CheckXferFiles(header);
    SetStatus(status, XfrFailed, RqstRefused, QmvStateFailed);
    ReportError("Server", "the header announces no study file", ReportTrace);
    if (trusted) DrainBytes(connection, AnnouncedBytes(header));
    return 0;
  }
  char pixelPath[kConstructedPathSize], siPath[kConstructedPathSize], wanted[kConstructedPathSize + 3];
  bool named = BuildReceivedPath(header->name1, pixelPath, sizeof(pixelPath)) &&
               BuildReceivedPath(header->name2, siPath, sizeof(siPath));
  // The loader opens the pixel file's path + ".si": the ".si" must arrive there.
  if (named) {
    snprintf(wanted, sizeof(wanted), "%s.si", pixelPath);
    named = SameText(wanted, siPath);
  }
  if (!named) {
    SetStatus(status, XfrFailed, RqstRefused, QmvStateFailed);
    ReportError("ConstructFilePath:", "CreateFile failed", ReportTrace);
    DrainBytes(connection, (int64_t)header->size1 + header->size2);
    return 0;
  }

  StudyRecord* study = GetNewStudyOnScreen(scoutSlices ? 1 : 0);
  if (!study) {
    SetStatus(status, XfrFailed, RqstRefused, QmvStateFailed);
    ReportError("Server", "GetNewStudy call failed ", ReportTrace);
    DrainBytes(connection, (int64_t)header->size1 + header->size2);
    return 0;
  }
  // The server receives into the study: nothing frees it before the last image is in.
  StudyHold ownHold(nullptr, HolderReceipt);
  if (!receipt) receipt = &ownHold;
  receipt->Reset(study);

  FILE* pixelFile = ConstructFilePath(header->name1);
  if (!pixelFile) {
    DrainBytes(connection, (int64_t)header->size1 + header->size2);
    return FailReceipt(status, XfrFailed, receipt, false, "ConstructFilePath:", "CreateFile failed");
  }
  fclose(pixelFile);
  snprintf(study->studyPath, sizeof(study->studyPath), "%s", gConstructedPath);
  study->pixelFileSize = header->size1;

  if (!GetFileData(connection, header, 1))
    return FailReceipt(status, XfrFailed, receipt, false, "Server",
                       "GetFileData call failed when attempting to read the SI file.");
  if (!GetStudy(study, 1)) {
    DrainPixels(connection, header);
    return FailReceipt(status, XfrFailed, receipt, false, "Server", "GetStudy call failed ");
  }
  if (!SetReceivedSizes(study, scoutSlices)) {
    DrainPixels(connection, header);
    return FailReceipt(status, XfrFailed, receipt, false, "Server", "study sizes out of range");
  }
  if (study->imageCount < 1) {
    DrainPixels(connection, header);
    return FailReceipt(status, scoutSlices ? XfrNoScoutImage : XfrFailed, receipt, false, "Server",
                       "the study holds no image");
  }
  // Size 1 is only recorded: the ".si" file counts the images and sizes them, and
  // they are read image by image (a console may fill size 1 otherwise than our
  // writer does).
  if (ExpectedPixelBytes(study) != (int64_t)header->size1) {
    char text[128];
    snprintf(text, sizeof(text), "size 1 is %ld bytes, the images hold %lld", (long)header->size1,
             (long long)ExpectedPixelBytes(study));
    ReportError("Server", text, ReportTrace);
    // The transfer's deadline was made for what the header announced.
    if (ExpectedPixelBytes(study) > (int64_t)header->size1) ExtendTransferDeadline(ExpectedPixelBytes(study));
  }

  received->rangeFirst = 0;
  received->rangeLast = study->imageCount - 1;
  received->page = 0;
  if (scoutSlices) {
    if (!SetScoutSlices(study, header)) {
      DrainPixels(connection, header);
      return FailReceipt(status, XfrNoScoutImage, receipt, false, "Server", "the scout slices hold no image");
    }
    received->page = ScoutSliceRange(study, &received->rangeFirst, &received->rangeLast);
    SetReceiptFormat(RangeImageCount(study, received->rangeFirst, received->rangeLast));
    char text[64];
    snprintf(text, sizeof(text), "Scout slices %d to %d", (int)study->firstSlice, (int)study->lastSlice);
    ReportError("Server", text, ReportTrace);
  }

  if (!AllocateStudyMemory(study)) {
    DrainPixels(connection, header);
    return FailReceipt(status, XfrFailed, receipt, false, "Server", "AllocateStudyMemory call failed ");
  }
  LayoutStudyMemory(study);
  if (!study->images) {
    DrainPixels(connection, header);
    return FailReceipt(status, XfrFailed, receipt, false, "Server", "LayoutStudyMemory failed");
  }

  LogPalette256 grey;
  FillGrayPalette(&grey);
  GdiHandle palette = GdiCreatePalette(&grey);
  if (!palette) {
    DrainPixels(connection, header);
    return FailReceipt(status, XfrFailed, receipt, false, "Server", "the grey palette could not be made");
  }

  ReceiptDisplay display;
  memset(&display, 0, sizeof(display));
  BeginReceiptDisplay(&display, study, letter);
  char text[64];
  snprintf(text, sizeof(text), "NumberImages=%d", (int)study->imageCount);
  ReportError("Server", text, ReportTrace);
  if (scoutSlices) ResetScoutSliceImages(study);
  CheckStudyOriCodes(gCheckOriCodes, study);
  if (gAutoEnhance) gEnhancePreviewBlocked = 0;
  // With automatic enhancement each image is filtered before it is rendered: an
  // image waits for its pair, then both are shown.
  ReceivedEnhancement enhancement;
  BeginReceivedEnhancement(&enhancement, study);
  int32_t nextShown = 0;

  PrefaultStudyBlock(study);
  RenderWork renderers;
  renderers.study = study;
  renderers.palette = palette;
  renderers.zoomBase = display.zoomBase;
  StartRenderers(&renderers);
  // The caption follows the images at most every 250 ms, and shows the last one.
  int64_t lastProgress = NowMs();
  PixelStream stream = {header->size1 > 0 ? header->size1 : 0, 0};
  int32_t endedAt = -1;  // the first image the stream ended in; it and those after stay black
  for (int32_t g = 0; g < study->imageCount; g++) {
    PixelRead read = endedAt < 0 ? ReadReceivedImage(study, g, connection, &stream) : PixelsEnded;
    if (read == PixelsBroken) {
      // Reading on after a broken stream would only wait: the study is closed.
      EndReceivedEnhancement(&enhancement);
      FinishRenderers(&renderers);
      if (nextShown == 0) GdiDeletePalette(palette); // no image holds it yet
      char box[160];
      snprintf(box, sizeof(box),
               "Image %d of %d did not arrive from the console.\nThe study has been closed.", (int)g + 1,
               (int)study->imageCount);
      FailReceipt(status, XfrFailed, receipt, true, "Server", "GetImage call failed ");
      ShowAfterReply(box, "Study Transfer Error", QMB_SYSTEMMODAL | QMB_ICONEXCLAMATION | QMB_OK);
      return 0;
    }
    if (read == PixelsEnded && endedAt < 0) endedAt = g;
    for (int32_t ready = ReceivedImagesReady(&enhancement, g); nextShown < ready; nextShown++) {
      int32_t r = nextShown;
      bool shown = (!scoutSlices || (r >= received->rangeFirst && r <= received->rangeLast)) &&
                   display.filled < display.portalCount;
      ImageArrived(&renderers, r, shown);
      if (shown) ShowReceivedImage(&display, r);
    }
    // The last image's progress is shown with the receipt's end.
    int64_t now = NowMs();
    if (g + 1 < study->imageCount && now - lastProgress >= kProgressIntervalMs) {
      ShowTransferProgress(g + 1, study->imageCount);
      lastProgress = now;
    }
  }
  EndReceivedEnhancement(&enhancement);
  FinishRenderers(&renderers);
  char finalProgress[64];
  FormatProgress(finalProgress, sizeof(finalProgress), study->imageCount, study->imageCount);
  EndReceiptDisplay(&display, finalProgress);
  if (endedAt < 0) {
    DrainAnnouncedRest(connection, &stream);
  } else {
    // The stream ended at what it announced: the study stays, the console hears of
    // the failure.
    SetStatus(status, XfrFailed, RqstRefused, QmvStateFailed);
    ReportError("Server", "the pixels ended at the size the header announced", ReportTrace);
    char box[200];
    snprintf(box, sizeof(box),
             "Images %d to %d of %d did not arrive whole from the console.\nTheir missing pixels are black.",
             (int)endedAt + 1, (int)study->imageCount, (int)study->imageCount);
    ShowAfterReply(box, "Study Transfer Error", QMB_SYSTEMMODAL | QMB_ICONEXCLAMATION | QMB_OK);
  }
  received->study = study;
  received->rangeImages = RangeImageCount(study, received->rangeFirst, received->rangeLast);
  return 1;
}
