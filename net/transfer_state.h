// What the console transfer server shares with the user interface outside the
// program lock: the flag that narrows the commands the dispatcher accepts while a
// study arrives, and the three manual-reset events the interventional screen sets
// for the server thread.
#pragma once
#include <cstdint>

// Non-zero while a study, scout-slice or scout-list transfer is being received;
// written by the server thread only, read by the dispatcher without a lock.
extern volatile int32_t gStudyTransferBusy;
// Non-zero while the server thread itself sends a command to the main window, so
// that the dispatcher can let its own close commands pass while it is busy.
extern volatile int32_t gServerSendingCommand;

enum TransferEvent {
  InterventionalOpenEvent, // gInterventionalEvent: the interventional screen is up
  ReplyReadyEvent,         // gReplyReadyEvent: the reply to a plane request is ready
  StudyDoneEvent,          // gStudyDoneEvent: the screen has taken the study just received
  kTransferEvents,
};

// Creates the three events (manual-reset, not set, unnamed) once; later calls do
// nothing. False when one could not be made; the others are kept.
bool CreateTransferEvents();
// Closes them at the program's end; the accessors then act on nothing.
void CloseTransferEvents();
// The event's platform handle (a HANDLE on Windows), or null before creation.
void* TransferEventHandle(int event);
void SetTransferEvent(int event);
void ResetTransferEvent(int event);
// True when the event is set now (no wait).
bool IsTransferEventSet(int event);
// Waits at most ms milliseconds for the event; true when it is set. An event that
// was never created is never set.
bool WaitTransferEvent(int event, int ms);
