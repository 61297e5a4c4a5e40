// Buffered byte streams of the DICOM print client: a queue of blocks read ahead from a
// source and a queue of blocks gathered for a sink, with a selectable byte order
// (1 little-endian, anything else big-endian). Nothing here knows DICOM.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// One buffered run of bytes; for input blocks `used` is the read position.
struct DataBlock {
  uint32_t capacity;
  uint32_t used;
  int32_t external; // 1: the bytes belong to somebody else
  uint8_t* bytes;
};

const int kStreamBlockSize = 32600;
const int kStreamFillPiece = 1024;

class ByteStream {
 public:
  ByteStream();
  virtual ~ByteStream();
  // Bytes delivered (at least 1), 0 for nothing yet, -1 for end of data or failure.
  virtual int ReadBlock(uint8_t* buffer, int maximum) = 0;
  virtual int WriteBlock(const uint8_t* data, int count) = 0;

  int Fill();
  int Require(uint32_t count);
  int ReadBytes(void* buffer, uint32_t count);
  int ReadByte(uint8_t* value);
  int ReadUInt16(uint16_t* value);
  int ReadUInt32(uint32_t* value);
  int Skip(uint32_t count);
  int WriteBytes(const void* data, uint32_t count);
  int WriteByte(uint8_t value);
  int WriteUInt16(uint16_t value);
  int WriteUInt32(uint32_t value);
  int Flush();
  int FlushBytes(uint32_t count);
  // The size of the blocks written bytes are gathered in; a flush hands each block to
  // WriteBlock in one piece.
  void SetOutputBlockSize(int32_t size) { outputBlockSize_ = size > 0 ? size : kStreamBlockSize; }
  void SetReadOrder(int order) { readOrder_ = order; }
  void SetWriteOrder(int order) { writeOrder_ = order; }
  int ReadOrder() const { return readOrder_; }
  int WriteOrder() const { return writeOrder_; }
  uint32_t BufferedForReading() const { return buffered_; }
  uint32_t PendingForWriting() const { return pending_; }
  // Drops everything buffered for reading (a partly read PDU being forgotten).
  void DiscardInput();
  void DiscardOutput();

 protected:
  void AppendInputBlock(DataBlock* block);

  int32_t blockSize_;
  int32_t outputBlockSize_;
  int32_t readOrder_;
  int32_t writeOrder_;
  uint32_t buffered_;
  uint32_t pending_;
  uint32_t frontFlushed_; // bytes of the first output block already handed on
  std::deque<DataBlock*> input_;
  std::deque<DataBlock*> output_;
};

// A stream over another stream: the P-DATA message buffer. What it hands on is
// written into the partner, which flushes when it chooses.
class PduStream : public ByteStream {
 public:
  PduStream() : partner_(nullptr) {}
  int ReadBlock(uint8_t* buffer, int maximum) override;
  int WriteBlock(const uint8_t* data, int count) override;
  int ReadFrom(ByteStream* partner, uint32_t count);
  int WriteTo(ByteStream* partner, uint32_t count);

 private:
  ByteStream* partner_;
};

// A stream over a memory buffer: every byte is buffered from the start.
class MemoryStream : public ByteStream {
 public:
  MemoryStream(uint8_t* data, int32_t length, int32_t ownsData, int readOrder);
  ~MemoryStream() override;
  int ReadBlock(uint8_t* buffer, int maximum) override { return -1; }
  int WriteBlock(const uint8_t* data, int count) override { return 0; }

 private:
  uint8_t* data_;
  int32_t length_;
  int32_t position_;
  int32_t ownsData_;
};

// A stream that keeps everything written to it (tests, encoded lengths).
class CaptureStream : public ByteStream {
 public:
  int ReadBlock(uint8_t* buffer, int maximum) override { return -1; }
  int WriteBlock(const uint8_t* data, int count) override;
  std::vector<uint8_t> bytes;
};
