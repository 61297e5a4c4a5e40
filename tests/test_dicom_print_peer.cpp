// The print client against dcmtk's print SCP on the loopback: association accepted,
// released and aborted, frames filmed with every status success and the stored pixel
// data equal to the frames sent.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "film/dicom/pdu.h"
#include "film/dicom/print_job.h"
#include "film/dicom/print_sop.h"
#include "tests/support/dcmprscp_peer.h"
#include "tests/support/temp_dir.h"

namespace {

class PrintPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DcmprscpPeer::Available()) GTEST_SKIP() << "dcmprscp is not available in this build";
    peer_.reset(new DcmprscpPeer(dir_.Path()));
    ASSERT_TRUE(peer_->Start());
    port_ = std::to_string(peer_->Port());
  }
  void Associate(PDU* pdu) {
    pdu->AddAbstractSyntax(kGrayscalePrintMetaUid);
    pdu->AddAbstractSyntax(kPrintJobUid);
    pdu->SetCallingTitle("QMV");
    pdu->SetCalledTitle(peer_->Title());
    pdu->Socket()->timeOutSeconds = 20;
  }
  TempDir dir_;
  std::unique_ptr<DcmprscpPeer> peer_;
  std::string port_;
};

std::vector<uint8_t> Frame(int side, int seed) {
  std::vector<uint8_t> f((size_t)side * side);
  for (size_t i = 0; i < f.size(); i++) f[i] = (uint8_t)((i * 7 + (i / side) * 3 + seed * 31) & 0xFF);
  return f;
}

TEST_F(PrintPeer, AssociationIsAcceptedReleasedAndAborted) {
  {
    PDU pdu;
    Associate(&pdu);
    ASSERT_TRUE(pdu.ConnectAssociation("127.0.0.1", port_.c_str()));
    // The print job context is refused; the meta class is taken.
    EXPECT_NE(pdu.FindAcceptedContext(kGrayscalePrintMetaUid), 0);
    EXPECT_EQ(pdu.FindAcceptedContext(kPrintJobUid), 0);
    EXPECT_EQ(pdu.PeerMaximumLength(), 16384u);
    EXPECT_TRUE(pdu.CloseAssociation());
    EXPECT_FALSE(pdu.Connected());
  }
  {
    PDU pdu;
    Associate(&pdu);
    ASSERT_TRUE(pdu.ConnectAssociation("localhost", port_.c_str()));
    pdu.Abort(kAbortSourceUser, kAbortReasonNotSpecified);
    EXPECT_FALSE(pdu.Connected());
  }
  // After an abort the camera still takes the next association.
  PDU pdu;
  Associate(&pdu);
  EXPECT_TRUE(pdu.ConnectAssociation("127.0.0.1", port_.c_str()));
  pdu.CloseAssociation();
  // The camera serves one association at a time. One that accepts none of the
  // proposed contexts is closed and fails.
  PDU none;
  none.AddAbstractSyntax(kPrintJobUid);
  none.SetCallingTitle("QMV");
  none.SetCalledTitle(peer_->Title());
  none.Socket()->timeOutSeconds = 20;
  EXPECT_FALSE(none.ConnectAssociation("127.0.0.1", port_.c_str()));
  EXPECT_FALSE(none.Connected());
}

TEST_F(PrintPeer, FiveFramesAtTwoByTwoAreStoredByteForByte) {
  const int side = 1024;
  char medium[] = "blue";
  StartDicomPrintJob(4, side, 1, peer_->Title(), "QMV", "127.0.0.1", port_.c_str(), medium);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 5; i++) {
    frames.push_back(Frame(side, i));
    AddDicomFrame(frames.back().data(), 0);
  }
  CloseFrameGroup();
  ASSERT_EQ(gDicomPrintJob.filmBoxes.size(), 2u);
  EXPECT_EQ(RunDicomPrintJob(), kPrintJobDone) << gDicomPrintFailure;
  EXPECT_EQ(gDicomReportCount, 0) << "a status other than success came back";
  // Every frame came back as one hardcopy image with the same pixels.
  std::vector<std::vector<unsigned char>> stored;
  for (const std::string& file : peer_->StoredFiles()) {
    // Hardcopy images are named HG_..., stored prints SP_...
    std::string dump = peer_->Dump(file);
    if (std::filesystem::path(file).filename().string().rfind("HG_", 0) != 0) continue;
    EXPECT_NE(dump.find("(0028,0010) US 1024"), std::string::npos);
    stored.push_back(peer_->PixelData(file));
  }
  ASSERT_EQ(stored.size(), 5u);
  int matched = 0;
  for (const auto& f : frames)
    for (const auto& s : stored)
      if (s.size() == f.size() && memcmp(s.data(), f.data(), f.size()) == 0) {
        matched++;
        break;
      }
  EXPECT_EQ(matched, 5);
}

TEST_F(PrintPeer, ClosedPortIsConnectFailed) {
  peer_->Stop();
  char medium[] = "BLUE";
  StartDicomPrintJob(1, 16, 1, peer_->Title(), "QMV", "127.0.0.1", port_.c_str(), medium);
  std::vector<uint8_t> f(256, 1);
  AddDicomFrame(f.data(), 0);
  CloseFrameGroup();
  EXPECT_EQ(RunDicomPrintJob(), kPrintJobNoAssociation);
  EXPECT_STREQ(gDicomPrintFailure, "Connect failed");
}

}  // namespace
