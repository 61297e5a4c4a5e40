/*
 * Plays the print SCP of a DICOM association in memory, without a socket or thread. Send records
 * the client's bytes and handles them at once: Process cuts them into PDUs, HandlePdu answers
 * association and release and joins data fragments into messages, and HandleMessage holds a
 * command until its data set is there before Respond builds the reply. Replies gather in out_,
 * where Receive fetches them, so a reply is already waiting when Send returns. The script sets
 * statuses and deviations; the record collects what the client did.
 */
#include "tests/support/dicom_scripted_scp.h"

#include <cstring>

#include "film/dicom/byte_stream.h"
#include "film/dicom/dimse.h"
#include "film/dicom/print_sop.h"
#include "film/dicom/transfer_syntax.h"

// Big-endian, as PDU headers are even when the data sets inside are little-endian: 0x4000 becomes
// 00 00 40 00.
static void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 3; i >= 0; i--) v.push_back((uint8_t)(x >> (8 * i)));
}
static void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back((uint8_t)(x >> 8));
  v.push_back((uint8_t)x);
}
static uint32_t Get32(const uint8_t* p) { return ((uint32_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
static uint16_t Get16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }

// One PDU with one fragment. The inner length counts the context id and control bytes, the outer
// one also the inner length field: 10 data bytes give 12 and 16, and 22 bytes in all. In control,
// bit 0 marks a command and bit 1 the last fragment.
std::vector<uint8_t> PDataPdu(uint8_t contextId, uint8_t control, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> v = {4, 0};
  Put32(v, (uint32_t)data.size() + 6);
  Put32(v, (uint32_t)data.size() + 2);
  v.push_back(contextId);
  v.push_back(control);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

std::vector<uint8_t> EncodeImplicit(DataObject* object) {
  CaptureStream s;
  WriteImplicitVr(object, &s);
  s.Flush();
  return s.bytes;
}

ScriptedScp::ScriptedScp(const ScpScript& script, ScpRecord* record)
    : script_(script), record_(record), pendingCommand_(nullptr), pendingContext_(0), ended_(false),
      closeAfterOut_(false), filmBoxes_(0), sets_(0), images_(0) {}

int ScriptedScp::Open(const char*, const char*) {
  connected_ = 1;
  return 1;
}

int ScriptedScp::Close() {
  connected_ = 0;
  delete pendingCommand_;
  pendingCommand_ = nullptr;
  return 1;
}

void ScriptedScp::Queue(const std::vector<uint8_t>& bytes) { queued_.insert(queued_.end(), bytes.begin(), bytes.end()); }

int ScriptedScp::Send(const uint8_t* data, int count) {
  if (!connected_) return 0;
  // Tested before Process runs, so the Send that carries the release or abort is not counted
  // itself, only those after it.
  if (ended_) record_->bytesAfterEnd += count;
  record_->sent.insert(record_->sent.end(), data, data + count);
  record_->sendSizes.push_back(count);
  in_.insert(in_.end(), data, data + count);
  Process();
  return 1;
}

int ScriptedScp::Receive(uint8_t* buffer, int maximum) {
  if (!connected_) return -1;
  // Queued bytes move up only once the replies are drained, so they never share a read with a
  // reply.
  if (out_.empty() && !queued_.empty()) {
    out_.swap(queued_);
  }
  if (out_.empty()) return -1; // nothing more will come: as a time-out
  int n = (int)out_.size() < maximum ? (int)out_.size() : maximum;
  memcpy(buffer, out_.data(), (size_t)n);
  out_.erase(out_.begin(), out_.begin() + n);
  if (out_.empty() && queued_.empty() && closeAfterOut_) connected_ = 1; // read on; the next read fails
  return n;
}

void ScriptedScp::Process() {
  // The length leaves out the 6 header bytes. An incomplete PDU stays in in_ until a later Send
  // completes it, and several PDUs in one Send are handled in turn.
  while (in_.size() >= 6) {
    uint32_t length = Get32(&in_[2]);
    if (in_.size() < 6 + (size_t)length) return;
    uint8_t type = in_[0];
    std::vector<uint8_t> body(in_.begin() + 6, in_.begin() + 6 + length);
    in_.erase(in_.begin(), in_.begin() + 6 + length);
    HandlePdu(type, body);
  }
}

void ScriptedScp::HandlePdu(uint8_t type, const std::vector<uint8_t>& body) {
  if (type == 1) {
    record_->associations++;
    if (script_.rejectAssociation) {
      // An A-ASSOCIATE-RJ: rejected permanently (1) by the service user (1), called AE title not
      // recognized (7).
      std::vector<uint8_t> rj = {3, 0, 0, 0, 0, 4, 0, 1, 1, 7};
      out_.insert(out_.end(), rj.begin(), rj.end());
      return;
    }
    std::vector<uint8_t> items;
    const char* app = "1.2.840.10008.3.1.1.1";
    items.push_back(0x10);
    items.push_back(0);
    Put16(items, (uint16_t)strlen(app));
    items.insert(items.end(), app, app + strlen(app));
    // The fixed part of the request takes 68 bytes: version 2, reserved 2, two AE titles of 16 and
    // reserved 32. The variable items start after it.
    size_t p = 68;
    int index = 0;
    while (p + 4 <= body.size()) {
      uint8_t itemType = body[p];
      uint16_t len = Get16(&body[p + 2]);
      if (itemType == 0x20) {
        uint8_t id = body[p + 4];
        // The mask goes by order of proposal, not by context id: 5 (binary 101) accepts the first
        // and third contexts and refuses the second.
        bool accept = (script_.acceptMask >> index) & 1;
        index++;
        // Implicit VR little endian is the answer whatever the client proposed, which fits the
        // replies, as EncodeImplicit writes them.
        const char* ts = kImplicitVrLittleEndianUid;
        items.push_back(0x21);
        items.push_back(0);
        // Four bytes for id, result and reserved, four for the sub-item's header, then the UID: 25
        // for the 17 characters of 1.2.840.10008.1.2.
        Put16(items, (uint16_t)(4 + 4 + strlen(ts)));
        items.push_back(id);
        items.push_back(0);
        // Result 0 is acceptance, 3 is "abstract syntax not supported".
        items.push_back(accept ? 0 : 3);
        items.push_back(0);
        items.push_back(0x40);
        items.push_back(0);
        Put16(items, (uint16_t)strlen(ts));
        items.insert(items.end(), ts, ts + strlen(ts));
      }
      p += 4 + len;
    }
    // The user information holds just the maximum length sub-item, 4 header bytes and a 4-byte
    // value, hence 8. The value tells the client how large a P-DATA PDU it may send.
    items.push_back(0x50);
    items.push_back(0);
    Put16(items, 8);
    items.push_back(0x51);
    items.push_back(0);
    Put16(items, 4);
    Put32(items, script_.maximumLength);
    std::vector<uint8_t> ac = {2, 0};
    Put32(ac, (uint32_t)(68 + items.size()));
    // Echoes the request's fixed part, so the client gets back the AE titles it sent.
    ac.insert(ac.end(), body.begin(), body.begin() + 68);
    ac.insert(ac.end(), items.begin(), items.end());
    out_.insert(out_.end(), ac.begin(), ac.end());
  } else if (type == 4) {
    size_t p = 0;
    while (p + 6 <= body.size()) {
      uint32_t len = Get32(&body[p]);
      uint8_t ctx = body[p + 4], control = body[p + 5];
      // len includes the context id and control bytes, so the data is len - 2 bytes from p + 6.
      // message_ outlives the call because a message may be spread over several PDUs.
      message_.insert(message_.end(), body.begin() + p + 6, body.begin() + p + 4 + len);
      p += 4 + len;
      // Last fragment: the swap empties message_ before the next message begins.
      if (control & 2) {
        std::vector<uint8_t> m;
        m.swap(message_);
        HandleMessage(ctx, control & 1, m);
      }
    }
  } else if (type == 5) {
    record_->releases++;
    ended_ = true;
    // Without the answer nothing is added to out_, and once that is empty the client's wait for
    // the release reply ends as a time-out.
    if (script_.answerRelease) {
      std::vector<uint8_t> rp = {6, 0, 0, 0, 0, 4, 0, 0, 0, 0};
      out_.insert(out_.end(), rp.begin(), rp.end());
    }
  } else if (type == 7) {
    record_->aborts++;
    ended_ = true;
    if (body.size() >= 4) {
      record_->abortSource = body[2];
      record_->abortReason = body[3];
    }
  }
}

void ScriptedScp::HandleMessage(uint8_t contextId, bool command, const std::vector<uint8_t>& bytes) {
  if (command) {
    uint8_t* copy = new uint8_t[bytes.size() ? bytes.size() : 1];
    if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
    MemoryStream stream(copy, (int32_t)bytes.size(), 1, 1);
    DataObject* c = new CommandObject;
    ReadImplicitVr(&stream, c, nullptr);
    ScpRequest r;
    r.command = c->GetUInt16(0x0000, 0x0100);
    UidValue u;
    // Requests name their class as affected (0000,0002) or requested (0000,0003), depending on the
    // service; N-CREATE uses the first, N-SET the second. The instance UID below follows the same
    // pattern with 1000 and 1001.
    if (!GetUid(c, 0x0000, 0x0002, &u) || !u.text[0]) GetUid(c, 0x0000, 0x0003, &u);
    r.classUid = u.text;
    if (!GetUid(c, 0x0000, 0x1000, &u)) GetUid(c, 0x0000, 0x1001, &u);
    r.instanceUid = u.text;
    r.status = c->GetUInt16(0x0000, 0x0900);
    record_->requests.push_back(r);
    // A command with a data set is held back, because Respond reads the film box's display format
    // from the recorded data set.
    if (c->GetUInt16(0x0000, 0x0800) != kNoDataSet) {
      delete pendingCommand_;
      pendingCommand_ = c;
      pendingContext_ = contextId;
      return;
    }
    Respond(record_->requests.back(), contextId, c);
    delete c;
    return;
  }
  // The data set belongs to the request recorded last, the one whose command is pending.
  if (!record_->requests.empty()) record_->requests.back().dataSet = bytes;
  if (pendingCommand_) {
    DataObject* c = pendingCommand_;
    pendingCommand_ = nullptr;
    Respond(record_->requests.back(), pendingContext_, c);
    delete c;
  }
}

// Adds the element that says whether a data set follows, then sends command (control 3) and data
// set (control 2) as one fragment each. Both objects stay the caller's to delete.
void ScriptedScp::Answer(uint8_t contextId, DataObject* command, DataObject* dataSet) {
  if (dataSet) {
    command->PushElement(NewUInt16Element(0x0000, 0x0800, kDataSetFollows, kVrUS));
  } else {
    command->PushElement(NewUInt16Element(0x0000, 0x0800, kNoDataSet, kVrUS));
  }
  std::vector<uint8_t> c = PDataPdu(contextId, 3, EncodeImplicit(command));
  out_.insert(out_.end(), c.begin(), c.end());
  if (dataSet) {
    std::vector<uint8_t> d = PDataPdu(contextId, 2, EncodeImplicit(dataSet));
    out_.insert(out_.end(), d.begin(), d.end());
  }
}

// Returns the request's message ID in (0000,0120), by which the client matches the response. An
// empty instance leaves the instance UID out, as filmBoxWithoutUid needs. The caller deletes the
// result.
static CommandObject* Response(const char* classUid, uint16_t field, DataObject* request, uint16_t status,
                               const std::string& instance) {
  CommandObject* c = new CommandObject;
  c->PushElement(MakeUidElement(0x0000, 0x0002, classUid));
  c->PushElement(NewUInt16Element(0x0000, 0x0100, field, kVrUS));
  c->PushElement(NewUInt16Element(0x0000, 0x0120, request->GetUInt16(0x0000, 0x0110), kVrUS));
  c->PushElement(NewUInt16Element(0x0000, 0x0900, status, kVrUS));
  if (!instance.empty()) c->PushElement(MakeUidElement(0x0000, 0x1000, instance.c_str()));
  return c;
}

static void PushReference(DataObject* o, uint16_t g, uint16_t e, const char* cls, const std::string& uid) {
  // The empty sequence element goes in first, since PushSequenceItem is given no tag to say where
  // the item belongs.
  DataElement* sq = new DataElement(g, e, 0, nullptr, 0);
  sq->vr = kVrSQ;
  o->PushElement(sq);
  DataSetObject* item = new DataSetObject;
  item->PushElement(MakeUidElement(0x0008, 0x1150, cls));
  item->PushElement(MakeUidElement(0x0008, 0x1155, uid.c_str()));
  o->PushSequenceItem(item);
}

void ScriptedScp::Respond(const ScpRequest& r, uint8_t ctx, DataObject* request) {
  const std::string& cls = r.classUid;
  CommandObject* c = nullptr;
  DataSetObject* d = nullptr;
  switch (r.command) {
    case kNCreateRq:
      if (cls == kBasicFilmSessionUid) {
        c = Response(cls.c_str(), kNCreateRsp, request, script_.sessionCreateStatus, "1.2.3.100");
      } else {
        // The counter makes the UIDs predictable: the first film box is 1.2.3.200.1 and its second
        // image box 1.2.3.200.1.2.
        filmBoxes_++;
        std::string uid = "1.2.3.200." + std::to_string(filmBoxes_);
        c = Response(cls.c_str(), kNCreateRsp, request, script_.filmBoxCreateStatus,
                     script_.filmBoxWithoutUid ? std::string() : uid);
        // Image boxes as the display format asks.
        int columns = 1, rows = 1;
        std::string set(r.dataSet.begin(), r.dataSet.end());
        // Implicit VR leaves text as plain characters, so the encoded bytes can be searched
        // directly. "STANDARD\2,3" gives 2 columns and 3 rows, so six image boxes; without a match
        // there is one.
        size_t at = set.find("STANDARD\\");
        if (at != std::string::npos) sscanf(set.c_str() + at + 9, "%d,%d", &columns, &rows);
        if (!script_.filmBoxWithoutImageSequence) {
          d = new DataSetObject;
          DataElement* sq = new DataElement(0x2010, 0x0510, 0, nullptr, 0);
          sq->vr = kVrSQ;
          d->PushElement(sq);
          for (int i = 1; i <= columns * rows; i++) {
            DataSetObject* item = new DataSetObject;
            item->PushElement(MakeUidElement(0x0008, 0x1150, kBasicGrayscaleImageBoxUid));
            item->PushElement(MakeUidElement(0x0008, 0x1155, (uid + "." + std::to_string(i)).c_str()));
            d->PushSequenceItem(item);
          }
        }
      }
      break;
    case kNSetRq:
      sets_++;
      // The event report goes out ahead of the first set's response, so the client meets a
      // request, with its own message ID 77, while it waits for a reply.
      if (sets_ == 1 && script_.eventBeforeFirstSetResponse) {
        CommandObject* e = new CommandObject;
        e->PushElement(MakeUidElement(0x0000, 0x0002, kPrinterUid));
        e->PushElement(NewUInt16Element(0x0000, 0x0100, kNEventReportRq, kVrUS));
        e->PushElement(NewUInt16Element(0x0000, 0x0110, 77, kVrUS));
        e->PushElement(MakeUidElement(0x0000, 0x1000, kPrinterInstanceUid));
        e->PushElement(NewUInt16Element(0x0000, 0x1002, 2, kVrUS));
        DataSetObject* info = new DataSetObject;
        PushText(info, 0x2110, 0x0010, "WARNING ", kVrCS);
        Answer(ctx, e, info);
        delete e;
        delete info;
      }
      c = Response(cls.c_str(), kNSetRsp, request, script_.imageSetStatus, r.instanceUid);
      break;
    case kNActionRq:
      if (script_.abortOnAction) {
        // An A-ABORT from the service provider (source 2) without a given reason (0). It takes the
        // place of the response, and leaving here is fine for memory because c and d are still
        // null.
        std::vector<uint8_t> abort = {7, 0, 0, 0, 0, 4, 0, 0, 2, 0};
        out_.insert(out_.end(), abort.begin(), abort.end());
        ended_ = true;
        return;
      }
      c = Response(cls.c_str(), kNActionRsp, request, script_.actionStatus, r.instanceUid);
      c->PushElement(NewUInt16Element(0x0000, 0x1008, 1, kVrUS));
      if (script_.printJobReference) {
        d = new DataSetObject;
        // Numbered by the film boxes created so far: after two of them the print job is
        // 1.2.3.400.2.
        PushReference(d, 0x2100, 0x0500, kPrintJobUid, "1.2.3.400." + std::to_string(filmBoxes_));
      }
      break;
    case kNGetRq:
      c = Response(cls.c_str(), kNGetRsp, request, 0, r.instanceUid);
      d = new DataSetObject;
      // The first status query already reports the job as finished, so a polling client stops
      // there.
      PushText(d, 0x2100, 0x0020, "DONE", kVrCS);
      break;
    case kNDeleteRq:
      c = Response(cls.c_str(), kNDeleteRsp, request, 0, r.instanceUid);
      break;
    // Such a message is still in record_->requests, because HandleMessage records it before
    // calling here.
    default:
      return; // responses of the client (event report answers) need nothing
  }
  Answer(ctx, c, d);
  delete c;
  delete d;
}
