// The data dictionary: the value representation (and name) of each known tag, for
// implicit-VR decoding. Loaded from a text file ({g, e, VR, "name"} or
// (gggg,eeee) VR="xx" Keyword="name" lines) or its binary "#!BinRTC" form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DataElement;

#pragma pack(push, 1)
struct DictionaryRecord {
  uint16_t group;
  uint16_t element;
  uint16_t vr;
  uint32_t nameRef; // zero in the file; index+1 into the names in memory
};
#pragma pack(pop)
static_assert(sizeof(DictionaryRecord) == 10, "dictionary record is 10 bytes");

const size_t kBinaryDictionaryHeader = 1024;

class DataDictionary {
 public:
  DataDictionary(int keepNames, const char* path);
  // From text already in memory (the text forms only).
  DataDictionary(int keepNames, const char* text, size_t length);
  uint16_t LookupVr(uint16_t group, uint16_t element, char* name = nullptr,
                    size_t nameSize = 0) const;
  int SetVr(DataElement* element) const;
  size_t Count() const { return tags_.size(); }

 private:
  void LoadText(const char* text, size_t length);
  int LoadBinary(const std::vector<uint8_t>& file);
  void Sort();

  int keepNames_;
  std::vector<uint32_t> tags_;
  std::vector<DictionaryRecord> records_;
  std::vector<std::string> names_;
};

// The binary form of a dictionary's entries (for writing test files and tools).
std::vector<uint8_t> BuildBinaryDictionary(const std::vector<DictionaryRecord>& records,
                                           const std::vector<std::string>& names);
