/*
 * Negotiates an association as requester, splits encoded commands and data sets into P-DATA
 * fragments, and joins incoming fragments into one message before decoding it. Abstract syntaxes
 * must be added before ConnectAssociation, which rebuilds the proposed contexts from them and
 * fills the accepted ones from the reply; meta members are added after it. Sending and receiving
 * both find their transfer syntax through the accepted contexts. When a message ends inside a
 * P-DATA PDU, dataRemaining_ keeps the count of its unread bytes, so the next Read resumes there.
 */
#include "film/dicom/pdu.h"

#include <cstdio>
#include <cstring>

#include "film/dicom/data_dictionary.h"
#include "film/dicom/transfer_syntax.h"

static uint32_t gDicomIdCounter = 1;

// Skips even counter values and so yields 1, 3, 5 and so on. Context and message identifiers draw
// on this one counter, so taking a message identifier also moves the next context identifier.
static uint32_t NextOddId() {
  if ((gDicomIdCounter & 1) == 0) gDicomIdCounter++;
  uint32_t value = gDicomIdCounter;
  gDicomIdCounter++;
  return value;
}

// DICOM requires odd context identifiers. Because 256 is even, the remainder stays odd when it
// wraps (257 gives 1) and is never 0, the value the lookups return for no context.
uint8_t NextContextId() { return (uint8_t)(NextOddId() % 256); }
uint16_t NextMessageId() { return (uint16_t)(NextOddId() % 65535); }
void ResetDicomIds() { gDicomIdCounter = 1; }

// Null text becomes an empty UID and text beyond 64 characters is cut. The length is taken from
// the stored copy, so it matches the bytes WriteUidItem sends.
void SetUidValue(UidValue* uid, const char* text) {
  snprintf(uid->text, sizeof(uid->text), "%s", text ? text : "");
  uid->length = (uint32_t)strlen(uid->text);
}

// Fills 17 bytes of out: 16 title characters padded with spaces, then a terminator. "ABC" gets 13
// spaces, a longer title is cut at 16, and null gives all spaces.
static void PadTitle(char* out, const char* title) {
  size_t n = title ? strlen(title) : 0;
  if (n > 16) n = 16;
  memset(out, ' ', 16);
  if (n) memcpy(out, title, n);
  out[16] = 0;
}

PDU::PDU()
    : rejectResult(0), rejectSource(0), rejectReason(0), peerMaximumLength_(0), dictionary_(nullptr),
      ownsDictionary_(0), socket_(new DicomSocket), ownsSocket_(1), dataRemaining_(0) {
  readOrder_ = 2;
  writeOrder_ = 2;
  SetOutputBlockSize((int32_t)kPduSendRun);
  SetUidValue(&applicationContext_, "1.2.840.10008.3.1.1.1");
  PadTitle(calledTitle_, "");
  PadTitle(callingTitle_, "");
}

// The release exchange needs the socket, so it runs before the socket is deleted. A borrowed
// socket or dictionary is left to its owner.
PDU::~PDU() {
  if (Connected()) CloseAssociation();
  if (ownsDictionary_) delete dictionary_;
  if (ownsSocket_) delete socket_;
}

// The socket must not be null: Connected and the block transfers call through it without a check.
void PDU::SetSocket(DicomSocket* socket, int owns) {
  if (ownsSocket_) delete socket_;
  socket_ = socket;
  ownsSocket_ = owns;
}

int PDU::ReadBlock(uint8_t* buffer, int maximum) { return socket_->Receive(buffer, maximum); }
int PDU::WriteBlock(const uint8_t* data, int count) { return socket_->Send(data, count); }

int PDU::AcceptTransferSyntax(UidValue* item) { return strcmp(item->text, kImplicitVrLittleEndianUid) == 0; }

void PDU::AddDefaultTransferSyntax(PresentationContext* context) {
  UidValue uid;
  SetUidValue(&uid, kImplicitVrLittleEndianUid);
  context->transferSyntaxes.push_back(uid);
}

void PDU::GetImplementationClass(UidValue* item) { SetUidValue(item, "1.2.840.10008.113781"); }
void PDU::GetImplementationVersion(UidValue* item) { SetUidValue(item, "0.1B/WIN32"); }

// The context's accepted transfer syntax decides how the bytes are read; an unknown context or
// syntax fails before the stream is touched. Only Implicit VR gets the dictionary, since that
// encoding carries no value representations.
int PDU::DecodeDataSet(uint8_t contextId, ByteStream* stream, DataObject* object) {
  UidValue syntax;
  if (!GetContextSyntax(contextId, &syntax)) return 0;
  int kind = TransferSyntaxKindOf(syntax.text);
  if (!kind) return 0;
  return ReadDataSetOfKind(stream, object, kind, kind == kImplicitLittleEndian ? dictionary_ : nullptr);
}

// The row order of the transfer syntax table is the order of preference: the first row accepted
// for this abstract syntax wins. Returns the context id to send under, or 0 with nothing written
// to the stream.
uint8_t PDU::EncodeDataSet(DataObject* object, ByteStream* stream, const char* abstractSyntax) {
  for (int row = 0; row < TransferSyntaxRows(); row++) {
    uint8_t id = FindAcceptedContext(abstractSyntax, TransferSyntaxRowUid(row));
    if (!id) continue;
    WriteDataSetOfKind(object, stream, TransferSyntaxKindOf(TransferSyntaxRowUid(row)));
    return id;
  }
  return 0;
}

// Takes no account of the abstract syntax: the earliest table row that matches an accepted context
// decides, and contexts sharing that syntax are tried in the order they were accepted.
uint8_t PDU::EncodeDataSetAnySyntax(DataObject* object, ByteStream* stream) {
  for (int row = 0; row < TransferSyntaxRows(); row++) {
    const char* wanted = TransferSyntaxRowUid(row);
    for (const PresentationContext& c : accepted_) {
      if (c.transferSyntaxes.empty()) continue;
      const UidValue& have = c.transferSyntaxes[0];
      fprintf(stderr, "Comparing: %s with %s [%d:%d]\n", have.text, wanted, (int)have.length,
              (int)strlen(wanted));
      if (strcmp(have.text, wanted) == 0) {
        WriteDataSetOfKind(object, stream, TransferSyntaxKindOf(wanted));
        return c.id;
      }
    }
  }
  return 0;
}

int PDU::AddAbstractSyntax(const char* uid) {
  for (const UidValue& u : abstractSyntaxes_)
    if (strcmp(u.text, uid) == 0) return 1;
  UidValue u;
  SetUidValue(&u, uid);
  abstractSyntaxes_.push_back(u);
  return 1;
}

// Lets a member class travel on its meta class's context: the copy keeps the proposed id, so
// FindAcceptedContext leads the member to the same accepted context. It must follow
// ConnectAssociation, which clears and rebuilds proposed_. Returns 0 when the meta class was not
// proposed.
int PDU::AddMetaMember(const char* metaUid, const char* memberUid) {
  const PresentationContext* meta = nullptr;
  for (const PresentationContext& c : proposed_)
    if (strcmp(c.abstractSyntax.text, metaUid) == 0) meta = &c;
  if (!meta) return 0;
  if (FindAcceptedContext(memberUid)) return 1;
  PresentationContext copy = *meta;
  SetUidValue(&copy.abstractSyntax, memberUid);
  proposed_.push_back(copy);
  return 1;
}

void PDU::SetApplicationContext(const char* uid) { SetUidValue(&applicationContext_, uid); }
void PDU::SetCallingTitle(const char* title) { PadTitle(callingTitle_, title); }
void PDU::SetCalledTitle(const char* title) { PadTitle(calledTitle_, title); }

void PDU::AttachDictionary(DataDictionary* dictionary, int owns) {
  // Attaching the same dictionary again only changes who owns it; without the comparison it would
  // be deleted and then kept.
  if (ownsDictionary_ && dictionary_ != dictionary) delete dictionary_;
  dictionary_ = dictionary;
  ownsDictionary_ = owns;
}

// An acceptance names no abstract syntax, so the name is looked up among the proposals and tied to
// an acceptance by id. Without a transfer syntax argument, Implicit VR Little Endian is meant.
uint8_t PDU::FindAcceptedContext(const char* abstractSyntax, const char* transferSyntax) {
  if (!transferSyntax) transferSyntax = kImplicitVrLittleEndianUid;
  for (const PresentationContext& p : proposed_) {
    if (strcmp(p.abstractSyntax.text, abstractSyntax) != 0) continue;
    for (const PresentationContext& a : accepted_)
      if (!a.transferSyntaxes.empty() && strcmp(a.transferSyntaxes[0].text, transferSyntax) == 0 && a.id == p.id)
        return a.id;
  }
  return 0;
}

uint8_t PDU::FindContextForSyntax(const char* transferSyntax) {
  for (const PresentationContext& a : accepted_)
    if (!a.transferSyntaxes.empty() && strcmp(a.transferSyntaxes[0].text, transferSyntax) == 0) return a.id;
  return 0;
}

int PDU::GetContextSyntax(uint8_t contextId, UidValue* out) {
  for (const PresentationContext& a : accepted_)
    if (a.id == contextId && !a.transferSyntaxes.empty()) {
      *out = a.transferSyntaxes[0];
      return 1;
    }
  return 0;
}

// Drops a half-read message. If dataRemaining_ survived, Read would take the start of the next PDU
// for a fragment header.
void PDU::ForgetPendingData() {
  dataRemaining_ = 0;
  message_.DiscardInput();
}

void PDU::WriteUidItem(uint8_t type, const UidValue& uid) {
  WriteByte(type);
  WriteByte(0);
  WriteUInt16((uint16_t)uid.length);
  WriteBytes(uid.text, uid.length);
  Flush();
}

int PDU::ConnectAssociation(const char* host, const char* port) {
  ForgetPendingData();
  DiscardInput();
  DiscardOutput();
  accepted_.clear();
  rejectResult = rejectSource = rejectReason = 0;
  if (abstractSyntaxes_.empty()) return 0;
  proposed_.clear();
  for (const UidValue& abstract : abstractSyntaxes_) {
    PresentationContext c;
    c.result = 0;
    AddDefaultTransferSyntax(&c);
    c.abstractSyntax = abstract;
    c.id = NextContextId();
    proposed_.push_back(c);
  }
  UidValue implementationClass, implementationVersion;
  GetImplementationClass(&implementationClass);
  GetImplementationVersion(&implementationVersion);
  if (!socket_->Open(host, port)) return 0;

  uint32_t contextsLength = 0;
  for (const PresentationContext& c : proposed_) {
    // Four bytes hold the id and three reserved bytes, four more the abstract syntax's sub-item
    // header. The write loop below must send exactly this count, or the peer loses the item
    // boundaries.
    uint32_t inner = 4 + 4 + c.abstractSyntax.length;
    for (const UidValue& t : c.transferSyntaxes) inner += 4 + t.length;
    contextsLength += 4 + inner;
  }
  // The 8 is the maximum length sub-item, header and value. With the default class of 20
  // characters and version of 10 this gives 8 + 24 + 14 = 46.
  uint32_t userLength = 8 + (4 + implementationClass.length) + (4 + implementationVersion.length);
  // 68 covers the fixed fields: version 2, reserved 2, two titles of 16 and 32 reserved bytes. The
  // six bytes up to and including the length field are not counted.
  uint32_t pduLength = 68 + (4 + applicationContext_.length) + contextsLength + (4 + userLength);
  WriteByte(kPduAssociateRq);
  WriteByte(0);
  WriteUInt32(pduLength);
  WriteUInt16(1);
  WriteUInt16(0);
  WriteBytes(calledTitle_, 16);
  WriteBytes(callingTitle_, 16);
  uint8_t reserved[32] = {0};
  WriteBytes(reserved, 32);
  Flush();
  WriteUidItem(0x10, applicationContext_);
  for (const PresentationContext& c : proposed_) {
    uint32_t inner = 4 + 4 + c.abstractSyntax.length;
    for (const UidValue& t : c.transferSyntaxes) inner += 4 + t.length;
    WriteByte(0x20);
    WriteByte(0);
    WriteUInt16((uint16_t)inner);
    WriteByte(c.id);
    WriteByte(0);
    WriteByte(0);
    WriteByte(0);
    Flush();
    WriteUidItem(0x30, c.abstractSyntax);
    for (const UidValue& t : c.transferSyntaxes) WriteUidItem(0x40, t);
  }
  WriteByte(0x50);
  WriteByte(0);
  WriteUInt16((uint16_t)userLength);
  WriteByte(0x51);
  WriteByte(0);
  WriteUInt16(4);
  WriteUInt32(kOwnMaximumLength);
  Flush();
  WriteUidItem(0x52, implementationClass);
  WriteUidItem(0x55, implementationVersion);
  if (!socket_->Connected()) return 0;

  uint8_t type = 0;
  int ok = 0;
  if (ReadByte(&type)) {
    if (type == kPduAssociateAc) {
      ok = ReadAssociateAc() && !accepted_.empty();
    } else if (type == kPduAssociateRj) {
      // One reserved byte, the four-byte length and another reserved byte come first, which puts
      // the result at index 6.
      uint8_t b[9];
      if (ReadBytes(b, 9)) {
        rejectResult = b[6];
        rejectSource = b[7];
        rejectReason = b[8];
      }
    }
  }
  if (!ok) {
    // A reply that failed halfway may already have added contexts.
    accepted_.clear();
    socket_->Close();
    DiscardInput();
  }
  return ok;
}

// Reads the A-ASSOCIATE-AC after its type byte; every length is checked against what
// is left of the PDU and of its item.
int PDU::ReadAssociateAc() {
  uint8_t reserved;
  uint32_t length;
  if (!ReadByte(&reserved) || !ReadUInt32(&length)) return 0;
  if (length < 68 || length > kMaxAssociatePdu) return 0;
  if (!Skip(68)) return 0;
  uint32_t left = length - 68;
  while (left >= 4) {
    uint8_t itemType, r;
    uint16_t itemLength;
    if (!ReadByte(&itemType) || !ReadByte(&r) || !ReadUInt16(&itemLength)) return 0;
    left -= 4;
    if (itemLength > left) return 0;
    if (itemType == 0x21) {
      uint8_t head[4];
      if (itemLength < 4 || !ReadBytes(head, 4)) return 0;
      uint32_t inner = itemLength - 4u;
      PresentationContext c;
      c.id = head[0];
      c.result = head[2];
      memset(&c.abstractSyntax, 0, sizeof(c.abstractSyntax));
      while (inner >= 4) {
        uint8_t subType, sr;
        uint16_t subLength;
        if (!ReadByte(&subType) || !ReadByte(&sr) || !ReadUInt16(&subLength)) return 0;
        inner -= 4;
        if (subLength > inner) return 0;
        char text[65] = {0};
        // A longer UID is cut to 64 characters and its rest skipped, which keeps the stream in
        // step with the declared length. The last byte of text is never written, so it stays
        // terminated.
        uint32_t keep = subLength < 64 ? subLength : 64;
        if (!ReadBytes(text, keep) || !Skip(subLength - keep)) return 0;
        inner -= subLength;
        if (subType == 0x40 && c.transferSyntaxes.empty()) {
          UidValue t;
          size_t n = strlen(text);
          while (n && (text[n - 1] == ' ')) text[--n] = 0; // a padded UID
          SetUidValue(&t, text);
          c.transferSyntaxes.push_back(t);
        }
      }
      if (inner && !Skip(inner)) return 0;
      // Refused contexts are dropped here, so the lookups need not test the result.
      if (c.result == 0 && !c.transferSyntaxes.empty()) accepted_.push_back(c);
    } else if (itemType == 0x50) {
      uint32_t inner = itemLength;
      bool stop = false;
      while (inner >= 4) {
        uint8_t subType, sr;
        uint16_t subLength;
        if (!ReadByte(&subType) || !ReadByte(&sr) || !ReadUInt16(&subLength)) return 0;
        inner -= 4;
        if (subLength > inner) return 0;
        if (subType == 0x51 && subLength == 4) {
          if (!ReadUInt32(&peerMaximumLength_)) return 0;
        } else if (subType == 0x51 || subType == 0x52 || subType == 0x54 || subType == 0x55) {
          if (!Skip(subLength)) return 0;
        } else {
          // The sub-item's own length is still part of inner, so one skip passes it and everything
          // after it in this item. Later items are then not parsed either.
          if (!Skip(inner)) return 0;
          inner = 0;
          stop = true;
          break;
        }
        inner -= subLength;
      }
      if (inner && !Skip(inner)) return 0;
      // Subtracted here because both exits below bypass the subtraction at the end of the loop.
      left -= itemLength;
      if (stop) break;
      continue;
    } else if (itemType == 0x10) {
      if (!Skip(itemLength)) return 0;
    } else {
      break;
    }
    left -= itemLength;
  }
  // Steps over whatever was not parsed, including the body of an unknown item whose header is
  // already read, so the next read starts at a PDU type byte.
  return left ? Skip(left) : 1;
}

int PDU::SendFragments(DataObject* object, const char* abstractSyntax, int command) {
  if (!Connected()) return 0;
  if (!FindAcceptedContext(abstractSyntax)) return 0;
  outgoing_.DiscardOutput();
  uint8_t id = EncodeDataSet(object, &outgoing_, abstractSyntax);
  if (!id) return 0;
  // Fragments never exceed what the peer said it takes.
  uint32_t piece = kMaxFragment;
  // The peer's limit includes the 6 bytes of fragment length, context id and control: a limit of
  // 2048 leaves 2042 data bytes. Zero means the peer set no limit.
  if (peerMaximumLength_ && peerMaximumLength_ - 6 < piece)
    piece = peerMaximumLength_ > 6 ? peerMaximumLength_ - 6 : 1;
  uint32_t left = outgoing_.PendingForWriting();
  while (left > 0) {
    uint32_t fragment = left < piece ? left : piece;
    // With pieces of 4096, an encoding of 10000 bytes goes out as 4096, 4096 and 1808, and only
    // the third is marked last.
    bool last = fragment == left;
    WriteByte(kPduData);
    WriteByte(0);
    WriteUInt32(fragment + 6);
    WriteUInt32(fragment + 2);
    WriteByte(id);
    WriteByte((uint8_t)((command ? 1 : 0) | (last ? 2 : 0)));
    outgoing_.WriteTo(this, fragment);
    left -= fragment;
    // Flushes when another full PDU, 12 header bytes included, would overrun the run. At 4108
    // bytes each, 63 PDUs make 258804 bytes and a 64th would pass 262144.
    if (last || PendingForWriting() + piece + 12 > kPduSendRun) Flush();
    if (!Connected()) {
      outgoing_.DiscardOutput();
      DiscardOutput();
      return 0;
    }
  }
  return 1;
}

int PDU::SendCommand(DataObject* object, const char* abstractSyntax) {
  return SendFragments(object, abstractSyntax, 1);
}

int PDU::SendDataSet(DataObject* object, const char* abstractSyntax) {
  return SendFragments(object, abstractSyntax, 0);
}

void PDU::Abort(uint8_t source, uint8_t reason) {
  ForgetPendingData();
  if (Connected()) {
    // Output still waiting is dropped, so the abort is not queued behind it.
    DiscardOutput();
    WriteByte(kPduAbort);
    WriteByte(0);
    WriteUInt32(4);
    WriteByte(0);
    WriteByte(0);
    WriteByte(source);
    WriteByte(reason);
    Flush();
  }
  socket_->Close();
  DiscardInput();
}

// Returns 1 with one whole decoded message. Release, abort, a read failure and a protocol error
// all return 0, so a caller that needs to tell them apart must look at the connection.
int PDU::Read(DataObject* object) {
  if (!Connected()) return 0;
  message_.DiscardInput();
  uint32_t messageBytes = 0;
  int messageContext = -1;
  for (;;) {
    if (dataRemaining_ > 0) {
      uint32_t itemLength;
      uint8_t contextId, control;
      if (dataRemaining_ < 6) return Abort(kAbortSourceProvider, kAbortReasonInvalidParameter), 0;
      if (!ReadUInt32(&itemLength) || !ReadByte(&contextId) || !ReadByte(&control)) return 0;
      if (itemLength < 2 || itemLength > dataRemaining_ - 4)
        return Abort(kAbortSourceProvider, kAbortReasonInvalidParameter), 0;
      // The item's length field is not part of itemLength, hence the extra 4. A PDU of 4102 bytes
      // with an item of 4098 leaves 0 and carries 4096 data bytes.
      dataRemaining_ -= 4 + itemLength;
      uint32_t data = itemLength - 2;
      if (messageContext >= 0 && contextId != messageContext)
        return Abort(kAbortSourceProvider, kAbortReasonUnexpectedPdu), 0;
      messageContext = contextId;
      // A fragment is smaller than kOwnMaximumLength, so this sum cannot overflow before the limit
      // stops it.
      if (messageBytes + data > kMaxMessageBytes) return Abort(kAbortSourceProvider, kAbortReasonInvalidParameter), 0;
      if (data && !message_.ReadFrom(this, data)) return 0;
      messageBytes += data;
      if (control & 2) break;
      continue;
    }
    uint8_t type;
    if (!ReadByte(&type)) return 0;
    if (type == kPduData) {
      uint8_t reserved;
      uint32_t length;
      if (!ReadByte(&reserved) || !ReadUInt32(&length)) return 0;
      if (length < 6 || length > kOwnMaximumLength) return Abort(kAbortSourceProvider, kAbortReasonInvalidParameter), 0;
      dataRemaining_ = length;
      continue;
    }
    if (type == kPduReleaseRq) {
      // The length and reserved bytes are consumed before answering. The socket is not closed
      // here.
      uint8_t rest[9];
      if (!ReadBytes(rest, 9)) return 0;
      WriteByte(kPduReleaseRp);
      WriteByte(0);
      WriteUInt32(4);
      WriteUInt32(0);
      Flush();
      return 0;
    }
    if (type == kPduReleaseRp || type == kPduAbort) {
      socket_->Close();
      DiscardInput();
      return 0;
    }
    Abort(kAbortSourceProvider, kAbortReasonUnexpectedPdu);
    return 0;
  }
  if (!DecodeDataSet((uint8_t)messageContext, &message_, object)) {
    Abort(kAbortSourceProvider, kAbortReasonInvalidParameter);
    return 0;
  }
  message_.DiscardInput();
  return 1;
}

int PDU::CloseAssociation() {
  ForgetPendingData();
  if (Connected()) {
    DiscardOutput();
    WriteByte(kPduReleaseRq);
    WriteByte(0);
    WriteUInt32(4);
    WriteUInt32(0);
    Flush();
    uint8_t reply[10];
    // The reply is awaited but not examined: the socket closes whatever arrives.
    ReadBytes(reply, 10);
  }
  socket_->Close();
  DiscardInput();
  return 1;
}
