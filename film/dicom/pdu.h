// The association of the print client as requester: A-ASSOCIATE negotiation,
// P-DATA-TF fragments of commands and data sets, incoming messages, release and
// abort. The association stream itself is big-endian over the socket.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "film/dicom/byte_stream.h"
#include "film/dicom/data_object.h"
#include "film/dicom/dicom_socket.h"

class DataDictionary;

struct UidValue {
  uint32_t length;
  char text[65];
};
void SetUidValue(UidValue* uid, const char* text);

struct PresentationContext {
  uint8_t id;
  uint8_t result;                      // 0 acceptance
  UidValue abstractSyntax;             // empty in an acceptance
  std::vector<UidValue> transferSyntaxes;
};

enum PduType : uint8_t {
  kPduAssociateRq = 1, kPduAssociateAc = 2, kPduAssociateRj = 3, kPduData = 4,
  kPduReleaseRq = 5, kPduReleaseRp = 6, kPduAbort = 7,
};

const uint32_t kOwnMaximumLength = 16384; // announced; larger incoming PDUs are refused
const uint32_t kMaxFragment = 4096;
// The PDUs of one message go to the socket in runs of this many bytes, the last run
// with the message's last fragment: one socket write per 4 KiB PDU costs a call into
// the Wine server each.
const uint32_t kPduSendRun = 256 * 1024;
const uint32_t kMaxAssociatePdu = 65536;
const uint32_t kMaxMessageBytes = 64u << 20;

// A-ABORT sources and reasons (the values the upper layer allows).
enum { kAbortSourceUser = 0, kAbortSourceProvider = 2 };
enum { kAbortReasonNotSpecified = 0, kAbortReasonUnexpectedPdu = 2, kAbortReasonInvalidParameter = 6 };

class PDU : public ByteStream {
 public:
  PDU();
  ~PDU() override;

  int ReadBlock(uint8_t* buffer, int maximum) override;
  int WriteBlock(const uint8_t* data, int count) override;
  virtual int AcceptTransferSyntax(UidValue* item);
  virtual void AddDefaultTransferSyntax(PresentationContext* context);
  virtual void GetImplementationClass(UidValue* item);
  virtual void GetImplementationVersion(UidValue* item);
  virtual int DecodeDataSet(uint8_t contextId, ByteStream* stream, DataObject* object);
  virtual uint8_t EncodeDataSet(DataObject* object, ByteStream* stream, const char* abstractSyntax);
  virtual uint8_t EncodeDataSetAnySyntax(DataObject* object, ByteStream* stream);
  virtual int AddAbstractSyntax(const char* uid);
  virtual int AddMetaMember(const char* metaUid, const char* memberUid);
  virtual void SetApplicationContext(const char* uid);
  virtual void SetCallingTitle(const char* title);
  virtual void SetCalledTitle(const char* title);

  int ConnectAssociation(const char* host, const char* port);
  int CloseAssociation();
  int Read(DataObject* object);
  int SendCommand(DataObject* object, const char* abstractSyntax);
  int SendDataSet(DataObject* object, const char* abstractSyntax);
  // Sends an A-ABORT (when connected) and closes the socket.
  void Abort(uint8_t source, uint8_t reason);
  void AttachDictionary(DataDictionary* dictionary, int owns);
  const DataDictionary* Dictionary() const { return dictionary_; }
  uint8_t FindAcceptedContext(const char* abstractSyntax, const char* transferSyntax = nullptr);
  uint8_t FindContextForSyntax(const char* transferSyntax);
  int GetContextSyntax(uint8_t contextId, UidValue* out);
  int Connected() const { return socket_->Connected(); }
  uint32_t PeerMaximumLength() const { return peerMaximumLength_; }
  const std::vector<PresentationContext>& Accepted() const { return accepted_; }
  // The last rejection read (result, source, reason), all 0 when none.
  uint8_t rejectResult, rejectSource, rejectReason;

  // Tests put a scripted peer in place of the TCP socket; owns: deleted with the PDU.
  void SetSocket(DicomSocket* socket, int owns);
  DicomSocket* Socket() { return socket_; }

 private:
  int ReadAssociateAc();
  void WriteUidItem(uint8_t type, const UidValue& uid);
  int SendFragments(DataObject* object, const char* abstractSyntax, int command);
  void ForgetPendingData();

  std::vector<UidValue> abstractSyntaxes_;
  std::vector<PresentationContext> proposed_;
  std::vector<PresentationContext> accepted_;
  UidValue applicationContext_;
  char calledTitle_[17];
  char callingTitle_[17];
  uint32_t peerMaximumLength_;
  DataDictionary* dictionary_;
  int32_t ownsDictionary_;
  DicomSocket* socket_;
  int32_t ownsSocket_;
  // P-DATA-TF being read.
  uint32_t dataRemaining_;
  PduStream message_;
  PduStream outgoing_;
};

// The process-wide counter of context and message identifiers.
uint8_t NextContextId();
uint16_t NextMessageId();
// Test seam: the counter starts again, so a replayed exchange meets the same
// identifiers (fuzz targets).
void ResetDicomIds();
