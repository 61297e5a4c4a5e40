// TransmitScoutValues: the readback of the accepted (or cancelled) prescription.
#include <cstring>

#include "display/display_settings.h"
#include "display/screen_formats.h"
#include "planning/prescription_file.h"
#include "planning/scout_readback.h"
#include "planning/scout_stacks.h"
#include "planning/scouting.h"
#include "state/operating_mode.h"
#include "store/errors.h"
#include "store/si_chunks.h"
#include "store/study_table.h"

// The series FrameToFile names: series 2 for 1, series 3 for 2, else series 1.
static StudyRecord* ChosenSeries() {
  if (gFrameToFile == 1) return gScoutSeries[1];
  if (gFrameToFile == 2) return gScoutSeries[2];
  return gScoutSeries[0];
}

// Closes each open study of the list once, however often it appears in it.
static void CloseOnce(StudyRecord* studies[], int count) {
  for (int i = 0; i < count; i++) {
    StudyRecord* s = studies[i];
    if (!s) continue;
    bool seen = false;
    for (int j = 0; j < i; j++) seen = seen || studies[j] == s;
    if (!seen && s->kind != StudyFree) CloseStudy(s);
  }
}

int TransmitScoutValues() {
  ReadbackInputs in;
  memset(&in, 0, sizeof(in));
  in.table = &gReadbackTable;
  in.cursorType = gCursorType;
  in.threeD = gSlabState.threeD;
  in.slabCount = gSlabState.slabCount;
  in.sessionActive = gScoutSessionActive;
  in.label = gScoutImagePath;
  StudyRecord* series = ChosenSeries();
  in.seriesPath = series ? series->studyPath : nullptr;
  const ScoutFrame* frame = FrameToFileFrame();
  in.frameImageNumber = frame && frame->image ? frame->image->echoNumber : 0;
  int16_t angles[3] = {0, 0, 0};
  const ScoutFrame* current = LayoutFrame();
  if (current->image) {
    angles[0] = current->image->planeAngle1;
    angles[1] = current->image->planeAngle2;
    angles[2] = current->image->planeAngle3;
    in.frameAngles = angles;
  }
  in.activeStackLines = gActiveStack ? gActiveStack->LinesInStack : 0;
  in.totalImages = gScoutLimits.totalImages;

  static MsgBlock block; // 66 KB; the user-interface thread alone sends
  int16_t sent = 0;
  int32_t checksum = 0;
  BuildScoutReadback(&block, &in, &sent, &checksum);
  char prescription[260];
  if (GetPrescriptionPath(prescription, sizeof(prescription)))
    WriteReadbackType(prescription, ReadbackTypeOf(sent));

  int delivered = 0;
  StudyRecord* active = gActiveStudy;
  if (active && active->kind == StudyConsoleScout) {
    delivered = SendScoutReadback(&block);
    // Without a connection the studies and the series stay for another try.
    if (delivered < 0) return 0;
    StudyRecord* studies[4] = {active, gScoutSeries[0], gScoutSeries[1], gScoutSeries[2]};
    CloseOnce(studies, 4);
  }
  for (StudyRecord*& s : gScoutSeries) s = nullptr;
  // Back to the study and the screen format of before the console's request when
  // it recorded them (once), else the current ones again.
  int32_t slot = gCurrentStudySlot, format = gScreenFormat;
  if (gScoutReturnFormat >= 0 && gScoutReturnFormat < kScreenFormats) {
    slot = gScoutReturnSlot;
    format = gScoutReturnFormat;
  }
  gScoutReturnSlot = -1;
  gScoutReturnFormat = -1;
  StudyRecord* slotStudy = SetCurrentStudy(slot);
  // The closed scout study must not stay the one the main display repaints.
  if (gActiveStudy && gActiveStudy->kind == StudyFree) gActiveStudy = slotStudy;
  SetScreenFormat(gActiveStudy, format);
  return delivered > 0 ? 1 : 0;
}
