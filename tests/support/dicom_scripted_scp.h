// A scripted print camera behind the DicomSocket seam: it reads what the client
// sends (association request, DIMSE-N requests, release, abort) and answers at once
// as its script says, so event reports, refusals and aborts can be staged. The test
// may also queue raw bytes to be read after what the camera answers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "film/dicom/data_object.h"
#include "film/dicom/dicom_socket.h"

struct ScpRequest {
  uint16_t command;
  std::string classUid;
  std::string instanceUid;
  std::vector<uint8_t> dataSet; // the data set as sent (implicit VR little endian)
  uint16_t status;              // responses the client sent: their status
};

struct ScpScript {
  // Association: reject it, or accept only the contexts whose bit is set (bit 0 the first).
  bool rejectAssociation = false;
  uint32_t acceptMask = 0xFFFFFFFF;
  uint32_t maximumLength = 16384;
  uint16_t sessionCreateStatus = 0;
  uint16_t filmBoxCreateStatus = 0;
  bool filmBoxWithoutUid = false;
  bool filmBoxWithoutImageSequence = false;
  uint16_t imageSetStatus = 0;
  uint16_t actionStatus = 0;
  bool abortOnAction = false;
  bool printJobReference = true;
  // A printer event report arrives before the response to the first N-SET.
  bool eventBeforeFirstSetResponse = false;
  bool answerRelease = true;
};

struct ScpRecord {
  std::vector<ScpRequest> requests; // every message the client sent, in order
  int associations = 0;
  int releases = 0;
  int aborts = 0;
  uint8_t abortSource = 0xFF, abortReason = 0xFF;
  int bytesAfterEnd = 0; // bytes the client sent after an abort or release
  std::vector<uint8_t> sent; // every byte the client sent
  std::vector<int> sendSizes;
};

class ScriptedScp : public DicomSocket {
 public:
  ScriptedScp(const ScpScript& script, ScpRecord* record);
  int Send(const uint8_t* data, int count) override;
  int Receive(uint8_t* buffer, int maximum) override;
  int Open(const char* host, const char* port) override;
  int Close() override;
  // Raw bytes read by the client after everything the camera has answered so far.
  void Queue(const std::vector<uint8_t>& bytes);

 private:
  void Process();
  void HandlePdu(uint8_t type, const std::vector<uint8_t>& body);
  void HandleMessage(uint8_t contextId, bool command, const std::vector<uint8_t>& bytes);
  void Answer(uint8_t contextId, DataObject* command, DataObject* dataSet);
  void Respond(const ScpRequest& request, uint8_t contextId, DataObject* requestCommand);

  ScpScript script_;
  ScpRecord* record_;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> queued_;
  std::vector<uint8_t> message_;
  DataObject* pendingCommand_;
  uint8_t pendingContext_;
  bool ended_;
  bool closeAfterOut_;
  int filmBoxes_;
  int sets_;
  int images_;
};

// PDU bytes for the tests.
std::vector<uint8_t> PDataPdu(uint8_t contextId, uint8_t control, const std::vector<uint8_t>& data);
// A DataObject in implicit VR little endian (consumes it).
std::vector<uint8_t> EncodeImplicit(DataObject* object);
