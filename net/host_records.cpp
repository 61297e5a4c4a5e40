// Wire form of the host and console records. Numbers are assembled byte by byte, so
// the code does not depend on the host's own byte order.
#include "net/host_records.h"

#include <cstring>

// Converts host and console records between memory and their wire form, which stores the high byte
// first. The 16 and 32 bit helpers do the byte work, floats travel through them as bit patterns,
// and the record functions apply them at fixed offsets. The transfer block is handled differently:
// its fields are byte-reversed, in place for the file fields and in a copy for the limits. The
// file check reads its numbers in host order, so it has to run after any reversal they need.
void PutWire16(uint8_t* p, int16_t value) {
  uint16_t v = (uint16_t)value;
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}

void PutWire32(uint8_t* p, int32_t value) {
  uint32_t v = (uint32_t)value;
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// The bit pattern is copied, not the number converted: 1.0f is 0x3F800000 and goes out as 3F 80 00
// 00.
void PutWireFloat(uint8_t* p, float value) {
  int32_t bits;
  memcpy(&bits, &value, 4);
  PutWire32(p, bits);
}

// Going through uint16_t keeps the sign: bytes FF FE give 65534, which becomes -2.
int16_t GetWire16(const uint8_t* p) { return (int16_t)(uint16_t)((p[0] << 8) | p[1]); }

int32_t GetWire32(const uint8_t* p) {
  uint32_t v = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
  return (int32_t)v;
}

float GetWireFloat(const uint8_t* p) {
  int32_t bits = GetWire32(p);
  float value;
  memcpy(&value, &bits, 4);
  return value;
}

// Field by field through copies: the records are packed.
void PutReadbackSlice(uint8_t* out, const ReadbackSlice* slice) {
  ReadbackSlice s;
  memcpy(&s, slice, sizeof(s));
  PutWireFloat(out + 0, s.Thick);
  PutWireFloat(out + 4, s.Fov);
  PutWireFloat(out + 8, s.Left);
  PutWireFloat(out + 12, s.Ant);
  PutWireFloat(out + 16, s.Sup);
  PutWire16(out + 20, s.Theta);
  PutWire16(out + 22, s.Phi);
  PutWire16(out + 24, s.Psi);
  PutWire16(out + 26, s.stackIndex);
}

// Must mirror the offsets of PutReadbackSlice: five floats fill bytes 0 to 19, four int16 fill 20
// to 27.
void GetReadbackSlice(const uint8_t* in, ReadbackSlice* slice) {
  ReadbackSlice s;
  s.Thick = GetWireFloat(in + 0);
  s.Fov = GetWireFloat(in + 4);
  s.Left = GetWireFloat(in + 8);
  s.Ant = GetWireFloat(in + 12);
  s.Sup = GetWireFloat(in + 16);
  s.Theta = GetWire16(in + 20);
  s.Phi = GetWire16(in + 22);
  s.Psi = GetWire16(in + 24);
  s.stackIndex = GetWire16(in + 26);
  memcpy(slice, &s, sizeof(s));
}

// Every field of ImageValuesRecord is an int16 except the float at 10.
static const int kImageValuesFloatAt = 10;

void PutImageValuesRecord(uint8_t* out, const ImageValuesRecord* record) {
  uint8_t raw[sizeof(ImageValuesRecord)];
  memcpy(raw, record, sizeof(raw));
  // Steps of two land exactly on the float at 10 after five int16 values; the walk then resumes at
  // 14.
  for (int at = 0; at < (int)sizeof(raw);) {
    if (at == kImageValuesFloatAt) {
      float f;
      memcpy(&f, raw + at, 4);
      PutWireFloat(out + at, f);
      at += 4;
    } else {
      int16_t v;
      memcpy(&v, raw + at, 2);
      PutWire16(out + at, v);
      at += 2;
    }
  }
}

void GetImageValuesRecord(const uint8_t* in, ImageValuesRecord* record) {
  uint8_t raw[sizeof(ImageValuesRecord)];
  for (int at = 0; at < (int)sizeof(raw);) {
    if (at == kImageValuesFloatAt) {
      float f = GetWireFloat(in + at);
      memcpy(raw + at, &f, 4);
      at += 4;
    } else {
      int16_t v = GetWire16(in + at);
      memcpy(raw + at, &v, 2);
      at += 2;
    }
  }
  memcpy(record, raw, sizeof(raw));
}

// The record is built in host order, so it still has to pass through PutImageValuesRecord for the
// wire.
void SetImageValuesTerminator(ImageValuesRecord* record) {
  uint8_t raw[sizeof(ImageValuesRecord)];
  memset(raw, 0xff, sizeof(raw)); // -1 in every int16
  // Four 0xff bytes read as a float are a NaN, not -1, so the float is written separately.
  float minusOne = -1.0f;
  memcpy(raw + kImageValuesFloatAt, &minusOne, 4);
  memcpy(record, raw, sizeof(raw));
}

bool PutMsgStudyBody(MsgBlock* block, const char* hostPath, int32_t pixelBytes, int32_t siBytes) {
  uint8_t* body = block->body;
  // Clearing first supplies the zero that ends the path, and leaves a zeroed body when an overlong
  // path is refused.
  memset(body, 0, sizeof(MsgStudyBody));
  size_t length = hostPath ? strlen(hostPath) : 0;
  if (length >= (size_t)kMsgPathSize) return false;
  PutWire32(body + offsetof(MsgStudyBody, pixelBytes), pixelBytes);
  memcpy(body + offsetof(MsgStudyBody, path), hostPath, length);
  PutWire32(body + offsetof(MsgStudyBody, siBytes), siBytes);
  return true;
}

bool GetStudyReplyPath(const MsgStudyReply* reply, char* out, size_t outSize) {
  if (!out || outSize == 0) return false;
  // From here on a failure leaves an empty string in out.
  out[0] = 0;
  const char* text = reply->path;
  // The search is bounded by the field size, so a reply path without a terminator is refused
  // instead of being read past its end.
  const void* end = memchr(text, 0, kMsgPathSize);
  if (!end) return false;
  size_t length = (size_t)((const char*)end - text);
  // An empty path counts as failure, and length must stay below outSize because the terminator is
  // copied too.
  if (length == 0 || length >= outSize) return false;
  memcpy(out, text, length + 1);
  return true;
}

static void Swap2(uint8_t* p) {
  uint8_t t = p[0];
  p[0] = p[1];
  p[1] = t;
}

static void Swap4(uint8_t* p) {
  uint8_t t = p[0];
  p[0] = p[3];
  p[3] = t;
  t = p[1];
  p[1] = p[2];
  p[2] = t;
}

// Reverses unconditionally, so a second call on the same block undoes the first. The first scout
// slice is two bytes wide, the last one four.
void SwapXferFileFields(XferBlock* block) {
  uint8_t* b = (uint8_t*)block;
  Swap4(b + offsetof(XferBlock, fileCount));
  Swap4(b + offsetof(XferBlock, size1));
  Swap4(b + offsetof(XferBlock, size2));
  Swap2(b + offsetof(XferBlock, firstScoutSlice));
  Swap4(b + offsetof(XferBlock, lastScoutSlice));
}

// The wire block stays untouched; out must hold kXferLimitsSize bytes.
void GetXferLimits(const XferBlock* wire, uint8_t* out) {
  const uint8_t* in = (const uint8_t*)wire + kXferLimitsOffset;
  memcpy(out, in, kXferLimitsSize);
  // Relative to offset 542: words 0..2 at 0, values 0..8 at 6, the carried 18 bytes
  // at 42, words 4..6 at 60, value 10 at 66.
  for (int at = 0; at < 6; at += 2) Swap2(out + at);
  // These values start at 6, off a four-byte boundary, which is harmless here because Swap4 moves
  // single bytes.
  for (int at = 6; at < 42; at += 4) Swap4(out + at);
  for (int at = 60; at < 66; at += 2) Swap2(out + at);
  Swap4(out + 66);
}

bool CheckXferFiles(const XferBlock* block) {
  int32_t count, size1, size2;
  memcpy(&count, (const uint8_t*)block + offsetof(XferBlock, fileCount), 4);
  memcpy(&size1, (const uint8_t*)block + offsetof(XferBlock, size1), 4);
  memcpy(&size2, (const uint8_t*)block + offsetof(XferBlock, size2), 4);
  if (count != 1 && count != 2) return false;
  if (size1 < 0 || !memchr(block->name1, 0, sizeof(block->name1))) return false;
  // The second size and name are checked only when two files are announced; with a count of 1 they
  // may hold anything.
  if (count == 2 && (size2 < 0 || !memchr(block->name2, 0, sizeof(block->name2)))) return false;
  return true;
}

void FillAckNak(uint8_t* out, int ack) {
  memset(out, 0, kAckNakSize);
  // Only the three letters are copied; the bytes after them stay zero from the memset.
  memcpy(out, ack ? "ACK" : "NAK", 3);
}
