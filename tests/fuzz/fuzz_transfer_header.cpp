// The 616-byte transfer header of any bytes on its own, read as the server reads
// it with the plane values: the file fields converted and checked, the names made
// into local paths, the console limits taken for a scouting session and a first
// stack laid out from them, and what is announced dropped from the stream. The
// stream is served from memory through the socket layer's stand-in.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/host_records.h"
#include "net/net_io.h"
#include "link/net_server.h"
#include "link/received_study.h"
#include "planning/presat_bands.h"
#include "planning/scout_stacks.h"
#include "planning/scouting.h"
#include "tests/fuzz/support.h"
#include "tests/support/scout_fixtures.h"

static const NetSocket kConnection = kFuzzConnection;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  FuzzConnectionFrom(data, size);
  XferBlock header;
  int got = GetHeader(kConnection, &header, 1);
  if (!got) {
    // Never half a header.
    static const XferBlock zero = {};
    if (size >= sizeof(XferBlock) && header.command != XferLeaveMode) abort();
    if (size < sizeof(XferBlock) && memcmp(&header, &zero, sizeof(header)) != 0) abort();
    return 0;
  }
  if (header.command != XferInterventional) {
    int64_t announced = AnnouncedBytes(&header);
    if (announced < 0) abort();
    if (CheckXferFiles(&header)) {
      char path[kConstructedPathSize];
      BuildReceivedPath(header.name1, path, sizeof(path));
      if (header.fileCount == 2) BuildReceivedPath(header.name2, path, sizeof(path));
    }
    // Only what was announced is read, and never past the stream's end.
    size_t left = FuzzConnectionLeft();
    bool drained = DrainBytes(kConnection, announced);
    if (drained != ((int64_t)left >= announced)) abort();
  }
  ScoutModelFixture f;
  ScoutLimits limits;
  static_assert(sizeof(limits) == sizeof(gConsoleScoutLimits), "console limits as the screen keeps them");
  memcpy(&limits, &gConsoleScoutLimits, sizeof(limits));
  LoadScoutLimits(&limits);
  TakePresatLimits(&gScoutLimits);
  if (gMaxPresats < 0 || gMaxPresats > kMaxPresatBands) abort();
  int32_t count = gScoutLimits.slices;
  if (count >= 1 && count <= gScoutLimits.maxSlices) {
    if (!BuildInitialStack(count, &f.frame)) abort();
    FillReadbackTable(&f.scout);
  }
  return 0;
}
