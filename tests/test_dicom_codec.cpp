// The byte-level DICOM classes: streams in both byte orders, data objects in tag
// order with computed group lengths, the dictionary in its text and binary forms,
// the three encodings, P-DATA fragmentation and the association's handling of what a
// peer sends, malformed PDUs included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "film/dicom/byte_stream.h"
#include "film/dicom/data_dictionary.h"
#include "film/dicom/data_object.h"
#include "film/dicom/dimse.h"
#include "film/dicom/pdu.h"
#include "film/dicom/print_sop.h"
#include "film/dicom/transfer_syntax.h"
#include "tests/support/dicom_scripted_scp.h"
#include "tests/support/temp_dir.h"

namespace {

// Most of the test input and expected output below is spelled out in this type, byte by byte in
// wire order, so that the layouts are compared against literal values rather than against another
// routine of the program.
typedef std::vector<uint8_t> Bytes;

// A source that hands out its bytes in pieces of at most `piece`.
class PieceSource : public ByteStream {
 public:
  PieceSource(size_t size, int piece, size_t failAfter = (size_t)-1) : piece_(piece), failAfter_(failAfter) {
    for (size_t i = 0; i < size; i++) data_.push_back((uint8_t)i);
  }
  // Short reads on purpose: the caller has to loop until it has enough. The failure point is
  // tested before a piece is handed out, so a piece may run past it: with pieces of 1024 and
  // failAfter 3000, reads at 0, 1024 and 2048 succeed, and the one at 3072 returns -1.
  int ReadBlock(uint8_t* buffer, int maximum) override {
    calls++;
    if (at_ >= data_.size() || at_ >= failAfter_) return -1;
    size_t n = std::min({(size_t)maximum, (size_t)piece_, data_.size() - at_});
    memcpy(buffer, data_.data() + at_, n);
    at_ += n;
    return (int)n;
  }
  int WriteBlock(const uint8_t*, int) override { return 0; }
  int calls = 0;

 private:
  Bytes data_;
  size_t at_ = 0;
  int piece_;
  size_t failAfter_;
};

// Order 1 is little-endian and order 2 big-endian. The same four bytes are read as a 16-bit and a
// 32-bit number in each order, then numbers are written back and compared byte by byte. The rest
// checks the buffering: gathering short reads, failing at the end of the data, and flushing part
// of what is pending.
TEST(DicomStream, ByteOrdersAndReadAhead) {
  uint8_t four[] = {0x01, 0x02, 0x03, 0x04};
  for (int order : {1, 2}) {
    // The stream gets a heap copy and not the stack array, because the buffer is handed over with
    // the flag 1 and the test does not delete it afterwards. The other memory streams in these
    // tests are fed the same way.
    uint8_t* copy = new uint8_t[4];
    memcpy(copy, four, 4);
    MemoryStream m(copy, 4, 1, order);
    uint16_t a;
    ASSERT_TRUE(m.ReadUInt16(&a));
    EXPECT_EQ(a, order == 1 ? 0x0201 : 0x0102);
    uint8_t* copy2 = new uint8_t[4];
    memcpy(copy2, four, 4);
    MemoryStream m2(copy2, 4, 1, order);
    uint32_t b;
    ASSERT_TRUE(m2.ReadUInt32(&b));
    EXPECT_EQ(b, order == 1 ? 0x04030201u : 0x01020304u);
    CaptureStream out;
    out.SetWriteOrder(order);
    out.WriteUInt32(0x01020304);
    out.WriteUInt16(0x0506);
    // Written values are held back in the stream, so the captured bytes are complete only after a
    // flush.
    out.Flush();
    Bytes want = order == 1 ? Bytes{4, 3, 2, 1, 6, 5} : Bytes{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(out.bytes, want);
  }
  PieceSource source(6000, 1024);
  Bytes buffer(5000);
  ASSERT_TRUE(source.ReadBytes(buffer.data(), 5000));
  // Four pieces of 1024 give 4096 bytes, and the fifth brings the total past 5000. A sixth call
  // would mean that the stream asked for more than it needed.
  EXPECT_EQ(source.calls, 5);
  EXPECT_EQ(buffer[4999], (uint8_t)4999);
  PieceSource failing(6000, 1024, 3000);
  // Only 3072 of the 5000 bytes arrive before the source returns -1, and a partial read counts as
  // a failure.
  EXPECT_FALSE(failing.ReadBytes(buffer.data(), 5000));
  uint8_t* ten = new uint8_t[10];
  memset(ten, 7, 10);
  MemoryStream m(ten, 10, 1, 1);
  uint8_t got[11];
  EXPECT_TRUE(m.ReadBytes(got, 10));
  // Reading exactly to the end is fine; one byte more fails instead of returning a short count.
  EXPECT_FALSE(m.ReadBytes(got, 1));
  CaptureStream out;
  out.WriteBytes("ABCDEFGH", 8);
  // A partial flush sends the oldest five bytes and keeps the other three, in order, for the next
  // flush.
  EXPECT_TRUE(out.FlushBytes(5));
  EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), "ABCDE");
  EXPECT_EQ(out.PendingForWriting(), 3u);
  out.Flush();
  EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), "ABCDEFGH");
}

// Empties the object. Popping hands the element to the caller, so each one is deleted here once
// its tag is noted.
std::vector<uint32_t> PopTags(DataObject* o) {
  std::vector<uint32_t> tags;
  while (DataElement* e = o->PopElement()) {
    tags.push_back(e->Tag());
    delete e;
  }
  return tags;
}

// Elements are pushed out of order and must come back sorted by tag, each group led by a length
// element that the object makes itself. The first pop turns the object from being filled to being
// read, after which pushes are refused.
TEST(DicomDataObject, TagOrderGroupLengthsAndRefusals) {
  DataSetObject o;
  o.PushElement(new DataElement(0x2010, 0x0040, 16, 1));
  o.PushElement(new DataElement(0x2010, 0x0010, 8, 1));
  o.PushElement(NewUInt16Element(0x0000, 0x0100, 0x0140, kVrUS));
  EXPECT_TRUE(o.PushElement(new DataElement(0x0008, 0x0000, 4, 1))); // group lengths are computed
  // Each element counts as 8 bytes of header plus its value: (8 + 16) + (8 + 8) = 40. The group
  // length element does not count itself.
  EXPECT_EQ(o.GroupLength(0x2010), 40u);
  DataElement* first = o.PopElement();
  EXPECT_EQ(first->Tag(), 0x00000000u);
  EXPECT_EQ(first->vr, kVrUL);
  delete first;
  DataElement* refused = NewUInt16Element(0x0028, 0x0010, 1, kVrUS);
  EXPECT_FALSE(o.PushElement(refused)); // reading
  // A refused push leaves the element with the caller, who must delete it.
  delete refused;
  std::vector<uint32_t> rest = PopTags(&o);
  // There is no 0x00080000 here: the pushed group length was accepted but not kept, and group 0008
  // has no other element. The refused 0x00280010 is missing too.
  EXPECT_EQ(rest, (std::vector<uint32_t>{0x00000100, 0x20100000, 0x20100010, 0x20100040}));
  EXPECT_TRUE(o.Empty());
  DataSetObject l;
  l.PushElement(NewUInt32Element(0x0028, 0x0010, 5, kVrUL));
  // A value of the wrong size reads as 0; the 5 stored in four bytes is not narrowed to 16 bits.
  EXPECT_EQ(l.GetUInt16(0x0028, 0x0010), 0); // length 4
}

TEST(DicomDictionary, TextAndBinaryForms) {
  const char text[] =
      "# comment\n"
      "{0x0008, 0x0016, UI, \"SOP Class UID\"}\n"
      "{0008, 0016, UI, \"Decimal\"}\n"
      "{0x2010, 0x0510, SQ,\n \"Referenced Image Box Sequence\"}\n"
      "(0028,0010) VR=\"US\" VM=\"1\" Keyword=\"Rows\"\n"
      "(0028,0011) no vr here\n";
  // The size leaves out the terminating zero. Four entries are expected: the three in braces, one
  // of which spans two lines, and the one with VR and Keyword. The comment line and the line
  // without a VR add nothing.
  DataDictionary d(1, text, sizeof(text) - 1);
  EXPECT_EQ(d.Count(), 4u);
  char name[64] = "";
  EXPECT_EQ(d.LookupVr(0x0008, 0x0016, name, sizeof(name)), kVrUI);
  EXPECT_STREQ(name, "SOP Class UID");
  // The entry {0008, 0016} is read as decimal, so it is element 16, that is 0x0010, and does not
  // collide with the hexadecimal 0x0016 above it.
  EXPECT_EQ(d.LookupVr(8, 16), kVrUI); // decimal numbers without the prefix
  EXPECT_EQ(d.LookupVr(0x2010, 0x0510, name, sizeof(name)), kVrSQ);
  EXPECT_STREQ(name, "Referenced Image Box Sequence");
  EXPECT_EQ(d.LookupVr(0x0028, 0x0010, name, sizeof(name)), kVrUS);
  EXPECT_STREQ(name, "Rows");
  // A lookup that finds nothing returns 0, which callers can test as no VR.
  EXPECT_EQ(d.LookupVr(0x0028, 0x0011), 0);
  TempDir dir;
  std::vector<DictionaryRecord> records = {{0x0008, 0x0016, kVrUI, 0}, {0x2010, 0x0500, kVrSQ, 0}, {0x7FE0, 0x0010, kVrOW, 0}};
  // The names run parallel to the records, so the third name belongs to the third record.
  Bytes binary = BuildBinaryDictionary(records, {"SOPClassUID", "", "PixelData"});
  std::string path = dir.WriteText("DC3.Dictionary", std::string(binary.begin(), binary.end()));
  DataDictionary b(1, path.c_str());
  EXPECT_EQ(b.Count(), 3u);
  EXPECT_EQ(b.LookupVr(0x2010, 0x0500), kVrSQ);
  EXPECT_EQ(b.LookupVr(0x7FE0, 0x0010, name, sizeof(name)), kVrOW);
  EXPECT_STREQ(name, "PixelData");
  // A header whose counts run past the file, and a file not starting with the tag.
  Bytes bad = binary;
  bad[10] = 0xFF;
  bad[11] = 0xFF;
  DataDictionary c(1, dir.WriteText("bad.dic", std::string(bad.begin(), bad.end())).c_str());
  // A header that claims too much leaves the whole dictionary empty; the records that do fit are
  // not taken either.
  EXPECT_EQ(c.Count(), 0u);
  Bytes shifted = binary;
  shifted[0] = 'X';
  DataDictionary e(1, dir.WriteText("text.dic", std::string(shifted.begin(), shifted.end())).c_str());
  EXPECT_EQ(e.Count(), 0u);
  // A file that cannot be opened gives an empty dictionary that can still be asked, not a failure
  // at construction.
  DataDictionary missing(1, dir.File("none.dic").c_str());
  EXPECT_EQ(missing.LookupVr(0x0008, 0x0016), 0);
}

// Implicit encoding is tag, 32-bit length and value, with no VR on the wire. The checks cover the
// computed group length, the padding of odd values and the markers around sequence items.
TEST(DicomEncoding, ImplicitLayout) {
  CommandObject c;
  c.PushElement(NewUInt16Element(0x0000, 0x0100, 0x0140, kVrUS));
  c.PushElement(NewUInt16Element(0x0000, 0x0800, 0x0101, kVrUS));
  Bytes b = EncodeImplicit(&c);
  // The first 12 bytes are the group length element, whose value 20 is two elements of 8 + 2
  // bytes. The value 0x0140 appears as 0x40, 1 because the low byte goes first.
  Bytes want = {0, 0, 0, 0, 4, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0x40, 1,
                0, 0, 0, 8, 2, 0, 0, 0, 1, 1};
  EXPECT_EQ(b, want);
  DataSetObject odd;
  odd.PushElement(new DataElement(0x0010, 0x0010, 5, (uint8_t*)new uint8_t[5]{'A', 'B', 'C', 'D', 'E'}, 1));
  Bytes o = EncodeImplicit(&odd);
  // 12 bytes of group length element, 8 of header, and the five letters padded to 6, since DICOM
  // values have even length.
  ASSERT_EQ(o.size(), 12u + 8 + 6);
  // Offset 16 is the low byte of the length field: 12 for the group length element and 4 for the
  // tag. The padded length is written, not the original 5.
  EXPECT_EQ(o[16], 6);
  EXPECT_EQ(o.back(), 0);
  // A sequence of two items.
  DataSetObject s;
  DataElement* sq = new DataElement(0x2010, 0x0510, 0, nullptr, 0);
  s.PushElement(sq);
  for (int i = 0; i < 2; i++) {
    DataSetObject* item = new DataSetObject;
    item->PushElement(NewUInt16Element(0x2020, 0x0010, (uint16_t)i, kVrUS));
    // The item is given to the data set without naming a sequence, so the sequence element has to
    // be pushed first.
    s.PushSequenceItem(item);
  }
  Bytes q = EncodeImplicit(&s);
  auto count = [&](uint16_t e) {
    int n = 0;
    // Looks for the tag at every byte offset. Item tags have group 0xFFFE, which is FE FF in
    // little-endian, followed by the low and high byte of the element number.
    for (size_t i = 0; i + 4 <= q.size(); i++) n += q[i] == 0xFE && q[i + 1] == 0xFF && q[i + 2] == (e & 0xFF) && q[i + 3] == (e >> 8);
    return n;
  };
  EXPECT_EQ(count(0xE000), 2);
  // Each item is closed by its own delimiter, and the sequence once by 0xE0DD, because undefined
  // lengths tell the reader nothing about where the content ends.
  EXPECT_EQ(count(0xE00D), 2);
  EXPECT_EQ(count(0xE0DD), 1);
  EXPECT_EQ(q[16], 0xFF); // undefined length of the sequence
}

// A small data set with a sequence, texts, binary words and pixel data.
DataObject* Sample() {
  // The caller owns the result and deletes it. The contents are chosen to show byte order
  // mistakes: 0x1234 and 0x89ABCDEF change when swapped, and the OB bytes 1 to 6 must not be
  // swapped at all.
  DataObject* o = new DataSetObject;
  PushText(o, 0x0008, 0x0016, "1.2.840.10008.5.1.1.4", kVrUI);
  PushText(o, 0x2010, 0x0010, "STANDARD\\2,2", kVrST);
  o->PushElement(NewUInt16Element(0x0028, 0x0010, 0x1234, kVrUS));
  o->PushElement(NewUInt32Element(0x0028, 0x9999, 0x89ABCDEF, kVrUL));
  DataElement* sq = new DataElement(0x2020, 0x0110, 0, nullptr, 0);
  // The constructor is not given a VR, and the explicit encodings write one into the stream, so it
  // is set by hand.
  sq->vr = kVrSQ;
  o->PushElement(sq);
  DataSetObject* item = new DataSetObject;
  item->PushElement(NewUInt16Element(0x0028, 0x0011, 7, kVrUS));
  DataElement* px = new DataElement(0x7FE0, 0x0010, 6, 1);
  px->vr = kVrOB;
  memcpy(px->value, "\x01\x02\x03\x04\x05\x06", 6);
  item->PushElement(px);
  // Must follow the push of the sequence element, as it attaches the item to that sequence.
  o->PushSequenceItem(item);
  return o;
}

TEST(DicomEncoding, RoundTripsInEverySyntax) {
  // An implicit stream carries no VRs, so the reader is told here that this tag is a sequence. The
  // size 26 is the 25 characters of the entry with its line end, plus the terminating zero.
  DataDictionary dictionary(0, "{0x2020, 0x0110, SQ, \"\"}\n", 26);
  for (int kind : {kImplicitLittleEndian, kExplicitLittleEndian, kExplicitBigEndian}) {
    SCOPED_TRACE(kind);
    DataObject* o = Sample();
    CaptureStream out;
    ASSERT_TRUE(WriteDataSetOfKind(o, &out, kind));
    out.Flush();
    delete o;
    uint8_t* bytes = new uint8_t[out.bytes.size()];
    memcpy(bytes, out.bytes.data(), out.bytes.size());
    // The stream starts as little-endian even for the big-endian round; the kind passed to the
    // reader decides how the numbers are taken.
    MemoryStream in(bytes, (int32_t)out.bytes.size(), 1, 1);
    DataSetObject back;
    ASSERT_TRUE(ReadDataSetOfKind(&in, &back, kind, &dictionary));
    char t[64];
    back.GetText(0x2010, 0x0010, t, sizeof(t));
    EXPECT_STREQ(t, "STANDARD\\2,2");
    EXPECT_EQ(back.GetUInt16(0x0028, 0x0010), 0x1234);
    DataElement* ul = back.GetElement(0x0028, 0x9999);
    ASSERT_TRUE(ul);
    uint32_t v;
    // The value is copied out as a native number, so after a big-endian read the element must
    // already hold it in the machine's own order.
    memcpy(&v, ul->value, 4);
    EXPECT_EQ(v, 0x89ABCDEFu);
    DataElement* sq = back.GetElement(0x2020, 0x0110);
    ASSERT_TRUE(sq && sq->items && sq->items->size() == 1);
    DataElement* px = (*sq->items)[0]->GetElement(0x7FE0, 0x0010);
    ASSERT_TRUE(px);
    EXPECT_EQ(memcmp(px->value, "\x01\x02\x03\x04\x05\x06", 6), 0);
    EXPECT_EQ((*sq->items)[0]->GetUInt16(0x0028, 0x0011), 7);
  }
  // Explicit lengths: US with a 16-bit length, OB with two zero bytes and 32 bits.
  DataSetObject e;
  e.PushElement(NewUInt16Element(0x0028, 0x0010, 1, kVrUS));
  DataElement* ob = new DataElement(0x0029, 0x0010, 2, 1);
  ob->vr = kVrOB;
  e.PushElement(ob);
  CaptureStream out;
  WriteExplicitVr(&e, &out);
  out.Flush();
  // Unlike the implicit form above, no group length elements are written: the bytes start directly
  // with (0028,0010).
  Bytes want = {0x28, 0, 0x10, 0, 'U', 'S', 2, 0, 1, 0, 0x29, 0, 0x10, 0, 'O', 'B', 0, 0, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(out.bytes, want);
}

// The file meta group is in explicit little-endian whatever follows it, and its element
// (0002,0010) names the encoding of the rest. Writer and reader are both started in explicit
// little-endian and have to change over when group 0002 ends.
TEST(DicomEncoding, FileMetaGroupSwitchesTheSyntax) {
  for (const char* syntax : {"1.2.840.10008.1.2.2", "1.2.840.10008.1.2", "1.2.840.10008.1.2.1"}) {
    SCOPED_TRACE(syntax);
    DataObject* o = Sample();
    PushText(o, 0x0008, 0x0018, "1.2.3.4", kVrUI);
    ASSERT_TRUE(BuildMetaHeader(o, "QMV", "1.2.840.10008.113781", "0.1B/WIN32"));
    // 64 characters is the longest UID that DICOM allows, plus the terminating zero.
    char uid[65];
    ASSERT_TRUE(o->GetText(0x0002, 0x0002, uid, sizeof(uid)));
    // The class UID in the meta group is taken from the data set's own (0008,0016).
    EXPECT_STREQ(uid, "1.2.840.10008.5.1.1.4");
    // Name the syntax the rest of the stream is written in.
    o->RemoveGroup(0x0002);
    PushText(o, 0x0002, 0x0010, syntax, kVrUI);
    CaptureStream out;
    ASSERT_TRUE(WriteDataSetBySyntaxKind(o, &out, kExplicitLittleEndian));
    out.Flush();
    delete o;
    uint8_t* bytes = new uint8_t[out.bytes.size()];
    memcpy(bytes, out.bytes.data(), out.bytes.size());
    MemoryStream in(bytes, (int32_t)out.bytes.size(), 1, 1);
    DataSetObject back;
    DataDictionary dictionary(0, "{0x2020, 0x0110, SQ, \"\"}\n", 26);
    // Same starting kind for all three syntaxes: only the UID inside the stream tells the reader
    // to switch, and a missed switch would garble the 0x1234 below.
    ASSERT_TRUE(ReadDataSetBySyntaxKind(&in, &back, kExplicitLittleEndian, &dictionary));
    EXPECT_EQ(back.GetUInt16(0x0028, 0x0010), 0x1234);
    back.GetText(0x0008, 0x0018, uid, sizeof(uid));
    EXPECT_STREQ(uid, "1.2.3.4");
    DataElement* sq = back.GetElement(0x2020, 0x0110);
    ASSERT_TRUE(sq && sq->items && sq->items->size() == 1);
  }
  // A syntax outside the table fails the read.
  DataSetObject o;
  PushText(&o, 0x0002, 0x0010, "1.2.3.999", kVrUI);
  o.PushElement(NewUInt16Element(0x0028, 0x0010, 1, kVrUS));
  CaptureStream out;
  WriteDataSetBySyntaxKind(&o, &out, kExplicitLittleEndian);
  out.Flush();
  uint8_t* bytes = new uint8_t[out.bytes.size()];
  memcpy(bytes, out.bytes.data(), out.bytes.size());
  MemoryStream in(bytes, (int32_t)out.bytes.size(), 1, 1);
  DataSetObject back;
  EXPECT_FALSE(ReadDataSetBySyntaxKind(&in, &back, kExplicitLittleEndian, nullptr));
}

TEST(DicomEncoding, FilmBoxReferencesAreItemsWithoutADictionary) {
  // (2010,0510) with a defined length of 40 holding one item.
  const char uid[] = "1.2.840.10008.5.1.1.4"; // 21 + pad = 22
  // The header of element (0008,1150) in implicit form: group and element with the low byte first,
  // then the length 22.
  Bytes element = {0x08, 0, 0x50, 0x11, 22, 0, 0, 0};
  element.insert(element.end(), uid, uid + 21);
  element.push_back(0);
  Bytes itemHeader = {0xFE, 0xFF, 0x00, 0xE0, (uint8_t)element.size(), 0, 0, 0};
  Bytes value = itemHeader;
  value.insert(value.end(), element.begin(), element.end());
  // 8 bytes of item header and 30 of element, which is 8 of header and 22 of padded UID.
  ASSERT_EQ(value.size(), 38u);
  value.push_back(0);
  value.push_back(0); // two bytes of padding inside the item run: read as nothing more
  value.resize(38);
  // The header gives a defined length of 38. With an undefined length the reader could recognise a
  // sequence by that alone; here only the tag can tell it.
  Bytes all = {0x10, 0x20, 0x10, 0x05, (uint8_t)value.size(), 0, 0, 0};
  all.insert(all.end(), value.begin(), value.end());
  // Another defined-length sequence is kept as an opaque value without a dictionary.
  Bytes other = {0x10, 0x20, 0x20, 0x05, (uint8_t)value.size(), 0, 0, 0};
  other.insert(other.end(), value.begin(), value.end());
  all.insert(all.end(), other.begin(), other.end());
  uint8_t* bytes = new uint8_t[all.size()];
  memcpy(bytes, all.data(), all.size());
  MemoryStream in(bytes, (int32_t)all.size(), 1, 1);
  DataSetObject back;
  // With no dictionary, the reader has to know (2010,0510) as a sequence by itself.
  ASSERT_TRUE(ReadImplicitVr(&in, &back, nullptr));
  DataElement* refs = back.GetElement(0x2010, 0x0510);
  ASSERT_TRUE(refs && refs->items);
  EXPECT_EQ(refs->items->size(), 1u);
  DataElement* opaque = back.GetElement(0x2010, 0x0520);
  ASSERT_TRUE(opaque);
  // The same 38 bytes under a tag that the reader does not know stay one raw value with no item
  // list.
  EXPECT_FALSE(opaque->items);
  EXPECT_EQ(opaque->length, 38u);
}

TEST(DicomEncoding, MalformedDataSetsFailWithoutReadingPastThem) {
  Bytes cases[] = {
      {0x08, 0, 0x16, 0, 0x40, 0, 0, 0, 'a'},               // value runs past the end
      {0x08, 0},                                             // half a tag
      {0xFE, 0xFF, 0x00, 0xE0, 0x10, 0, 0, 0, 1, 2},         // item runs past the end
      {0xFE, 0xFF, 0x34, 0x12, 0, 0, 0, 0},                  // unknown item tag
      {0xE0, 0x7F, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0x7F}, // fragment too long
  };
  for (const Bytes& c : cases) {
    uint8_t* bytes = new uint8_t[c.size()];
    memcpy(bytes, c.data(), c.size());
    MemoryStream in(bytes, (int32_t)c.size(), 1, 1);
    DataSetObject o;
    EXPECT_FALSE(ReadImplicitVr(&in, &o, nullptr));
  }
  // Nesting deeper than the limit is refused instead of exhausting the stack.
  Bytes deep;
  // Each round opens a sequence and an item, both of undefined length, in 16 bytes. None is
  // closed, so each of the 200 rounds lies one level deeper than the one before.
  for (int i = 0; i < 200; i++) {
    Bytes open = {0x10, 0x20, 0x10, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF};
    deep.insert(deep.end(), open.begin(), open.end());
  }
  uint8_t* bytes = new uint8_t[deep.size()];
  memcpy(bytes, deep.data(), deep.size());
  MemoryStream in(bytes, (int32_t)deep.size(), 1, 1);
  DataSetObject o;
  EXPECT_FALSE(ReadImplicitVr(&in, &o, nullptr));
}

// ---- The association against raw peers. ---------------------------------------

class Association : public ::testing::Test {
 protected:
  // Opens an association over a scripted peer. Bit 0 of acceptMask stands for the first syntax
  // proposed and bit 1 for the second, so the order of the two AddAbstractSyntax calls matters: a
  // mask of 0x2 accepts only the print job.
  void Connect(uint32_t acceptMask = 0xFFFFFFFF, uint32_t maximum = 16384) {
    script_.acceptMask = acceptMask;
    script_.maximumLength = maximum;
    scp_ = new ScriptedScp(script_, &record_);
    pdu_.SetSocket(scp_, 1);
    pdu_.AddAbstractSyntax(kGrayscalePrintMetaUid);
    pdu_.AddAbstractSyntax(kPrintJobUid);
    pdu_.SetCalledTitle("PRINTER");
    pdu_.SetCallingTitle("QMV");
    connected_ = pdu_.ConnectAssociation("127.0.0.1", "104");
    // Zero if the peer did not accept the context. Real identifiers are odd, so 0 cannot be one of
    // them.
    meta_ = pdu_.FindAcceptedContext(kGrayscalePrintMetaUid);
    // Drops the association request from the record, so that what is recorded from here on starts
    // at a PDU boundary with the traffic under test.
    record_.sent.clear();
    record_.sendSizes.clear();
  }
  // The P-DATA PDUs the client sent: (length, item length, control, data bytes).
  struct Pdv {
    uint32_t pduLength, itemLength;
    uint8_t control;
  };
  // Reads the recorded bytes as a run of P-DATA PDUs holding one fragment each. The 12 bytes are 6
  // of PDU header, 4 of item length, the context and the control byte. The step is 6 + length,
  // because the PDU length leaves out its own header.
  std::vector<Pdv> SentPdvs() {
    std::vector<Pdv> v;
    const Bytes& s = record_.sent;
    for (size_t p = 0; p + 12 <= s.size();) {
      uint32_t len = (s[p + 2] << 24) | (s[p + 3] << 16) | (s[p + 4] << 8) | s[p + 5];
      uint32_t item = (s[p + 6] << 24) | (s[p + 7] << 16) | (s[p + 8] << 8) | s[p + 9];
      v.push_back({len, item, s[p + 11]});
      p += 6 + len;
    }
    return v;
  }
  ScpScript script_;
  ScpRecord record_;
  ScriptedScp* scp_ = nullptr;
  // Declared after record_ and therefore destroyed before it, so the record that the socket points
  // to is still there while the PDU is torn down.
  PDU pdu_;
  int connected_ = 0;
  uint8_t meta_ = 0;
};

TEST_F(Association, RequestLayoutAndTitles) {
  script_ = ScpScript();
  // Connect() is not used here because it clears the recorded bytes, and the request itself is
  // what is examined.
  scp_ = new ScriptedScp(script_, &record_);
  pdu_.SetSocket(scp_, 1);
  pdu_.AddAbstractSyntax(kGrayscalePrintMetaUid);
  pdu_.SetCalledTitle("PRINTER");
  pdu_.SetCallingTitle("A_CALLING_TITLE_LONGER_THAN_16");
  ASSERT_TRUE(pdu_.ConnectAssociation("127.0.0.1", "104"));
  const Bytes& s = record_.sent;
  // The fixed part of an association request is 74 bytes; the variable items follow it.
  ASSERT_GT(s.size(), 74u);
  EXPECT_EQ(s[0], 1);
  uint32_t len = (s[2] << 24) | (s[3] << 16) | (s[4] << 8) | s[5];
  EXPECT_EQ(len + 6, s.size());
  // Titles are fields of exactly 16 bytes: short ones are filled with spaces, and longer ones are
  // cut off, as the next check shows.
  EXPECT_EQ(std::string(s.begin() + 10, s.begin() + 26), "PRINTER         ");
  EXPECT_EQ(std::string(s.begin() + 26, s.begin() + 42), "A_CALLING_TITLE_");
  EXPECT_GT(record_.sendSizes.size(), 4u); // flushed item by item
}

TEST_F(Association, FragmentsAndControlHeaders) {
  Connect();
  ASSERT_TRUE(connected_);
  DataSetObject big;
  // 9980 bytes of value, 8 of header and 12 of group length element make 10000, which splits into
  // 4096 + 4096 + 1808.
  big.PushElement(new DataElement(0x0029, 0x0010, 10000 - 12 - 8, 1));
  ASSERT_TRUE(pdu_.SendDataSet(&big, kGrayscalePrintMetaUid));
  std::vector<Pdv> v = SentPdvs();
  ASSERT_EQ(v.size(), 3u);
  // The item length also counts the context and control bytes, hence the 2 on top of the data.
  EXPECT_EQ(v[0].itemLength, 4096u + 2);
  EXPECT_EQ(v[1].itemLength, 4096u + 2);
  EXPECT_EQ(v[2].itemLength, 1808u + 2);
  EXPECT_EQ(v[0].control, 0);
  // In the control byte, bit 0 marks a command and bit 1 the last fragment. So a data set ends
  // with 2, and a command that fits in one fragment has 3.
  EXPECT_EQ(v[2].control, 2);
  record_.sent.clear();
  CommandObject c; // 12 + (8 + 20) + 3 x (8 + 2) = 70 bytes
  c.PushElement(MakeUidElement(0x0000, 0x0002, "1.2.840.10008.5.1.10"));
  c.PushElement(NewUInt16Element(0x0000, 0x0100, 0x0140, kVrUS));
  c.PushElement(NewUInt16Element(0x0000, 0x0110, 1, kVrUS));
  c.PushElement(NewUInt16Element(0x0000, 0x0800, 0x0101, kVrUS));
  ASSERT_TRUE(pdu_.SendCommand(&c, kGrayscalePrintMetaUid));
  v = SentPdvs();
  ASSERT_EQ(v.size(), 1u);
  // 70 bytes of command, 2 for context and control, and 4 for the item length field.
  EXPECT_EQ(v[0].pduLength, 76u);
  EXPECT_EQ(v[0].itemLength, 72u);
  EXPECT_EQ(v[0].control, 3);
}

// A film image leaves as PDUs of 4096 data bytes, as always, but they go to the
// socket in runs: under Wine every socket write costs a call into the server, and
// one write per PDU (257 for a 1 MiB image) made the film several times slower.
TEST_F(Association, ALargeDataSetLeavesInFewSocketWrites) {
  Connect();
  ASSERT_TRUE(connected_);
  DataSetObject big;
  const uint32_t value = (1u << 20) - 8 - 12;  // 1 MiB with the element's header and the group length
  big.PushElement(new DataElement(0x7FE0, 0x0010, value, 1));
  ASSERT_TRUE(pdu_.SendDataSet(&big, kGrayscalePrintMetaUid));
  std::vector<Pdv> v = SentPdvs();
  ASSERT_EQ(v.size(), 256u);
  size_t carried = 0;
  for (size_t i = 0; i < v.size(); i++) {
    EXPECT_EQ(v[i].pduLength, v[i].itemLength + 4) << i;
    EXPECT_LE(v[i].itemLength, 4096u + 2) << i;
    EXPECT_EQ(v[i].control, i + 1 == v.size() ? 2 : 0) << i;
    carried += v[i].itemLength - 2;
  }
  EXPECT_EQ(carried, (size_t)1 << 20);
  // Each PDU adds 12 bytes of headers, so 256 of them add 3072 to the 1 MiB of data.
  EXPECT_EQ(record_.sent.size(), carried + 12 * v.size());
  EXPECT_LE(record_.sendSizes.size(), 8u) << "socket writes for 1 MiB";
}

TEST_F(Association, FragmentsKeepToThePeersMaximum) {
  Connect(0xFFFFFFFF, 1024);
  ASSERT_TRUE(connected_);
  DataSetObject big;
  big.PushElement(new DataElement(0x0029, 0x0010, 3000, 1));
  ASSERT_TRUE(pdu_.SendDataSet(&big, kGrayscalePrintMetaUid));
  // The peer's maximum applies to the PDU length, which includes the item length field, the
  // context and the control byte. That leaves at most 1024 - 6 = 1018 bytes of data in a fragment.
  for (const Pdv& p : SentPdvs()) EXPECT_LE(p.pduLength, 1024u);
}

TEST_F(Association, OnlyAcceptedContextsServe) {
  Connect(0x2); // only the print job
  ASSERT_TRUE(connected_);
  EXPECT_EQ(meta_, 0);
  EXPECT_NE(pdu_.FindAcceptedContext(kPrintJobUid), 0);
  DataSetObject o;
  PushText(&o, 0x2000, 0x0010, "1", kVrIS);
  // Sending on a syntax that was not accepted fails, even though the association itself is up.
  EXPECT_FALSE(pdu_.SendDataSet(&o, kGrayscalePrintMetaUid));
  PDU none;
  ScpRecord r;
  ScpScript s;
  s.acceptMask = 0;
  ScriptedScp* scp = new ScriptedScp(s, &r);
  none.SetSocket(scp, 1);
  none.AddAbstractSyntax(kGrayscalePrintMetaUid);
  // An association in which no context was accepted is useless, so connecting reports failure and
  // leaves the PDU unconnected, without sending an abort.
  EXPECT_FALSE(none.ConnectAssociation("127.0.0.1", "104"));
  EXPECT_FALSE(none.Connected());
  EXPECT_EQ(r.aborts, 0);
}

// The peer's bytes are all queued at once: a PDU with two fragments, then a release request. Each
// Read may take only its own message and has to leave the rest for the next call.
TEST_F(Association, MessagesPendingInOnePduAndRelease) {
  Connect();
  ASSERT_TRUE(connected_);
  CommandObject c;
  c.PushElement(NewUInt16Element(0x0000, 0x0100, 0x8140, kVrUS));
  c.PushElement(NewUInt16Element(0x0000, 0x0800, 0x0102, kVrUS));
  Bytes cb = EncodeImplicit(&c);
  DataSetObject d;
  PushText(&d, 0x2010, 0x0010, "STANDARD\\1,1", kVrST);
  Bytes db = EncodeImplicit(&d);
  // One PDU holding the command's last fragment and the whole data set.
  Bytes body;
  auto pdv = [&](const Bytes& data, uint8_t control) {
    // The fragment length counts the context and control bytes with the data.
    uint32_t n = (uint32_t)data.size() + 2;
    Bytes h = {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n, meta_, control};
    body.insert(body.end(), h.begin(), h.end());
    body.insert(body.end(), data.begin(), data.end());
  };
  pdv(cb, 3);
  pdv(db, 2);
  uint32_t n = (uint32_t)body.size();
  Bytes pdu = {4, 0, (uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n};
  pdu.insert(pdu.end(), body.begin(), body.end());
  // Then a release request from the camera.
  Bytes release = {5, 0, 0, 0, 0, 4, 0, 0, 0, 0};
  pdu.insert(pdu.end(), release.begin(), release.end());
  scp_->Queue(pdu);
  CommandObject got;
  ASSERT_TRUE(pdu_.Read(&got));
  EXPECT_EQ(got.GetUInt16(0x0000, 0x0100), 0x8140);
  DataSetObject set;
  // Nothing new arrives for this call: the data set was in the PDU that the first Read already
  // took in.
  ASSERT_TRUE(pdu_.Read(&set));
  char t[40];
  set.GetText(0x2010, 0x0010, t, sizeof(t));
  EXPECT_STREQ(t, "STANDARD\\1,1");
  DataSetObject after;
  EXPECT_FALSE(pdu_.Read(&after)); // the release is answered and the wait fails
  ASSERT_GE(record_.sent.size(), 10u);
  // PDU type 6 is the release reply, the first thing the client has sent since Connect() cleared
  // the record.
  EXPECT_EQ(record_.sent[0], 6);
}

TEST_F(Association, MalformedPdusAreRefusedWithAnAbort) {
  auto be32 = [](uint32_t n) { return Bytes{(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n}; };
  // Both lengths are written as given, whatever number of bytes really follows, so a case can lie
  // about either. The context lands at offset 10, where the loop below replaces it. Control 3
  // makes the fragment a complete command.
  auto pdata = [&](uint32_t pduLength, uint32_t itemLength, uint8_t ctx, size_t bytes) {
    Bytes b = {4, 0};
    Bytes l = be32(pduLength), i = be32(itemLength);
    b.insert(b.end(), l.begin(), l.end());
    b.insert(b.end(), i.begin(), i.end());
    b.push_back(ctx);
    b.push_back(3);
    b.resize(b.size() + bytes, 0);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    bool abort;
  };
  Connect();
  ASSERT_TRUE(connected_);
  // 0xEE stands for the accepted context, 0xEF for one never proposed.
  uint8_t ctx = 0xEE;
  std::vector<Case> cases = {
      {"PDU above the announced maximum", pdata(0x7FFFFFF0, 100, ctx, 100), true},
      {"PDV longer than its PDU", pdata(20, 400, ctx, 14), true},
      {"PDV shorter than its header", pdata(6, 1, ctx, 0), true},
      {"PDU shorter than a PDV", pdata(4, 2, ctx, 0), true},
      {"unknown context", pdata(14, 10, 0xEF, 8), true},
      {"undecodable command", [&] {
         // The lengths agree here, 10 = 2 + 8 and 14 = 4 + 10. The fault is inside the command:
         // element (0000,0100) claims 65535 bytes of value and none follow.
         Bytes b = pdata(14, 10, ctx, 0);
         Bytes v = {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0, 0};
         b.insert(b.end(), v.begin(), v.end());
         return b;
       }(), true},
      {"association request mid-way", {1, 0, 0, 0, 0, 4, 0, 0, 0, 0}, true},
      {"unknown PDU type", {9, 0, 0, 0, 0, 0}, true},
      {"truncated PDU", {4, 0, 0, 0}, false},
      {"peer abort", {7, 0, 0, 0, 0, 4, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A PDU that has lost its association is rebuilt in place, so that Connect() does not add its
    // syntaxes to the old list a second time. The old object is destroyed before the record is
    // reset.
    if (!pdu_.Connected()) {
      pdu_.~PDU();
      new (&pdu_) PDU;
      record_ = ScpRecord();
      Connect();
      ASSERT_TRUE(connected_);
    }
    Bytes bytes = c.bytes;
    // The real context number is known only after connecting. 0xEE becomes the accepted one, and
    // the other mark becomes that number plus 100.
    if (bytes.size() > 11 && bytes[0] == 4) bytes[10] = bytes[10] == 0xEE ? meta_ : (uint8_t)(meta_ + 100);
    scp_->Queue(bytes);
    // Counts only the aborts caused by the Read below, not those from ending the previous case.
    record_.aborts = 0;
    CommandObject got;
    EXPECT_FALSE(pdu_.Read(&got));
    // A cut connection or an abort from the peer is not answered with an abort, as nobody is left
    // to receive it.
    EXPECT_EQ(record_.aborts, c.abort ? 1 : 0);
    if (c.abort) {
      EXPECT_EQ(record_.abortSource, 2); // the service provider
      EXPECT_FALSE(pdu_.Connected());
    }
    // Ends whatever association a case left open, after the counts were checked, so that the next
    // case starts on a new one.
    pdu_.Abort(kAbortSourceUser, 0);
  }
}

TEST(DicomDimse, UidElementsAndCommands) {
  DataElement* even = MakeUidElement(0x0000, 0x1000, "1.2.840.10008.5.1.1.17");
  EXPECT_EQ(even->length, 22u);
  DataElement* odd = MakeUidElement(0x0000, 0x1000, "1.2.840.10008.5.1.1.1");
  // The UID has 21 characters; a zero byte makes the length even, and CopyUid gives the text back
  // without it.
  EXPECT_EQ(odd->length, 22u);
  EXPECT_EQ(odd->value[21], 0);
  UidValue u;
  CopyUid(odd, &u);
  EXPECT_STREQ(u.text, "1.2.840.10008.5.1.1.1");
  delete even;
  delete odd;
  CommandObject set;
  set.PushElement(NewUInt16Element(0x0000, 0x0100, kNSetRsp, kVrUS));
  // The command field is checked first of all: a set response is not taken for a create response,
  // even when the caller wants neither output.
  EXPECT_FALSE(NCreateRSP::Read(&set, nullptr, nullptr));
  CommandObject create;
  create.PushElement(NewUInt16Element(0x0000, 0x0100, kNCreateRsp, kVrUS));
  create.PushElement(NewUInt16Element(0x0000, 0x0800, kNoDataSet, kVrUS));
  EXPECT_TRUE(NCreateRSP::Read(&create, nullptr, nullptr));
  int reason;
  EXPECT_STREQ(StatusText(1, 0xC601, &reason), "Print Queue Full");
  EXPECT_EQ(reason, 8);
  EXPECT_STREQ(StatusText(0, 0x0107, &reason), "Attribute(s) Not Recognized in Context of this SOP Class");
  EXPECT_EQ(reason, 7);
  // A status that is not listed still gives a text and a reason, so the result can be shown
  // without a check.
  EXPECT_STREQ(StatusText(2, 0x1234, &reason), "Unknown Status Returned");
  EXPECT_EQ(reason, 9);
}

// DICOM requires odd presentation context identifiers, so the counter must skip the even numbers
// and still give a new one on each call.
TEST(DicomDimse, IdentifiersAreOddAndAdvance) {
  uint8_t a = NextContextId(), b = NextContextId();
  EXPECT_EQ(a & 1, 1);
  EXPECT_EQ(b & 1, 1);
  EXPECT_NE(a, b);
  EXPECT_EQ(NextMessageId() & 1, 1);
  // The implicit syntax wins when both are there.
  EXPECT_EQ(TransferSyntaxKindOf("1.2.840.10008.1.2"), kImplicitLittleEndian);
  EXPECT_EQ(TransferSyntaxKindOf("1.2.840.10008.1.2.4.57"), kExplicitLittleEndian);
  // A UID that is not recognised gives 0, which is none of the three kinds.
  EXPECT_EQ(TransferSyntaxKindOf("1.2.840.10008.1.2.4.67"), 0);
}

}  // namespace
