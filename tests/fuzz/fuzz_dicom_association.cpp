// What a DICOM print camera of any bytes answers the print client: one whole print
// job (association request, film session, film box, image box, print, job status,
// deletes, release) against a peer whose answers are the input, read through the
// socket seam of the association. The A-ASSOCIATE-AC / -RJ reader, the P-DATA
// fragments, release and abort, and the DIMSE-N response readers must refuse or
// take what came without reading past it, and every object they built is freed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "film/dicom/dicom_socket.h"
#include "film/dicom/pdu.h"
#include "film/dicom/print_job.h"
#include "tests/fuzz/support.h"

namespace {

const uint8_t* sInput = nullptr;
size_t sLeft = 0;

class MemoryCamera : public DicomSocket {
 public:
  int Open(const char*, const char*) override {
    connected_ = 1;
    return 1;
  }
  int Close() override {
    connected_ = 0;
    return 1;
  }
  int Send(const uint8_t* data, int count) override {
    if (!connected_) return 0;
    volatile uint8_t last = count > 0 ? data[count - 1] : 0;  // every byte sent is readable
    (void)last;
    return 1;
  }
  int Receive(uint8_t* buffer, int maximum) override {
    // The answers ended: as a camera that closed.
    if (!connected_ || sLeft == 0 || maximum <= 0) {
      connected_ = 0;
      return -1;
    }
    size_t n = (size_t)maximum < sLeft ? (size_t)maximum : sLeft;
    memcpy(buffer, sInput, n);
    sInput += n;
    sLeft -= n;
    return (int)n;
  }
};

DicomSocket* MakeCamera() { return new MemoryCamera; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  gDicomSocketFactory = MakeCamera;
  ResetDicomIds();
  sInput = data;
  sLeft = size;
  char medium[16] = "BLUE";
  StartDicomPrintJob(1, 8, 1, "CAMERA", "QMV", "127.0.0.1", "104", medium);
  uint8_t frame[64];
  for (int i = 0; i < 64; i++) frame[i] = (uint8_t)(i * 4);
  AddDicomFrame(frame, 0);
  CloseFrameGroup();
  int result = RunDicomPrintJob();
  if (result != kPrintJobDone && result != kPrintJobNoAssociation && result != kPrintJobFilmFailed &&
      result != kPrintJobSessionNotDeleted)
    abort();
  // Only a whole exchange ends well.
  if (result == kPrintJobDone && gDicomPrintFailure[0]) abort();
  return 0;
}
