// The fixed records exchanged with the scanner side over TCP: the request block sent
// to the scanner host (MsgBlock) with the records of its bodies, the four-byte status
// reply (AckBlock), and the header with which the console opens every connection to
// the server (XferBlock). Layouts are byte-exact and packed; in memory every number
// is in host order, and the Put/Get/Swap routines below bring them to and from the
// big-endian wire. Never take a pointer to a packed number: copy with memcpy.
#pragma once
#include <cstddef>
#include <cstdint>

const int kMsgBlockSize = 66072;
const int kMsgPathSize = 260;
const int kMsgBodyOffset = 268;
const int kMsgBodySize = kMsgBlockSize - kMsgBodyOffset;

// MsgCommand: the letter at offset 4 of a MsgBlock.
enum MsgCommand {
  MsgSendStudy = 'M',      // TransmitStudy
  MsgScoutValues = 'C',    // TransmitScoutValues
  MsgFilmValues = 'F',     // TransmitFilmValues
  MsgSaveValues = 'S',     // SaveStudyValues
  MsgExposeFilm = 'E',     // ExposeFilm
};

#pragma pack(push, 1)

// Set to all zero before every use; a field a command does not fill stays zero.
struct MsgBlock {
  uint8_t zero0[4];
  char command;            // MsgCommand
  uint8_t zero5;           // always 0
  uint8_t zero6[2];
  char path[kMsgPathSize]; // NUL-terminated, host form (ToUnixPath); empty for 'E'
  uint8_t body[kMsgBodySize]; // big-endian numbers
};

// The 'M' body at offset 268: the sizes of what follows the block and the path again.
struct MsgStudyBody {
  int32_t pixelBytes;      // 268: pixel bytes that follow the ".si" bytes
  char path[kMsgPathSize]; // 272: the study path in host form
  int32_t siBytes;         // 532: ".si" bytes that follow the block
};

// One slice of the 'C' readback; 28 bytes, big-endian on the wire.
struct ReadbackSlice {
  float Thick;
  float Fov;               // cm
  float Left;              // mm
  float Ant;
  float Sup;
  int16_t Theta;
  int16_t Phi;
  int16_t Psi;
  int16_t stackIndex;      // 0 for the first stack of the list
};

struct ImageValuesArrow {
  int16_t number;          // 0..3; all four fields -1 when the arrow is absent
  int16_t x;
  int16_t y;
  int16_t angle;
};

// The per-image record of the 'F' and 'S' bodies; 66 bytes, big-endian on the wire.
struct ImageValuesRecord {
  int16_t ordinal;         // 0
  int16_t imageNumber;     // 2
  int16_t invert;          // 4
  int16_t windowLevel;     // 6
  int16_t windowWidth;     // 8
  float zoom;              // 10
  int16_t centerX;         // 14
  int16_t centerY;         // 16
  int16_t roiKind;         // 18: 1 rectangle, 2 ellipse, -1 none
  int16_t roiCenterX;      // 20
  int16_t roiCenterY;      // 22
  int16_t roiWidth;        // 24
  int16_t roiHeight;       // 26
  int16_t roiLevel;        // 28
  int16_t roiWindow;       // 30
  ImageValuesArrow arrows[4]; // 32
  int16_t orientation;     // 64
};

// The four-byte status reply, in both directions. Unsigned bytes, no byte order.
struct AckBlock {
  uint8_t XfrStatus;       // XfrDone, XfrFailed, XfrNoScoutImage
  uint8_t RqstStatus;      // RqstDone, RqstRefused, RQST_PROC_ERROR
  uint8_t QMV_State;       // QmvStateReady, QmvStateLocked, QmvStateFailed
  uint8_t reserved;        // 0
};

// The host's reply to 'M': the status, then where it stored the study (host form).
struct MsgStudyReply {
  AckBlock ack;
  char path[kMsgPathSize];
};

// The header that opens every connection to the server; numbers big-endian on the
// wire (see SwapXferFileFields and GetXferLimits for what is converted).
struct XferBlock {
  char command;            // 0: XferCommand
  uint8_t unused[7];       // 1
  int32_t fileCount;       // 8: 1 or 2
  char name1[260];         // 12: the pixel file ('M': the reference path of the list)
  int32_t size1;           // 272
  char name2[260];         // 276: the ".si" file
  int32_t size2;           // 536
  int16_t firstScoutSlice; // 540: 1-based ('E')
  int16_t limitWords[3];   // 542: console limit words 0..2
  float limitValues[9];    // 548: console limit values 0..8
  int16_t limitWord3;      // 584: passed on as it arrived
  float limitValue9;       // 586: passed on as it arrived
  int16_t carried[6];      // 590: passed on as they arrived, read by no one
  int16_t limitWords4[3];  // 602: console limit words 4..6
  float limitValue10;      // 608
  int32_t lastScoutSlice;  // 612: 1-based ('E')
};

#pragma pack(pop)

static_assert(sizeof(MsgBlock) == 66072, "MsgBlock");
static_assert(offsetof(MsgBlock, command) == 4, "MsgBlock command");
static_assert(offsetof(MsgBlock, zero5) == 5, "MsgBlock byte 5");
static_assert(offsetof(MsgBlock, path) == 8, "MsgBlock path");
static_assert(offsetof(MsgBlock, body) == 268, "MsgBlock body");
static_assert(sizeof(MsgStudyBody) == 268, "MsgStudyBody");
static_assert(kMsgBodyOffset + offsetof(MsgStudyBody, path) == 272, "MsgStudyBody path");
static_assert(kMsgBodyOffset + offsetof(MsgStudyBody, siBytes) == 532, "MsgStudyBody siBytes");
static_assert(sizeof(ReadbackSlice) == 28, "ReadbackSlice");
static_assert(offsetof(ReadbackSlice, Theta) == 20, "ReadbackSlice Theta");
static_assert(offsetof(ReadbackSlice, stackIndex) == 26, "ReadbackSlice stackIndex");
static_assert(sizeof(ImageValuesArrow) == 8, "ImageValuesArrow");
static_assert(sizeof(ImageValuesRecord) == 66, "ImageValuesRecord");
static_assert(offsetof(ImageValuesRecord, zoom) == 10, "ImageValuesRecord zoom");
static_assert(offsetof(ImageValuesRecord, roiKind) == 18, "ImageValuesRecord roiKind");
static_assert(offsetof(ImageValuesRecord, arrows) == 32, "ImageValuesRecord arrows");
static_assert(offsetof(ImageValuesRecord, orientation) == 64, "ImageValuesRecord orientation");
static_assert(sizeof(AckBlock) == 4, "AckBlock");
static_assert(sizeof(MsgStudyReply) == 264, "MsgStudyReply");
static_assert(sizeof(XferBlock) == 616, "XferBlock");
static_assert(offsetof(XferBlock, fileCount) == 8, "XferBlock fileCount");
static_assert(offsetof(XferBlock, name1) == 12, "XferBlock name1");
static_assert(offsetof(XferBlock, size1) == 272, "XferBlock size1");
static_assert(offsetof(XferBlock, name2) == 276, "XferBlock name2");
static_assert(offsetof(XferBlock, size2) == 536, "XferBlock size2");
static_assert(offsetof(XferBlock, firstScoutSlice) == 540, "XferBlock firstScoutSlice");
static_assert(offsetof(XferBlock, limitWords) == 542, "XferBlock limitWords");
static_assert(offsetof(XferBlock, limitValues) == 548, "XferBlock limitValues");
static_assert(offsetof(XferBlock, limitWord3) == 584, "XferBlock limitWord3");
static_assert(offsetof(XferBlock, limitValue9) == 586, "XferBlock limitValue9");
static_assert(offsetof(XferBlock, carried) == 590, "XferBlock carried");
static_assert(offsetof(XferBlock, limitWords4) == 602, "XferBlock limitWords4");
static_assert(offsetof(XferBlock, limitValue10) == 608, "XferBlock limitValue10");
static_assert(offsetof(XferBlock, lastScoutSlice) == 612, "XferBlock lastScoutSlice");

// Where the senders' bodies lie in a MsgBlock (whole-block offsets).
const int kMsgStudyReplySize = 264;
const int kReadbackCountOffset = 536;   // int16, negative in presat mode
const int kReadbackScoutSliceOffset = 538;
const int kReadbackScoutImageOffset = 540;
const int kReadbackSlicesOffset = 542;  // kReadbackSlices ReadbackSlice records
const int kReadbackSlices = 256;
const int kReadbackTotalOffset = 7710;  // int16
const int kReadbackChecksumOffset = 7712; // int32
const int kFilmCopiesOffset = 536;      // uint8
const int kFilmFormatOffset = 537;      // uint8
const int kImageValuesOffset = 538;     // ImageValuesRecord entries, then the terminator
const int kMaxImageValues = 991;        // records before the terminating one

// XfrStatus values.
enum { XfrDone = 0, XfrFailed = 1, XfrNoScoutImage = 3 };
// RqstStatus values.
enum { RqstDone = 0, RqstRefused = 2, RQST_PROC_ERROR = 3 };
// QMV_State values.
enum { QmvStateFailed = 0, QmvStateLocked = 1, QmvStateReady = 2 };

// XferCommand: the letter at offset 0 of an XferBlock.
enum XferCommand {
  XferStudy = 'S',         // a study to show
  XferScoutSlices = 'E',   // scout slices to pick scout images on
  XferScoutList = 'M',     // open the listed scout series for scouting
  XferPlaneRequest = 'A',  // a plane request of the interventional screen
  XferInterventional = 'I',// open the interventional screen
  XferLeaveMode = 'B',     // leave the current operating mode
};

const int kXferBlockSize = 616;
const int kXferLimitsOffset = 542;
const int kXferLimitsSize = 70;         // offsets 542 .. 611
// "ACK" or "NAK" and four zero bytes.
const int kAckNakSize = 7;
// The interventional screen's reply to 'A': "ACK", an int32 count in little-endian
// order, the exam record and the button index.
const int kPlaneReplySize = 10580;
const int kPlaneReplyCount = 10573;

// Big-endian numbers at any byte position.
void PutWire16(uint8_t* p, int16_t value);
void PutWire32(uint8_t* p, int32_t value);
void PutWireFloat(uint8_t* p, float value);
int16_t GetWire16(const uint8_t* p);
int32_t GetWire32(const uint8_t* p);
float GetWireFloat(const uint8_t* p);

// The records' wire form: out and in hold sizeof the record bytes.
void PutReadbackSlice(uint8_t* out, const ReadbackSlice* slice);
void GetReadbackSlice(const uint8_t* in, ReadbackSlice* slice);
void PutImageValuesRecord(uint8_t* out, const ImageValuesRecord* record);
void GetImageValuesRecord(const uint8_t* in, ImageValuesRecord* record);
// The record that ends the list: -1 in every int16, -1.0 in the float.
void SetImageValuesTerminator(ImageValuesRecord* record);

// Fills the 'M' body: the path (already in host form) and both sizes, big-endian.
// False, with the body left zero, when the path does not fit its field.
bool PutMsgStudyBody(MsgBlock* block, const char* hostPath, int32_t pixelBytes, int32_t siBytes);
// The path of the host's 'M' reply into out; false (out empty) when the text is
// empty, not terminated inside its field, or does not fit out.
bool GetStudyReplyPath(const MsgStudyReply* reply, char* out, size_t outSize);

// Reverses, in place and in either direction, the numbers of an XferBlock that the
// server converts for every letter but 'B' and 'I': the file count, both sizes and
// the first and last scout slice.
void SwapXferFileFields(XferBlock* block);
// The console limits of a header as it arrived (offsets 542 .. 611) in the layout of
// the scan-limits record: words 0..2 and values 0..8 converted, the 18 bytes from 584
// as they came, words 4..6 and value 10 converted. out holds kXferLimitsSize bytes.
void GetXferLimits(const XferBlock* wire, uint8_t* out);
// A converted header whose announced files can be trusted: a file count of 1 or 2,
// sizes that are not negative and names terminated inside their fields.
bool CheckXferFiles(const XferBlock* block);
// The seven-byte acknowledgement: "ACK" when ack is nonzero, else "NAK".
void FillAckNak(uint8_t* out, int ack);
