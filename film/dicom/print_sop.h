// Basic Grayscale Print Management from the print service class user's side: the
// film session with its film boxes and image boxes, the printer and the print jobs.
// Every problem goes to the session's Report as one record; its answer decides
// whether a request that drew a non-zero status still counts as done.
#pragma once
#include <cstdint>
#include <vector>

#include "film/dicom/data_object.h"
#include "film/dicom/pdu.h"

extern const char* const kBasicFilmSessionUid;
extern const char* const kBasicFilmBoxUid;
extern const char* const kBasicGrayscaleImageBoxUid;
extern const char* const kBasicAnnotationBoxUid;
extern const char* const kImageOverlayBoxUid;
extern const char* const kPrinterUid;
extern const char* const kPrintJobUid;
extern const char* const kPrinterInstanceUid;
extern const char* const kGrayscalePrintMetaUid;

enum ReportReason {
  kReasonReadFailed = 2, kReasonUnexpected = 4, kReasonWriteFailed = 5,
  kReasonWarning = 7, kReasonFailure = 8, kReasonUnknownStatus = 9,
  kReasonNoInstance = 10, // a created object whose response named no instance
};

struct ReportRecord {
  const char* unit;
  int line;
  const char* className;
  const char* method;
  const char* text;
  int context;
  int reason;
  uint16_t status;
  DataObject* response;
  DataObject* request;
};

class ImageBox : public DataSetObject {
 public:
  ImageBox();
  int32_t useCount;
  UidValue instanceUid;
  UidValue classUid;
};

class FilmBox : public DataSetObject {
 public:
  FilmBox();
  ~FilmBox() override;
  void AddImageBox(ImageBox* box) { imageBoxes.push_back(box); }
  std::vector<ImageBox*> imageBoxes;
  std::vector<ImageBox*> annotationBoxes;
  int32_t useCount;
  UidValue instanceUid;
  UidValue classUid;
  int32_t created;
};

class PrintJobInstance : public DataSetObject {
 public:
  PrintJobInstance();
  // From the (2100,0500) reference of an N-ACTION response: 1 when it names a print job.
  int TakeJobReference();
  int32_t useCount;
  UidValue instanceUid;
  UidValue classUid;
};

class FilmSession : public DataSetObject {
 public:
  FilmSession();
  ~FilmSession() override;

  virtual void OnPrinterEvent(DataObject* printer, const UidValue& instance, uint16_t eventType, void* context) = 0;
  virtual void OnPrintJobEvent(DataObject* job, const UidValue& instance, uint16_t eventType, void* context) = 0;
  virtual int Report(const ReportRecord& record) = 0;
  // N-SET of an image box's attributes.
  virtual int WriteImageBox(PDU* association, const UidValue& instance, ImageBox* box);
  void* SetPrinterEventContext(void* context);
  void* SetPrintJobEventContext(void* context);

  void AddFilmBox(FilmBox* box) { filmBoxes.push_back(box); }
  int CreateFilm(PDU* association);
  // index 0xFFFF: the last film box. outUid gets the last print job's UID or "".
  int PrintFilm(PDU* association, UidValue* outUid, uint16_t index);
  int DeleteFilm(PDU* association);
  int DeleteFilmSession(PDU* association);
  int GetPrinterStatus(PDU* association, DataObject* out);
  int GetPrintJobStatus(PDU* association, const char* jobUid, DataObject* out);
  int HandleUnsolicited(PDU* association, DataObject* request);

  // The requesters.
  int WriteCreate(PDU* association, const char* classUid, UidValue* instance, DataObject* dataSet);
  int WritePrint(PDU* association, const UidValue& filmBox);
  int WriteBox(PDU* association, const char* classUid, const UidValue& instance, DataObject* dataSet);
  int RequestGet(PDU* association, const char* classUid, const char* instance, DataObject* out);
  int RequestDelete(PDU* association, const char* classUid, const char* instance);
  int HandleEventReport(PDU* association, DataObject* request, const char* classUid, DataObject* target,
                        const char* expectedInstance);

  std::vector<FilmBox*> filmBoxes;
  std::vector<PrintJobInstance*> printJobs;
  int32_t useCount;
  UidValue instanceUid;
  UidValue classUid;
  int32_t created;
  DataSetObject printer;

 private:
  typedef int (*ResponseReader)(DataObject* command, PDU* association, DataObject* dataSet);
  // Reads until the expected response; 1 with the command in *command.
  int AwaitResponse(PDU* association, ResponseReader reader, DataObject* command, DataObject* dataSet,
                    const char* className, const char* method, const char* unexpected, int context);
  int ReportStatus(uint16_t status, const char* className, const char* method, int context, int which,
                   DataObject* response, DataObject* request);
  void* printerContext_;
  void* printJobContext_;
};

// The text and reason of a status in a response to N-CREATE (which 0), N-ACTION (1) or
// N-SET (2).
const char* StatusText(int which, uint16_t status, int* reason);
