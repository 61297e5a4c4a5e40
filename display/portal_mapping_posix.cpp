// Native stand-ins: no window to clear, no scouting screen to start.
#include "display/portal_mapping.h"

void ClearImageArea() {}

bool StartScoutFromPage(StudyRecord* series[3]) {
  if (!series) return false;
  if (CollectScoutSeriesFromPage(series)) return true;
  series[0] = nullptr;
  return false;
}
