// The ROI graph window: its title from the site name, the white plot area with the
// series drawn in the ROI's colour, and the save refused without RoiDir.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "display/portals.h"
#include "measure/roi_commands.h"
#include "measure/roi_graph.h"
#include "measure/roi_graph_win32.h"
#include "store/ini.h"
#include "store/si_chunks.h"
#include "store/study_table.h"
#include "tests/support/message_box_recorder.h"
#include "tests/support/study_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

// Puts an in-memory study into portal 0 with one rectangle ROI and four graph values, opens the
// real graph window on it, reads pixels back from the screen and then tries to save. The window
// gets its data through globals (portal table, ROI series, ini path), so they are filled before it
// opens. The ini path and the portal's image are reset once it is destroyed.
int16_t Flat(int32_t, int32_t, int32_t) { return 100; }

TEST(RoiGraphWindow, PaintsAndRefusesToSaveWithoutRoiDir) {
  TempDir dir;
  std::string savedIni = gProgramIniPath;
  // The ini file has a section but no RoiDir key, which is what makes the save at the end fail.
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", dir.WriteText("qmv.ini", "[MenuSettings]\r\n").c_str());
  InitStudyTable();
  StudyRecord* study = MakeMemoryStudy(64, 64, 4, 1, Flat);
  ASSERT_NE(nullptr, study);
  ImageRecord* image = &study->images[0];
  if (study->patientChunk) snprintf(study->patientChunk->siteName, sizeof(study->patientChunk->siteName), "Site X");
  image->patientChunk = study->patientChunk;
  image->rectRois[0] = RectRoi{};
  image->rectRois[0].left = 2, image->rectRois[0].top = 2, image->rectRois[0].right = 10, image->rectRois[0].bottom = 10;
  image->rectRois[0].present = 1;
  gRoiGraphCount = 4;
  for (int i = 0; i < 4; i++) gRoiGraphSeries[0][i] = 10.0 * i;
  gActivePortal = 0;
  gPortalTable[0].image = image;
  gPortalTable[0].study = study;

  HWND graph = OpenRoiGraphModeless(nullptr);
  ASSERT_NE(nullptr, graph);
  // RDW_UPDATENOW has the window painted before the call returns, so GetPixel reads a finished
  // drawing without a message loop.
  RedrawWindow(graph, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  char title[128];
  GetWindowTextA(graph, title, sizeof(title));
  if (study->patientChunk) EXPECT_STREQ("QUARVEL Corp. -  Site X", title);
  RECT client;
  GetClientRect(graph, &client);
  EXPECT_GT(client.right, 300);
  HDC dc = GetDC(graph);
  // A corner of the plot area is white; the value axis at x0 is black.
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, client.right - 3, client.bottom - 3));
  RoiGraphFrame f = RoiGraphFrameOf(client.right, client.bottom);
  EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, f.x0, (f.top + f.bottom) / 2));
  ReleaseDC(graph, dc);

  MessageBoxRecorder boxes;
  EXPECT_EQ(0, SaveGraphRoiImage(graph, nullptr, 0));
  ASSERT_GE(boxes.BoxCount(), 1u);
  EXPECT_EQ("RoiDir not found.", boxes.Boxes()[0].text);
  DestroyWindow(graph);
  // The portal lets go of the image before the studies are closed, so it keeps no pointer into a
  // closed study.
  gActivePortal = -1;
  gPortalTable[0].image = nullptr;
  CloseAllStudies();
  snprintf(gProgramIniPath, sizeof(gProgramIniPath), "%s", savedIni.c_str());
}

} // namespace
