/*
 * Saves a study as a pair: a raw pixel file and, beside it, a ".si" file with its descriptions and
 * display values. SaveStudy asks for a name and passes it to SaveStudyAs, while SaveStudyInPlace
 * derives one from the study's own path; both end in SaveStudyPair. There the pixels are written
 * first, then the study's own ".si" is copied to the new name, and SaveSiFile updates that copy in
 * place, so the copy has to exist before the update. SaveFilmTempStudy follows the same order with
 * a fixed temporary name and can clear the patient's names in between. The remaining functions
 * empty or remove folders and dump pixels in swapped byte order.
 */
#include "store/study_save.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os.h"
#include "store/errors.h"
#include "store/file_dialog.h"
#include "store/folder_list.h"
#include "store/geometry.h"
#include "store/image_flips.h"
#include "store/ini.h"
#include "store/pixel_file.h"
#include "store/si_chunk_io.h"
#include "store/si_chunks.h"
#include "store/si_text.h"
#include "store/si_update.h"
#include "store/system_services.h"

// Holds the ".si" between the two copies of SaveStudyPair and is deleted afterwards.
char gTempLocalSiPath[260] = "c:\\TempLocalStudy.si";
char gDumpFolder[260] = "c:\\processed\\";
// Selects how SaveStudyInPlace makes its name: 0 appends an "e", other values change the number
// after the underscore.
int32_t gEnhanceBetaSw = 0;

static const char kNotForDiagnosis[] = " NOT FOR DIAGNOSIS!";
static const char kSaveSiCaption[] = "Save Si File Error";
static const char kSaveCaption[] = "Save Study Error";

static void Box(const char* text, const char* caption) {
  ShowMessageBox(gMainWindow, text, caption, QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
}

// The system's text of the last error in a box.
static void SystemTextBox(const char* caption) {
  // Read first, since further system calls can replace the last error.
  uint32_t code = OsLastError();
  char text[512] = "";
  if (code) OsSystemMessage(code, text, sizeof(text));
  if (!text[0]) snprintf(text, sizeof(text), "The operation failed (error %u).", (unsigned)code);
  Box(text, caption);
}

static bool SamePath(const char* a, const char* b) { return SamePathIgnoringCase(a, b); }

// Returns a pointer into path, not a copy. A path that ends in a separator gives an empty string.
static const char* LastComponent(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

// Replaces whatever is at the target. A failed copy may leave a partial target, which the caller
// has to remove. Both paths must not name the same file: opening the target for writing would
// empty the source.
int CopyWholeFile(const char* from, const char* to) {
  if (!from || !to) return 0;
  FILE* in = fopen(from, "rb");
  if (!in) return 0;
  FILE* out = fopen(to, "wb");
  if (!out) {
    fclose(in);
    return 0;
  }
  std::vector<char> buffer(65536);
  bool ok = true;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), in)) > 0)
    if (fwrite(buffer.data(), 1, n, out) != n) {
      ok = false;
      break;
    }
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
  if (ferror(in)) ok = false;
  fclose(in);
  // Buffered data may reach the disk only at the close, so a full disk can show up here first.
  if (fclose(out) != 0) ok = false;
  return ok ? 1 : 0;
}

// Describes one region as kind, centre, size, level and width. The first rectangle present is
// taken, and a circle only when there is no rectangle. With none, or with a bad index, every value
// stays -1.
void GetRoiRecord(const StudyRecord* study, int16_t* out, int32_t imageIndex) {
  for (int k = 0; k < kSavedRoiValues; k++) out[k] = -1;
  if (!study || !study->images || imageIndex < 0 || imageIndex >= study->imageCount) return;
  const ImageRecord& image = study->images[imageIndex];
  int32_t kind = 0, l = 0, t = 0, r = 0, b = 0, level = 0, width = 0;
  for (const RectRoi& roi : image.rectRois)
    if (roi.present) {
      kind = 1; l = roi.left; t = roi.top; r = roi.right; b = roi.bottom;
      level = roi.windowLevel; width = roi.windowWidth;
      break;
    }
  if (!kind)
    for (const CircRoi& roi : image.circRois)
      if (roi.present) {
        kind = 2; l = roi.left; t = roi.top; r = roi.right; b = roi.bottom;
        level = roi.windowLevel; width = roi.windowWidth;
        break;
      }
  if (!kind) return;
  out[0] = (int16_t)kind;
  // The centre is rounded down by the cast for positive coordinates: left 10 and right 20 give 31
  // * 0.5 = 15.5, stored as 15. The size below is the plain difference, here 10.
  out[1] = (int16_t)((l + r + 1) * 0.5);
  out[2] = (int16_t)((t + b + 1) * 0.5);
  out[3] = (int16_t)(r - l);
  out[4] = (int16_t)(b - t);
  out[5] = (int16_t)level;
  out[6] = (int16_t)width;
}

void GetArrowRecords(const StudyRecord* study, int16_t* out, int32_t imageIndex) {
  for (int k = 0; k < kSavedArrowValues; k++) out[k] = -1;
  if (!study || !study->images || imageIndex < 0 || imageIndex >= study->imageCount) return;
  const ImageRecord& image = study->images[imageIndex];
  for (int a = 0; a < kArrowsPerImage; a++) {
    const ArrowRecord& arrow = image.arrows[a];
    // A length of 0 marks an unused arrow; its three values stay -1. Arrow 2 uses places 6, 7 and
    // 8, so the others keep their places whichever arrows are missing.
    if (arrow.length == 0) continue;
    out[3 * a] = arrow.tipX;
    out[3 * a + 1] = arrow.tipY;
    out[3 * a + 2] = (int16_t)-arrow.angle;
  }
}

// Writes the images in order, the scout first when there is one. An image without pixels fails the
// whole write, because leaving it out would shift all later images in the file. The caller keeps
// the file open and closes it.
int WriteStudyPixels(const StudyRecord* study, FILE* file) {
  if (!study || !study->images || !file) return 0;
  std::vector<int16_t> buffer;
  for (int32_t i = 0; i < study->imageCount; i++) {
    const ImageRecord& image = study->images[i];
    if (!image.pixels) return 0;
    size_t words = image.scoutChunk ? (size_t)study->scoutPixels : (size_t)study->pixelsPerImage;
    // The scout has its own size, scoutPixels, and goes out as it is in memory.
    if (image.scoutChunk) {
      if (!WriteRawPixels(file, image.pixels, words)) return 0;
      continue;
    }
    buffer.assign(words, 0);
    // Flips are undone in a separate buffer, so the file gets the unflipped image while the one on
    // display keeps its flips.
    if (!UndoFlipsIntoBuffer(&image, buffer.data(), words)) return 0;
    if (!WriteRawPixels(file, buffer.data(), words)) return 0;
  }
  return 1;
}

int SaveTempLocalStudy(const StudyRecord* study, FILE* file) {
  if (WriteStudyPixels(study, file)) return 1;
  Box("Write error to temp local file.", "SaveTempLocalStudy Error");
  return 0;
}

// Closes the file before the box appears, so it is not kept open while the user reads. Returns 0
// so that callers can return its result directly.
static int SaveSiFailure(FILE* file, const char* text) {
  if (file) fclose(file);
  Box(text, kSaveSiCaption);
  ReportError("SaveSiFile", text, ReportTrace);
  return 0;
}

int SaveSiFile(StudyRecord* study, const char* siPath) {
  if (!study || !siPath || study->kind == StudyComposite) return 0;
  // "r+b" comes first because it keeps the contents: SaveStudyPair has just copied the study's
  // ".si" here, and "w+b" would empty it. "w+b" serves a path that does not exist yet.
  FILE* file = fopen(siPath, "r+b");
  if (!file) file = fopen(siPath, "w+b");
  if (!file) return SaveSiFailure(nullptr, "Cannot create si file.");
  int32_t first = 0;
  if (study->images && study->imageCount > 0 && study->images[0].scoutChunk) {
    // The scout has a chunk of its own, so the loop below starts at 1, and i - first numbers the
    // image chunks from 0: with a scout, image 1 goes to chunk 0.
    first = 1;
    int16_t roi[kSavedRoiValues];
    GetRoiRecord(study, roi, 0);
    if (!TotalOfUpdateScoutChunk(file, &study->images[0], roi))
      return SaveSiFailure(file, "UpdateScoutChunk failure.");
  }
  // One byte longer than the field, to leave room for the terminator.
  char idText[sizeof(((ScanChunk*)0)->derivation) + 1] = "";
  if (study->scanChunk) CopySiText(idText, sizeof(idText), study->scanChunk->derivation, sizeof(study->scanChunk->derivation));
  bool failedOrientation = false;
  for (int32_t i = first; study->images && i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    if (!image->imageChunk) return SaveSiFailure(file, "UpdateImageChunk failure.");
    int16_t roi[kSavedRoiValues], arrows[kSavedArrowValues];
    GetRoiRecord(study, roi, i);
    GetArrowRecords(study, arrows, i);
    // The pixels are saved unflipped, so the ROI and arrow positions must be turned back too, or
    // they would point at the wrong side of the saved image.
    UnflipRoiRecord(image, roi);
    UnflipArrowRecords(image, arrows);
    const ImageChunk* chunk = image->imageChunk;
    char label1[5] = "", label2[5] = "";
    CopySiText(label1, sizeof(label1), chunk->label1, sizeof(chunk->label1));
    CopySiText(label2, sizeof(label2), chunk->label2, sizeof(chunk->label2));
    if (study->softwareVersion < 4.0 &&
        !CheckImageOriCode(1, chunk->planeAngle1, chunk->planeAngle2, chunk->planeAngle3, idText, nullptr, nullptr)) {
      strcpy(label1, "???");
      strcpy(label2, "???");
      failedOrientation = true;
    }
    // Avoids a division by zero when no part of the image is shown.
    int32_t sourceWidth = image->sourceWidth > 0 ? image->sourceWidth : 1;
    // Columns divided by the shown width: 256 columns with 128 shown give 2.0. The centre is that
    // of the shown part in image pixels: sourceX 64 and width 128 give 128 / 2 + 64 = 128.
    float zoom = (float)chunk->columns / (float)sourceWidth;
    int32_t centreX = image->sourceWidth / 2 + image->sourceX;
    int32_t centreY = image->sourceHeight / 2 + image->sourceY;
    if (!TotalUpdateOfImageChunk(file, image->windowLevel, image->windowWidth, zoom, centreX, centreY, roi, arrows,
                                 image->invert, i - first, label1, label2, image))
      return SaveSiFailure(file, "UpdateImageChunk failure.");
  }
  if (failedOrientation && !TotalUpdateOfPatientChunk(file, kNotForDiagnosis))
    return SaveSiFailure(file, "TotalUpdateOfPatientChunk failure.");
  if (!(study->flags & 1) && study->scanChunk && !UpdateScanChunk(file, study->scanChunk->scanNumber))
    return SaveSiFailure(file, "UpdateScanChunk failure.");
  if (!SetScanChunkOf(file, study)) return SaveSiFailure(file, "SetScanChunk error.");
  // Null is passed on because fclose has given up the file even when it fails; closing it a second
  // time is not allowed.
  if (fclose(file) != 0) return SaveSiFailure(nullptr, "Cannot create si file.");
  return 1;
}

static bool AskReplace(const char* path) {
  char text[1400];
  snprintf(text, sizeof(text), "File :%s: already exists\n Do you want to replace it?", path);
  return ShowMessageBox(gMainWindow, text, kSaveCaption, QMB_YESNO | QMB_ICONSTOP | QMB_SYSTEMMODAL) == QID_YES;
}

// A file this save created, removed again; never one of the study's own.
static void RemoveNew(const StudyRecord* study, const std::string& path) {
  // The user may have chosen the study's own path, in which case base or newSi is its own file and
  // must survive a failed save.
  std::string ownSi = std::string(study->studyPath) + ".si";
  if (SamePath(path.c_str(), study->studyPath) || SamePath(path.c_str(), ownSi.c_str())) return;
  OsDeleteFile(path.c_str());
}

// The steps shared by both saves once the new pixel path is known.
static int SaveStudyPair(StudyRecord* study, const std::string& base, bool askSi, const char* finalCaption) {
  std::string newSi = base + ".si";
  // Both questions come before either file is touched.
  if (OsFileExists(base.c_str()) && !AskReplace(base.c_str())) return 0;
  // No question is put for a composite, which gets no ".si", nor for a save in place, which
  // replaces an existing ".si" unasked.
  if (askSi && study->kind != StudyComposite && OsFileExists(newSi.c_str()) && !AskReplace(newSi.c_str())) return 0;
  FILE* out = fopen(base.c_str(), "wb");
  if (!out) {
    SystemTextBox(kSaveCaption);
    return 0;
  }
  int written = WriteStudyPixels(study, out);
  if (fclose(out) != 0) written = 0;
  if (!written) {
    SystemTextBox("Save Study Error-Image File Write");
    RemoveNew(study, base);
    return 0;
  }
  if (study->kind == StudyComposite) return 1;

  if (OsFileExists(gTempLocalSiPath) && !OsDeleteFile(gTempLocalSiPath)) {
    char text[400];
    snprintf(text, sizeof(text), "Delete %s before proceeding", gTempLocalSiPath);
    Box(text, "DeleteFile error");
    RemoveNew(study, base);
    return 0;
  }
  // The copy goes through the temporary file because newSi may be the study's own ".si"; a direct
  // copy would open it for writing and empty it before it was read.
  std::string ownSi = std::string(study->studyPath) + ".si";
  if (!CopyWholeFile(ownSi.c_str(), gTempLocalSiPath)) {
    SystemTextBox("Save Study Error-Copy to Temp File");
    RemoveNew(study, base);
    if (OsFileExists(gTempLocalSiPath) && !OsDeleteFile(gTempLocalSiPath)) {
      char text[400];
      snprintf(text, sizeof(text), "Delete %s before proceeding", gTempLocalSiPath);
      Box(text, "DeleteFile error");
    }
    return 0;
  }
  if (!CopyWholeFile(gTempLocalSiPath, newSi.c_str())) {
    SystemTextBox("Save Study Error-Copy from Temp File");
    RemoveNew(study, base);
    RemoveNew(study, newSi);
    OsDeleteFile(gTempLocalSiPath);
    return 0;
  }
  OsDeleteFile(gTempLocalSiPath);
  // Works on the copy just made, so whatever SaveSiFile does not update stays as it was in the
  // study's ".si".
  if (!SaveSiFile(study, newSi.c_str())) {
    char text[1400];
    snprintf(text, sizeof(text), "The display values could not be written to %s.", newSi.c_str());
    Box(text, finalCaption);
    return 0;
  }
  return 1;
}

static bool EndsWithSi(const char* path) {
  size_t n = strlen(path);
  return n >= 3 && path[n - 3] == '.' && (path[n - 2] == 's' || path[n - 2] == 'S') &&
         (path[n - 1] == 'i' || path[n - 1] == 'I');
}

// Any ".si" ending is dropped first, as base names the pixel file: "scan.si" becomes "scan", and
// SaveStudyPair adds the ending again for the second file.
int SaveStudyAs(StudyRecord* study, const char* chosenPath, int noAppend) {
  if (!study || !study->images || !chosenPath || !chosenPath[0]) return 0;
  std::string base = chosenPath;
  if (EndsWithSi(chosenPath)) base.resize(base.size() - 3);
  if (!CheckWriteAccess(base.c_str())) return 0;
  const char* ownName = LastComponent(study->studyPath);
  // Adds the study's own name unless the chosen one already contains it: with the own name "P100",
  // "liver" becomes "liver_P100", while "P100b" stays.
  if (!noAppend && ownName[0] && !strstr(LastComponent(base.c_str()), ownName)) base += std::string("_") + ownName;
  // Leaves room for ".si" and the terminator within kStudyPathSize: a base of 1295 characters
  // passes, one of 1296 is refused.
  if (base.size() + 4 >= (size_t)kStudyPathSize) {
    Box("The chosen name is too long.", kSaveCaption);
    return 0;
  }
  return SaveStudyPair(study, base, true, "Save Study Error-SaveSiFile");
}

int SaveStudy(StudyRecord* study) {
  // The result is 0 both when the user cancels the file dialog and when the save fails.
  if (!study || !study->images) return 0;
  int32_t noAppend = 0;
  ReadIniInt(gProgramIniPath, "MenuSettings", "NoAppend", "0", 0, &noAppend);
  static const char kFilter[] = "Study Files (*.si)\0*.si\0\0";
  FileNameRequest request = {1, kFilter, nullptr, nullptr, nullptr};
  std::vector<char> path(5000, 0);
  if (!ChooseFileName(request, path.data(), path.size())) return 0;
  path.back() = 0;
  return SaveStudyAs(study, path.data(), noAppend);
}

// Rewrites the number after the first underscore of the file name as (number + 50) % 100, so two
// calls lead back: "img_12" gives "img_62", and that gives "img_12". Whatever followed the
// underscore is replaced; without digits there the number counts as 0 and becomes 50. False, with
// the path unchanged, when there is no underscore or no room.
bool NextUnderscoreName(char* path, size_t size) {
  if (!path) return false;
  char* name = (char*)LastComponent(path);
  char* underscore = strchr(name, '_');
  if (!underscore) return false;
  int number = 0;
  // The limit stops the reading after at most six significant digits, so number cannot overflow.
  for (const char* p = underscore + 1; *p >= '0' && *p <= '9' && number < 100000; p++) number = number * 10 + (*p - '0');
  char digits[8];
  snprintf(digits, sizeof(digits), "%d", (number + 50) % 100);
  size_t keep = (size_t)(underscore + 1 - path);
  if (keep + strlen(digits) + 1 > size) return false;
  strcpy(underscore + 1, digits);
  return true;
}

int SaveStudyInPlace(StudyRecord* study) {
  if (!study || !study->images) return 0;
  char base[kStudyPathSize];
  snprintf(base, sizeof(base), "%s", study->studyPath);
  if (gEnhanceBetaSw == 0) {
    size_t n = strlen(base);
    if (n + 2 >= sizeof(base)) return 0;
    base[n] = 'e';
    base[n + 1] = 0;
  } else if (!NextUnderscoreName(base, sizeof(base))) {
    Box("No underscore found in file name.\nFile not saved.", kSaveCaption);
    return 0;
  }
  if (!CheckWriteAccess(study->studyPath)) return 0;
  return SaveStudyPair(study, base, false, "Save Study in Place Error-SaveSiFile");
}

// The temporary film pair with the patient's name and referring physician cleared;
// false when that could not be done.
static bool ClearNames(const char* siPath) {
  FILE* file = fopen(siPath, "r+b");
  if (!file) {
    SystemTextBox("Error Opening Temp Film .si file.");
    return false;
  }
  IndChunk index;
  PatientChunk patient;
  // The patient chunk is located through the index chunk, which therefore has to be read first.
  if (!GetIndChunk(0, file, &index) || !GetPatientChunk(&index, file, &patient)) {
    fclose(file);
    Box("Filming error", "Error Reading Temp Film .si file.");
    return false;
  }
  memset(patient.patientName, 0, sizeof(patient.patientName));
  memset(patient.referringPhysician, 0, sizeof(patient.referringPhysician));
  // A failed close counts as not cleared, since the blanked names may not have reached the disk.
  bool ok = PutPatientChunk(&index, file, &patient) != 0;
  if (fclose(file) != 0) ok = false;
  if (!ok) Box("Filming error", "Error Opening Temp Film .si file.");
  return ok;
}

int SaveFilmTempStudy(StudyRecord* study, int namesShown) {
  if (!study || !study->images) return 0;
  char temp[kIniTextSize] = "";
  ReadIniString(gProgramIniPath, "FilmDefaultValues", "TempPathName", "c:\\FilmTemp.1", 0, temp);
  std::string siPath = std::string(temp) + ".si";
  FILE* out = fopen(temp, "wb");
  if (!out) {
    Box("Cannot create temp film file.", "Film Error");
    return 0;
  }
  int written = WriteStudyPixels(study, out);
  if (fclose(out) != 0) written = 0;
  if (!written) {
    Box("Write error to temp film file.", "Film Error");
    return 0;
  }
  // The names are cleared in this copy only; the study's own ".si" keeps them. SaveSiFile runs
  // last, on the copy already cleared.
  std::string ownSi = std::string(study->studyPath) + ".si";
  if (!CopyWholeFile(ownSi.c_str(), siPath.c_str())) {
    Box("CopyFile error to temp film .si file.", "Film Error");
    return 0;
  }
  if (!namesShown && !ClearNames(siPath.c_str())) {
    // Names that could not be cleared never reach the film.
    OsDeleteFile(siPath.c_str());
    return 0;
  }
  return SaveSiFile(study, siPath.c_str());
}

int EmptyDirectory(const char* folder) {
  if (!folder) return 0;
  std::vector<FolderEntry> entries;
  // A folder that cannot be listed, such as one that does not exist, counts as done.
  if (!ListFolder(folder, &entries)) return 1;
  for (const FolderEntry& e : entries) {
    // Real subfolders stay with all they contain; files and links to folders are removed. The
    // first failure stops the work and leaves the remaining entries in place.
    if (e.isFolder && !e.isLink) continue;
    std::string path = JoinFolderPath(folder, e.name);
    bool ok = e.isFolder ? OsRemoveFolder(path.c_str()) : OsDeleteFile(path.c_str());
    if (!ok) {
      SystemTextBox("Error Deleting File From Directory");
      return 0;
    }
  }
  return 1;
}

// Works depth first: each subfolder is emptied and removed by the recursive call before its parent
// is. A failure at any depth stops the whole removal, and what was deleted by then stays deleted.
int KillDirectory(const char* folder) {
  if (!folder) return 0;
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, &entries)) return 1;
  for (const FolderEntry& e : entries) {
    std::string path = JoinFolderPath(folder, e.name);
    if (e.isFolder && !e.isLink) {
      if (!KillDirectory(path.c_str())) return 0;
      continue;
    }
    // A link goes by itself; what it points at stays.
    bool ok = (e.isLink && e.isFolder) ? OsRemoveFolder(path.c_str()) : OsDeleteFile(path.c_str());
    if (!ok) {
      SystemTextBox("Error Deleting File From Directory");
      return 0;
    }
  }
  if (!OsRemoveFolder(folder)) {
    char text[400];
    snprintf(text, sizeof(text), "%s not deleted.", folder);
    Box(text, "Error Deleting QMV Temporary Folder");
    return 0;
  }
  return 1;
}

// Writes images with an odd index to A.DAT and those with an even index to B.DAT: images 0 and 2
// go to B.DAT, image 1 to A.DAT. Once both files are open the study itself is changed: its pixels
// are swapped in place and stay so, and its path is emptied.
int DumpStudyPixels(StudyRecord* study) {
  if (!study || !study->images) return 0;
  std::string a = JoinFolderPath(gDumpFolder, "A.DAT"), b = JoinFolderPath(gDumpFolder, "B.DAT");
  FILE* odd = fopen(a.c_str(), "wb");
  FILE* even = fopen(b.c_str(), "wb");
  if (!odd || !even) {
    // Nothing is swapped or forgotten when the dump cannot be written.
    if (odd) fclose(odd);
    if (even) fclose(even);
    return 0;
  }
  int ok = 1;
  for (int32_t i = 0; ok && i < study->imageCount; i++) {
    ImageRecord& image = study->images[i];
    if (!image.pixels) continue;
    size_t words = image.scoutChunk ? (size_t)study->scoutPixels : (size_t)study->pixelsPerImage;
    uint8_t* bytes = (uint8_t*)image.pixels;
    for (size_t k = 0; k < words; k++) {
      // The value is taken out before its two bytes are overwritten. The high byte goes first:
      // 0x0123 is stored as 01 23.
      uint16_t v = (uint16_t)image.pixels[k];
      bytes[2 * k] = (uint8_t)(v >> 8);
      bytes[2 * k + 1] = (uint8_t)v;
    }
    if (fwrite(bytes, 2, words, (i & 1) ? odd : even) != words) ok = 0;
  }
  if (odd) fclose(odd);
  if (even) fclose(even);
  study->studyPath[0] = 0;
  return ok ? 1 : 0;
}
