// DIMSE-N messages of the print client: each request and response builds its
// command (group 0000) and sends it, with its data set when there is one; each
// reader checks a received command and reads the data set that follows it.
#pragma once
#include <cstdint>

#include "film/dicom/data_object.h"
#include "film/dicom/pdu.h"

enum DimseCommandField : uint16_t {
  kNEventReportRq = 0x0100, kNEventReportRsp = 0x8100, kNGetRq = 0x0110, kNGetRsp = 0x8110,
  kNSetRq = 0x0120, kNSetRsp = 0x8120, kNActionRq = 0x0130, kNActionRsp = 0x8130,
  kNCreateRq = 0x0140, kNCreateRsp = 0x8140, kNDeleteRq = 0x0150, kNDeleteRsp = 0x8150,
};

const uint16_t kNoDataSet = 0x0101;
const uint16_t kDataSetFollows = 0x0102;

// A UI element from a UID: even length, trailing blanks made zero.
DataElement* MakeUidElement(uint16_t group, uint16_t element, const UidValue& uid);
DataElement* MakeUidElement(uint16_t group, uint16_t element, const char* uid);
// A UID element's value (at most 64 characters, a trailing pad dropped).
void CopyUid(const DataElement* element, UidValue* out);
// The UID text of element (group, element) of object; 1 when present.
int GetUid(DataObject* object, uint16_t group, uint16_t element, UidValue* out);

struct NGetRQ {
  static int Write(PDU* association, const char* classUid, DataObject* attributes, const char* instanceUid);
};
struct NSetRQ {
  static int Write(PDU* association, const char* classUid, DataObject* dataSet, const char* instanceUid);
  static int Read(DataObject* command, PDU* association, DataObject* dataSet);
};
struct NActionRQ {
  static int Write(PDU* association, const char* classUid, DataObject* dataSet, const char* instanceUid,
                   uint16_t actionType);
  static int Read(DataObject* command, PDU* association, DataObject* dataSet);
};
struct NCreateRQ {
  static int Write(PDU* association, const char* classUid, DataObject* dataSet, const char* instanceUid);
  static int Read(DataObject* command, PDU* association, DataObject* dataSet);
};
struct NDeleteRQ {
  static int Write(PDU* association, const char* classUid, const char* instanceUid);
  static int Read(DataObject* command);
};
struct NEventReportRQ {
  static int Read(DataObject* command, PDU* association, DataObject* dataSet);
};

// Responses: request is the command being answered.
struct NEventReportRSP {
  static int Write(PDU* association, const char* classUid, DataObject* request, const char* instanceUid,
                   uint16_t status, uint16_t eventType, DataObject* dataSet);
};
struct NSetRSP {
  static int Write(PDU* association, const char* classUid, DataObject* request, const char* instanceUid,
                   uint16_t status, DataObject* dataSet);
  static int Read(DataObject* command, PDU* association, DataObject* dataSet);
};
struct NActionRSP {
  static int Write(PDU* association, const char* classUid, DataObject* request, const char* instanceUid,
                   uint16_t actionType, uint16_t status, DataObject* dataSet);
  static int Read(DataObject* command, PDU* association, DataObject* dataSet);
};
struct NCreateRSP {
  static int Write(PDU* association, const char* classUid, DataObject* request, const char* instanceUid,
                   uint16_t status, DataObject* dataSet);
  static int Read(DataObject* command, PDU* association, DataObject* dataSet);
};
struct NDeleteRSP {
  static int Write(PDU* association, const char* classUid, DataObject* request, const char* instanceUid,
                   uint16_t status);
  static int Read(DataObject* command);
};
struct NGetRSP {
  static int Read(DataObject* command, PDU* association, DataObject* dataSet);
};
