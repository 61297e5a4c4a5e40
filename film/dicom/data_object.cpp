/*
 * Keeps the elements of one DICOM object and hands them out in encoding order. An object is filled
 * through PushElement and PushSequenceItem; the first PopElement sorts it and bars further pushes
 * until it is drained or reset. The object owns an element from a successful push until it is
 * popped, and next_ marks where the owned part begins. CountedLength and TotalLength call each
 * other to size nested sequences, and PopElement uses the same count for the group lengths it
 * creates.
 */
#include "film/dicom/data_object.h"

#include <algorithm>
#include <cstring>

DataElement::DataElement(uint16_t g, uint16_t e, uint32_t len, int allocate)
    : group(g), element(e), length(len), value(nullptr), ownsValue(0), items(nullptr), vr(0) {
  if (length != kUndefinedLength && (length & 1)) length++;
  if (allocate && length && length != kUndefinedLength) {
    value = new uint8_t[length];
    // The fill also sets the pad byte: a length of 5 becomes 6, and the sixth byte stays 0 unless
    // the caller writes it.
    memset(value, 0, length);
    ownsValue = 1;
  }
}

DataElement::DataElement(uint16_t g, uint16_t e, uint32_t len, uint8_t* v, int owns)
    : group(g), element(e), length(len), value(v), ownsValue(owns), items(nullptr), vr(0) {}

DataElement::~DataElement() {
  if (ownsValue) delete[] value;
  if (items) {
    for (DataObject* item : *items) delete item;
    delete items;
  }
}

// Header of 8 bytes plus the value, made even. A sequence with one item holding a single 2-byte
// element counts 8 + 16 + (10 + 12) + 8 = 54, where 16 covers the item's header and its delimiter.
// Pixel data fragments have no item delimiter, so they add 8 plus their length.
uint32_t CountedLength(const DataElement* e) {
  uint32_t length = e->length == kUndefinedLength ? 0 : e->length;
  uint32_t counted = 8 + length + (length & 1);
  if (e->items && !e->items->empty()) {
    if (e->group == 0x7FE0 && e->element == 0x0010) {
      for (DataObject* item : *e->items) {
        DataElement* fragment = item->GetElement(0xFFFE, 0xE000);
        counted += 8 + (fragment ? fragment->length : 0);
      }
    } else {
      for (DataObject* item : *e->items) counted += 16 + item->TotalLength();
    }
    counted += 8; // sequence delimitation
  }
  return counted;
}

DataObject::DataObject() : next_(0), lastGroupLength_(-1), lastPushed_(nullptr), reading_(0) {}

DataObject::~DataObject() {
  // Elements before next_ were popped and belong to whoever took them.
  for (size_t i = next_; i < elements_.size(); i++) delete elements_[i];
}

int DataObject::PushElement(DataElement* element) {
  if (reading_ || !element) return 0;
  if (element->length == kUndefinedLength) element->length = 0;
  // A pushed group length is dropped yet reported as stored, because PopElement computes its own.
  // When 0 is returned, the element still belongs to the caller.
  if (element->element == 0) {
    delete element;
    return 1;
  }
  elements_.push_back(element);
  lastPushed_ = element;
  return 1;
}

// The item joins the element pushed last, whose destructor will delete it, so push a sequence
// element before its items.
int DataObject::PushSequenceItem(DataObject* item) {
  if (reading_ || !lastPushed_ || !item) return 0;
  if (!lastPushed_->items) lastPushed_->items = new ItemList;
  lastPushed_->items->push_back(item);
  return 1;
}

void DataObject::StartReading() {
  std::stable_sort(elements_.begin(), elements_.end(),
                   [](const DataElement* a, const DataElement* b) { return a->Tag() < b->Tag(); });
  next_ = 0;
  lastGroupLength_ = -1;
  reading_ = 1;
}

DataElement* DataObject::PopElement() {
  if (!reading_) {
    if (elements_.empty()) return nullptr;
    StartReading();
  }
  if (next_ >= elements_.size()) {
    elements_.clear();
    next_ = 0;
    reading_ = 0;
    lastPushed_ = nullptr;
    return nullptr;
  }
  DataElement* e = elements_[next_];
  // next_ does not move here, so the following call returns the element itself. Holding
  // (0008,0016) and (0010,0010), the object gives 0008,0000, then 0008,0016, 0010,0000, 0010,0010
  // and null. The initial -1 differs from every group, 0000 included.
  if (lastGroupLength_ != (int32_t)e->group) {
    // The group's computed length goes out first.
    uint32_t length = 0;
    for (size_t i = next_; i < elements_.size() && elements_[i]->group == e->group; i++)
      length += CountedLength(elements_[i]);
    lastGroupLength_ = e->group;
    DataElement* g = NewUInt32Element(e->group, 0x0000, length, kVrUL);
    return g;
  }
  next_++;
  if (next_ >= elements_.size()) {
    elements_.clear();
    next_ = 0;
    reading_ = 0;
    lastPushed_ = nullptr;
    lastGroupLength_ = -1;
  }
  return e;
}

int DataObject::ResetDataObject() {
  for (size_t i = next_; i < elements_.size(); i++) delete elements_[i];
  elements_.clear();
  next_ = 0;
  reading_ = 0;
  lastGroupLength_ = -1;
  lastPushed_ = nullptr;
  return 1;
}

DataElement* DataObject::GetElement(uint16_t group, uint16_t element) {
  for (size_t i = next_; i < elements_.size(); i++)
    if (elements_[i]->group == group && elements_[i]->element == element) return elements_[i];
  return nullptr;
}

// A result of 0 can mean a missing element, a length other than 2, or a real zero.
uint16_t DataObject::GetUInt16(uint16_t group, uint16_t element) {
  DataElement* e = GetElement(group, element);
  if (!e || !e->value || e->length != 2) return 0;
  uint16_t v;
  memcpy(&v, e->value, 2);
  return v;
}

int DataObject::GetText(uint16_t group, uint16_t element, char* out, size_t size) {
  if (!size) return 0;
  out[0] = 0;
  DataElement* e = GetElement(group, element);
  if (!e) return 0;
  size_t n = e->value ? e->length : 0;
  if (n > size - 1) n = size - 1;
  if (n) memcpy(out, e->value, n);
  out[n] = 0;
  size_t len = strlen(out);
  while (len && (out[len - 1] == ' ')) out[--len] = 0;
  return 1;
}

uint32_t DataObject::GroupLength(uint16_t group) const {
  uint32_t length = 0;
  for (size_t i = next_; i < elements_.size(); i++)
    if (elements_[i]->group == group) length += CountedLength(elements_[i]);
  return length;
}

uint32_t DataObject::TotalLength() const {
  uint32_t total = 0;
  int32_t lastGroup = -1;
  std::vector<uint16_t> groups;
  for (size_t i = next_; i < elements_.size(); i++) {
    total += CountedLength(elements_[i]);
    if (elements_[i]->group != lastGroup &&
        std::find(groups.begin(), groups.end(), elements_[i]->group) == groups.end()) {
      groups.push_back(elements_[i]->group);
      // Header and 4-byte value of the group length; the list keeps a group with scattered
      // elements from being charged twice.
      total += 12;
    }
    lastGroup = elements_[i]->group;
  }
  return total;
}

int DataObject::RemoveGroup(uint16_t group) {
  if (reading_) return 0;
  int any = 0;
  std::vector<DataElement*> kept;
  for (DataElement* e : elements_) {
    if (e->group == group) {
      // Otherwise PushSequenceItem would write into a deleted element.
      if (e == lastPushed_) lastPushed_ = nullptr;
      delete e;
      any = 1;
    } else {
      kept.push_back(e);
    }
  }
  elements_.swap(kept);
  return any;
}

DataElement* NewUInt16Element(uint16_t group, uint16_t element, uint16_t value, uint16_t vr) {
  DataElement* e = new DataElement(group, element, 2, 1);
  memcpy(e->value, &value, 2);
  e->vr = vr;
  return e;
}

DataElement* NewUInt32Element(uint16_t group, uint16_t element, uint32_t value, uint16_t vr) {
  DataElement* e = new DataElement(group, element, 4, 1);
  memcpy(e->value, &value, 4);
  e->vr = vr;
  return e;
}

DataElement* NewTextElement(uint16_t group, uint16_t element, const char* text, uint16_t vr) {
  size_t n = strlen(text);
  DataElement* e = new DataElement(group, element, (uint32_t)n, 1);
  if (n) memcpy(e->value, text, n);
  // The constructor rounded the length up, so index n exists: "ABC" gets length 4 and a blank at
  // index 3.
  if (n & 1) e->value[n] = vr == kVrUI ? 0 : ' ';
  e->vr = vr;
  return e;
}

// Copies the value and VR into memory of its own; nested items are not copied.
DataElement* CopyElement(const DataElement* from) {
  DataElement* e = new DataElement(from->group, from->element, from->length, 1);
  if (from->value && from->length) memcpy(e->value, from->value, from->length);
  e->vr = from->vr;
  return e;
}

int PushText(DataObject* object, uint16_t group, uint16_t element, const char* text, uint16_t vr) {
  DataElement* e = NewTextElement(group, element, text, vr);
  if (object->PushElement(e)) return 1;
  delete e;
  return 0;
}
