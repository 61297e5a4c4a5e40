/*
 * Builds, sends and checks DIMSE-N commands. The public Write methods choose element numbers and a
 * command field, then pass through WriteRequest or WriteResponse, which fill a CommandObject and
 * send it ahead of the data set. The Read methods share ReadMessage, which checks the field of a
 * command already received before it reads what follows. Commands may be filled in any order
 * because DataObject sorts them by tag when they are popped.
 */
#include "film/dicom/dimse.h"

#include <cstring>

// The text is cut to 64 characters before blanks are trimmed. "1.2.840 " leaves 7 characters, and
// the constructor rounds the length to 8 with a zero last byte.
DataElement* MakeUidElement(uint16_t group, uint16_t element, const char* uid) {
  size_t n = strlen(uid);
  if (n > 64) n = 64;
  while (n && uid[n - 1] == ' ') n--;
  DataElement* e = new DataElement(group, element, (uint32_t)n, 1);
  if (n) memcpy(e->value, uid, n);
  e->vr = kVrUI;
  return e;
}

DataElement* MakeUidElement(uint16_t group, uint16_t element, const UidValue& uid) {
  return MakeUidElement(group, element, uid.text);
}

void CopyUid(const DataElement* element, UidValue* out) {
  size_t n = element && element->value ? element->length : 0;
  if (n > 64) n = 64;
  char text[65];
  if (n) memcpy(text, element->value, n);
  // Ending the text at n and measuring it again drops NUL padding. After that at most one last
  // character goes, if it is neither digit nor dot, so "1.2.3 " becomes "1.2.3". A null element
  // gives an empty UID.
  text[n] = 0;
  n = strlen(text);
  if (n && !((text[n - 1] >= '0' && text[n - 1] <= '9') || text[n - 1] == '.')) text[--n] = 0;
  SetUidValue(out, text);
}

int GetUid(DataObject* object, uint16_t group, uint16_t element, UidValue* out) {
  DataElement* e = object->GetElement(group, element);
  if (!e) {
    // A missing element clears out, so no earlier UID survives in it.
    SetUidValue(out, "");
    return 0;
  }
  CopyUid(e, out);
  return 1;
}

// uidElement is 0x0002 for the affected SOP class or 0x0003 for the requested one, depending on
// the message.
static CommandObject* NewCommand(uint16_t uidElement, const char* classUid, uint16_t field) {
  CommandObject* c = new CommandObject;
  c->PushElement(MakeUidElement(0x0000, uidElement, classUid));
  c->PushElement(NewUInt16Element(0x0000, 0x0100, field, kVrUS));
  return c;
}

// Sends the command and then the data set; both objects are consumed.
static int SendMessage(PDU* association, const char* classUid, CommandObject* command, DataObject* dataSet) {
  // The command is deleted whether or not it went out; the data set is sent only after the command
  // succeeded.
  int ok = association->SendCommand(command, classUid);
  delete command;
  if (ok && dataSet) ok = association->SendDataSet(dataSet, classUid);
  return ok;
}

static int WriteRequest(PDU* association, const char* classUid, uint16_t uidElement, uint16_t field,
                        DataObject* dataSet, uint16_t instanceElement, const char* instanceUid,
                        DataElement* own) {
  if (!classUid || !classUid[0]) {
    // own was built by the caller before this check and is owned here from the start, so an early
    // return has to free it.
    delete own;
    return 0;
  }
  CommandObject* c = NewCommand(uidElement, classUid, field);
  c->PushElement(NewUInt16Element(0x0000, 0x0110, NextMessageId(), kVrUS));
  c->PushElement(NewUInt16Element(0x0000, 0x0800, dataSet ? kDataSetFollows : kNoDataSet, kVrUS));
  // A null or empty instance UID leaves the element out. In N-CREATE this lets the peer assign the
  // UID.
  if (instanceUid && instanceUid[0]) c->PushElement(MakeUidElement(0x0000, instanceElement, instanceUid));
  if (own) c->PushElement(own);
  return SendMessage(association, classUid, c, dataSet);
}

int NGetRQ::Write(PDU* association, const char* classUid, DataObject* attributes, const char* instanceUid) {
  // The attribute tags are listed as (group, element) pairs, little-endian as the
  // implicit syntax of every context this client proposes.
  std::vector<uint8_t> list;
  if (attributes) {
    // The object refuses pushes while it is being read, so everything is popped first and put back
    // afterwards. The caller keeps its attributes, now in tag order.
    std::vector<DataElement*> taken;
    while (DataElement* e = attributes->PopElement()) taken.push_back(e);
    for (DataElement* e : taken) {
      if (e->element != 0) {
        // Low byte first: (2010,0010) becomes 10 20 10 00.
        uint16_t v[2] = {e->group, e->element};
        for (uint16_t x : v) {
          list.push_back((uint8_t)x);
          list.push_back((uint8_t)(x >> 8));
        }
        attributes->PushElement(e);
      } else {
        // Group lengths were created by PopElement and are not requested attributes.
        delete e;
      }
    }
  }
  DataElement* own = new DataElement(0x0000, 0x1005, (uint32_t)list.size(), 1);
  own->vr = kVrAT;
  if (!list.empty()) memcpy(own->value, list.data(), list.size());
  // The attributes serve only as a list of tags, so the command announces no data set.
  return WriteRequest(association, classUid, 0x0003, kNGetRq, nullptr, 0x1001, instanceUid, own);
}

int NSetRQ::Write(PDU* association, const char* classUid, DataObject* dataSet, const char* instanceUid) {
  return WriteRequest(association, classUid, 0x0003, kNSetRq, dataSet, 0x1001, instanceUid, nullptr);
}

int NActionRQ::Write(PDU* association, const char* classUid, DataObject* dataSet, const char* instanceUid,
                     uint16_t actionType) {
  return WriteRequest(association, classUid, 0x0003, kNActionRq, dataSet, 0x1001, instanceUid,
                      NewUInt16Element(0x0000, 0x1008, actionType, kVrUS));
}

int NCreateRQ::Write(PDU* association, const char* classUid, DataObject* dataSet, const char* instanceUid) {
  // N-CREATE names the affected class and instance (0x0002, 0x1000), where the other requests here
  // name the requested ones (0x0003, 0x1001).
  return WriteRequest(association, classUid, 0x0002, kNCreateRq, dataSet, 0x1000, instanceUid, nullptr);
}

int NDeleteRQ::Write(PDU* association, const char* classUid, const char* instanceUid) {
  return WriteRequest(association, classUid, 0x0003, kNDeleteRq, nullptr, 0x1001, instanceUid, nullptr);
}

static int ReadMessage(DataObject* command, uint16_t field, PDU* association, DataObject* dataSet) {
  // The presence test is needed because GetUInt16 returns 0 for a missing element as well as for a
  // zero.
  if (!command || !command->GetElement(0x0000, 0x0100) || command->GetUInt16(0x0000, 0x0100) != field) return 0;
  // A command without element 0x0800 reads as 0, which is not kNoDataSet, so a data set is
  // expected. With a null association or dataSet, nothing is read and the result is still 1.
  if (command->GetUInt16(0x0000, 0x0800) != kNoDataSet && association && dataSet)
    return association->Read(dataSet);
  return 1;
}

int NSetRQ::Read(DataObject* c, PDU* a, DataObject* d) { return ReadMessage(c, kNSetRq, a, d); }
int NActionRQ::Read(DataObject* c, PDU* a, DataObject* d) { return ReadMessage(c, kNActionRq, a, d); }
int NCreateRQ::Read(DataObject* c, PDU* a, DataObject* d) { return ReadMessage(c, kNCreateRq, a, d); }
// Passing nulls means this reader checks the command field and never reads a data set.
int NDeleteRQ::Read(DataObject* c) { return ReadMessage(c, kNDeleteRq, nullptr, nullptr); }
int NEventReportRQ::Read(DataObject* c, PDU* a, DataObject* d) { return ReadMessage(c, kNEventReportRq, a, d); }
int NSetRSP::Read(DataObject* c, PDU* a, DataObject* d) { return ReadMessage(c, kNSetRsp, a, d); }
int NActionRSP::Read(DataObject* c, PDU* a, DataObject* d) { return ReadMessage(c, kNActionRsp, a, d); }
int NCreateRSP::Read(DataObject* c, PDU* a, DataObject* d) { return ReadMessage(c, kNCreateRsp, a, d); }
int NDeleteRSP::Read(DataObject* c) { return ReadMessage(c, kNDeleteRsp, nullptr, nullptr); }
int NGetRSP::Read(DataObject* c, PDU* a, DataObject* d) { return ReadMessage(c, kNGetRsp, a, d); }

static int WriteResponse(PDU* association, const char* classUid, uint16_t field, DataObject* request,
                         const char* instanceUid, uint16_t status, DataObject* dataSet, DataElement* own) {
  if (!classUid || !classUid[0]) {
    delete own;
    return 0;
  }
  CommandObject* c = NewCommand(0x0002, classUid, field);
  // Returns the request's message ID so that the peer can match the answer; without a request it
  // is 0.
  c->PushElement(NewUInt16Element(0x0000, 0x0120, request ? request->GetUInt16(0x0000, 0x0110) : 0, kVrUS));
  c->PushElement(NewUInt16Element(0x0000, 0x0800, dataSet ? kDataSetFollows : kNoDataSet, kVrUS));
  c->PushElement(NewUInt16Element(0x0000, 0x0900, status, kVrUS));
  if (instanceUid && instanceUid[0]) {
    c->PushElement(MakeUidElement(0x0000, 0x1000, instanceUid));
  } else if (request && request->GetElement(0x0000, 0x1000)) {
    // The instance given by the caller wins over the request's. A copy is pushed because both
    // commands delete their own elements.
    c->PushElement(CopyElement(request->GetElement(0x0000, 0x1000)));
  }
  if (own) c->PushElement(own);
  return SendMessage(association, classUid, c, dataSet);
}

int NEventReportRSP::Write(PDU* a, const char* classUid, DataObject* request, const char* instanceUid,
                           uint16_t status, uint16_t eventType, DataObject* dataSet) {
  // The event type travels as the extra element, which WriteResponse frees if it cannot build the
  // command.
  return WriteResponse(a, classUid, kNEventReportRsp, request, instanceUid, status, dataSet,
                       NewUInt16Element(0x0000, 0x1002, eventType, kVrUS));
}

int NSetRSP::Write(PDU* a, const char* classUid, DataObject* request, const char* instanceUid, uint16_t status,
                   DataObject* dataSet) {
  return WriteResponse(a, classUid, kNSetRsp, request, instanceUid, status, dataSet, nullptr);
}

int NActionRSP::Write(PDU* a, const char* classUid, DataObject* request, const char* instanceUid,
                      uint16_t actionType, uint16_t status, DataObject* dataSet) {
  return WriteResponse(a, classUid, kNActionRsp, request, instanceUid, status, dataSet,
                       NewUInt16Element(0x0000, 0x1008, actionType, kVrUS));
}

int NCreateRSP::Write(PDU* a, const char* classUid, DataObject* request, const char* instanceUid,
                      uint16_t status, DataObject* dataSet) {
  return WriteResponse(a, classUid, kNCreateRsp, request, instanceUid, status, dataSet, nullptr);
}

int NDeleteRSP::Write(PDU* a, const char* classUid, DataObject* request, const char* instanceUid,
                      uint16_t status) {
  // A delete response carries neither a data set nor an extra element, so it is announced with
  // kNoDataSet.
  return WriteResponse(a, classUid, kNDeleteRsp, request, instanceUid, status, nullptr, nullptr);
}
