/*
 * Carries out the requesting side of DICOM film printing over an open association. Each request is
 * written first, then AwaitResponse reads until its response arrives and answers event reports
 * that come in between. CreateFilm makes the session, then the film boxes that refer to it, then
 * fills the image boxes named in each film box response. PrintFilm runs CreateFilm before asking
 * for the print. The instance UIDs returned along the way link the steps: printing, setting and
 * deleting all address objects by them.
 */
#include "film/dicom/print_sop.h"

#include <cstdio>
#include <cstring>

#include "film/dicom/dimse.h"

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be private to this unit. The texts are registered DICOM identifiers and go
// to the peer as they stand. All of them name a class except kPrinterInstanceUid, the fixed
// printer object that status requests and printer events address.
const char* const kBasicFilmSessionUid = "1.2.840.10008.5.1.1.1";
const char* const kBasicFilmBoxUid = "1.2.840.10008.5.1.1.2";
const char* const kBasicGrayscaleImageBoxUid = "1.2.840.10008.5.1.1.4";
const char* const kBasicAnnotationBoxUid = "1.2.840.10008.5.1.1.15";
const char* const kImageOverlayBoxUid = "1.2.840.10008.5.1.1.24";
const char* const kPrinterUid = "1.2.840.10008.5.1.1.16";
const char* const kPrintJobUid = "1.2.840.10008.5.1.1.14";
const char* const kPrinterInstanceUid = "1.2.840.10008.5.1.1.17";
const char* const kGrayscalePrintMetaUid = "1.2.840.10008.5.1.1.9";

static const char* const kUnit = "Applications/Film/printsop";

// The reason column holds ReportReason values: 7 is kReasonWarning and 8 is kReasonFailure. A row
// with null text ends each table, so new rows must go above it.
struct StatusRow {
  uint16_t status;
  const char* text;
  int reason;
};

// One table per request type, because the same status reads differently: 0x0213 is a session or
// film limit for a create, a busy resource for an action and a memory shortage for a set.
static const StatusRow kCreateStatus[] = {
    {0x0106, "Invalid Attribute Value or Memory Requested Unavailable", 8},
    {0x0107, "Attribute(s) Not Recognized in Context of this SOP Class", 7},
    {0x0110, "Cannot decode DIMSE Attribute", 8},
    {0x0111, "Specified SOP Instance UID already in use", 8},
    {0x0117, "Invalid SOP Instance UID syntax", 8},
    {0x0120, "Mandatory Attribute Missing", 8},
    {0x0121, "Mandatory Attribute was given, but had no value", 8},
    {0x0213, "Resource Limitation: Can't Create Session or Film", 8},
    {0xB600, "Memory Allocation Not Supported", 7},
    {0, nullptr, 0}};
static const StatusRow kActionStatus[] = {
    {0x0106, "Invalid Attribute", 8},
    {0x0213, "Requested Resource Temporarily Unavailable", 8},
    {0xB600, "Memory Allocation Not Supported", 7},
    {0xB601, "Film Session Printing (Collation) Not Supported", 7},
    {0xB602, "Film Session Contains No Images (Empty Page)", 7},
    {0xB603, "Film Session Contains No Images (Empty Page)", 7},
    {0xC600, "Film Session Contains No Film Instances", 8},
    {0xC601, "Print Queue Full", 8},
    {0xC603, "Specified Magnification Produces Image Size Larger Than Image Box Size", 8},
    {0xC604, "Multiple Images Assigned to Image Position (Image Collision)", 8},
    {0, nullptr, 0}};
static const StatusRow kSetStatus[] = {
    {0x0106, "Invalid Attribute or Memory Requested Unavailable", 8},
    {0x0213, "Requested Memory Allocation Temporarily Unavailable", 8},
    {0xC605, "Insufficient memory in printer to store image", 8},
    {0xC606, "More than one VOI LUT Box contained in the image", 8},
    {0, nullptr, 0}};

// Linear search that sets *reason on both ways out, so callers may pass it uninitialised. With
// which 1, status 0xB602 gives the empty-page text and reason 7; with which 0 the same status
// matches no row and comes back as unknown with reason 9.
const char* StatusText(int which, uint16_t status, int* reason) {
  const StatusRow* rows = which == 0 ? kCreateStatus : which == 1 ? kActionStatus : kSetStatus;
  for (; rows->text; rows++)
    if (rows->status == status) {
      *reason = rows->reason;
      return rows->text;
    }
  *reason = kReasonUnknownStatus;
  return "Unknown Status Returned";
}

// The empty instance UID marks a box that has no counterpart at the printer yet; CreateFilm tests
// for it before writing the box.
ImageBox::ImageBox() : useCount(0) {
  SetUidValue(&instanceUid, "");
  SetUidValue(&classUid, kBasicGrayscaleImageBoxUid);
}

FilmBox::FilmBox() : useCount(0), created(0) {
  SetUidValue(&instanceUid, "");
  SetUidValue(&classUid, kBasicFilmBoxUid);
}

// The film box owns both lists, so a box added to it must come from new and may belong to one film
// box only.
FilmBox::~FilmBox() {
  for (ImageBox* b : imageBoxes) delete b;
  for (ImageBox* b : annotationBoxes) delete b;
}

PrintJobInstance::PrintJobInstance() : useCount(0) {
  SetUidValue(&instanceUid, "");
  SetUidValue(&classUid, kPrintJobUid);
}

// Walks the reference items and takes the first whose class is the print job class; items of other
// classes are passed over. When nothing fits, the UIDs stay as the constructor set them and the
// caller discards the object.
int PrintJobInstance::TakeJobReference() {
  DataElement* sequence = GetElement(0x2100, 0x0500);
  if (!sequence || !sequence->items) return 0;
  for (DataObject* item : *sequence->items) {
    UidValue cls;
    if (!GetUid(item, 0x0008, 0x1150, &cls) || strcmp(cls.text, kPrintJobUid) != 0) continue;
    classUid = cls;
    GetUid(item, 0x0008, 0x1155, &instanceUid);
    return 1;
  }
  return 0;
}

FilmSession::FilmSession() : useCount(0), created(0), printerContext_(nullptr), printJobContext_(nullptr) {
  SetUidValue(&instanceUid, "");
  SetUidValue(&classUid, kBasicFilmSessionUid);
}

// Film boxes and print jobs belong to the session. DeleteFilm takes a box off the list before
// freeing it, so none is freed twice here.
FilmSession::~FilmSession() {
  for (FilmBox* b : filmBoxes) delete b;
  for (PrintJobInstance* j : printJobs) delete j;
}

// The context is handed unchanged to OnPrinterEvent. The previous one is returned so that a caller
// can put it back.
void* FilmSession::SetPrinterEventContext(void* context) {
  void* previous = printerContext_;
  printerContext_ = context;
  return previous;
}

void* FilmSession::SetPrintJobEventContext(void* context) {
  void* previous = printJobContext_;
  printJobContext_ = context;
  return previous;
}

int FilmSession::AwaitResponse(PDU* association, ResponseReader reader, DataObject* command,
                               DataObject* dataSet, const char* className, const char* method,
                               const char* unexpected, int context) {
  for (;;) {
    // Cleared on every round, because an event report handled in the round before has left its own
    // fields in the command.
    command->ResetDataObject();
    if (dataSet) dataSet->ResetDataObject();
    if (!association->Read(command)) {
      ReportRecord r = {kUnit, __LINE__, className, method, "PDU::Read() failed", 2, kReasonReadFailed, 0, command, dataSet};
      Report(r);
      return 0;
    }
    // The reader gets neither association nor data set, so it can judge only the command already
    // read. The data set is fetched separately below.
    if (reader(command, nullptr, nullptr)) {
      // The expected response: its data set, when one is announced, follows.
      if (command->GetUInt16(0x0000, 0x0800) != kNoDataSet) {
        // An announced data set has to be taken off the association even if the caller wants none;
        // otherwise the next Read would meet it where a command is expected.
        DataSetObject scratch;
        if (!association->Read(dataSet ? dataSet : &scratch)) {
          ReportRecord r = {kUnit, __LINE__, className, method, "PDU::Read() failed", 2, kReasonReadFailed, 0, command, dataSet};
          Report(r);
          return 0;
        }
      }
      return 1;
    }
    // An event report may arrive before the awaited response. Once it is answered the wait goes
    // on; anything else ends the request as unexpected.
    if (HandleUnsolicited(association, command)) continue;
    ReportRecord r = {kUnit, __LINE__, className, method, unexpected, context, kReasonUnexpected, 0, command, dataSet};
    Report(r);
    return 0;
  }
}

// Zero is success and skips Report. For other statuses Report's return value becomes the result,
// so a session class can let a warning such as 0xB600 pass and stop on a failure.
int FilmSession::ReportStatus(uint16_t status, const char* className, const char* method, int context,
                              int which, DataObject* response, DataObject* request) {
  if (status == 0) return 1;
  int reason;
  const char* text = StatusText(which, status, &reason);
  ReportRecord r = {kUnit, __LINE__, className, method, text, context, reason, status, response, request};
  return Report(r);
}

// dataSet serves both directions: it supplies the attributes of the request and is then reset and
// refilled with the data set of the response. CreateFilm relies on this to find the image box
// references in the film box itself.
int FilmSession::WriteCreate(PDU* association, const char* classUid, UidValue* instance, DataObject* dataSet) {
  if (!NCreateRQ::Write(association, classUid, dataSet, instance->text)) {
    ReportRecord r = {kUnit, __LINE__, "StandardFilm", "WriteCreate", "NCreateRQ::Write() failed", 9, kReasonWriteFailed, 0, nullptr, dataSet};
    Report(r);
    return 0;
  }
  CommandObject command;
  if (!AwaitResponse(association, NCreateRSP::Read, &command, dataSet, "StandardFilm", "WriteCreate",
                     "NCreateRSP::Read() received unexpected response", 10))
    return 0;
  uint16_t status = command.GetUInt16(0x0000, 0x0900);
  if (!ReportStatus(status, "StandardFilm", "WriteCreate", 10, 0, &command, dataSet)) return 0;
  // A UID supplied by the caller is kept. Only an empty one is filled from the response command,
  // which is how CreateFilm lets the peer name its objects.
  if (!instance->text[0]) GetUid(&command, 0x0000, 0x1000, instance);
  if (!instance->text[0]) {
    // Nothing can be addressed without its instance: the create did not succeed.
    ReportRecord r = {kUnit, __LINE__, "StandardFilm", "WriteCreate", "No SOP Instance UID Returned", 10,
                      kReasonNoInstance, status, &command, dataSet};
    Report(r);
    return 0;
  }
  return 1;
}

// A film box without a UID is never sent; it is reported in the same way as a failed write. Film
// boxes get their UID in CreateFilm, which therefore has to run first.
int FilmSession::WritePrint(PDU* association, const UidValue& filmBox) {
  if (!filmBox.text[0] ||
      !NActionRQ::Write(association, kBasicFilmBoxUid, nullptr, filmBox.text, 1)) {
    ReportRecord r = {kUnit, __LINE__, "StandardFilm", "WritePrint", "NActionRQ::Write() failed", 5, kReasonWriteFailed, 0, nullptr, nullptr};
    Report(r);
    return 0;
  }
  CommandObject command;
  // The new job object receives the response data set, which may carry the print job reference.
  // Until it joins printJobs it belongs to this method, so each earlier exit deletes it.
  PrintJobInstance* job = new PrintJobInstance;
  if (!AwaitResponse(association, NActionRSP::Read, &command, job, "StandardFilm", "WritePrint",
                     "NActionRSP::Read() received unexpected response", 6)) {
    delete job;
    return 0;
  }
  uint16_t status = command.GetUInt16(0x0000, 0x0900);
  if (!ReportStatus(status, "StandardFilm", "WritePrint", 6, 1, &command, job)) {
    delete job;
    return 0;
  }
  // A response without a job reference still counts as a successful print; there is just no job to
  // match later events against.
  if (job->TakeJobReference()) {
    printJobs.push_back(job);
  } else {
    delete job;
  }
  return 1;
}

// Shared by image and annotation boxes. As with a create, the response replaces the contents of
// dataSet, so a box does not keep its attributes for a second write.
int FilmSession::WriteBox(PDU* association, const char* classUid, const UidValue& instance, DataObject* dataSet) {
  if (!NSetRQ::Write(association, classUid, dataSet, instance.text)) {
    ReportRecord r = {kUnit, __LINE__, "StandardBox", "Write", "NSetRQ::Write() failed", 25, kReasonWriteFailed, 0, nullptr, dataSet};
    Report(r);
    return 0;
  }
  CommandObject command;
  if (!AwaitResponse(association, NSetRSP::Read, &command, dataSet, "StandardBox", "Write",
                     "NSetRSP::Read received unexpected response", 26))
    return 0;
  return ReportStatus(command.GetUInt16(0x0000, 0x0900), "StandardBox", "Write", 26, 2, &command, dataSet);
}

int FilmSession::WriteImageBox(PDU* association, const UidValue& instance, ImageBox* box) {
  return WriteBox(association, box->classUid.text[0] ? box->classUid.text : kBasicGrayscaleImageBoxUid,
                  instance, box);
}

// Returns 1 once a response of the right type has arrived, with its data set in out. Contents that
// out had before are cleared while waiting.
int FilmSession::RequestGet(PDU* association, const char* classUid, const char* instance, DataObject* out) {
  DataSetObject attributes;
  if (!NGetRQ::Write(association, classUid, &attributes, instance)) return 0;
  CommandObject command;
  return AwaitResponse(association, NGetRSP::Read, &command, out, "StandardFilm", "Get",
                       "NGetRSP::Read() received unexpected response", 2);
}

int FilmSession::RequestDelete(PDU* association, const char* classUid, const char* instance) {
  if (!NDeleteRQ::Write(association, classUid, instance)) return 0;
  CommandObject command;
  DataSetObject scratch;
  // NDeleteRSP::Read takes the command alone, so the lambda adapts it to the three-parameter
  // ResponseReader. It must stay without captures to convert to a plain function pointer.
  return AwaitResponse(association, [](DataObject* c, PDU*, DataObject*) { return NDeleteRSP::Read(c); },
                       &command, &scratch, "StandardFilm", "Delete", "NDeleteRSP::Read() received unexpected response", 2);
}

int FilmSession::GetPrinterStatus(PDU* association, DataObject* out) {
  return RequestGet(association, kPrinterUid, kPrinterInstanceUid, out);
}

int FilmSession::GetPrintJobStatus(PDU* association, const char* jobUid, DataObject* out) {
  return RequestGet(association, kPrintJobUid, jobUid, out);
}

// Tests the command type, the class and, if one is given, the instance before touching target. A
// report meant for another object thus leaves target as it was, and HandleUnsolicited can offer
// the same request to the next candidate. A match refills target and is answered with status 0.
int FilmSession::HandleEventReport(PDU* association, DataObject* request, const char* classUid,
                                   DataObject* target, const char* expectedInstance) {
  if (request->GetUInt16(0x0000, 0x0100) != kNEventReportRq) return 0;
  UidValue cls, instance;
  GetUid(request, 0x0000, 0x0002, &cls);
  if (strcmp(cls.text, classUid) != 0) return 0;
  GetUid(request, 0x0000, 0x1000, &instance);
  if (expectedInstance && expectedInstance[0] && strcmp(instance.text, expectedInstance) != 0) return 0;
  target->ResetDataObject();
  if (!NEventReportRQ::Read(request, association, target)) return 0;
  uint16_t eventType = request->GetUInt16(0x0000, 0x1002);
  return NEventReportRSP::Write(association, classUid, request, instance.text, 0, eventType, nullptr);
}

int FilmSession::HandleUnsolicited(PDU* association, DataObject* request) {
  // Instance and event type are taken out first, because HandleEventReport passes the request on
  // to the reader and writer of the report.
  UidValue instance;
  GetUid(request, 0x0000, 0x1000, &instance);
  uint16_t eventType = request->GetUInt16(0x0000, 0x1002);
  if (HandleEventReport(association, request, kPrinterUid, &printer, kPrinterInstanceUid)) {
    OnPrinterEvent(&printer, instance, eventType, printerContext_);
    return 1;
  }
  for (PrintJobInstance* job : printJobs)
    if (HandleEventReport(association, request, kPrintJobUid, job, job->instanceUid.text)) {
      OnPrintJobEvent(job, instance, eventType, printJobContext_);
      return 1;
    }
  // A report about a print job not held here is still answered, but no callback sees it. Any
  // command that is not a fitting event report yields 0, which AwaitResponse treats as unexpected.
  DataSetObject scratch;
  return HandleEventReport(association, request, kPrintJobUid, &scratch, nullptr);
}

// The created flags allow repeated calls: with a session and first film box already made, adding a
// second box and calling again sends only the second one.
int FilmSession::CreateFilm(PDU* association) {
  if (!created) {
    SetUidValue(&classUid, kBasicFilmSessionUid);
    SetUidValue(&instanceUid, "");
    if (!WriteCreate(association, kBasicFilmSessionUid, &instanceUid, this)) return 0;
    printf("itsSOPInstanceUID = %s BEFORE\n", instanceUid.text);
    created = 1;
  }
  for (FilmBox* box : filmBoxes) {
    if (box->created) continue;
    SetUidValue(&box->classUid, kBasicFilmBoxUid);
    // PushSequenceItem names no element, so the sequence element is pushed just before its item.
    // The item carries the class and instance of the session, which must exist by now for its UID
    // to be filled in.
    DataElement* reference = new DataElement(0x2010, 0x0500, 0, nullptr, 0);
    reference->vr = kVrSQ;
    box->PushElement(reference);
    DataSetObject* item = new DataSetObject;
    item->PushElement(MakeUidElement(0x0008, 0x1150, classUid));
    item->PushElement(MakeUidElement(0x0008, 0x1155, instanceUid));
    box->PushSequenceItem(item);
    printf("itsSOPInstanceUID = '%s'\n", instanceUid.text);
    SetUidValue(&box->instanceUid, "");
    if (!WriteCreate(association, kBasicFilmBoxUid, &box->instanceUid, box)) return 0;
    printf("aFilmBox->itsSOPInstanceUID = %s\n", box->instanceUid.text);
    box->created = 1;
    // The response (now in the film box object) names the image boxes.
    DataElement* images = box->GetElement(0x2010, 0x0510);
    if (images && images->items && !box->imageBoxes.empty()) {
      // References and image boxes are paired by position, up to the shorter list. With four image
      // boxes and three references the first three get UIDs and are written; the fourth keeps its
      // empty UID, is reported and ends the call with 0.
      for (size_t i = 0; i < box->imageBoxes.size() && i < images->items->size(); i++) {
        ImageBox* image = box->imageBoxes[i];
        GetUid((*images->items)[i], 0x0008, 0x1155, &image->instanceUid);
        GetUid((*images->items)[i], 0x0008, 0x1150, &image->classUid);
      }
      for (ImageBox* image : box->imageBoxes) {
        printf("aImageBox->itsSOPInstanceUID = %s\n", image->instanceUid.text);
        if (!image->instanceUid.text[0]) {
          ReportRecord r = {kUnit, __LINE__, "StandardBox", "Write", "No SOP Instance UID Returned", 25,
                            kReasonNoInstance, 0, nullptr, image};
          Report(r);
          return 0;
        }
        if (!WriteImageBox(association, image->instanceUid, image)) return 0;
      }
    }
    // The film box still holds its create response here, because each image write replaced only
    // the contents of the image box concerned.
    DataElement* notes = box->GetElement(0x2010, 0x0520);
    if (notes && notes->items) {
      for (size_t i = 0; i < box->annotationBoxes.size() && i < notes->items->size(); i++) {
        ImageBox* note = box->annotationBoxes[i];
        GetUid((*notes->items)[i], 0x0008, 0x1155, &note->instanceUid);
        if (!WriteBox(association, kBasicAnnotationBoxUid, note->instanceUid, note)) return 0;
      }
    }
  }
  return 1;
}

int FilmSession::PrintFilm(PDU* association, UidValue* outUid, uint16_t index) {
  SetUidValue(outUid, "");
  if (filmBoxes.empty()) return 0;
  // With three film boxes, 0xFFFF selects index 2, while an index of 3 returns 0 before anything
  // is sent.
  size_t i = index == 0xFFFF ? filmBoxes.size() - 1 : index;
  if (i >= filmBoxes.size()) return 0;
  if (!CreateFilm(association)) return 0;
  if (!WritePrint(association, filmBoxes[i]->instanceUid)) return 0;
  if (!printJobs.empty()) *outUid = printJobs.back()->instanceUid;
  return 1;
}

// Works from the end of the list, one box per call. The local box goes only after the peer has
// responded, so a failed request leaves it in place. An empty list counts as done.
int FilmSession::DeleteFilm(PDU* association) {
  if (filmBoxes.empty()) return 1;
  FilmBox* last = filmBoxes.back();
  if (!RequestDelete(association, kBasicFilmBoxUid, last->instanceUid.text)) return 0;
  filmBoxes.pop_back();
  delete last;
  return 1;
}

// Uses the UID that CreateFilm stored, so it has a session to name only after that call has
// succeeded.
int FilmSession::DeleteFilmSession(PDU* association) {
  return RequestDelete(association, kBasicFilmSessionUid, instanceUid.text);
}
