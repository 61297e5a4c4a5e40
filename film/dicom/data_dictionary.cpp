/*
 * Maps a DICOM tag (group and element) to its VR code and, if names are kept, to a name. Loading
 * fills two parallel arrays, tags_ and records_, from a binary table or from text in either of two
 * line forms, and leaves them sorted by tag. LookupVr relies on that order for its binary search
 * and on equal indexes in both arrays. Names sit in a separate list that records refer to by
 * position plus one, so sorting does not disturb them. BuildBinaryDictionary writes the layout
 * that LoadBinary reads.
 */
#include "film/dicom/data_dictionary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "film/dicom/data_object.h"

static const uint32_t kMaxDictionaryEntries = 1u << 20;

// Assembled byte by byte, so the result depends neither on the host's byte order nor on alignment;
// the header's fields start at offset 10, which is not a multiple of four.
static uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// A null path or a file that cannot be opened leaves the dictionary empty, and each lookup then
// returns 0. The first eight bytes choose the loader; a binary table that is rejected is not tried
// as text.
DataDictionary::DataDictionary(int keepNames, const char* path) : keepNames_(keepNames) {
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) return;
  std::vector<uint8_t> file;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) file.insert(file.end(), buffer, buffer + n);
  fclose(f);
  if (file.size() >= 8 && memcmp(file.data(), "#!BinRTC", 8) == 0) {
    LoadBinary(file);
    return;
  }
  LoadText((const char*)file.data(), file.size());
}

DataDictionary::DataDictionary(int keepNames, const char* text, size_t length)
    : keepNames_(keepNames) {
  LoadText(text, length);
}

int DataDictionary::LoadBinary(const std::vector<uint8_t>& file) {
  if (file.size() < kBinaryDictionaryHeader) return 0;
  const uint8_t* h = file.data();
  uint32_t count = Le32(h + 10);
  uint32_t tagOffset = Le32(h + 14), tagSize = Le32(h + 18);
  uint32_t recordOffset = Le32(h + 22), recordSize = Le32(h + 26);
  uint32_t nameOffset = Le32(h + 30), nameSize = Le32(h + 34);
  // Every offset and size is checked against the file before it is used.
  if (count == 0 || count > kMaxDictionaryEntries) return 0;
  // The ull factors and the casts below make the sums 64-bit, so a huge offset cannot wrap round
  // and pass the check.
  if (tagSize < 4ull * count || recordSize < 10ull * count) return 0;
  if ((uint64_t)tagOffset + 4ull * count > file.size()) return 0;
  if ((uint64_t)recordOffset + 10ull * count > file.size()) return 0;
  tags_.resize(count);
  records_.resize(count);
  for (uint32_t i = 0; i < count; i++) {
    tags_[i] = Le32(h + tagOffset + 4 * i);
    const uint8_t* r = h + recordOffset + 10 * i;
    records_[i].group = Le16(r);
    records_[i].element = Le16(r + 2);
    records_[i].vr = Le16(r + 4);
    records_[i].nameRef = 0;
  }
  // Names are optional: a name table that does not fit the file is ignored and the tags still
  // load.
  if (keepNames_ && nameOffset && (uint64_t)nameOffset + nameSize <= file.size()) {
    const char* p = (const char*)h + nameOffset;
    const char* end = p + nameSize;
    // The i-th string belongs to the i-th record in file order, so this must run before Sort. An
    // empty string keeps its place but stores nothing: "A", "", "B" give nameRef 1, 0, 2.
    for (uint32_t i = 0; i < count && p < end; i++) {
      const char* z = (const char*)memchr(p, 0, (size_t)(end - p));
      if (!z) break;
      if (z > p) {
        names_.push_back(std::string(p, z));
        records_[i].nameRef = (uint32_t)names_.size();
      }
      p = z + 1;
    }
  }
  // A table out of order would defeat the search: put it in order.
  if (!std::is_sorted(tags_.begin(), tags_.end())) Sort();
  return 1;
}

// Sorts an index list and rebuilds both arrays from it, which keeps each record beside its tag.
// The sort is stable, so among duplicate tags the one loaded first stays first, and that is the
// one lower_bound finds.
void DataDictionary::Sort() {
  std::vector<size_t> order(tags_.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tags_[a] < tags_[b]; });
  std::vector<uint32_t> tags;
  std::vector<DictionaryRecord> records;
  for (size_t i : order) {
    tags.push_back(tags_[i]);
    records.push_back(records_[i]);
  }
  tags_.swap(tags);
  records_.swap(records);
}

// Reads a number of a "{" entry: 0x-prefixed hexadecimal, otherwise decimal.
static uint32_t ParseNumber(const std::string& word) {
  // "0x0010" gives 16, while "0010" without the prefix gives 10.
  if (word.size() > 2 && (word[1] == 'x' || word[1] == 'X'))
    return (uint32_t)strtoul(word.c_str() + 2, nullptr, 16);
  return (uint32_t)strtoul(word.c_str(), nullptr, 10);
}

static bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == ','; }

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void DataDictionary::LoadText(const char* text, size_t length) {
  std::string all(text, length);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  for (size_t li = 0; li < lines.size(); li++) {
    const std::string& line = lines[li];
    if (line.empty()) continue;
    DictionaryRecord record = {0, 0, 0, 0};
    std::string name;
    if (line[0] == '{') {
      // {group, element, VR, "name"}: fields may continue on the next lines.
      std::string joined = line.substr(1);
      size_t more = li + 1;
      // Joins at most seven further lines, with a space between them so that words on different
      // lines do not run together.
      while (joined.find('}') == std::string::npos && more < lines.size() && more < li + 8)
        joined += " " + lines[more++];
      size_t p = 0;
      std::string words[2];
      int field = 0;
      // Reads group and element. For {0x0010, 0x0020, LO, "Patient ID"} the words are 0x0010 and
      // 0x0020, and p then stands on the L of LO.
      for (; field < 2; field++) {
        while (p < joined.size() && IsSeparator(joined[p])) p++;
        size_t b = p;
        while (p < joined.size() && !IsSeparator(joined[p]) && joined[p] != '}') p++;
        words[field] = joined.substr(b, p - b);
      }
      while (p < joined.size() && IsSeparator(joined[p])) p++;
      // The last test makes sure both VR letters can be read below.
      if (words[0].empty() || words[1].empty() || p + 2 > joined.size()) continue;
      record.group = (uint16_t)ParseNumber(words[0]);
      record.element = (uint16_t)ParseNumber(words[1]);
      record.vr = MakeVrCode(joined[p], joined[p + 1]);
      p += 2;
      size_t q = joined.find('"', p);
      if (q != std::string::npos) {
        for (q++; q < joined.size() && joined[q] != '"'; q++) {
          // A backslash is dropped and the character after it taken as it is, so an escaped quote
          // does not end the name.
          if (joined[q] == '\\' && q + 1 < joined.size()) q++;
          name += joined[q];
        }
      }
      // The loop's own increment then moves to the first line after the joined ones.
      li = more - 1;
    } else if (line[0] == '(') {
      size_t vrAt = line.find("VR=\"");
      // VR=" is four characters long, so the two letters stand at vrAt + 4 and vrAt + 5 and must
      // lie within the line.
      if (vrAt == std::string::npos || vrAt + 6 > line.size()) continue;
      size_t p = 1;
      uint32_t g = 0;
      int digits = 0;
      for (; p < line.size() && digits < 4 && HexDigit(line[p]) >= 0; p++, digits++) g = g * 16 + HexDigit(line[p]);
      // Only tags with four plain hex digits in each half are taken. A group written 60xx stops
      // after two digits, and the line is skipped.
      if (digits < 4) continue;
      while (p < line.size() && HexDigit(line[p]) < 0) p++;
      uint32_t e = 0;
      for (digits = 0; p < line.size() && digits < 4 && HexDigit(line[p]) >= 0; p++, digits++) e = e * 16 + HexDigit(line[p]);
      if (digits < 4) continue;
      record.group = (uint16_t)g;
      record.element = (uint16_t)e;
      record.vr = MakeVrCode(line[vrAt + 4], line[vrAt + 5]);
      size_t k = line.find("Keyword=\"");
      if (k != std::string::npos) {
        // Nine is the length of Keyword=" with its quote. Without a closing quote the name runs to
        // the end of the line.
        size_t b = k + 9, q = line.find('"', b);
        name = line.substr(b, q == std::string::npos ? std::string::npos : q - b);
      }
    } else {
      continue;
    }
    // Each skip above happens before this point, so tags_ and records_ grow together.
    tags_.push_back(((uint32_t)record.group << 16) | record.element);
    if (keepNames_ && !name.empty()) {
      names_.push_back(name);
      record.nameRef = (uint32_t)names_.size();
    }
    records_.push_back(record);
  }
  Sort();
}

// Returns 0 when the tag is not listed. Group 0x0010 and element 0x0020 are searched as
// 0x00100020. The name buffer is written only when the record has a name, cut to nameSize with its
// terminator; otherwise it keeps its old content, so the caller should preset it.
uint16_t DataDictionary::LookupVr(uint16_t group, uint16_t element, char* name, size_t nameSize) const {
  uint32_t tag = ((uint32_t)group << 16) | element;
  auto it = std::lower_bound(tags_.begin(), tags_.end(), tag);
  if (it == tags_.end() || *it != tag) return 0;
  const DictionaryRecord& r = records_[(size_t)(it - tags_.begin())];
  if (name && nameSize && r.nameRef && r.nameRef <= names_.size()) {
    snprintf(name, nameSize, "%s", names_[r.nameRef - 1].c_str());
  }
  return r.vr;
}

// Overwrites the element's VR even when the tag is unknown, leaving 0 there.
int DataDictionary::SetVr(DataElement* element) const {
  element->vr = LookupVr(element->group, element->element);
  return element->vr != 0;
}

// Keeps the records in the order given, since LoadBinary sorts if needed. Names are matched by
// index, not by nameRef, and records beyond the end of names get an empty string.
std::vector<uint8_t> BuildBinaryDictionary(const std::vector<DictionaryRecord>& records,
                                           const std::vector<std::string>& names) {
  uint32_t n = (uint32_t)records.size();
  std::vector<uint8_t> out(kBinaryDictionaryHeader, 0);
  memcpy(out.data(), "#!BinRTC", 8);
  out[8] = '\n';
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + i] = (uint8_t)(v >> (8 * i));
  };
  uint32_t tagOffset = (uint32_t)kBinaryDictionaryHeader;
  // Each record takes 4 bytes in the tag table and 10 in the record table, so three records put
  // the names 42 bytes after the header.
  uint32_t recordOffset = tagOffset + 4 * n;
  uint32_t nameOffset = recordOffset + 10 * n;
  put32(10, n);
  put32(14, tagOffset);
  put32(18, 4 * n);
  put32(22, recordOffset);
  put32(26, 10 * n);
  for (const DictionaryRecord& r : records) {
    uint32_t tag = ((uint32_t)r.group << 16) | r.element;
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(tag >> (8 * i)));
  }
  for (const DictionaryRecord& r : records) {
    uint16_t v[3] = {r.group, r.element, r.vr};
    for (uint16_t x : v) {
      out.push_back((uint8_t)x);
      out.push_back((uint8_t)(x >> 8));
    }
    // Pads the six bytes of group, element and VR to the ten the loader steps by.
    for (int i = 0; i < 4; i++) out.push_back(0);
  }
  // Without names the fields at 30 and 34 stay zero, and LoadBinary takes a zero name offset as no
  // name table.
  if (!names.empty()) {
    size_t start = out.size();
    for (size_t i = 0; i < records.size(); i++) {
      const std::string& s = i < names.size() ? names[i] : std::string();
      out.insert(out.end(), s.begin(), s.end());
      out.push_back(0);
    }
    put32(30, nameOffset);
    put32(34, (uint32_t)(out.size() - start));
  }
  return out;
}
