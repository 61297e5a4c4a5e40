/*
 * Moves bytes between a source or sink and typed reads and writes, through two queues of heap
 * blocks. Reads take from the front of the input queue and call Fill, which asks the virtual
 * ReadBlock for more while too little is buffered. Writes only gather in the output queue until
 * Flush or FlushBytes hands them to WriteBlock. buffered_ and pending_ count the unread and unsent
 * bytes and must change together with the queues. The derived streams differ in where blocks come
 * from and go to: another stream, a memory buffer or a vector. Destroying a stream drops unsent
 * bytes, so flush first.
 */
#include "film/dicom/byte_stream.h"

#include <cstdlib>
#include <cstring>

static DataBlock* NewBlock(uint32_t capacity) {
  DataBlock* block = new DataBlock;
  block->capacity = capacity;
  block->used = 0;
  block->external = 0;
  block->bytes = capacity ? new uint8_t[capacity] : nullptr;
  return block;
}

static void FreeBlock(DataBlock* block) {
  // External bytes have another owner, so only the DataBlock goes; deleting them too would free
  // MemoryStream's buffer twice when it owns it.
  if (!block->external) delete[] block->bytes;
  delete block;
}

ByteStream::ByteStream()
    : blockSize_(kStreamBlockSize),
      outputBlockSize_(kStreamBlockSize),
      readOrder_(1),
      writeOrder_(1),
      buffered_(0),
      pending_(0),
      frontFlushed_(0) {}

ByteStream::~ByteStream() {
  DiscardInput();
  DiscardOutput();
}

void ByteStream::DiscardInput() {
  for (DataBlock* b : input_) FreeBlock(b);
  input_.clear();
  buffered_ = 0;
}

void ByteStream::DiscardOutput() {
  for (DataBlock* b : output_) FreeBlock(b);
  output_.clear();
  pending_ = 0;
  // The offset refers to the front block just dropped; left set, it would hide the first bytes of
  // the next one.
  frontFlushed_ = 0;
}

void ByteStream::AppendInputBlock(DataBlock* block) {
  input_.push_back(block);
  buffered_ += block->capacity - block->used;
}

int ByteStream::Fill() {
  uint8_t scratch[kStreamFillPiece];
  int want = blockSize_ < kStreamFillPiece ? blockSize_ : kStreamFillPiece;
  if (want <= 0) want = kStreamFillPiece;
  int got;
  // Zero means nothing yet, so the source is asked again until it delivers or fails.
  do {
    got = ReadBlock(scratch, want);
  } while (got == 0);
  if (got < 0) return 0;
  if (got > want) got = want; // a source never hands more than asked for
  DataBlock* block = NewBlock((uint32_t)got);
  memcpy(block->bytes, scratch, (size_t)got);
  AppendInputBlock(block);
  return 1;
}

// Fetches count bytes on top of what is already buffered, not up to a total of count. With 10
// buffered and count 2000 the target is 2010: Fill asks for 1024 and, if all arrive, then for 976.
// On failure, what did arrive stays buffered.
int ByteStream::Require(uint32_t count) {
  uint32_t target = buffered_ + count;
  int ok = 1;
  while (buffered_ < target) {
    uint32_t missing = target - buffered_;
    // Narrowing blockSize_ keeps Fill from asking beyond the target and taking bytes from the
    // source that belong to what follows.
    blockSize_ = missing > (uint32_t)kStreamBlockSize ? kStreamBlockSize : (int32_t)missing;
    if (!Fill()) {
      ok = 0;
      break;
    }
  }
  blockSize_ = kStreamBlockSize;
  return ok;
}

int ByteStream::ReadBytes(void* buffer, uint32_t count) {
  // Gathers the whole count before taking the first byte, so a failed read consumes nothing.
  while (buffered_ < count)
    if (!Fill()) return 0;
  uint8_t* out = (uint8_t*)buffer;
  while (count > 0) {
    DataBlock* block = input_.front();
    uint32_t left = block->capacity - block->used;
    uint32_t take = left < count ? left : count;
    // Skip passes a null buffer: the bytes are consumed without being copied.
    if (out) {
      memcpy(out, block->bytes + block->used, take);
      out += take;
    }
    block->used += take;
    buffered_ -= take;
    count -= take;
    if (block->used == block->capacity) {
      input_.pop_front();
      FreeBlock(block);
    }
  }
  return 1;
}

int ByteStream::ReadByte(uint8_t* value) { return ReadBytes(value, 1); }

// The bytes 12 34 (hex) give 0x3412 in read order 1 and 0x1234 in any other.
int ByteStream::ReadUInt16(uint16_t* value) {
  uint8_t b[2];
  if (!ReadBytes(b, 2)) return 0;
  *value = readOrder_ == 1 ? (uint16_t)(b[0] | (b[1] << 8)) : (uint16_t)((b[0] << 8) | b[1]);
  return 1;
}

int ByteStream::ReadUInt32(uint32_t* value) {
  uint16_t first, second;
  if (!ReadUInt16(&first) || !ReadUInt16(&second)) return 0;
  *value = readOrder_ == 1 ? ((uint32_t)second << 16) | first : ((uint32_t)first << 16) | second;
  return 1;
}

int ByteStream::Skip(uint32_t count) { return ReadBytes(nullptr, count); }

int ByteStream::WriteBytes(const void* data, uint32_t count) {
  const uint8_t* in = (const uint8_t*)data;
  pending_ += count;
  while (count > 0) {
    DataBlock* last = output_.empty() ? nullptr : output_.back();
    if (!last || last->used == last->capacity) {
      last = NewBlock((uint32_t)outputBlockSize_);
      output_.push_back(last);
    }
    uint32_t room = last->capacity - last->used;
    uint32_t take = room < count ? room : count;
    memcpy(last->bytes + last->used, in, take);
    last->used += take;
    in += take;
    count -= take;
  }
  return 1;
}

int ByteStream::WriteByte(uint8_t value) { return WriteBytes(&value, 1); }

int ByteStream::WriteUInt16(uint16_t value) {
  uint8_t b[2];
  if (writeOrder_ == 1) {
    b[0] = (uint8_t)value;
    b[1] = (uint8_t)(value >> 8);
  } else {
    b[0] = (uint8_t)(value >> 8);
    b[1] = (uint8_t)value;
  }
  return WriteBytes(b, 2);
}

int ByteStream::WriteUInt32(uint32_t value) {
  if (writeOrder_ == 1) {
    WriteUInt16((uint16_t)value);
    return WriteUInt16((uint16_t)(value >> 16));
  }
  WriteUInt16((uint16_t)(value >> 16));
  return WriteUInt16((uint16_t)value);
}

int ByteStream::Flush() {
  while (!output_.empty()) {
    DataBlock* block = output_.front();
    output_.pop_front();
    // Only the first block can be partly sent by an earlier FlushBytes, so the offset is cleared
    // after it.
    if (block->used > frontFlushed_) WriteBlock(block->bytes + frontFlushed_, (int)(block->used - frontFlushed_));
    frontFlushed_ = 0;
    FreeBlock(block);
  }
  pending_ = 0;
  return 1;
}

// The front block keeps its place: what went out is skipped by an offset rather than
// moved, so flushing fragment by fragment costs no copying.
int ByteStream::FlushBytes(uint32_t count) {
  if (count >= pending_) return Flush();
  while (count > 0) {
    if (output_.empty()) {
      pending_ = 0;
      return 0;
    }
    DataBlock* block = output_.front();
    uint32_t left = block->used - frontFlushed_;
    // With 100 bytes pending in one block, FlushBytes(40) leaves the block queued with
    // frontFlushed_ 40 and pending_ 60. A later request for 60 or more goes through Flush, which
    // sends from offset 40.
    if (left <= count) {
      if (left) WriteBlock(block->bytes + frontFlushed_, (int)left);
      count -= left;
      pending_ -= left;
      output_.pop_front();
      FreeBlock(block);
      frontFlushed_ = 0;
    } else {
      WriteBlock(block->bytes + frontFlushed_, (int)count);
      frontFlushed_ += count;
      pending_ -= count;
      count = 0;
    }
  }
  return 1;
}

int PduStream::ReadBlock(uint8_t* buffer, int maximum) {
  if (!partner_ || maximum <= 0) return -1;
  // All or nothing: the partner's ReadBytes gathers the full maximum or fails, so no short count
  // is returned.
  return partner_->ReadBytes(buffer, (uint32_t)maximum) ? maximum : -1;
}

int PduStream::WriteBlock(const uint8_t* data, int count) {
  if (!partner_) return 0;
  partner_->WriteBytes(data, (uint32_t)count);
  return count;
}

// The partner is borrowed and stays set after the call, so later reads that run short draw on it
// too.
int PduStream::ReadFrom(ByteStream* partner, uint32_t count) {
  partner_ = partner;
  return Require(count);
}

int PduStream::WriteTo(ByteStream* partner, uint32_t count) {
  partner_ = partner;
  return FlushBytes(count);
}

MemoryStream::MemoryStream(uint8_t* data, int32_t length, int32_t ownsData, int readOrder)
    : data_(data), length_(length < 0 ? 0 : length), position_(0), ownsData_(ownsData) {
  readOrder_ = readOrder;
  if (length_ > 0) {
    DataBlock* block = new DataBlock;
    block->capacity = (uint32_t)length_;
    block->used = 0;
    // Marks the bytes as not the block's own, because the destructor decides by ownsData_ whether
    // to delete them. An owned buffer must come from new[].
    block->external = 1;
    block->bytes = data_;
    AppendInputBlock(block);
  }
  position_ = length_;
}

MemoryStream::~MemoryStream() {
  // The block points into data_, so it is dropped before the buffer; the base destructor then
  // finds the queue empty.
  DiscardInput();
  if (ownsData_) delete[] data_;
}

int CaptureStream::WriteBlock(const uint8_t* data, int count) {
  bytes.insert(bytes.end(), data, data + count);
  return count;
}
