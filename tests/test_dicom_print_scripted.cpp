// The print job against a scripted camera: the whole exchange, event reports
// answered mid-wait, refused creates, aborts, warnings and a full print queue, and
// the job model (film boxes, formats, medium, copies).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "film/dicom/byte_stream.h"
#include "film/dicom/data_object.h"
#include "film/dicom/dimse.h"
#include "film/dicom/print_job.h"
#include "film/dicom/print_sop.h"
#include "film/dicom/transfer_syntax.h"
#include "tests/support/dicom_scripted_scp.h"

namespace {

// Each Film call runs one complete print job in process: the socket factory hook hands the client
// a ScriptedScp built from gScript, and what the client sends ends up in the record behind
// gRecord. A test changes gScript first, calls Film, then compares the recorded requests, releases
// and aborts with the result code and gDicomPrintFailure. Sent data sets are decoded again to
// check single attributes. Script and record outlive a single job, so a test that runs several
// jobs resets them between runs.
ScpScript gScript;
// Points at the running fixture's record_, so it is valid only during that test.
ScpRecord* gRecord = nullptr;

// The factory takes no arguments, which is why the script and the record reach the socket through
// globals.
DicomSocket* MakeScp() { return new ScriptedScp(gScript, gRecord); }

class PrintScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh script drops whatever the previous test changed.
    gScript = ScpScript();
    gRecord = &record_;
    gDicomSocketFactory = MakeScp;
  }
  // The hook is global; left set, it would give later tests the scripted camera too.
  void TearDown() override { gDicomSocketFactory = nullptr; }

  // Start, add, close and run must come in this order. Frame i is filled with the byte i, so a
  // test can tell from one pixel which frame reached which image box.
  int Film(int format, int frames, const char* mediumText = "BLUE", int copies = 1) {
    char medium[32];
    // The job is given a writable array instead of the const text; more than 31 characters would
    // be cut.
    snprintf(medium, sizeof(medium), "%s", mediumText);
    StartDicomPrintJob(format, 8, copies, "CAMERA", "QMV", "127.0.0.1", "104", medium);
    for (int i = 0; i < frames; i++) {
      // 64 bytes are 8 by 8 pixels of one byte. The vector is gone before the job runs, so the job
      // cannot depend on this buffer.
      std::vector<uint8_t> f(64, (uint8_t)i);
      AddDicomFrame(f.data(), 0);
    }
    // Ends the group even when the last film is only part full: 3 frames at format 4 still print
    // as one film.
    CloseFrameGroup();
    return RunDicomPrintJob();
  }
  // Commands in the order they were received, including answers the client sends, such as
  // kNEventReportRsp.
  std::vector<uint16_t> Commands() const {
    std::vector<uint16_t> c;
    for (const ScpRequest& r : record_.requests) c.push_back(r.command);
    return c;
  }
  int Count(uint16_t command) const {
    int n = 0;
    for (const ScpRequest& r : record_.requests) n += r.command == command;
    return n;
  }
  // A data set as sent, decoded.
  static DataObject* Decode(const std::vector<uint8_t>& bytes) {
    uint8_t* copy = new uint8_t[bytes.size() + 1];
    memcpy(copy, bytes.data(), bytes.size());
    MemoryStream s(copy, (int32_t)bytes.size(), 1, 1);
    // The caller owns the returned object and deletes it.
    DataObject* o = new DataSetObject;
    // Implicit VR carries no type field per element, so this reads only data sets sent in that
    // transfer syntax.
    ReadImplicitVr(&s, o, nullptr);
    return o;
  }
  static std::string Text(DataObject* o, uint16_t g, uint16_t e) {
    char t[80];
    o->GetText(g, e, t, sizeof(t));
    return t;
  }
  ScpRecord record_;
};

TEST_F(PrintScripted, OneFilmBoxGivesTheWholeExchangeInOrder) {
  EXPECT_EQ(Film(4, 3), kPrintJobDone) << gDicomPrintFailure;
  // Session and film box are created, three image boxes set, the film printed, the print job
  // queried, then film box and session deleted. Format 4 has a fourth position, but without a
  // frame it gets no N-SET.
  std::vector<uint16_t> expected = {kNCreateRq, kNCreateRq, kNSetRq, kNSetRq, kNSetRq,
                                    kNActionRq, kNGetRq, kNDeleteRq, kNDeleteRq};
  EXPECT_EQ(Commands(), expected);
  EXPECT_EQ(record_.requests[0].classUid, kBasicFilmSessionUid);
  EXPECT_EQ(record_.requests[1].classUid, kBasicFilmBoxUid);
  EXPECT_EQ(record_.requests[2].instanceUid, "1.2.3.200.1.1");
  EXPECT_EQ(record_.requests[5].instanceUid, "1.2.3.200.1");
  EXPECT_EQ(record_.requests[6].instanceUid, "1.2.3.400.1");
  EXPECT_EQ(record_.requests[7].instanceUid, "1.2.3.200.1");
  EXPECT_EQ(record_.requests[8].instanceUid, "1.2.3.100");
  EXPECT_EQ(record_.releases, 1);
  EXPECT_EQ(record_.aborts, 0);
  EXPECT_EQ(gDicomReportCount, 0);
  // The film box refers to the session; image positions count from 1.
  DataObject* box = Decode(record_.requests[1].dataSet);
  EXPECT_EQ(Text(box, 0x2010, 0x0010), "STANDARD\\2,2");
  // Referenced Film Session Sequence; its single item names the session created by request 0.
  DataElement* ref = box->GetElement(0x2010, 0x0500);
  ASSERT_TRUE(ref && ref->items && ref->items->size() == 1);
  EXPECT_EQ(Text((*ref->items)[0], 0x0008, 0x1155), "1.2.3.100");
  delete box;
  for (int k = 0; k < 3; k++) {
    // Image boxes start at request 2. For k = 2 this is request 4, with position 3 and pixels of
    // value 2.
    DataObject* image = Decode(record_.requests[2 + k].dataSet);
    EXPECT_EQ(image->GetUInt16(0x2020, 0x0010), k + 1);
    DataElement* seq = image->GetElement(0x2020, 0x0110);
    ASSERT_TRUE(seq && seq->items && seq->items->size() == 1);
    DataElement* pixels = (*seq->items)[0]->GetElement(0x7FE0, 0x0010);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->length, 64u);
    EXPECT_EQ(pixels->value[0], k);
    delete image;
  }
}

TEST_F(PrintScripted, EventReportWhileAnImageBoxAnswerIsAwaitedIsAnswered) {
  gScript.eventBeforeFirstSetResponse = true;
  EXPECT_EQ(Film(1, 1), kPrintJobDone) << gDicomPrintFailure;
  // The event report's answer went out between the N-SET and the N-ACTION.
  std::vector<uint16_t> expected = {kNCreateRq, kNCreateRq, kNSetRq, kNEventReportRsp,
                                    kNActionRq, kNGetRq, kNDeleteRq, kNDeleteRq};
  EXPECT_EQ(Commands(), expected);
  // Status 0 is success; the answer sits at index 3, right after the only N-SET.
  EXPECT_EQ(record_.requests[3].status, 0);
  EXPECT_EQ(record_.requests[3].classUid, kPrinterUid);
}

TEST_F(PrintScripted, StatusesDecideWhetherTheFilmCounts) {
  // actionSent separates failures before the print command from those in its answer: C605 on an
  // image box stops the film before N-ACTION, C604 comes back from it. Print queue full (C601)
  // still counts as done, although its code lies in the same C range as those failures.
  struct Case {
    const char* name;
    void (*script)(ScpScript*);
    int result;
    bool actionSent;
    const char* failure;
  } cases[] = {
      {"refused film box create", [](ScpScript* s) { s->filmBoxCreateStatus = 0x0106; }, kPrintJobFilmFailed, false,
       "PrintFilm(0) failed.\nInvalid Attribute Value or Memory Requested Unavailable (status 0106)"},
      {"invalid UID", [](ScpScript* s) { s->filmBoxCreateStatus = 0x0117; }, kPrintJobFilmFailed, false,
       "PrintFilm(0) failed.\nInvalid SOP Instance UID syntax (status 0117)"},
      {"film box without instance", [](ScpScript* s) { s->filmBoxWithoutUid = true; }, kPrintJobFilmFailed, false,
       "PrintFilm(0) failed.\nNo SOP Instance UID Returned"},
      {"refused session", [](ScpScript* s) { s->sessionCreateStatus = 0x0106; }, kPrintJobFilmFailed, false,
       "PrintFilm(0) failed.\nInvalid Attribute Value or Memory Requested Unavailable (status 0106)"},
      {"warning on create", [](ScpScript* s) { s->filmBoxCreateStatus = 0x0107; }, kPrintJobDone, true, ""},
      {"memory allocation warning", [](ScpScript* s) { s->filmBoxCreateStatus = 0xB600; }, kPrintJobDone, true, ""},
      {"empty page warning", [](ScpScript* s) { s->actionStatus = 0xB603; }, kPrintJobDone, true, ""},
      {"print queue full", [](ScpScript* s) { s->actionStatus = 0xC601; }, kPrintJobDone, true, ""},
      {"image collision", [](ScpScript* s) { s->actionStatus = 0xC604; }, kPrintJobFilmFailed, true,
       "PrintFilm(0) failed.\nMultiple Images Assigned to Image Position (Image Collision) (status C604)"},
      {"refused image box", [](ScpScript* s) { s->imageSetStatus = 0xC605; }, kPrintJobFilmFailed, false,
       "PrintFilm(0) failed.\nInsufficient memory in printer to store image (status C605)"},
      {"abort on action", [](ScpScript* s) { s->abortOnAction = true; }, kPrintJobFilmFailed, true,
       "PrintFilm(0) failed.\nPDU::Read() failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so record and script are reset here, or counts and
    // statuses would carry over into the next case.
    record_ = ScpRecord();
    gScript = ScpScript();
    c.script(&gScript);
    EXPECT_EQ(Film(1, 1), c.result);
    EXPECT_EQ(Count(kNActionRq), c.actionSent ? 1 : 0);
    EXPECT_STREQ(gDicomPrintFailure, c.failure);
    if (c.result == kPrintJobDone) {
      EXPECT_EQ(Count(kNDeleteRq), 2); // film box, then session
      EXPECT_EQ(record_.releases, 1);
    } else {
      // The job ends with an abort the standard allows, and nothing after it.
      EXPECT_EQ(Count(kNDeleteRq), 0);
      EXPECT_EQ(record_.releases, 0);
      // When the camera itself aborts, the client's abort is not checked.
      if (!gScript.abortOnAction) {
        EXPECT_EQ(record_.aborts, 1);
        // Source 0 is the service user, and reason 0 means not specified.
        EXPECT_EQ(record_.abortSource, 0);
        EXPECT_EQ(record_.abortReason, 0);
      }
      EXPECT_EQ(record_.bytesAfterEnd, 0);
    }
  }
}

TEST_F(PrintScripted, RefusedAssociationSendsNothingFurther) {
  gScript.rejectAssociation = true;
  EXPECT_EQ(Film(1, 1), kPrintJobNoAssociation);
  EXPECT_STREQ(gDicomPrintFailure, "Connect failed");
  EXPECT_TRUE(record_.requests.empty());
  EXPECT_EQ(record_.aborts, 0);
  // No camera address: nothing is tried at all.
  record_ = ScpRecord();
  char medium[] = "BLUE";
  StartDicomPrintJob(1, 8, 1, "CAMERA", "QMV", "", "", medium);
  // The script still rejects associations, so this result, not kPrintJobNoAssociation, shows that
  // the address is checked before connecting.
  EXPECT_EQ(RunDicomPrintJob(), kPrintJobNoSettings);
  EXPECT_EQ(record_.associations, 0);
}

TEST_F(PrintScripted, NoPrintJobReferenceSkipsTheStatusRequest) {
  // The N-GET is addressed to the print job named in the N-ACTION answer; without that reference
  // there is nothing to query, but both deletes still follow.
  gScript.printJobReference = false;
  EXPECT_EQ(Film(1, 1), kPrintJobDone);
  EXPECT_EQ(Count(kNGetRq), 0);
  EXPECT_EQ(Count(kNDeleteRq), 2);
}

TEST_F(PrintScripted, FilmBoxWithoutImageReferencesWritesNoImageBox) {
  // Without image box references an N-SET has no target; the film is printed all the same and
  // counts as done.
  gScript.filmBoxWithoutImageSequence = true;
  EXPECT_EQ(Film(4, 2), kPrintJobDone);
  EXPECT_EQ(Count(kNSetRq), 0);
  EXPECT_EQ(Count(kNActionRq), 1);
}

TEST_F(PrintScripted, FilmBoxesFollowTheFormat) {
  EXPECT_EQ(Film(6, 14), kPrintJobDone);
  std::vector<int> perBox;
  std::vector<uint16_t> positions;
  for (const ScpRequest& r : record_.requests) {
    // Each film box create opens a new counter, and the N-SETs after it add to the last one. A
    // create must therefore come first, since back() on an empty vector is undefined.
    if (r.command == kNCreateRq && r.classUid == kBasicFilmBoxUid) {
      DataObject* box = Decode(r.dataSet);
      EXPECT_EQ(Text(box, 0x2010, 0x0010), "STANDARD\\2,3");
      delete box;
      perBox.push_back(0);
    }
    if (r.command == kNSetRq) {
      perBox.back()++;
      DataObject* image = Decode(r.dataSet);
      positions.push_back(image->GetUInt16(0x2020, 0x0010));
      delete image;
    }
  }
  EXPECT_EQ(perBox, (std::vector<int>{6, 6, 2}));
  // Positions restart at 1 on each film: 14 frames at six a film give 6, 6 and 2.
  EXPECT_EQ(positions, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2}));
  EXPECT_EQ(Count(kNActionRq), 3);
  // Format 5 is not in the table: film boxes of 12 at STANDARD\3,3.
  const char* display;
  EXPECT_EQ(FilmFormatLayout(5, &display), 12);
  EXPECT_STREQ(display, "STANDARD\\3,3");
}

TEST_F(PrintScripted, MediumAndCopiesOfTheSession) {
  // Of these three texts only "clear" selects clear film; "Clear Film" gives blue.
  struct Case {
    const char* medium;
    int copies;
    const char* type;
    const char* copiesText;
  } cases[] = {{"clear", 1, "CLEAR FILM", "1 "}, {"Clear Film", 2, "BLUE FILM ", "2 "}, {"BLUE", 3, "BLUE FILM ", "3 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.medium);
    record_ = ScpRecord();
    EXPECT_EQ(Film(1, 1, c.medium, c.copies), kPrintJobDone);
    DataObject* session = Decode(record_.requests[0].dataSet);
    // DICOM pads text to an even length. The 9 characters of BLUE FILM get a space before the
    // comparison, while the 10 of CLEAR FILM need none.
    EXPECT_EQ(Text(session, 0x2000, 0x0030) + (Text(session, 0x2000, 0x0030).size() % 2 ? " " : ""),
              std::string(c.type));
    DataElement* copies = session->GetElement(0x2000, 0x0010);
    ASSERT_TRUE(copies);
    // Compared as raw bytes, so the padding space after the digit is checked too.
    EXPECT_EQ(std::string((char*)copies->value, copies->length), c.copiesText);
    EXPECT_EQ(Text(session, 0x2000, 0x0040), "MAGAZINE");
    EXPECT_EQ(Text(session, 0x2000, 0x0020), "MED");
    delete session;
  }
}

}  // namespace
