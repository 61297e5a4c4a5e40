/*
 * Collects frames into film boxes and prints them on a DICOM camera over one association.
 * StartDicomPrintJob sets up the job, AddDicomFrame holds frames and films a full box when the
 * next frame arrives, and RunDicomPrintJob films the last box, deletes the session and returns the
 * result. The job settings and held frames live in gDicomPrintJob, the connection and first
 * failure in sRun. Once sRun.result is a failure, further frames are refused until the job is run,
 * cleared or started anew.
 */
#include "film/dicom/print_job.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "film/dicom/data_dictionary.h"
#include "film/dicom/dimse.h"
#include "film/dicom/pdu.h"
#include "film/dicom/print_sop.h"

DicomPrintJobState gDicomPrintJob;
char gDicomDictionaryFolder[260] = "";
char gDicomPrintFailure[256] = "";
int gDicomReportCount = 0;
DicomSocketFactory gDicomSocketFactory = nullptr;
DicomFrameObserver gDicomFrameObserver = nullptr;
const char* gDicomDumpPath = "C:\\temp\\Stored.bin";

struct FormatRow {
  int format;
  int images;
  const char* display;
};
static const FormatRow kFormats[] = {
    {1, 1, "STANDARD\\1,1"},   {2, 2, "STANDARD\\2,1"},   {4, 4, "STANDARD\\2,2"},
    {6, 6, "STANDARD\\2,3"},   {9, 9, "STANDARD\\3,3"},   {12, 12, "STANDARD\\3,4"},
    {15, 15, "STANDARD\\3,5"}, {16, 16, "STANDARD\\4,4"}, {20, 20, "STANDARD\\4,5"},
    {24, 24, "STANDARD\\4,6"}, {30, 30, "STANDARD\\5,6"},
};

int FilmFormatLayout(int format, const char** displayFormat) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) {
      *displayFormat = row.display;
      return row.images;
    }
  *displayFormat = "STANDARD\\3,3";
  return 12;
}

// The field must be a true array, since sizeof sets the limit. Null becomes an empty string and
// longer text is cut.
#define COPY(field, text) snprintf(field, sizeof(field), "%s", (text) ? (text) : "")

// The association of a running job: opened when the first film box is full, kept
// until the last one is filmed.
struct RunningJob {
  PDU* association = nullptr;
  DataDictionary* dictionary = nullptr;
  class PrintSession* session = nullptr;
  bool connected = false;
  size_t filmed = 0;           // film boxes printed and deleted
  int result = kPrintJobDone;  // the first failure stays
};
static RunningJob sRun;

static void EndRunningJob();

static void FreeHeldFrames() {
  // Pixels already handed to an image box are null here, so deleting them does nothing.
  for (FilmImage& image : gDicomPrintJob.images) delete[] image.pixels;
  gDicomPrintJob.images.clear();
}

// The running job ends before the result is reset, because EndRunningJob reads the result to
// choose between an abort and a normal release.
void ClearDicomPrintJob() {
  EndRunningJob();
  FreeHeldFrames();
  gDicomPrintJob.filmBoxes.clear();
  sRun.result = kPrintJobDone;
  sRun.filmed = 0;
}

void StartDicomPrintJob(int format, int side, int copies, const char* calledTitle, const char* callingTitle,
                        const char* host, const char* port, char* medium) {
  ClearDicomPrintJob();
  DicomPrintJobState& j = gDicomPrintJob;
  j.format = format;
  // The upper bound keeps the side within the 16-bit rows and columns of a FilmImage; anything
  // outside 1 to 4096 becomes 1024.
  j.side = side > 0 && side <= 4096 ? side : 1024;
  j.groupFrames = 0;
  j.totalFrames = 0;
  snprintf(j.copies, sizeof(j.copies), "%d", copies);
  // DICOM text values have even length, hence the trailing space in "MED " and the others.
  COPY(j.priority, "MED ");
  COPY(j.medium, "BLUE FILM ");
  COPY(j.destination, "MAGAZINE");
  FilmBoxRecord first;
  memset(&first, 0, sizeof(first));
  COPY(first.displayFormat, "STANDARD\\4,5");
  COPY(first.orientation, "PORTRAIT");
  COPY(first.filmSize, "14INX17IN ");
  COPY(first.magnification, "CUBIC ");
  COPY(first.borderDensity, "BLACK ");
  COPY(first.emptyDensity, "BLACK ");
  COPY(j.calledTitle, calledTitle);
  COPY(j.callingTitle, callingTitle);
  COPY(j.host, host);
  COPY(j.port, port);
  if (medium) {
    // Upper-cases the caller's own buffer, so medium must be writable. Any name but CLEAR leaves
    // the blue film default.
    for (char* p = medium; *p; p++) *p = (char)toupper((unsigned char)*p);
    if (strcmp(medium, "CLEAR") == 0) COPY(j.medium, "CLEAR FILM");
  }
  const char* display;
  j.imagesPerFilmBox = FilmFormatLayout(format, &display);
  // Replaces the display format set above with the one that belongs to the requested format.
  COPY(first.displayFormat, display);
  j.filmBoxes.push_back(first);
  gDicomPrintFailure[0] = 0;
  gDicomReportCount = 0;
}

static int FilmHeldBox();

// The frame must hold side times side bytes. A box is filmed only when a frame beyond it arrives:
// with four images per film, frames 5 and 9 film the first two boxes, and RunDicomPrintJob films
// the box holding frame 9. The frame is copied, so the caller keeps its buffer.
int AddDicomFrame(const uint8_t* frame, int dump) {
  DicomPrintJobState& j = gDicomPrintJob;
  size_t bytes = (size_t)j.side * (size_t)j.side;
  j.groupFrames++;
  if (gDicomFrameObserver) gDicomFrameObserver(frame, j.side);
  // A dumped frame is appended to the file and never joins the job. The answer is 1 even when the
  // file cannot be opened.
  if (dump) {
    FILE* f = fopen(gDicomDumpPath, "ab");
    if (f) {
      fwrite(frame, 1, bytes, f);
      fclose(f);
    }
    return 1;
  }
  if (j.filmBoxes.empty()) return 0; // no job started
  if (sRun.result != kPrintJobDone) return 0; // the job failed: nothing more is filmed
  // Only the film box being filled is held: a full one goes to the camera first.
  if (j.filmBoxes.back().imageCount >= j.imagesPerFilmBox) {
    if (!FilmHeldBox()) return 0;
    // The next box inherits the layout and film settings; only its image count starts again.
    FilmBoxRecord next = j.filmBoxes.back();
    next.imageCount = 0;
    j.filmBoxes.push_back(next);
  }
  FilmImage image;
  image.imageNumber = (uint16_t)j.groupFrames;
  image.rows = (uint16_t)j.side;
  image.columns = (uint16_t)j.side;
  image.pixels = new (std::nothrow) uint8_t[bytes];
  bool kept = image.pixels != nullptr;
  if (kept) {
    // Growing the vector can fail after the pixels were allocated, and they belong to nobody until
    // the push succeeds.
    try {
      j.images.push_back(image);
    } catch (const std::bad_alloc&) {
      delete[] image.pixels;
      kept = false;
    }
  }
  if (!kept) {
    // Out of memory is this job's end, never the program's.
    snprintf(gDicomPrintFailure, sizeof(gDicomPrintFailure), "%s", kDicomOutOfMemory);
    fprintf(stderr, "%s\n", kDicomOutOfMemory);
    // Set before EndRunningJob, which aborts an open association only when the result is a
    // failure.
    sRun.result = kPrintJobOutOfMemory;
    EndRunningJob();
    FreeHeldFrames();
    return 0;
  }
  memcpy(j.images.back().pixels, frame, bytes);
  j.filmBoxes.back().imageCount++;
  return 1;
}

// Image numbers come from groupFrames, so they start at 1 again in the next group.
void CloseFrameGroup() {
  gDicomPrintJob.totalFrames += gDicomPrintJob.groupFrames;
  gDicomPrintJob.groupFrames = 0;
}

// The job's session: every status is reported; warnings and a full print queue go
// on, failures stop the step. The last report is kept for the user.
class PrintSession : public FilmSession {
 public:
  void OnPrinterEvent(DataObject*, const UidValue&, uint16_t, void*) override {}
  void OnPrintJobEvent(DataObject*, const UidValue&, uint16_t, void*) override {}
  // Returning 1 lets the session carry on, 0 stops the step. The text is stored before that
  // choice, so lastReport also holds warnings that were passed over.
  int Report(const ReportRecord& r) override {
    gDicomReportCount++;
    if (r.status)
      snprintf(lastReport, sizeof(lastReport), "%s (status %04X)", r.text, (unsigned)r.status);
    else
      snprintf(lastReport, sizeof(lastReport), "%s", r.text);
    fprintf(stderr, "%s::%s: %s\n", r.className, r.method, lastReport);
    if (r.reason == kReasonWarning) return 1;
    if (r.status == 0xC601 && strcmp(r.method, "WritePrint") == 0) return 1; // queued later
    if (r.reason == kReasonUnknownStatus) {
      uint16_t s = r.status;
      // These are the DICOM warning statuses: B604 passes because its top digit is B, while A700
      // matches nothing and stops the step.
      return (s & 0xF000) == 0xB000 || s == 0x0001 || s == 0x0107 || s == 0x0116;
    }
    return 0;
  }
  char lastReport[200] = "";
};

static void PushUInt16(DataObject* o, uint16_t g, uint16_t e, uint16_t v) { o->PushElement(NewUInt16Element(g, e, v, kVrUS)); }

// Builds one image box around a single-item image sequence describing 8-bit monochrome pixels. The
// position counts from 1. The frame is handed over, not copied, so image no longer has pixels
// afterwards.
static ImageBox* MakeImageBox(FilmImage& image, uint16_t position) {
  ImageBox* box = new ImageBox;
  PushUInt16(box, 0x2020, 0x0010, position);
  DataElement* sequence = new DataElement(0x2020, 0x0110, 0, nullptr, 0);
  sequence->vr = kVrSQ;
  box->PushElement(sequence);
  DataSetObject* item = new DataSetObject;
  PushUInt16(item, 0x0028, 0x0002, 1);
  PushText(item, 0x0028, 0x0004, "MONOCHROME2 ", kVrCS);
  PushUInt16(item, 0x0028, 0x0010, image.rows);
  PushUInt16(item, 0x0028, 0x0011, image.columns);
  PushText(item, 0x0028, 0x0034, "1\\1 ", kVrIS);
  PushUInt16(item, 0x0028, 0x0100, 8);
  PushUInt16(item, 0x0028, 0x0101, 8);
  PushUInt16(item, 0x0028, 0x0102, 7);
  PushUInt16(item, 0x0028, 0x0103, 0);
  uint32_t bytes = (uint32_t)image.rows * image.columns;
  DataElement* pixels = new DataElement(0x7FE0, 0x0010, bytes, image.pixels, 1);
  pixels->vr = kVrOW;
  image.pixels = nullptr; // the element owns the frame now
  item->PushElement(pixels);
  box->PushSequenceItem(item);
  return box;
}

// The folder is joined to the file name as it stands, so it must end with a separator. A
// dictionary without entries counts as not found, and the bare file name is then tried.
static DataDictionary* LoadDictionary() {
  char path[400];
  if (gDicomDictionaryFolder[0]) {
    snprintf(path, sizeof(path), "%s%s", gDicomDictionaryFolder, kDicomDictionaryName);
    DataDictionary* d = new DataDictionary(1, path);
    if (d->Count()) return d;
    delete d;
  }
  return new DataDictionary(1, kDicomDictionaryName);
}

// Connects and sets the session's attributes; false (the result set) when the
// camera could not be reached.
static bool OpenRunningJob() {
  DicomPrintJobState& j = gDicomPrintJob;
  // Both the first full box and the end of the job come through here, so an open association is
  // reused and a failed job does not try to connect again.
  if (sRun.connected) return true;
  if (sRun.result != kPrintJobDone) return false;
  if (!j.host[0] || !j.port[0]) {
    snprintf(gDicomPrintFailure, sizeof(gDicomPrintFailure), "Connect failed");
    fprintf(stderr, "Connect failed\n");
    sRun.result = kPrintJobNoSettings;
    return false;
  }
  sRun.association = new PDU;
  // The PDU owns the factory's socket and deletes it, whereas the dictionary below is only lent
  // and stays with sRun.
  if (gDicomSocketFactory) sRun.association->SetSocket(gDicomSocketFactory(), 1);
  sRun.dictionary = LoadDictionary();
  sRun.association->AttachDictionary(sRun.dictionary, 0);
  sRun.session = new PrintSession;
  PDU* association = sRun.association;
  PrintSession* session = sRun.session;
  association->SetApplicationContext("1.2.840.10008.3.1.1.1");
  // Only the meta class and the print job class are proposed, and they must be registered before
  // connecting.
  association->AddAbstractSyntax(kGrayscalePrintMetaUid);
  association->AddAbstractSyntax(kPrintJobUid);
  association->SetCallingTitle(j.callingTitle);
  association->SetCalledTitle(j.calledTitle);
  if (!association->ConnectAssociation(j.host, j.port)) {
    fprintf(stderr, "Connect failed\n");
    snprintf(gDicomPrintFailure, sizeof(gDicomPrintFailure), "Connect failed");
    sRun.result = kPrintJobNoAssociation;
    EndRunningJob();
    return false;
  }
  sRun.connected = true;
  // These classes share the meta class's context. They are added after connecting because
  // ConnectAssociation rebuilds the list of proposals.
  association->AddMetaMember(kGrayscalePrintMetaUid, kBasicFilmSessionUid);
  association->AddMetaMember(kGrayscalePrintMetaUid, kBasicFilmBoxUid);
  association->AddMetaMember(kGrayscalePrintMetaUid, kBasicGrayscaleImageBoxUid);
  association->AddMetaMember(kGrayscalePrintMetaUid, kPrinterUid);
  session->SetPrinterEventContext(sRun.dictionary);
  session->SetPrintJobEventContext(sRun.dictionary);
  PushText(session, 0x2000, 0x0010, j.copies, kVrIS);
  PushText(session, 0x2000, 0x0020, j.priority, kVrCS);
  PushText(session, 0x2000, 0x0030, j.medium, kVrCS);
  PushText(session, 0x2000, 0x0040, j.destination, kVrCS);
  return true;
}

// The job's end on every path: a failed job's association is aborted; the session,
// the dictionary and the association go.
static void EndRunningJob() {
  if (sRun.association && sRun.connected && sRun.result != kPrintJobDone && sRun.association->Connected())
    sRun.association->Abort(kAbortSourceUser, kAbortReasonNotSpecified);
  // The dictionary goes last because the session and the association both hold pointers to it.
  // Deleting an association that is still connected releases it, which is how a job without
  // failure ends here.
  delete sRun.session;
  delete sRun.association;
  delete sRun.dictionary;
  sRun.session = nullptr;
  sRun.association = nullptr;
  sRun.dictionary = nullptr;
  sRun.connected = false;
}

// Films the last film box record with the frames held for it, then lets them go.
// False (the result set, the job ended) on failure.
static int FilmHeldBox() {
  DicomPrintJobState& j = gDicomPrintJob;
  // An empty box counts as filmed, so a job without frames still reaches its normal end.
  if (j.filmBoxes.empty() || j.images.empty()) return 1;
  if (!OpenRunningJob()) {
    FreeHeldFrames();
    return 0;
  }
  size_t n = j.filmBoxes.size() - 1;
  const FilmBoxRecord& record = j.filmBoxes[n];
  PDU* association = sRun.association;
  PrintSession* session = sRun.session;
  FilmBox* box = new FilmBox;
  PushText(box, 0x2010, 0x0010, record.displayFormat, kVrST);
  PushText(box, 0x2010, 0x0040, record.orientation, kVrCS);
  PushText(box, 0x2010, 0x0050, record.filmSize, kVrCS);
  PushText(box, 0x2010, 0x0060, record.magnification, kVrCS);
  PushText(box, 0x2010, 0x0100, record.borderDensity, kVrCS);
  PushText(box, 0x2010, 0x0110, record.emptyDensity, kVrCS);
  // Bounded by the frames held as well as by the record's count. Positions start at 1 while the
  // vector starts at 0.
  for (uint16_t k = 1; k <= record.imageCount && k <= j.images.size(); k++)
    box->AddImageBox(MakeImageBox(j.images[k - 1], k));
  FreeHeldFrames(); // the image boxes own them now
  session->AddFilmBox(box);
  UidValue jobUid;
  bool ok = true;
  if (!session->PrintFilm(association, &jobUid, 0xFFFF)) {
    fprintf(stderr, "PrintFilm(%d) failed.\n", (int)n);
    snprintf(gDicomPrintFailure, sizeof(gDicomPrintFailure), "PrintFilm(%d) failed.\n%s", (int)n,
             session->lastReport[0] ? session->lastReport : "The camera did not answer.");
    ok = false;
  } else {
    fprintf(stderr, "Film Box %d Printed!\n", (int)n + 1);
    fprintf(stderr, "Print Job UID is %s\n", jobUid.text);
    if (jobUid.text[0]) {
      fprintf(stderr, "Request print job status:\n");
      DataSetObject status;
      // The status query is only logged; its failure does not end the job.
      fprintf(stderr, session->GetPrintJobStatus(association, jobUid.text, &status) ? "Got print job status!\n"
                                                                                   : "Can't get print job status!\n");
    }
    if (!session->DeleteFilm(association)) {
      fprintf(stderr, "DeleteFilm(%d) failed.\n", (int)n + 1);
      snprintf(gDicomPrintFailure, sizeof(gDicomPrintFailure), "DeleteFilm(%d) failed.\n%s", (int)n + 1,
               session->lastReport[0] ? session->lastReport : "The camera did not answer.");
      ok = false;
    } else {
      fprintf(stderr, "Film Box %d Deleted!\n", (int)n + 1);
      sRun.filmed++;
    }
  }
  if (!ok) {
    // The job ends here; the association goes, the workstation stays.
    sRun.result = kPrintJobFilmFailed;
    EndRunningJob();
    return 0;
  }
  return 1;
}

// Films what is still held, then deletes the session and releases the association. A job that
// failed earlier skips all that and only reports its result. A job without frames still connects,
// so an unreachable camera is noticed. Everything held is freed on each path, and the failure text
// is kept only when the result is a failure.
int RunDicomPrintJob() {
  DicomPrintJobState& j = gDicomPrintJob;
  if (sRun.result == kPrintJobDone) {
    if (!sRun.connected && !OpenRunningJob()) {
      // nothing reached the camera
    } else if (FilmHeldBox()) {
      // A session the camera never created has nothing to delete, so the association is simply
      // released.
      if (!sRun.session->created || sRun.session->DeleteFilmSession(sRun.association)) {
        sRun.association->CloseAssociation();
      } else {
        snprintf(gDicomPrintFailure, sizeof(gDicomPrintFailure), "DeleteFilmSession failed.\n%s",
                 sRun.session->lastReport);
        sRun.result = kPrintJobSessionNotDeleted;
      }
    }
  }
  int result = sRun.result;
  // The session is not deleted: the association's end still releases it.
  if (result == kPrintJobSessionNotDeleted) sRun.result = kPrintJobDone;
  EndRunningJob();
  FreeHeldFrames();
  j.filmBoxes.clear();
  sRun.result = kPrintJobDone;
  sRun.filmed = 0;
  if (result == kPrintJobDone) gDicomPrintFailure[0] = 0;
  return result;
}
