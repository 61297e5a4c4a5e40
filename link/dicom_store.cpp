/*
 * Sends a study to a DICOM destination by writing it to a temporary file pair and starting an
 * external program on it. The ini section [DicomValues] supplies the paths and the destination's
 * address, port and titles. DicomStoreStudy checks the program path and builds the command line
 * before SaveTempDicomStudy writes anything, so a bad setup costs no file work. The pixel file and
 * its ".si" partner must both be complete and closed before the program starts.
 */
#include "link/dicom_store.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "state/main_window.h"
#include "store/errors.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/si_update.h"
#include "store/study_save.h"

int32_t gDicomStoreWaitMs = 3000;

// Only a final '0' is replaced: "CStoreServerPort0" with destination 7 gives "CStoreServerPort7".
// A key with another ending, or a destination outside 0..9, is copied unchanged.
void DicomDestinationKey(const char* key, int32_t destination, char* out, size_t outSize) {
  snprintf(out, outSize, "%s", key);
  size_t n = strlen(out);
  if (n > 0 && out[n - 1] == '0' && destination >= 0 && destination <= 9) out[n - 1] = (char)('0' + destination);
}

// Falls back to the default when the ini read fails. The result is cut to the caller's field, so a
// port keeps at most 20 characters.
static void ReadValue(const char* key, const char* defaultText, char* out, size_t size) {
  char value[300] = "";
  if (!ReadIniString(gProgramIniPath, "DicomValues", key, defaultText, 0, value))
    snprintf(value, sizeof(value), "%s", defaultText);
  snprintf(out, size, "%s", value);
}

void ReadDicomStoreSettings(int32_t destination, DicomStoreSettings* out) {
  char key[40];
  ReadValue("TempPathName", "c:\\DicomTemp.1", out->tempPath, sizeof(out->tempPath));
  DicomDestinationKey("CStoreServerIP0", destination, key, sizeof(key));
  ReadValue(key, "NotSpecified", out->address, sizeof(out->address));
  DicomDestinationKey("CStoreServerPort0", destination, key, sizeof(key));
  ReadValue(key, "104", out->port, sizeof(out->port));
  DicomDestinationKey("CStoreServerAETitle0", destination, key, sizeof(key));
  ReadValue(key, "Remote", out->calledTitle, sizeof(out->calledTitle));
  DicomDestinationKey("FitAETitle0", destination, key, sizeof(key));
  ReadValue(key, "LocalTitle", out->callingTitle, sizeof(out->callingTitle));
  ReadValue("ScoutFlag", "0", out->scoutFlag, sizeof(out->scoutFlag));
  ReadValue("FitPathName", "", out->program, sizeof(out->program));
}

bool BuildDicomStoreCommandLine(const DicomStoreSettings& s, char* out, size_t outSize) {
  // With no room at all, even the terminator written on failure would land outside the buffer.
  if (outSize == 0) return false;
  size_t limit = outSize < kDicomCommandLineSize ? outSize : kDicomCommandLineSize;
  int n = snprintf(out, limit, "\"%s\" %s %s %s %s %s %s", s.program, s.tempPath, s.address, s.port, s.calledTitle,
                   s.callingTitle, s.scoutFlag);
  // snprintf returns the length the whole line needs, so a cut line shows here: with a limit of
  // 255, 254 characters pass and 255 fail. The output is emptied so that no shortened command can
  // be run.
  if (n < 0 || (size_t)n >= limit) {
    out[0] = 0;
    return false;
  }
  return true;
}

// Returns 0 so that a caller can show the box, write the trace and leave in one statement. A null
// trace puts the box text in the trace.
static int Fail(const char* text, const char* caption, const char* trace) {
  ShowMessageBox(gMainWindow, text, caption, QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
  ReportError("SaveTempDicomStudy", trace ? trace : text, ReportTrace);
  return 0;
}

int SaveTempDicomStudy(StudyRecord* study) {
  if (!study || !study->images) return 0;
  char temp[260] = "";
  // Same key and default as in ReadDicomStoreSettings, so the files are written where the command
  // line points.
  ReadValue("TempPathName", "c:\\DicomTemp.1", temp, sizeof(temp));
  FILE* pixels = fopen(temp, "wb");
  if (!pixels) return Fail("CreateFile call failed.", "SaveTempDicomStudy", nullptr);
  if (!WriteStudyPixels(study, pixels)) {
    fclose(pixels);
    return Fail("WriteFile call failed.", "SaveTempDicomStudy", nullptr);
  }
  // Buffered pixels may reach the disk only at the close, so a full disk can first show up here.
  if (fclose(pixels) != 0) return Fail("WriteFile call failed.", "SaveTempDicomStudy", nullptr);

  char source[kStudyPathSize + 4], target[270];
  // The suffix is appended, not swapped: "c:\DicomTemp.1" is paired with "c:\DicomTemp.1.si".
  snprintf(source, sizeof(source), "%s.si", study->studyPath);
  snprintf(target, sizeof(target), "%s.si", temp);
  if (!CopyWholeFile(source, target)) return Fail("CopyFile error.", "SaveTempDicomStudy Error", nullptr);

  // Without its display values the study must not go out: a copy that cannot be
  // opened for the updates fails like a failed update.
  FILE* si = fopen(target, "r+b");
  if (!si) return Fail("The temporary study file could not be updated.", "SaveTempDicomStudy", nullptr);
  // A scout occupies image 0 and has its own chunk, so the image chunks are numbered from the
  // image after it: images[3] updates chunk 2. Without a scout, image and chunk numbers agree.
  bool scout = study->images[0].scoutChunk != nullptr;
  if (scout) {
    if (!UpdateScoutChunk(si, &study->images[0])) {
      fclose(si);
      return Fail("UpdateScoutChunk failed.", "SaveTempDicomStudy", "UpdateScoutChunk failed ");
    }
    for (int32_t j = 1; j < study->imageCount; j++)
      if (!UpdateImageChunk(si, &study->images[j], j - 1)) {
        fclose(si);
        return Fail("UpdateImageChunk failed.", "SaveTempDicomStudy", "UpdateImageChunk failed");
      }
  } else {
    for (int32_t i = 0; i < study->imageCount; i++)
      if (!UpdateImageChunk(si, &study->images[i], i)) {
        fclose(si);
        return Fail("UpdateImageChunk failed.", "SaveTempDicomStudy", "UpdateImageChunk failed");
      }
  }
  // With bit 0 of the flags set, or no scan chunk in memory, the copied file keeps the scan chunk
  // it came with.
  if (!(study->flags & 1) && study->scanChunk) {
    if (!UpdateScanChunk(si, study->scanChunk->scanNumber)) {
      fclose(si);
      return Fail("UpdateScanChunk call failed.", "SaveTempDicomStudy", "UpdateScanChunk call failed");
    }
  }
  if (fclose(si) != 0) return Fail("The temporary study file could not be updated.", "SaveTempDicomStudy", nullptr);
  return 1;
}

int DicomStoreStudy(StudyRecord* study, int32_t destination) {
  if (!study || destination < 0 || destination >= kDicomDestinations) return 0;
  DicomStoreSettings settings;
  ReadDicomStoreSettings(destination, &settings);
  if (!settings.program[0]) {
    ShowMessageBox(gMainWindow, "No DICOM store program is set ([DicomValues] FitPathName).", "DICOM Store",
                   QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
    return 0;
  }
  char line[kDicomCommandLineSize];
  if (!BuildDicomStoreCommandLine(settings, line, sizeof(line))) {
    ShowMessageBox(gMainWindow, "The DICOM store command line is longer than 254 characters; nothing was sent.",
                   "DICOM Store", QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
    return 0;
  }
  if (!SaveTempDicomStudy(study)) return 0;
  bool started = StartDetachedProgram(settings.program, line);
  if (!started) ReportError("DicomStoreStudy", line, ReportTrace | ReportSystemText);
  // Blocks the calling thread, even after a failed start; a value of 0 or less skips the wait.
  if (gDicomStoreWaitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gDicomStoreWaitMs));
  // 1 means only that the program was started; its exit code and the outcome of the transfer are
  // not checked.
  return started ? 1 : 0;
}
