/*
 * Sends an open study to the host over one connection and then moves the local study to the name
 * the host stored it under. TransmitStudy edits a temporary copy of the ".si" file, sends a
 * header, the bytes of that copy and the pixels as big-endian words, and waits for one reply. When
 * gTransmitting is set, the slices go out in reverse order, turned round in the copy and in the
 * send buffer. All edits of the copy must come before it is read for sending, because the header
 * announces its size. After the host accepts, MoveLocalStudy renames, and the reversed case closes
 * and reopens the study.
 */
#include "link/study_transmit.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/host_request.h"
#include "net/net_io.h"
#include "link/received_study.h"
#include "platform/os.h"
#include "state/main_window.h"
#include "store/errors.h"
#include "store/folder_list.h"
#include "store/geometry.h"
#include "store/image_flips.h"
#include "store/si_chunk_io.h"
#include "store/si_text.h"
#include "store/si_update.h"
#include "store/study_save.h"
#include "store/temp_folder.h"

// Non-zero makes TransmitStudy send the slices in reverse order; this code only reads it.
int32_t gTransmitting = 0;
// The three hooks may stay null; each is tested before its call. This one is called only for a
// reversed transmission, after a refusal by the host or after the local move.
void (*gTransmitCloseActiveStudy)() = nullptr;
// Gets the host's stored name with "/" turned into "\", not the local path below the temporary
// folder.
void (*gTransmitReopenStudy)(const char* path) = nullptr;
void (*gTransmitQuitProgram)() = nullptr;

static const char kLocation[] = "TransmitStudy";
static const char kCaptionLower[] = "TransmitStudy error";
static const char kCaptionUpper[] = "TransmitStudy Error";
// The whole reply is read at once: byte 1 is the status and the stored name starts at byte 4.
static const int kReplySize = 264;

static void Box(const char* text, const char* caption) {
  ShowMessageBox(gMainWindow, text, caption, QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
}

static void Trace(const char* text) { ReportError(kLocation, text, ReportTrace); }

// The orderly end after a failure with data already on the wire.
static int EndProgram() {
  // The callers have already shown a box of their own; a second one appears only when the system
  // has a non-zero code with a text for it.
  uint32_t code = OsLastError();
  char text[512] = "";
  if (code) OsSystemMessage(code, text, sizeof(text));
  if (text[0]) {
    ReportError("GetLastError", text, ReportTrace);
    Box(text, kCaptionLower);
  }
  // The hook may return, or be null; the 0 then becomes the result of TransmitStudy.
  if (gTransmitQuitProgram) gTransmitQuitProgram();
  return 0;
}

void ToWindowsPath(char* text) {
  for (; text && *text; text++)
    if (*text == '/') *text = '\\';
}

// Takes the last path piece, skips its first character whatever it is, and reads digits up to the
// first other character: "S12/P0034.7" gives 34. A null path, an empty last piece or one without
// digits there gives 0.
int32_t ScanNumberFromStoredName(const char* path) {
  if (!path) return 0;
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  if (!name[0]) return 0;
  int32_t n = 0;
  // The bound stops the loop once nine significant digits are in, so the largest result is
  // 999999999 and the int32_t cannot overflow.
  for (const char* p = name + 1; *p >= '0' && *p <= '9' && n < 100000000; p++) n = n * 10 + (*p - '0');
  return n;
}

// Writes the most significant byte first whatever the machine's own order: 258 becomes 0, 0, 1, 2.
static void PutBe32At(uint8_t* at, int32_t v) {
  at[0] = (uint8_t)(v >> 24);
  at[1] = (uint8_t)(v >> 16);
  at[2] = (uint8_t)(v >> 8);
  at[3] = (uint8_t)v;
}

static bool ReadCounts(const IndChunk* index, FILE* file, int32_t* slices, int32_t* echoes, ScanChunk* scan) {
  if (!GetScanChunk(index, file, scan)) return false;
  *slices = scan->slices;
  *echoes = scan->imagesPerSlice;
  // Multiplied in 64 bits so that two large counts cannot wrap round below the limit; after this
  // check the callers may form s * e in 32 bits.
  return *slices >= 1 && *echoes >= 1 && (int64_t)*slices * *echoes <= 4096;
}

// Mirrors the slices in the file's image chunks while the images within a slice keep their order.
// All chunks are read before the first is written, because each slot is both a source and a
// target.
int ReverseImageChunks(const IndChunk* index, FILE* file) {
  const char* failure = nullptr;
  ScanChunk scan;
  int32_t s = 0, e = 0;
  std::vector<ImageChunk> chunks;
  if (!ReadCounts(index, file, &s, &e, &scan)) {
    failure = "GetScanChunk failed.";
  } else {
    try {
      chunks.resize((size_t)s * e);
    } catch (...) {
      failure = "calloc failed.";
    }
    for (int32_t k = 0; !failure && k < s * e; k++)
      if (!GetImageChunk(index, k, file, &chunks[k])) failure = "GetImageChunk failed.";
    for (int32_t i = 0; !failure && i < s; i++)
      for (int32_t j = 0; !failure && j < e; j++) {
        ImageChunk c = chunks[(size_t)i * e + j];
        // Numbers are 1-based and follow the new place. With 3 slices of 2 images, chunk 1 (slice
        // 0, second image) goes to slot (3 - 1 - 0) * 2 + 1 = 5 and gets slice number 3.
        c.sliceNumber = (int16_t)(s - i);
        if (!PutImageChunk(index, (s - 1 - i) * e + j, file, &c)) failure = "PutImageChunk failed.";
      }
  }
  if (!failure) return 1;
  Box(failure, "ReverseImageChunks Error");
  ReportError("ReverseImageChunks", failure, ReportTrace);
  return 0;
}

int ReverseScoutChunk(const IndChunk* index, FILE* file) {
  const char* failure = nullptr;
  ScanChunk scan;
  ScoutChunk scout;
  if (!GetScanChunk(index, file, &scan)) {
    failure = "GetScanChunk failed.";
  } else if (!scan.scoutFlag) {
    // A scan without a scout has nothing to mirror, which counts as success.
    return 1;
  } else if (!GetScoutChunk(index, file, &scout)) {
    failure = "GetScoutChunk failed.";
  } else {
    // Row 0 takes row 47, row 1 takes row 46 and so on. A second array is needed because copying
    // within one would overwrite rows still to be read.
    int16_t groups[48][4];
    for (int g = 0; g < 48; g++) memcpy(groups[g], scout.scoutGroups[47 - g], sizeof(groups[g]));
    memcpy(scout.scoutGroups, groups, sizeof(groups));
    if (!PutScoutChunk(index, file, &scout)) failure = "PutScoutChunk failed.";
  }
  if (!failure) return 1;
  Box(failure, "ReverseScoutChunk Error");
  ReportError("ReverseScoutChunk", failure, ReportTrace);
  return 0;
}

// Does for the pixels what ReverseImageChunks does for the chunks, with the counts and image size
// taken from the file. The buffer must hold the scout, if the scan has one, followed by all s * e
// images of equal size in host word order.
int ReverseImageData(const IndChunk* index, FILE* file, int16_t* pixels) {
  const char* failure = nullptr;
  ScanChunk scan;
  ScoutChunk scout;
  ImageChunk first;
  int32_t s = 0, e = 0;
  size_t scoutWords = 0;
  if (!ReadCounts(index, file, &s, &e, &scan)) {
    failure = "GetScanChunk failed.";
  } else if (scan.scoutFlag && !GetScoutChunk(index, file, &scout)) {
    failure = "GetScoutChunk failed.";
  } else if (!GetImageChunk(index, 0, file, &first)) {
    failure = "GetImageChunk failed.";
  } else {
    // The scout lies in front of the images and keeps its place; only what follows it is mirrored.
    // The casts keep a 16-bit size with its top bit set from turning into a huge size_t.
    if (scan.scoutFlag) scoutWords = (size_t)(uint16_t)scout.image.columns * (uint16_t)scout.image.rows;
    size_t per = (size_t)(uint16_t)first.columns * (uint16_t)first.rows;
    std::vector<int16_t> reversed;
    try {
      reversed.assign(per * s * e, 0);
    } catch (...) {
      failure = "calloc failed.";
    }
    if (!failure) {
      int16_t* images = pixels + scoutWords;
      // With 4 slices of 1 image, image 0 goes to place 3 and image 1 to place 2. The result is
      // built apart and copied back whole, so no source is overwritten early.
      for (int32_t i = 0; i < s; i++)
        for (int32_t j = 0; j < e; j++)
          memcpy(&reversed[((size_t)(s - 1 - i) * e + j) * per], images + ((size_t)i * e + j) * per, per * 2);
      memcpy(images, reversed.data(), reversed.size() * 2);
    }
  }
  if (!failure) return 1;
  Box(failure, "ReverseImageData Error");
  ReportError("ReverseImageData", failure, ReportTrace);
  return 0;
}

// Closes what is open and gives 0: the failures before anything was sent.
static int Fail(NetSocket connection, FILE* copy, const char* text, const char* caption, const char* trace) {
  // Every part is optional: a null trace, text or file, or kNoSocket, skips its step. The copy is
  // closed here, so callers must not use it afterwards.
  if (trace) Trace(trace);
  if (text) Box(text, caption);
  if (copy) fclose(copy);
  if (connection != kNoSocket) CloseNet(connection);
  return 0;
}

// Gives -1 when the file cannot be opened or measured, which the caller rejects together with an
// empty file.
static int64_t FileSize(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  int64_t size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  fclose(f);
  return size;
}

// True for an image that carries a scout chunk. Such an image takes no number among the file's
// image chunks.
static bool SameMemoryImage(const StudyRecord* study, int32_t i) {
  return study->images[i].scoutChunk != nullptr;
}

// The local study moved to the host's name; false when the program must end.
// The stored scan number into the study's ".si" file and its scan chunk.
static bool TakeScanNumber(StudyRecord* study) {
  // The number comes from studyPath, so the path must already hold the host's name when this runs.
  int32_t scanNumber = ScanNumberFromStoredName(study->studyPath);
  if (!UpdateScanChunk(study->siFile, scanNumber)) {
    Box("UpdateScanNumber error", kCaptionUpper);
    return false;
  }
  fflush(study->siFile);
  if (study->scanChunk) study->scanChunk->scanNumber = (int16_t)scanNumber;
  return true;
}

// The old files go only after the host's name has passed its check. From then on a failure can
// leave the study half moved, and the caller ends the program on false.
static bool MoveLocalStudy(StudyRecord* study, const char* stored) {
  char text[kStudyPathSize + 64];
  // The host's name is checked as a received name is before anything is touched.
  char local[kConstructedPathSize];
  if (!BuildReceivedPath(stored, local, sizeof(local))) {
    Trace("TransmitStudy: unable to construct file path");
    snprintf(text, sizeof(text), "%.260s path construction problem", stored);
    Box(text, kCaptionLower);
    return false;
  }
  // Stored again under the name it already has (a second save the host gave the
  // same name): the study's own files are the target. Moving them onto themselves
  // would delete them and close the study.
  if (SameReceivedPath(local, study->studyPath) && study->siFile) {
    // Path and open files stay as they are; only the kind and the scan number change.
    study->kind = StudyReceived;
    return TakeScanNumber(study);
  }
  // Closed before the deletion below, since Windows normally refuses to delete a file that is
  // still open.
  if (study->pixelFile) {
    fclose(study->pixelFile);
    study->pixelFile = nullptr;
  }
  // Only these kinds, off a network drive, lose their old files, and each deletion also requires
  // the path to lie inside the temporary folder. The files of any other study stay where they
  // were.
  bool temporary = (study->kind == StudyReceived || study->kind == StudyMip || study->kind == StudyMipParent) &&
                   !OsIsNetworkDrive(study->studyPath);
  std::string oldPath = study->studyPath;
  std::string oldSi = oldPath + ".si";
  if (temporary && IsInsideTempFolder(oldPath.c_str())) OsDeleteFile(oldPath.c_str());
  FILE* created = ConstructFilePath(stored);
  if (!created) {
    Trace("TransmitStudy: unable to construct file path");
    snprintf(text, sizeof(text), "%.260s path construction problem", stored);
    Box(text, kCaptionLower);
    return false;
  }
  // The handle is not needed: the call was made to create the folders and the empty file. Only the
  // ".si" file is copied to the new name; the pixels stay in the study's memory.
  fclose(created);
  // Copied at once, because the next ConstructFilePath overwrites the shared buffer.
  std::string newPath = gConstructedPath;
  std::string newSi = newPath + ".si";
  if (!CopyWholeFile(oldSi.c_str(), newSi.c_str())) {
    Trace("TransmitStudy: unable to copy SI File");
    if (study->siFile) {
      fclose(study->siFile);
      study->siFile = nullptr;
    }
    snprintf(text, sizeof(text), "%.1300s copy file problem", oldSi.c_str());
    Box(text, kCaptionLower);
    return false;
  }
  // The old file must be closed before it is deleted and before siFile is pointed at the new one.
  if (study->siFile) {
    fclose(study->siFile);
    study->siFile = nullptr;
  }
  if (temporary && IsInsideTempFolder(oldSi.c_str())) {
    OsDeleteFile(oldSi.c_str());
    // The result of the removal is not checked, so a folder that cannot be removed simply stays.
    size_t cut = oldPath.find_last_of("\\/");
    if (cut != std::string::npos) OsRemoveFolder(oldPath.substr(0, cut).c_str());
  }
  // Opened for update, because TakeScanNumber writes into it.
  study->siFile = fopen(newSi.c_str(), "r+b");
  if (!study->siFile) {
    Trace("TransmitStudy: unable to open new si File");
    snprintf(text, sizeof(text), "%.260s file open problem", newSi.c_str());
    Box(text, kCaptionLower);
    return false;
  }
  study->kind = StudyReceived;
  // Must precede TakeScanNumber, which reads the scan number out of this path.
  snprintf(study->studyPath, sizeof(study->studyPath), "%s", newPath.c_str());
  study->pixelFile = fopen(newPath.c_str(), "rb");
  if (!study->pixelFile) {
    Trace("TransmitStudy: unable to open new image File");
    snprintf(text, sizeof(text), "%.260s file open problem", newPath.c_str());
    Box(text, "TransmitStudy error.");
    return false;
  }
  return TakeScanNumber(study);
}

// Gives 1 only when the host accepted the study and the local move succeeded. The study itself is
// changed only after the host's reply.
int TransmitStudy(StudyRecord* study) {
  if (!study || !study->images || study->imageCount < 1) return 0;
  // Read once, so that the chunks, the pixels and the steps after the reply agree even if the
  // global changes meanwhile.
  bool reversed = gTransmitting != 0;
  NetSocket connection = OpenNet();
  if (connection == kNoSocket) {
    Trace("TransmitStudy: OpenNet failed");
    Box("Socket communications problem", kCaptionLower);
    return 0;
  }
  // Shared by all calls, so two transmissions must not overlap; it is cleared for each one.
  static MsgBlock block;
  memset(&block, 0, sizeof(block));
  block.command = 'M';
  char text[kStudyPathSize + 64];

  std::string ownSi = std::string(study->studyPath) + ".si";
  // This size is announced in the header, and exactly as many bytes are later read from the edited
  // copy and sent.
  int64_t siSize = FileSize(ownSi.c_str());
  if (siSize <= 0 || siSize > kMaxSiFileBytes) {
    snprintf(text, sizeof(text), "%s file problem", ownSi.c_str());
    return Fail(connection, nullptr, text, kCaptionLower, nullptr);
  }
  // Creating fails when the folder is already there, so only a failure with nothing at that path
  // counts.
  if (!OsCreateFolder(gTempStudyFolder) && !OsFileExists(gTempStudyFolder)) {
    snprintf(text, sizeof(text), "Cannot create %s directory", gTempStudyFolder);
    return Fail(connection, nullptr, text, kCaptionUpper, nullptr);
  }
  // The edits for the host go into this copy, which keeps the study's own ".si" file unchanged
  // while the transfer can still fail.
  std::string copyPath = JoinFolderPath(gTempStudyFolder, "#TempSiFile#.si");
  if (!CopyWholeFile(ownSi.c_str(), copyPath.c_str()))
    return Fail(connection, nullptr, "Cannot copy to temp .si file", kCaptionUpper, nullptr);
  FILE* copy = fopen(copyPath.c_str(), "r+b");
  if (!copy) return Fail(connection, nullptr, "Cannot create temp .si file", kCaptionUpper, "Cannot create temp .si file.");

  IndChunk index;
  if (!GetIndChunk(0, copy, &index)) return Fail(connection, copy, "GetIndChunk failed", kCaptionUpper, "GetIndChunk failed.");
  // Counts image chunks, while i counts images: with a scout as image 0, image 1 belongs to chunk
  // 0.
  int32_t n = 0;
  for (int32_t i = 0; i < study->imageCount; i++) {
    if (SameMemoryImage(study, i)) continue;
    ImageChunk chunk;
    if (!GetImageChunk(&index, n, copy, &chunk)) return Fail(connection, copy, "GetImageChunk failed", kCaptionUpper, nullptr);
    // The pixels go out with their flips undone, so the labels are worked out again from the
    // acquired plane to match them. Below 7.0 they are taken from the image chunk in memory, if
    // there is one.
    if (study->softwareVersion >= 7.0) {
      double u[3], v[3];
      memcpy(u, chunk.acquiredPlane, sizeof(u));
      memcpy(v, chunk.acquiredPlane + 3, sizeof(v));
      char top[8], left[8], plane[16];
      FormatImageOrientationLabels(u, v, chunk.planeAngle1, chunk.planeAngle2, chunk.planeAngle3, top, sizeof(top), left,
                                   sizeof(left), plane, sizeof(plane));
      CopySiText(chunk.label1, sizeof(chunk.label1), top, sizeof(top));
      CopySiText(chunk.label2, sizeof(chunk.label2), left, sizeof(left));
    } else if (study->images[i].imageChunk) {
      memcpy(chunk.label1, study->images[i].imageChunk->label1, sizeof(chunk.label1));
      memcpy(chunk.label2, study->images[i].imageChunk->label2, sizeof(chunk.label2));
    }
    if (!PutImageChunk(&index, n, copy, &chunk)) return Fail(connection, copy, "PutImageChunk failed", kCaptionUpper, nullptr);
    n++;
  }
  if (reversed) {
    // SaveSiFile writes the same file by its path, so the labels still buffered in this stream
    // must reach the disk first. The reversal comes after it, or the save would put the chunks
    // back in the study's order.
    fflush(copy);
    if (!SaveSiFile(study, copyPath.c_str()))
      return Fail(connection, copy, "SaveSiFile failed", kCaptionUpper, "SaveSiFile failed.");
    fseek(copy, 0, SEEK_SET);
    if (!ReverseImageChunks(&index, copy))
      return Fail(connection, copy, "ReverseImageChunks failed", kCaptionUpper, "ReverseImageChunks failed.");
    if (!ReverseScoutChunk(&index, copy))
      return Fail(connection, copy, "ReverseScoutChunk failed", kCaptionUpper, "ReverseScoutChunk failed.");
  }

  // Only image 0 can be the scout here, and it has its own size. With 21 images, a scout of 131072
  // bytes and 524288 bytes for each other image, the total is 20 * 524288 + 131072 = 10616832.
  bool withScout = study->images[0].scoutChunk != nullptr;
  int64_t pixelBytes = withScout ? (int64_t)(study->imageCount - 1) * study->pixelBytesPerImage + study->scoutPixelBytes
                                 : (int64_t)study->imageCount * study->pixelBytesPerImage;
  // The size must fit the header's signed 32-bit field and the int length of NetWrite.
  if (pixelBytes <= 0 || pixelBytes > 0x7fffffff) return Fail(connection, copy, "Memory allocation problem", kCaptionLower, nullptr);
  // Cleared: the whole field goes on the wire, past the path's terminator too.
  char hostPath[kMsgPathSize] = {};
  ToUnixPath(study->studyPath, hostPath, sizeof(hostPath));
  // The header carries two entries of a path and a big-endian size: the pixels at 8 and 268, the
  // ".si" file at 272 and 532. Both hold the same path, without ".si".
  uint8_t* raw = (uint8_t*)&block;
  memcpy(raw + 8, hostPath, sizeof(hostPath));
  PutBe32At(raw + 268, (int32_t)pixelBytes);
  memcpy(raw + 272, hostPath, sizeof(hostPath));
  PutBe32At(raw + 532, (int32_t)siSize);

  std::vector<uint8_t> siBytes;
  try {
    siBytes.resize((size_t)siSize);
  } catch (...) {
    return Fail(connection, copy, "Memory allocation problem", kCaptionLower, "TransmitStudy: unable to malloc si");
  }
  // The study's own enhancement and derivation texts, whichever study is active.
  if (!SetScanChunkOf(copy, study)) return Fail(connection, copy, "SetScanChunk error", kCaptionUpper, nullptr);
  if (withScout) UpdateScoutChunk(copy, &study->images[0]);
  // Besides going to the start, this is the positioning call that C requires between writing to a
  // stream and reading from it.
  if (fseek(copy, 0, SEEK_SET) != 0)
    return Fail(connection, copy, "File seek problem", kCaptionLower, "TransmitStudy: unable to Seek");
  if (fread(siBytes.data(), 1, siBytes.size(), copy) != siBytes.size())
    return Fail(connection, copy, "File read problem", kCaptionLower, "TransmitStudy: unable to read si File");

  // From here on a failure ends the program.
  if (NetWrite(connection, &block, (int)sizeof(block)) != (int)sizeof(block)) {
    Fail(connection, copy, "Network header write problem", kCaptionLower, "TransmitStudy: unable to write msg block");
    return EndProgram();
  }
  if (NetWrite(connection, siBytes.data(), (int)siBytes.size()) != (int)siBytes.size()) {
    Fail(connection, copy, "Network si file write problem", kCaptionLower, "TransmitStudy: unable to write si File");
    return EndProgram();
  }
  std::vector<int16_t> pixels;
  try {
    pixels.assign((size_t)pixelBytes / 2, 0);
  } catch (...) {
    return Fail(connection, copy, "Memory allocation problem", kCaptionLower, "TransmitStudy: unable to malloc image");
  }
  size_t at = 0;
  for (int32_t i = 0; i < study->imageCount; i++) {
    const ImageRecord& image = study->images[i];
    size_t words = image.scoutChunk ? (size_t)study->scoutPixels : (size_t)study->pixelsPerImage;
    // Stops at an image without pixels or one that would run past the buffer. The rest stays zero,
    // so the byte count announced in the header is still sent.
    if (at + words > pixels.size() || !image.pixels) break;
    // The scout is copied as it stands; the other images have the flips made for display undone.
    if (image.scoutChunk)
      memcpy(&pixels[at], image.pixels, words * 2);
    else
      UndoFlipsIntoBuffer(&image, &pixels[at], words);
    at += words;
  }
  // Needs the copy still open, since it reads the counts and image size from it.
  if (reversed && !ReverseImageData(&index, copy, pixels.data()))
    return Fail(connection, copy, "ReverseImageData failed", kCaptionUpper, nullptr);
  fclose(copy);
  copy = nullptr;
  uint8_t* bytes = (uint8_t*)pixels.data();
  // Swapped in place: each word is read whole before its two bytes are written, so 0x1234 becomes
  // 0x12, 0x34 on any machine.
  for (size_t k = 0; k < pixels.size(); k++) {
    uint16_t v = (uint16_t)pixels[k];
    bytes[2 * k] = (uint8_t)(v >> 8);
    bytes[2 * k + 1] = (uint8_t)v;
  }
  if (NetWrite(connection, bytes, (int)pixelBytes) != (int)pixelBytes) {
    Fail(connection, nullptr, "Network image data write problem", kCaptionLower, "TransmitStudy: unable to write Images");
    return EndProgram();
  }
  // Swapping with an empty vector gives the memory back before the wait for the host, which
  // clear() would not do.
  std::vector<int16_t>().swap(pixels);
  uint8_t reply[kReplySize];
  memset(reply, 0, sizeof(reply));
  if (NetRead(connection, reply, kReplySize) != kReplySize) {
    Fail(connection, nullptr, "Network ACK read problem", kCaptionLower, "TransmitStudy: unable to read ack");
    return EndProgram();
  }
  CloseNet(connection);
  // Only this status counts as a refusal; with any other the stored name is used.
  if (reply[1] == RQST_PROC_ERROR) {
    Trace("TransmitStudy: ACK Failure");
    Box("Network ACK problem", kCaptionLower);
    // A reversed transmission closes the active study even when the host refused it.
    if (reversed) {
      if (gTransmitCloseActiveStudy) gTransmitCloseActiveStudy();
      return 0;
    }
    // The host kept nothing and the local study is as it was: the user has been
    // told, and the session goes on.
    return 0;
  }
  char stored[kMsgPathSize];
  memcpy(stored, reply + 4, sizeof(stored));
  // The host may fill the field to its last byte, so the end is set here before the name is used
  // as a string.
  stored[sizeof(stored) - 1] = 0;
  if (!MoveLocalStudy(study, stored)) return EndProgram();
  // The reversal was made only in what was sent, so the study in memory still has the old order.
  // It is closed and opened again by the host's name, and must not be used after the close.
  if (reversed) {
    static char reopen[kMsgPathSize];
    snprintf(reopen, sizeof(reopen), "%s", stored);
    ToWindowsPath(reopen);
    if (gTransmitCloseActiveStudy) gTransmitCloseActiveStudy();
    if (gTransmitReopenStudy) gTransmitReopenStudy(reopen);
  }
  return 1;
}
