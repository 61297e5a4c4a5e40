// Data-set encodings: implicit VR little endian, explicit VR little and big endian.
// Writers consume the object (elements come out in tag order with their computed
// group lengths); readers push what they read into the object and check every length
// against the bytes the stream holds before they use it.
#pragma once
#include <cstdint>

#include "film/dicom/byte_stream.h"
#include "film/dicom/data_object.h"

class DataDictionary;

enum TransferSyntaxKind { kImplicitLittleEndian = 100, kExplicitLittleEndian = 101, kExplicitBigEndian = 102 };

extern const char* const kImplicitVrLittleEndianUid; // "1.2.840.10008.1.2"

// The fixed table, searched in order: its rows and the kind of a UID (0: not there).
int TransferSyntaxRows();
const char* TransferSyntaxRowUid(int row);
int TransferSyntaxKindOf(const char* uid);

// Nested items deeper than this are refused (a peer cannot exhaust the stack).
const int kMaxItemDepth = 16;

int ReadImplicitVr(ByteStream* stream, DataObject* object, const DataDictionary* dictionary);
int WriteImplicitVr(DataObject* object, ByteStream* stream);
int ReadExplicitVr(ByteStream* stream, DataObject* object);
int WriteExplicitVr(DataObject* object, ByteStream* stream);
// Set the stream's byte order for the kind, then read or write in its form.
int ReadDataSetOfKind(ByteStream* stream, DataObject* object, int kind, const DataDictionary* dictionary);
int WriteDataSetOfKind(DataObject* object, ByteStream* stream, int kind);
int WriteSequenceItems(ItemList* items, ByteStream* stream);
int ReadSequenceItems(ByteStream* stream, DataObject* object);

// Streams that begin with a file meta group (group 0002) and switch to the syntax its
// (0002,0010) names from the first element of a later group; a syntax not in the
// table fails.
int ReadDataSetBySyntaxKind(ByteStream* stream, DataObject* object, int kind, const DataDictionary* dictionary);
int WriteDataSetBySyntaxKind(DataObject* object, ByteStream* stream, int kind);
// Replaces the object's group 0002 by a generated file meta group.
int BuildMetaHeader(DataObject* object, const char* callingTitle, const char* implementationClass,
                    const char* implementationVersion);
