// The scout readback: the accepted prescription sent back to the scanner console as
// the 'C' request to the host, with its checksum, and the exchange that sends it.
#pragma once
#include <cstdint>

#include "net/host_records.h"
#include "planning/scout_stacks.h"

// What the block is built from beside the readback table.
struct ReadbackInputs {
  const ReadbackTable* table;
  int32_t cursorType;
  int32_t threeD;
  int32_t slabCount;
  int32_t sessionActive;     // a console scouting request is pending
  const char* label;         // the readback label (the console's scout path)
  const char* seriesPath;    // with no pending request: the chosen series' study path, or null
  int16_t frameImageNumber;  // with no pending request: the chosen frame image's number
  const int16_t* frameAngles; // the current frame image's Theta, Phi, Psi, or null
  int32_t activeStackLines;
  int16_t totalImages;
};

// The sum of count bytes taken as unsigned values.
int32_t SumChecksum(const uint8_t* first, int32_t count);
// Fills the whole 66072-byte block in its wire form (every number from offset 536
// big-endian). The slice count sent and the checksum go to the outputs (either may
// be null). The label is copied bounded into its field.
void BuildScoutReadback(MsgBlock* block, const ReadbackInputs* in, int16_t* sentCount, int32_t* checksum);
// "OK", "Cancel" or "Presat" for the count sent.
const char* ReadbackTypeOf(int16_t sentCount);

// Sends a built block to the host and reads its four-byte answer. 1 when the host
// took it; -1 when no connection could be made and 0 when the block or the answer
// did not get through or the host refused it, the user told in both cases.
int SendScoutReadback(const MsgBlock* block);
