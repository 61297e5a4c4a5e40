// The 'C' scout readback.
#include "planning/scout_readback.h"

#include <cstring>

#include "net/host_request.h"
#include "store/errors.h"

// Packs the readback table into a request block for the scanner host and sends it.
// BuildScoutReadback clears the block, chooses by cursor type which slice records go, sums the
// bytes while they are in host order and then rewrites the numbers for the wire. SendScoutReadback
// passes the block on as it stands, so it must be built first. The sign of the count carries the
// kind of prescription throughout.
static const int kReadbackSumBytes = kReadbackChecksumOffset - kReadbackCountOffset; // 7176

// Bytes add as 0 to 255, so FF and 01 give 256, not 0. The unsigned total wraps instead of
// overflowing.
int32_t SumChecksum(const uint8_t* first, int32_t count) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < count; i++) sum += first[i];
  return (int32_t)sum;
}

// A presat count travels negated: -2 means two bands, not an error.
const char* ReadbackTypeOf(int16_t sentCount) {
  if (sentCount > 0) return "OK";
  if (sentCount == 0) return "Cancel";
  return "Presat";
}

static uint8_t* At(MsgBlock* block, int offset) { return (uint8_t*)block + offset; }

static void PutHost16(MsgBlock* block, int offset, int16_t v) { memcpy(At(block, offset), &v, sizeof(v)); }
static int16_t GetHost16(MsgBlock* block, int offset) {
  int16_t v;
  memcpy(&v, At(block, offset), sizeof(v));
  return v;
}

void BuildScoutReadback(MsgBlock* block, const ReadbackInputs* in, int16_t* sentCount, int32_t* checksum) {
  memset(block, 0, sizeof(*block));
  block->command = MsgScoutValues;
  const char* name = in->label ? in->label : "";
  if (!in->sessionActive && in->seriesPath && in->seriesPath[0]) name = in->seriesPath;
  // One byte short of the field, so the zero left by memset still ends a name that was cut.
  size_t n = strnlen(name, sizeof(block->path) - 1);
  memcpy(block->path, name, n);
  ReadbackTable table = *in->table;
  PutHost16(block, kReadbackScoutSliceOffset, table.scoutSlice);
  PutHost16(block, kReadbackScoutImageOffset, in->sessionActive ? 0 : in->frameImageNumber);
  PutHost16(block, kReadbackTotalOffset, in->totalImages);

  // The records sent, in host order first.
  ReadbackSlice sent[kReadbackSlices];
  memset(sent, 0, sizeof(sent));
  int records = 0;
  int16_t count = table.count;
  if (in->cursorType == CursorScoutPlane) {
    if (count != 0) {
      count = 1;
      // An index into the whole table, counted from its first record: 7 lines give record 3. Out
      // of range falls back to record 0.
      int32_t middle = in->activeStackLines / 2;
      if (middle < 0 || middle >= kReadbackSlices) middle = 0;
      ReadbackSlice r = table.slices[middle];
      ReadbackSlice out;
      memset(&out, 0, sizeof(out));
      out.Thick = r.Thick;
      out.Fov = r.Fov;
      out.Left = r.Left;
      out.Ant = r.Ant;
      out.Sup = r.Sup;
      if (!in->sessionActive && in->frameAngles) {
        out.Theta = in->frameAngles[0];
        out.Phi = in->frameAngles[1];
        out.Psi = in->frameAngles[2];
      }
      sent[0] = out;
      records = 1;
    }
  } else {
    int magnitude = count < 0 ? -count : count;
    if (magnitude > kReadbackSlices) magnitude = kReadbackSlices;
    // Presats, and 2D work without several slabs, send each record; otherwise the middle one
    // stands for the group, record 4 of 9.
    if (in->cursorType == CursorPresat || (!in->threeD && in->slabCount <= 1)) {
      for (int i = 0; i < magnitude; i++) sent[i] = table.slices[i];
      records = magnitude;
    } else if (magnitude > 0) {
      sent[0] = table.slices[magnitude / 2];
      records = 1;
    }
    // Twelve slices in 3 slabs are sent as a count of 4; the records already chosen stay as they
    // are.
    if (in->slabCount > 0) count = (int16_t)(count / in->slabCount);
  }
  PutHost16(block, kReadbackCountOffset, count);
  for (int i = 0; i < records; i++)
    memcpy(At(block, kReadbackSlicesOffset + i * (int)sizeof(ReadbackSlice)), &sent[i], sizeof(ReadbackSlice));
  // The span ends where the checksum field begins, so the sum does not include itself. Unused
  // slices are zero and add nothing.
  int32_t sum = SumChecksum(At(block, kReadbackCountOffset), kReadbackSumBytes);

  // Now the wire form: every number from offset 536 big-endian.
  PutWire16(At(block, kReadbackCountOffset), count);
  PutWire16(At(block, kReadbackScoutSliceOffset), GetHost16(block, kReadbackScoutSliceOffset));
  PutWire16(At(block, kReadbackScoutImageOffset), GetHost16(block, kReadbackScoutImageOffset));
  PutWire16(At(block, kReadbackTotalOffset), GetHost16(block, kReadbackTotalOffset));
  // Slots past the last record stay zero, which reads the same in either byte order.
  for (int i = 0; i < records; i++)
    PutReadbackSlice(At(block, kReadbackSlicesOffset + i * (int)sizeof(ReadbackSlice)), &sent[i]);
  PutWire32(At(block, kReadbackChecksumOffset), sum);
  if (sentCount) *sentCount = count;
  if (checksum) *checksum = sum;
}

static const char kCaption[] = "TransmitScoutValues error.";

int SendScoutReadback(const MsgBlock* block) {
  AckBlock ack;
  HostRequestResult result = SendHostRequest(block, nullptr, 0, &ack, (int)sizeof(ack));
  if (result == HostRequestNoConnection) return -1; // the link has told the user
  // A readback the console never got must not pass for delivered.
  if (result != HostRequestDone) {
    ReportError("TransmitScoutValues", "readback not delivered", ReportTrace);
    ShowMessageBox(nullptr, kHostConnectionProblem, kCaption, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    return 0;
  }
  // The answer is looked at after the exchange is known to be done; before that its fields hold
  // nothing to judge by.
  if (ack.RqstStatus == RQST_PROC_ERROR || ack.RqstStatus == RqstRefused || ack.XfrStatus == XfrFailed) {
    ReportError("TransmitScoutValues", "ack.RqstStatus == RQST_PROC_ERROR", ReportTrace);
    ShowMessageBox(nullptr, "The scanner host did not take the prescription.\nThis operation did not complete.",
                   kCaption, QMB_SYSTEMMODAL | QMB_ICONSTOP | QMB_OK);
    return 0;
  }
  return 1;
}
