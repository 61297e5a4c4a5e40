// The scanner host's answer to the scouting readback ('C') of any bytes: the
// prescription counts as taken only when a whole status block says so; a short,
// refused or failed answer is told to the user once and never passes for delivered.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/host_records.h"
#include "net/host_request.h"
#include "planning/scout_readback.h"
#include "store/errors.h"
#include "tests/fuzz/support.h"

static int sBoxes = 0;
static int CountBox(const MessageBoxCall&) {
  sBoxes++;
  return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHostReady();
  gMessageBoxResponder = CountBox;
  if (size > 64) return 0;
  static MsgBlock block;
  BeginMsgBlock(&block, 'C', "");
  FuzzHostAnswers(data, size);
  sBoxes = 0;
  FuzzDescriptorsBefore();
  int result = SendScoutReadback(&block);
  FuzzDescriptorsAfter("a readback");
  if (FuzzHostReceived() != sizeof(block)) abort();
  bool taken = size >= 4 && data[0] != XfrFailed && data[1] != RqstRefused && data[1] != RQST_PROC_ERROR;
  if (taken ? result != 1 || sBoxes != 0 : result != 0 || sBoxes != 1) abort();
  return 0;
}
