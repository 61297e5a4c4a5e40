// The interventional real-time plane screen: what the console transfer server and
// the dispatcher call. The screen sets the transfer events (link/transfer_state.h):
// InterventionalOpenEvent while it is up, ReplyReadyEvent when the reply to a plane
// request is in gReplyText, StudyDoneEvent when it has taken a received study.
//
// This version has no interventional screen. InterventionalScreenAvailable says so,
// and the server answers "NAK" at once instead of waiting for events that no screen
// will set.
#pragma once
#include <cstdint>

#include "platform/os.h"

// The screen's dialog; null while it is closed.
extern WindowHandle gInterventionalWindow;
// The reply to a plane request (kPlaneReplySize bytes while the screen is open, else
// null) and the number of its bytes to send.
extern uint8_t* gReplyText;
extern int32_t gReplyLength;

// 1 when the screen exists in this version.
int InterventionalScreenAvailable();
// [Interventional] ZMCType of the console's scout input file: 2 for a console of the
// interventional type. Always 0 while the screen is not available.
int CheckInterventionalType();
// Greys the menus and opens the screen; its window, or null when it did not open
// (the user was told; the open event stays reset).
WindowHandle OpenKplDialog(WindowHandle owner);
