/*
 * Converts DICOM data sets between byte streams and trees of elements, in implicit little-endian,
 * explicit little-endian and explicit big-endian form. ReadLevel builds the tree by recursion;
 * WriteElements walks it and empties it on the way. The OfKind entry points keep one encoding to
 * the end, while the BySyntaxKind ones carry a SyntaxSwitch that changes it after the file meta
 * group. Encapsulated pixel data bypasses element parsing and passes as raw fragments.
 * BuildMetaHeader supplies the meta group that such a switch acts on.
 */
#include "film/dicom/transfer_syntax.h"

#include <cstdio>
#include <cstring>

#include "film/dicom/data_dictionary.h"

const char* const kImplicitVrLittleEndianUid = "1.2.840.10008.1.2";

// Matched by index with kSyntaxKinds, so both arrays must change together. Row 2, for example,
// ends in .1.2.2 and has kind 102.
static const char* const kSyntaxRows[] = {
    "1.2.840.10008.1.2",       "1.2.840.10008.1.2.1",     "1.2.840.10008.1.2.2",
    "1.2.840.10008.1.2.5",     "1.2.840.10008.1.2.4.50",  "1.2.840.10008.1.2.4.51",
    "1.2.840.10008.1.2.4.52",  "1.2.840.10008.1.2.4.53",  "1.2.840.10008.1.2.4.54",
    "1.2.840.10008.1.2.4.55",  "1.2.840.10008.1.2.4.56",  "1.2.840.10008.1.2.4.57",
    "1.2.840.10008.1.2.4.58",  "1.2.840.10008.1.2.4.59",  "1.2.840.10008.1.2.4.60",
    "1.2.840.10008.1.2.4.61",  "1.2.840.10008.1.2.4.62",  "1.2.840.10008.1.2.4.63",
    "1.2.840.10008.1.2.4.64",  "1.2.840.10008.1.2.4.65",  "1.2.840.10008.1.2.4.66",
    "1.2.840.10008.1.2.4.70",
};
// Every row from index 3 on shares kind 101 with row 1, since compressed syntaxes encode their
// elements as explicit little-endian and differ only in the pixel data.
static const int kSyntaxKinds[] = {100, 101, 102, 101, 101, 101, 101, 101, 101, 101, 101,
                                   101, 101, 101, 101, 101, 101, 101, 101, 101, 101, 101};
static_assert(sizeof(kSyntaxRows) / sizeof(kSyntaxRows[0]) == sizeof(kSyntaxKinds) / sizeof(kSyntaxKinds[0]),
              "one kind per syntax");

int TransferSyntaxRows() { return (int)(sizeof(kSyntaxKinds) / sizeof(kSyntaxKinds[0])); }
// A row outside the table gives an empty text, not null, so the result can go straight to string
// functions.
const char* TransferSyntaxRowUid(int row) { return row >= 0 && row < TransferSyntaxRows() ? kSyntaxRows[row] : ""; }

// The comparison is exact, so padding has to be removed beforehand, as NoteSyntax does. An
// unlisted UID gives 0, which no listed syntax uses.
int TransferSyntaxKindOf(const char* uid) {
  for (int i = 0; i < TransferSyntaxRows(); i++)
    if (strcmp(uid, kSyntaxRows[i]) == 0) return kSyntaxKinds[i];
  return 0;
}

static bool IsPixelData(uint16_t group, uint16_t element) { return group == 0x7FE0 && element == 0x0010; }

// VRs whose explicit form has two reserved bytes and a 32-bit length.
static bool HasLongLength(uint16_t vr) {
  // Reader and writer both depend on this list. If a VR such as OB were left out, the reader would
  // take the two reserved bytes for a 16-bit length and lose its place in the stream.
  static const char* const kLong[] = {"OB", "OW", "SQ", "UN", "UT", "OF", "OD", "OL", "OV", "UC", "UR", "SV", "UV"};
  for (const char* v : kLong)
    if (vr == MakeVrCode(v[0], v[1])) return true;
  return false;
}

// Size of the binary words of a VR whose bytes follow the byte order; 0 for bytes and texts.
static int WordSize(uint16_t vr) {
  // AT belongs with the 2-byte words because a tag is two 16-bit numbers; reversing all four bytes
  // would also exchange group and element.
  if (vr == MakeVrCode('U', 'S') || vr == MakeVrCode('S', 'S') || vr == MakeVrCode('O', 'W') ||
      vr == MakeVrCode('A', 'T'))
    return 2;
  if (vr == MakeVrCode('U', 'L') || vr == MakeVrCode('S', 'L') || vr == MakeVrCode('F', 'L') ||
      vr == MakeVrCode('O', 'F') || vr == MakeVrCode('O', 'L'))
    return 4;
  if (vr == MakeVrCode('F', 'D') || vr == MakeVrCode('O', 'D') || vr == MakeVrCode('S', 'V') ||
      vr == MakeVrCode('U', 'V') || vr == MakeVrCode('O', 'V'))
    return 8;
  return 0;
}

// Values are held little-endian in memory; big-endian streams swap their words.
static void SwapWords(uint8_t* value, uint32_t length, int word) {
  if (word < 2 || !value) return;
  for (uint32_t i = 0; i + (uint32_t)word <= length; i += (uint32_t)word)
    for (int a = 0, b = word - 1; a < b; a++, b--) {
      uint8_t t = value[i + a];
      value[i + a] = value[i + b];
      value[i + b] = t;
    }
}

// Writes exactly length bytes, whatever the element holds, because the length field is already in
// the stream. An element of 5 bytes with length 6 gets one zero after its value, and an element
// without a value is written as zeros.
static void WriteValue(ByteStream* stream, const DataElement* e, uint32_t length, bool swap) {
  if (!length) return;
  if (e->value) {
    uint32_t have = e->length < length ? e->length : length;
    if (swap && WordSize(e->vr)) {
      // The swap is done on a copy so that the element's own value keeps its little-endian order.
      uint8_t* copy = new uint8_t[have];
      memcpy(copy, e->value, have);
      SwapWords(copy, have, WordSize(e->vr));
      stream->WriteBytes(copy, have);
      delete[] copy;
    } else {
      stream->WriteBytes(e->value, have);
    }
    for (uint32_t i = have; i < length; i++) stream->WriteByte(0);
  } else {
    for (uint32_t i = 0; i < length; i++) stream->WriteByte(0);
  }
}

// A stream that starts with a file meta group switches to the syntax its (0002,0010)
// names at the first element of a later group.
struct SyntaxSwitch {
  bool seen;      // (0002,0010) went by
  bool switched;
  char uid[64];
};

// Cuts the value down to a text that TransferSyntaxKindOf can compare. Zero padding ends the
// string by itself, and one trailing space is removed. The limit of 63 characters leaves room for
// the terminator and is well above the longest UID in the table.
static void NoteSyntax(SyntaxSwitch* sw, const uint8_t* value, uint32_t length) {
  size_t n = length < 63 ? length : 63;
  memcpy(sw->uid, value, n);
  sw->uid[n] = 0;
  n = strlen(sw->uid);
  if (n && sw->uid[n - 1] == ' ') sw->uid[n - 1] = 0;
  sw->seen = true;
}

static void WriteElements(DataObject* object, ByteStream* stream, bool explicitVr, SyntaxSwitch* sw = nullptr);

static void WriteItems(DataElement* e, ByteStream* stream, bool explicitVr) {
  // Fragments of pixel data hold raw bytes and have defined lengths, so they take their own path,
  // which also writes the closing delimiter.
  if (IsPixelData(e->group, e->element)) {
    WriteSequenceItems(e->items, stream);
    return;
  }
  // Items are written with undefined length and closed by a delimiter, so their size need not be
  // known beforehand. The nested call gets no SyntaxSwitch: the encoding can change only at the
  // top level.
  for (DataObject* item : *e->items) {
    stream->WriteUInt16(0xFFFE);
    stream->WriteUInt16(0xE000);
    stream->WriteUInt32(kUndefinedLength);
    WriteElements(item, stream, explicitVr);
    stream->WriteUInt16(0xFFFE);
    stream->WriteUInt16(0xE00D);
    stream->WriteUInt32(0);
  }
  stream->WriteUInt16(0xFFFE);
  stream->WriteUInt16(0xE0DD);
  stream->WriteUInt32(0);
}

static void WriteElements(DataObject* object, ByteStream* stream, bool explicitVr, SyntaxSwitch* sw) {
  bool swap = stream->WriteOrder() != 1;
  // Popping transfers each element to this loop, which deletes it. The object is empty after
  // writing, so a caller that needs it again must keep a copy.
  while (DataElement* e = object->PopElement()) {
    bool hasItems = e->items && !e->items->empty();
    // The change waits for a group above 2, because the rest of the meta group still belongs to
    // the starting encoding. An unknown syntax leaves the encoding as it is when writing, whereas
    // ReadLevel fails on one.
    if (sw && sw->seen && !sw->switched && e->group > 2) {
      sw->switched = true;
      int kind = TransferSyntaxKindOf(sw->uid);
      if (kind) {
        stream->SetWriteOrder(kind == kExplicitBigEndian ? 2 : 1);
        swap = stream->WriteOrder() != 1;
        explicitVr = kind != kImplicitLittleEndian;
      }
    }
    if (sw && e->group == 0x0002 && e->element == 0x0010 && e->value) NoteSyntax(sw, e->value, e->length);
    // Element 0 is a group length counting encoded bytes. Explicit and implicit headers differ in
    // size, so a count carried over from one form need not fit the other; explicit output leaves
    // it out.
    if (explicitVr && e->element == 0) {
      delete e;
      continue;
    }
    // Values take an even number of bytes, so 5 becomes 6. Undefined length is turned into 0
    // first; rounding up 0xFFFFFFFF would wrap around.
    uint32_t length = e->length == kUndefinedLength ? 0 : e->length;
    length += length & 1;
    stream->WriteUInt16(e->group);
    stream->WriteUInt16(e->element);
    if (explicitVr) {
      // An element without a VR becomes SQ when it has items and UN otherwise. Pixel data in
      // fragments may only be OB or OW, so another VR is replaced by OB.
      uint16_t vr = e->vr ? e->vr : (hasItems ? (uint16_t)kVrSQ : (uint16_t)kVrUN);
      if (hasItems && IsPixelData(e->group, e->element) && vr != kVrOB && vr != kVrOW) vr = kVrOB;
      // The letters go out as single bytes, so the byte order of the stream cannot exchange them.
      stream->WriteByte((uint8_t)(vr >> 8));
      stream->WriteByte((uint8_t)vr);
      if (HasLongLength(vr)) {
        stream->WriteUInt16(0);
        if (hasItems) {
          stream->WriteUInt32(kUndefinedLength);
        } else {
          stream->WriteUInt32(vr == kVrSQ ? 0 : length);
          if (vr != kVrSQ) WriteValue(stream, e, length, swap);
        }
      } else {
        // The length field has 16 bits here and 0xFFFE is its largest even value. Field and value
        // are limited alike, so the next element starts where a reader expects it.
        stream->WriteUInt16((uint16_t)(length > 0xFFFE ? 0xFFFE : length));
        WriteValue(stream, e, length > 0xFFFE ? 0xFFFE : length, swap);
      }
    } else if (hasItems) {
      stream->WriteUInt32(kUndefinedLength);
    } else {
      stream->WriteUInt32(length);
      // No swap is needed, as implicit VR exists only in little-endian form.
      WriteValue(stream, e, length, false);
    }
    if (hasItems) WriteItems(e, stream, explicitVr);
    delete e;
  }
}

int WriteImplicitVr(DataObject* object, ByteStream* stream) {
  WriteElements(object, stream, false);
  return 1;
}

int WriteExplicitVr(DataObject* object, ByteStream* stream) {
  WriteElements(object, stream, true);
  return 1;
}

// Writes only the fragment elements tagged (FFFE,E000) and empties the items as it goes. The
// sequence delimiter follows even for a null list, because the header before it announced an
// undefined length.
int WriteSequenceItems(ItemList* items, ByteStream* stream) {
  if (items) {
    for (DataObject* item : *items) {
      while (DataElement* e = item->PopElement()) {
        if (e->group == 0xFFFE && e->element == 0xE000) {
          stream->WriteUInt16(0xFFFE);
          stream->WriteUInt16(0xE000);
          stream->WriteUInt32(e->length);
          WriteValue(stream, e, e->length, false);
        }
        delete e;
      }
    }
  }
  stream->WriteUInt16(0xFFFE);
  stream->WriteUInt16(0xE0DD);
  stream->WriteUInt32(0);
  return 1;
}

// Reads exactly length value bytes; a length past the bytes at hand fails.
static uint8_t* ReadValue(ByteStream* stream, uint32_t length) {
  // Checked before allocating, so a damaged length cannot ask for gigabytes of memory.
  if (length > stream->BufferedForReading()) return nullptr;
  // At least one byte is allocated, so that an empty value still gives a non-null pointer; null
  // means failure. The caller takes over the array.
  uint8_t* value = new uint8_t[length ? length : 1];
  if (!stream->ReadBytes(value, length)) {
    delete[] value;
    return nullptr;
  }
  return value;
}

static int ReadLevel(ByteStream* stream, DataObject* object, bool explicitVr,
                     const DataDictionary* dictionary, int depth, SyntaxSwitch* sw = nullptr);

// An item of defined length is parsed from its own memory stream.
static int ReadDefinedItems(ByteStream* stream, DataObject* object, uint32_t length, bool explicitVr,
                            const DataDictionary* dictionary, int depth) {
  uint8_t* bytes = ReadValue(stream, length);
  if (!bytes) return 0;
  MemoryStream inner(bytes, (int32_t)length, 1, stream->ReadOrder());
  return ReadLevel(&inner, object, explicitVr, dictionary, depth + 1);
}

static uint16_t Swap16(uint16_t v) { return (uint16_t)((v >> 8) | (v << 8)); }

// Reads elements until the stream runs out or a delimiter closes the level. Each nested sequence
// uses two levels, one for the sequence and one for its item: from depth 0, the item's elements
// are read at depth 2. On failure the object keeps what was read before.
static int ReadLevel(ByteStream* stream, DataObject* object, bool explicitVr,
                     const DataDictionary* dictionary, int depth, SyntaxSwitch* sw) {
  if (depth > kMaxItemDepth) return 0;
  while (stream->BufferedForReading() > 0) {
    uint16_t group, element;
    uint32_t length;
    if (!stream->ReadUInt16(&group) || !stream->ReadUInt16(&element)) return 0;
    if (sw && sw->seen && !sw->switched && group > 2) {
      sw->switched = true;
      int kind = TransferSyntaxKindOf(sw->uid);
      // Without a known syntax the remaining bytes cannot be interpreted, so reading stops here.
      if (!kind) return 0;
      int order = kind == kExplicitBigEndian ? 2 : 1;
      if (order != stream->ReadOrder()) {
        // The tag just read was read in the old order.
        stream->SetReadOrder(order);
        // Only group and element have been consumed so far, so swapping these two is enough. Group
        // 0x0008 in a big-endian stream is first read as 0x0800, which passes the test above, and
        // is then put right; length and value follow in the new order.
        group = Swap16(group);
        element = Swap16(element);
      }
      explicitVr = kind != kImplicitLittleEndian;
    }
    // Item and delimiter tags carry no VR even in explicit form, so they must be handled before
    // the VR letters are read.
    if (group == 0xFFFE) {
      if (!stream->ReadUInt32(&length)) return 0;
      if (element == 0xE0DD || element == 0xE00D) return 1;
      if (element != 0xE000) return 0;
      DataObject* item = new DataSetObject;
      int ok = length == kUndefinedLength
                   ? ReadLevel(stream, item, explicitVr, dictionary, depth + 1)
                   : ReadDefinedItems(stream, item, length, explicitVr, dictionary, depth);
      // The item belongs to this method until the object accepts it, hence the delete on either
      // failure.
      if (!ok || !object->PushSequenceItem(item)) {
        delete item;
        return 0;
      }
      continue;
    }
    uint16_t vr = 0;
    if (explicitVr) {
      uint8_t letters[2];
      if (!stream->ReadBytes(letters, 2)) return 0;
      vr = MakeVrCode((char)letters[0], (char)letters[1]);
      if (HasLongLength(vr)) {
        if (!stream->Skip(2) || !stream->ReadUInt32(&length)) return 0;
      } else {
        uint16_t shortLength;
        if (!stream->ReadUInt16(&shortLength)) return 0;
        length = shortLength;
      }
    } else {
      if (!stream->ReadUInt32(&length)) return 0;
      if (dictionary) vr = dictionary->LookupVr(group, element);
    }
    // Undefined length means items follow. The element is pushed first because PushSequenceItem
    // names no target. Fragments of pixel data are raw and go to ReadSequenceItems; everything
    // else is parsed as nested elements up to its delimiter.
    if (length == kUndefinedLength) {
      DataElement* e = new DataElement(group, element, 0, nullptr, 0);
      e->vr = vr ? vr : (IsPixelData(group, element) ? (uint16_t)kVrOB : (uint16_t)kVrSQ);
      if (!object->PushElement(e)) {
        delete e;
        return 0;
      }
      int ok = IsPixelData(group, element) ? ReadSequenceItems(stream, object)
                                           : ReadLevel(stream, object, explicitVr, dictionary, depth + 1);
      if (!ok) return 0;
      continue;
    }
    // Implicit streams carry no VR, and the dictionary may be absent. These two film references
    // are therefore taken as sequences in any case; CreateFilm needs the items of (2010,0510) to
    // learn the image box UIDs.
    bool filmReference = !explicitVr && group == 0x2010 && (element == 0x0510 || element == 0x0500);
    if (vr == kVrSQ || filmReference) {
      DataElement* e = new DataElement(group, element, 0, nullptr, 0);
      e->vr = kVrSQ;
      if (!object->PushElement(e)) {
        delete e;
        return 0;
      }
      // A sequence of length 0 succeeds: the inner stream is empty, so the element simply stays
      // without items.
      if (!ReadDefinedItems(stream, object, length, explicitVr, dictionary, depth)) return 0;
      continue;
    }
    uint8_t* value = nullptr;
    // An empty value stays null and is not an error; for a longer one null means that the bytes
    // were not there.
    if (length) {
      value = ReadValue(stream, length);
      if (!value) return 0;
      if (stream->ReadOrder() != 1) SwapWords(value, length, WordSize(vr));
    }
    if (sw && group == 0x0002 && element == 0x0010 && value) NoteSyntax(sw, value, length);
    DataElement* e = new DataElement(group, element, length, value, 1);
    e->vr = vr;
    if (!object->PushElement(e)) {
      delete e;
      return 0;
    }
  }
  return 1;
}

int ReadImplicitVr(ByteStream* stream, DataObject* object, const DataDictionary* dictionary) {
  return ReadLevel(stream, object, false, dictionary, 0);
}

int ReadExplicitVr(ByteStream* stream, DataObject* object) {
  return ReadLevel(stream, object, true, nullptr, 0);
}

// Turns each fragment into an item with a single (FFFE,E000) element, the form WriteSequenceItems
// expects. Elements with other tags are read past and dropped. A stream that ends before the
// sequence delimiter fails, as does a fragment of undefined length.
int ReadSequenceItems(ByteStream* stream, DataObject* object) {
  for (;;) {
    uint16_t group, element;
    uint32_t length;
    if (!stream->ReadUInt16(&group) || !stream->ReadUInt16(&element) || !stream->ReadUInt32(&length))
      return 0;
    if (group == 0xFFFE && element == 0xE0DD) return 1;
    if (length == kUndefinedLength) return 0;
    uint8_t* value = ReadValue(stream, length);
    if (!value) return 0;
    if (group == 0xFFFE && element == 0xE000) {
      DataObject* item = new DataSetObject;
      item->PushElement(new DataElement(0xFFFE, 0xE000, length, value, 1));
      if (!object->PushSequenceItem(item)) {
        delete item;
        return 0;
      }
    } else {
      delete[] value;
    }
  }
}

// Sets the byte order before parsing, since the first tag already depends on it. An unknown kind
// returns 0 without touching the stream.
int ReadDataSetOfKind(ByteStream* stream, DataObject* object, int kind, const DataDictionary* dictionary) {
  switch (kind) {
    case kImplicitLittleEndian:
      stream->SetReadOrder(1);
      return ReadImplicitVr(stream, object, dictionary);
    case kExplicitLittleEndian:
      stream->SetReadOrder(1);
      return ReadExplicitVr(stream, object);
    case kExplicitBigEndian:
      stream->SetReadOrder(2);
      return ReadExplicitVr(stream, object);
  }
  return 0;
}

int WriteDataSetOfKind(DataObject* object, ByteStream* stream, int kind) {
  switch (kind) {
    case kImplicitLittleEndian:
      stream->SetWriteOrder(1);
      return WriteImplicitVr(object, stream);
    case kExplicitLittleEndian:
      stream->SetWriteOrder(1);
      return WriteExplicitVr(object, stream);
    case kExplicitBigEndian:
      stream->SetWriteOrder(2);
      return WriteExplicitVr(object, stream);
  }
  return 0;
}

// For streams that may begin with a file meta group. The dictionary matters even when kind is
// explicit: if (0002,0010) names 1.2.840.10008.1.2, the groups after the meta group are read as
// implicit and take their VRs from it.
int ReadDataSetBySyntaxKind(ByteStream* stream, DataObject* object, int kind, const DataDictionary* dictionary) {
  if (kind != kImplicitLittleEndian && kind != kExplicitLittleEndian && kind != kExplicitBigEndian) return 0;
  stream->SetReadOrder(kind == kExplicitBigEndian ? 2 : 1);
  SyntaxSwitch sw = {false, false, ""};
  return ReadLevel(stream, object, kind != kImplicitLittleEndian, dictionary, 0, &sw);
}

// With the header from BuildMetaHeader and an explicit little-endian kind, group 2 goes out as
// explicit, and the first later group turns the output to implicit, as that header announces.
int WriteDataSetBySyntaxKind(DataObject* object, ByteStream* stream, int kind) {
  if (kind != kImplicitLittleEndian && kind != kExplicitLittleEndian && kind != kExplicitBigEndian) return 0;
  stream->SetWriteOrder(kind == kExplicitBigEndian ? 2 : 1);
  SyntaxSwitch sw = {false, false, ""};
  WriteElements(object, stream, kind != kImplicitLittleEndian, &sw);
  return 1;
}

int BuildMetaHeader(DataObject* object, const char* callingTitle, const char* implementationClass,
                    const char* implementationVersion) {
  if (object->Reading()) return 0;
  // Room for a UID of 64 characters, the DICOM maximum, and its terminator.
  char sopClass[65] = "", sopInstance[65] = "";
  int haveClass = object->GetText(0x0008, 0x0016, sopClass, sizeof(sopClass));
  int haveInstance = object->GetText(0x0008, 0x0018, sopInstance, sizeof(sopInstance));
  // An earlier meta group is removed first so that its elements do not remain beside the new ones.
  object->RemoveGroup(0x0002);
  DataElement* version = new DataElement(0x0002, 0x0001, 2, 1);
  version->vr = kVrOB;
  version->value[1] = 1;
  object->PushElement(version);
  // Class and instance are copied from the data set; one that is missing there is left out of the
  // header instead of being written empty.
  if (haveClass) PushText(object, 0x0002, 0x0002, sopClass, kVrUI);
  if (haveInstance) PushText(object, 0x0002, 0x0003, sopInstance, kVrUI);
  PushText(object, 0x0002, 0x0010, kImplicitVrLittleEndianUid, kVrUI);
  PushText(object, 0x0002, 0x0012, implementationClass, kVrUI);
  PushText(object, 0x0002, 0x0013, implementationVersion, kVrSH);
  PushText(object, 0x0002, 0x0016, callingTitle, kVrAE);
  return 1;
}
