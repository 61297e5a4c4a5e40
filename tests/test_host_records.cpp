// Byte layouts and wire order of the host and console records.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "net/host_records.h"

// One row of the layout table: the offset the compiler gives beside the one required, with a name
// for the failure message.
struct FieldAt {
  const char* name;
  size_t offset, expected;
};

TEST(HostRecords, SizesAndOffsets) {
  // These records are copied to and from raw bytes at fixed offsets, so a change in size or
  // packing breaks the exchange. ImageValuesRecord shows that packing matters: its float zoom sits
  // at 10, where natural alignment would move it to 12 and shift all that follows.
  EXPECT_EQ(sizeof(MsgBlock), 66072u);
  EXPECT_EQ(sizeof(MsgStudyBody), 268u);
  EXPECT_EQ(sizeof(ReadbackSlice), 28u);
  EXPECT_EQ(sizeof(ImageValuesRecord), 66u);
  EXPECT_EQ(sizeof(AckBlock), 4u);
  EXPECT_EQ(sizeof(MsgStudyReply), 264u);
  EXPECT_EQ(sizeof(XferBlock), 616u);

  // Offsets of MsgStudyBody have kMsgBodyOffset added, so they count from the start of the block:
  // pixelBytes at 268, a 260-byte path at 272, siBytes at 532, and the end at 536.
  const FieldAt fields[] = {
      {"MsgBlock.command", offsetof(MsgBlock, command), 4},
      {"MsgBlock.zero5", offsetof(MsgBlock, zero5), 5},
      {"MsgBlock.path", offsetof(MsgBlock, path), 8},
      {"MsgBlock.body", offsetof(MsgBlock, body), 268},
      {"MsgStudyBody.pixelBytes", kMsgBodyOffset + offsetof(MsgStudyBody, pixelBytes), 268},
      {"MsgStudyBody.path", kMsgBodyOffset + offsetof(MsgStudyBody, path), 272},
      {"MsgStudyBody.siBytes", kMsgBodyOffset + offsetof(MsgStudyBody, siBytes), 532},
      {"ReadbackSlice.Fov", offsetof(ReadbackSlice, Fov), 4},
      {"ReadbackSlice.Sup", offsetof(ReadbackSlice, Sup), 16},
      {"ReadbackSlice.Theta", offsetof(ReadbackSlice, Theta), 20},
      {"ReadbackSlice.Psi", offsetof(ReadbackSlice, Psi), 24},
      {"ReadbackSlice.stackIndex", offsetof(ReadbackSlice, stackIndex), 26},
      {"ImageValuesRecord.windowWidth", offsetof(ImageValuesRecord, windowWidth), 8},
      {"ImageValuesRecord.zoom", offsetof(ImageValuesRecord, zoom), 10},
      {"ImageValuesRecord.centerX", offsetof(ImageValuesRecord, centerX), 14},
      {"ImageValuesRecord.roiKind", offsetof(ImageValuesRecord, roiKind), 18},
      {"ImageValuesRecord.roiWindow", offsetof(ImageValuesRecord, roiWindow), 30},
      {"ImageValuesRecord.arrows", offsetof(ImageValuesRecord, arrows), 32},
      {"ImageValuesRecord.orientation", offsetof(ImageValuesRecord, orientation), 64},
      {"AckBlock.RqstStatus", offsetof(AckBlock, RqstStatus), 1},
      {"AckBlock.QMV_State", offsetof(AckBlock, QMV_State), 2},
      {"MsgStudyReply.path", offsetof(MsgStudyReply, path), 4},
      {"XferBlock.fileCount", offsetof(XferBlock, fileCount), 8},
      {"XferBlock.name1", offsetof(XferBlock, name1), 12},
      {"XferBlock.size1", offsetof(XferBlock, size1), 272},
      {"XferBlock.name2", offsetof(XferBlock, name2), 276},
      {"XferBlock.size2", offsetof(XferBlock, size2), 536},
      {"XferBlock.firstScoutSlice", offsetof(XferBlock, firstScoutSlice), 540},
      {"XferBlock.limitWords", offsetof(XferBlock, limitWords), 542},
      {"XferBlock.limitValues", offsetof(XferBlock, limitValues), 548},
      {"XferBlock.limitWord3", offsetof(XferBlock, limitWord3), 584},
      {"XferBlock.limitValue9", offsetof(XferBlock, limitValue9), 586},
      {"XferBlock.carried", offsetof(XferBlock, carried), 590},
      {"XferBlock.limitWords4", offsetof(XferBlock, limitWords4), 602},
      {"XferBlock.limitValue10", offsetof(XferBlock, limitValue10), 608},
      {"XferBlock.lastScoutSlice", offsetof(XferBlock, lastScoutSlice), 612},
  };
  for (const FieldAt& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;

  // The bodies the senders fill fit the block.
  EXPECT_EQ(kReadbackSlicesOffset + kReadbackSlices * (int)sizeof(ReadbackSlice),
            kReadbackTotalOffset);
  // One record more than the maximum still has to fit, which leaves room for a terminator after a
  // full list. The next check shows that a second extra record would not fit, so kMaxImageValues
  // is as large as the block permits.
  EXPECT_LE(kImageValuesOffset + (kMaxImageValues + 1) * (int)sizeof(ImageValuesRecord),
            kMsgBlockSize);
  EXPECT_GT(kImageValuesOffset + (kMaxImageValues + 2) * (int)sizeof(ImageValuesRecord),
            kMsgBlockSize);
}

// Gives two lowercase digits a byte with single spaces between them, so n bytes make 3n - 1
// characters. ExpectWire relies on that length to work back to the byte count.
static std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

TEST(HostRecords, WireNumbers) {
  uint8_t b[4];
  PutWire16(b, (int16_t)0x1234);
  // The high byte comes first on the wire, whatever the byte order of the machine.
  EXPECT_EQ(Hex(b, 2), "12 34");
  EXPECT_EQ(GetWire16(b), 0x1234);
  PutWire16(b, -2);
  EXPECT_EQ(Hex(b, 2), "ff fe");
  // The 16-bit read must keep the sign: ff fe is -2, not 65534.
  EXPECT_EQ(GetWire16(b), -2);
  PutWire32(b, 0x01020304);
  EXPECT_EQ(Hex(b, 4), "01 02 03 04");
  EXPECT_EQ(GetWire32(b), 0x01020304);
  PutWire32(b, -131072);
  // -131072 is 0xfffe0000 in two's complement, so the sign has to survive in the upper half while
  // the lower half is zero.
  EXPECT_EQ(Hex(b, 4), "ff fe 00 00");
  EXPECT_EQ(GetWire32(b), -131072);
  PutWireFloat(b, 1.0f);
  EXPECT_EQ(Hex(b, 4), "3f 80 00 00");
  EXPECT_EQ(GetWireFloat(b), 1.0f);
  PutWireFloat(b, -2.5f);
  // -2.5 is -1.25 times 2, which gives the IEEE single 0xc0200000; floats go out high byte first,
  // like the integers.
  EXPECT_EQ(Hex(b, 4), "c0 20 00 00");
}

// Where each field of a record lands on the wire, with a value whose bytes differ.
struct WireField {
  const char* name;
  size_t at;
  // Written exactly as Hex prints it, because the text is compared as it stands and its length
  // gives the size of the field.
  const char* bytes;
};

static void ExpectWire(const uint8_t* wire, const WireField* fields, size_t count) {
  for (size_t i = 0; i < count; i++) {
    // Turns the length of the text back into a byte count: "3f 80 00 00" has 11 characters, and
    // (11 + 1) / 3 is 4.
    size_t n = (strlen(fields[i].bytes) + 1) / 3;
    EXPECT_EQ(Hex(wire + fields[i].at, n), fields[i].bytes) << fields[i].name;
  }
}

TEST(HostRecords, ReadbackSliceWireOrder) {
  ReadbackSlice s;
  // The floats are values a single holds exactly, and no two fields are equal, so swapped fields
  // cannot pass unnoticed.
  s.Thick = 1.0f;
  s.Fov = 2.0f;
  s.Left = -2.5f;
  s.Ant = 0.5f;
  s.Sup = 4.0f;
  s.Theta = 0x0102;
  s.Phi = -1;
  s.Psi = 0x0a0b;
  s.stackIndex = 3;
  uint8_t wire[28];
  // A byte that PutReadbackSlice leaves out stays cc and fails the table below, which covers all
  // 28 bytes.
  memset(wire, 0xcc, sizeof(wire));
  PutReadbackSlice(wire, &s);
  const WireField fields[] = {
      {"Thick", 0, "3f 80 00 00"}, {"Fov", 4, "40 00 00 00"},  {"Left", 8, "c0 20 00 00"},
      {"Ant", 12, "3f 00 00 00"},  {"Sup", 16, "40 80 00 00"}, {"Theta", 20, "01 02"},
      {"Phi", 22, "ff ff"},        {"Psi", 24, "0a 0b"},       {"stackIndex", 26, "00 03"},
  };
  ExpectWire(wire, fields, sizeof(fields) / sizeof(fields[0]));

  ReadbackSlice back;
  GetReadbackSlice(wire, &back);
  // Comparing whole records is valid because five floats and four 16-bit fields fill the 28 bytes
  // with no padding, and every field was assigned.
  EXPECT_EQ(memcmp(&back, &s, sizeof(s)), 0);
}

TEST(HostRecords, ImageValuesRecordWireOrder) {
  ImageValuesRecord r;
  memset(&r, 0, sizeof(r));
  r.ordinal = 1;
  r.imageNumber = 0x0203;
  r.invert = 1;
  // -600 is 65536 - 600 = 64936, or 0xfda8, the bytes expected at offset 6.
  r.windowLevel = -600;
  r.windowWidth = 1200;
  r.zoom = 2.0f;
  r.centerX = 128;
  r.centerY = 129;
  r.roiKind = 2;
  r.roiCenterX = 10;
  r.roiCenterY = 11;
  r.roiWidth = 12;
  r.roiHeight = 13;
  r.roiLevel = 14;
  r.roiWindow = 15;
  // Each arrow gets numbers of its own, so a wrong stride shows. An arrow takes 8 bytes, which
  // puts arrow 3 at 32 + 3 * 8 = 56, and its angle of -4 becomes ff fc.
  for (int i = 0; i < 4; i++) {
    r.arrows[i].number = (int16_t)i;
    r.arrows[i].x = (int16_t)(0x100 + i);
    r.arrows[i].y = (int16_t)(0x200 + i);
    r.arrows[i].angle = (int16_t)-(i + 1);
  }
  r.orientation = 0x7f01;
  uint8_t wire[66];
  PutImageValuesRecord(wire, &r);
  const WireField fields[] = {
      {"ordinal", 0, "00 01"},        {"imageNumber", 2, "02 03"},    {"invert", 4, "00 01"},
      {"windowLevel", 6, "fd a8"},    {"windowWidth", 8, "04 b0"},    {"zoom", 10, "40 00 00 00"},
      {"centerX", 14, "00 80"},       {"centerY", 16, "00 81"},       {"roiKind", 18, "00 02"},
      {"roiCenterX", 20, "00 0a"},    {"roiCenterY", 22, "00 0b"},    {"roiWidth", 24, "00 0c"},
      {"roiHeight", 26, "00 0d"},     {"roiLevel", 28, "00 0e"},      {"roiWindow", 30, "00 0f"},
      {"arrow 0", 32, "00 00 01 00 02 00 ff ff"},
      {"arrow 3", 56, "00 03 01 03 02 03 ff fc"},
      {"orientation", 64, "7f 01"},
  };
  ExpectWire(wire, fields, sizeof(fields) / sizeof(fields[0]));

  ImageValuesRecord back;
  GetImageValuesRecord(wire, &back);
  EXPECT_EQ(memcmp(&back, &r, sizeof(r)), 0);

  ImageValuesRecord end;
  SetImageValuesTerminator(&end);
  PutImageValuesRecord(wire, &end);
  // The terminator has -1 in every field. In the 16-bit fields that is ff ff, but zoom at bytes 10
  // to 13 is a float, and -1.0f is bf 80 00 00.
  for (int at = 0; at < 66; at++) {
    uint8_t expected = 0xff;
    if (at >= 10 && at < 14) expected = (uint8_t)(at == 10 ? 0xbf : at == 11 ? 0x80 : 0x00);
    EXPECT_EQ(wire[at], expected) << "terminator byte " << at;
  }
}

TEST(HostRecords, StudyBodyAndReply) {
  MsgBlock* block = new MsgBlock;
  // The 0x55 fill shows which bytes are written: the padding must replace it and byte 536 must
  // keep it.
  memset(block, 0x55, sizeof(*block));
  ASSERT_TRUE(PutMsgStudyBody(block, "/si/1234/abc", 10 * 131072, 5011));
  const uint8_t* b = (const uint8_t*)block;
  // 10 * 131072 is 1310720, or 0x00140000.
  EXPECT_EQ(Hex(b + 268, 4), "00 14 00 00");
  EXPECT_EQ(std::string((const char*)b + 272), "/si/1234/abc");
  EXPECT_EQ(b[272 + 12], 0);
  EXPECT_EQ(b[531], 0); // the field is padded with zeros to its end
  EXPECT_EQ(Hex(b + 532, 4), "00 00 13 93");
  EXPECT_EQ(b[536], 0x55); // nothing past the body record is touched

  std::string longPath(260, 'a');
  // 260 characters leave no room for the terminating zero in the 260-byte field. The refusal also
  // clears the whole body record, so nothing of the earlier path or sizes remains in it.
  EXPECT_FALSE(PutMsgStudyBody(block, longPath.c_str(), 1, 1));
  for (int at = 268; at < 536; at++) ASSERT_EQ(b[at], 0) << at;
  // 259 characters and the zero fill the field exactly, the longest path accepted.
  EXPECT_TRUE(PutMsgStudyBody(block, std::string(259, 'b').c_str(), 1, 1));
  delete block;

  struct ReplyCase {
    const char* name;
    // Must be exactly 260 bytes, since that many are copied out of it: "/si/123/S4321" is 13
    // characters, padded with 247 zeros.
    std::string text; // the 260 bytes of the reply's path field
    // The unterminated case gets 300 bytes, so that its refusal comes from the missing zero and
    // not from a small buffer.
    size_t outSize;
    bool ok;
    // A null pointer here stands for the 259 letters y of the longest path.
    const char* expected;
  } cases[] = {
      {"stored path", std::string("/si/123/S4321") + std::string(247, '\0'), 260, true,
       "/si/123/S4321"},
      {"empty", std::string(260, '\0'), 260, false, ""},
      {"not terminated", std::string(260, 'x'), 300, false, ""},
      {"terminated at the last byte", std::string(259, 'y') + '\0', 260, true, nullptr},
      {"does not fit the caller", std::string("/si/123/S4321") + std::string(247, '\0'), 8,
       false, ""},
  };
  for (const ReplyCase& c : cases) {
    MsgStudyReply reply;
    memset(&reply, 0, sizeof(reply));
    memcpy(reply.path, c.text.data(), 260);
    // The fill has no zero in it, so a refused path reads as empty only if GetStudyReplyPath
    // writes the terminator itself.
    std::vector<char> out(c.outSize, '#');
    EXPECT_EQ(GetStudyReplyPath(&reply, out.data(), out.size()), c.ok) << c.name;
    if (c.expected) EXPECT_EQ(std::string(out.data()), c.expected) << c.name;
    else EXPECT_EQ(std::string(out.data()), std::string(259, 'y')) << c.name;
  }
}

// A header as the console puts it on the wire.
static XferBlock WireHeader() {
  // Built byte by byte at literal offsets, so it does not depend on the record. The copy into
  // XferBlock converts nothing: its numbers are still in wire order when it is returned.
  uint8_t raw[616];
  memset(raw, 0, sizeof(raw));
  raw[0] = 'E';
  PutWire32(raw + 8, 2);
  strcpy((char*)raw + 12, "/si/1234/S5678");
  PutWire32(raw + 272, 0x00140000);
  strcpy((char*)raw + 276, "/si/1234/S5678.si");
  PutWire32(raw + 536, 5011);
  PutWire16(raw + 540, 3);
  PutWire16(raw + 542, 10);
  PutWire16(raw + 544, 11);
  PutWire16(raw + 546, 12);
  for (int i = 0; i < 9; i++) PutWireFloat(raw + 548 + 4 * i, 0.5f + i);
  // These 18 bytes cover limitWord3, limitValue9 and carried, which lie at 584 to 601.
  for (int i = 0; i < 18; i++) raw[584 + i] = (uint8_t)(0xa0 + i);
  PutWire16(raw + 602, 20);
  PutWire16(raw + 604, 21);
  PutWire16(raw + 606, 22);
  PutWireFloat(raw + 608, 99.0f);
  PutWire32(raw + 612, 7);
  XferBlock block;
  memcpy(&block, raw, sizeof(block));
  return block;
}

TEST(HostRecords, XferBlockConversion) {
  XferBlock block = WireHeader();
  uint8_t limits[kXferLimitsSize];
  // Takes the limits out of the block in wire order. They are bytes 542 to 611 packed together, so
  // a place in the result is its wire offset minus 542: the nine floats start at 6, the carried
  // bytes at 42, the last three words at 60 and the last float at 66.
  GetXferLimits(&block, limits);

  SwapXferFileFields(&block);
  int32_t count, size1, size2, last;
  int16_t first;
  // Read by offset through memcpy, which checks the place as well as the value and makes no
  // assumption about alignment.
  memcpy(&count, (uint8_t*)&block + 8, 4);
  memcpy(&size1, (uint8_t*)&block + 272, 4);
  memcpy(&size2, (uint8_t*)&block + 536, 4);
  memcpy(&first, (uint8_t*)&block + 540, 2);
  memcpy(&last, (uint8_t*)&block + 612, 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size1, 0x00140000);
  EXPECT_EQ(size2, 5011);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 7);
  // CheckXferFiles expects host order, so it comes after the conversion. On a little-endian
  // machine an unconverted count of 2 would read as 0x02000000 and be refused.
  EXPECT_TRUE(CheckXferFiles(&block));
  // The limit fields are not touched by the file-field conversion.
  EXPECT_EQ(Hex((uint8_t*)&block + 542, 2), "00 0a");

  // And it is its own inverse: the console side uses it to build a header.
  SwapXferFileFields(&block);
  XferBlock again = WireHeader();
  EXPECT_EQ(memcmp(&block, &again, sizeof(block)), 0);

  int16_t w;
  float f;
  memcpy(&w, limits + 0, 2);
  EXPECT_EQ(w, 10);
  memcpy(&w, limits + 4, 2);
  EXPECT_EQ(w, 12);
  memcpy(&f, limits + 6, 4);
  EXPECT_EQ(f, 0.5f);
  memcpy(&f, limits + 38, 4);
  EXPECT_EQ(f, 8.5f);
  // The carried bytes are passed on in their wire order, unlike the words and floats on either
  // side.
  for (int i = 0; i < 18; i++) EXPECT_EQ(limits[42 + i], 0xa0 + i) << "carried byte " << i;
  memcpy(&w, limits + 60, 2);
  EXPECT_EQ(w, 20);
  memcpy(&w, limits + 64, 2);
  EXPECT_EQ(w, 22);
  memcpy(&f, limits + 66, 4);
  EXPECT_EQ(f, 99.0f);
}

TEST(HostRecords, CheckXferFiles) {
  // One or two files are accepted. With a count of 1, the second size is not looked at, so -5
  // there does no harm; sizes of 0 are valid.
  struct Case {
    const char* name;
    int32_t count, size1, size2;
    bool terminate1, terminate2;
    bool ok;
  } cases[] = {
      {"two files", 2, 100, 200, true, true, true},
      {"one file, second field ignored", 1, 100, -5, true, false, true},
      {"empty files", 2, 0, 0, true, true, true},
      {"no files", 0, 0, 0, true, true, false},
      {"three files", 3, 1, 1, true, true, false},
      {"negative count", -1, 1, 1, true, true, false},
      {"negative first size", 2, -1, 1, true, true, false},
      {"negative second size", 2, 1, -1, true, true, false},
      {"first name not terminated", 1, 1, 1, false, true, false},
      {"second name not terminated", 2, 1, 1, true, false, false},
  };
  for (const Case& c : cases) {
    XferBlock block;
    memset(&block, 0, sizeof(block));
    block.command = 'S';
    // Stored in host order, the state the block has after SwapXferFileFields.
    memcpy((uint8_t*)&block + 8, &c.count, 4);
    memcpy((uint8_t*)&block + 272, &c.size1, 4);
    memcpy((uint8_t*)&block + 536, &c.size2, 4);
    // Fills the field to its last byte so that it holds no zero. Otherwise the name stays empty,
    // which passes as terminated.
    if (!c.terminate1) memset(block.name1, 'a', sizeof(block.name1));
    if (!c.terminate2) memset(block.name2, 'b', sizeof(block.name2));
    EXPECT_EQ(CheckXferFiles(&block), c.ok) << c.name;
  }
}

TEST(HostRecords, AckNak) {
  // The extra byte is a guard: after the seven written bytes, the ee must still be there. The
  // seven are the letters ACK or NAK followed by four zeros.
  uint8_t out[kAckNakSize + 1];
  memset(out, 0xee, sizeof(out));
  FillAckNak(out, 1);
  EXPECT_EQ(Hex(out, 8), "41 43 4b 00 00 00 00 ee");
  FillAckNak(out, 0);
  EXPECT_EQ(Hex(out, 7), "4e 41 4b 00 00 00 00");
  EXPECT_EQ(kPlaneReplySize, 3 + 4 + kPlaneReplyCount);
}
