/*
 * Defines the two shared transfer flags, both clear at start.
 */
#include "net/transfer_state.h"

volatile int32_t gStudyTransferBusy = 0;
volatile int32_t gServerSendingCommand = 0;
