// DICOM data elements and data objects: a bag of elements filled in any order and
// emptied in ascending tag order, each group led by its computed group length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class DataObject;
typedef std::vector<DataObject*> ItemList;

inline uint16_t MakeVrCode(char first, char second) {
  return (uint16_t)(((uint8_t)first << 8) | (uint8_t)second);
}
inline void SplitVrCode(uint16_t code, char* first, char* second) {
  *first = (char)(code >> 8);
  *second = (char)(code & 0xFF);
}

enum : uint16_t {
  kVrUL = 0x554C, kVrUI = 0x5549, kVrSQ = 0x5351, kVrOB = 0x4F42, kVrOW = 0x4F57,
  kVrSH = 0x5348, kVrAE = 0x4145, kVrUS = 0x5553, kVrCS = 0x4353, kVrIS = 0x4953,
  kVrST = 0x5354, kVrLO = 0x4C4F, kVrUN = 0x554E, kVrAT = 0x4154,
};

const uint32_t kUndefinedLength = 0xFFFFFFFFu;

struct DataElement {
  // Rounds length up to even; allocates a zero-filled value when allocate is set.
  DataElement(uint16_t group, uint16_t element, uint32_t length, int allocate);
  // Takes the value as given.
  DataElement(uint16_t group, uint16_t element, uint32_t length, uint8_t* value, int owns);
  ~DataElement();
  DataElement(const DataElement&) = delete;
  DataElement& operator=(const DataElement&) = delete;

  uint32_t Tag() const { return ((uint32_t)group << 16) | element; }

  uint16_t group;
  uint16_t element;
  uint32_t length;
  uint8_t* value;
  int32_t ownsValue;
  ItemList* items;
  uint16_t vr;
};

class DataObject {
 public:
  DataObject();
  virtual ~DataObject();
  DataObject(const DataObject&) = delete;
  DataObject& operator=(const DataObject&) = delete;

  virtual int PushSequenceItem(DataObject* item);
  virtual int PushElement(DataElement* element);
  virtual DataElement* PopElement();
  virtual int ResetDataObject();

  DataElement* GetElement(uint16_t group, uint16_t element);
  uint16_t GetUInt16(uint16_t group, uint16_t element);
  // Copies a text or UID value (NUL and trailing blanks dropped) into out; 1 when found.
  int GetText(uint16_t group, uint16_t element, char* out, size_t size);
  int Empty() const { return elements_.empty(); }
  int Reading() const { return reading_; }
  // Encoded length in implicit VR: elements, their group lengths and nested items.
  uint32_t TotalLength() const;
  // Encoded length of a group's elements as the implicit writer would count them.
  uint32_t GroupLength(uint16_t group) const;
  // Removes and deletes every element of a group; 1 when any was there.
  int RemoveGroup(uint16_t group);

 private:
  void StartReading();

  std::vector<DataElement*> elements_; // filling: push order; reading: tag order
  size_t next_;                         // reading: next element to hand out
  int32_t lastGroupLength_;             // reading: -1 before a group's length went out
  DataElement* lastPushed_;
  int32_t reading_;
};

// What one element adds to its group's length in implicit VR.
uint32_t CountedLength(const DataElement* e);

class DataSetObject : public DataObject {};
class CommandObject : public DataObject {};

// Helpers that build elements.
DataElement* NewUInt16Element(uint16_t group, uint16_t element, uint16_t value, uint16_t vr);
DataElement* NewUInt32Element(uint16_t group, uint16_t element, uint32_t value, uint16_t vr);
// A text value padded to even length with pad (a blank for texts, NUL for UIDs).
DataElement* NewTextElement(uint16_t group, uint16_t element, const char* text, uint16_t vr);
DataElement* CopyElement(const DataElement* from);
// Pushes a text element; 1 when stored.
int PushText(DataObject* object, uint16_t group, uint16_t element, const char* text, uint16_t vr);
