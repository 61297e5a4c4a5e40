// One request to the scanner host: a fresh connection, one MsgBlock with any trailing
// data, a short reply, and the connection closed again on every path. The senders
// fill the bodies; this module gives them the frame, the host's path form and the
// common steps.
#pragma once
#include <cstddef>

#include "net/host_records.h"

enum HostRequestResult {
  HostRequestDone = 1,
  HostRequestNoConnection = 0, // OpenNet failed; the user was told
  HostRequestSendFailed = -1,  // block or trailing data not sent; nothing read
  HostRequestReplyFailed = -2, // the reply was short, late or failed; reply is zero
};

// Shown when no connection to the host could be made.
extern const char kHostConnectionProblem[];

// The host form of a path: everything up to and including the first ":" cut off, "\"
// turned into "/" (C:\si\1234\abc -> /si/1234/abc). False when it does not fit out,
// which then holds the cut text.
bool ToUnixPath(const char* path, char* out, size_t outSize);
// The study name of the 'F' and 'S' requests: the part of the study path after its
// first "&" (the whole path when it has none), in host form. False as ToUnixPath.
bool ToHostStudyName(const char* studyPath, char* out, size_t outSize);

// Zeroes the whole block and sets the command letter and the path field (the path
// already in host form; null or "" leaves it empty). False, with the path field left
// empty, when the path does not fit its field.
bool BeginMsgBlock(MsgBlock* block, char command, const char* hostPath);

// The caption of the connection-failure box of 'C', 'F', 'S' and 'E'; "" for others.
const char* HostRequestCaption(char command);

// Opens the connection (on failure the system-modal box owned by the main window,
// with the caption of the block's command), sends the block and then trailingSize
// bytes of trailing, clears reply and reads exactly replySize bytes into it, closes.
// A reply that did not arrive whole is cleared again and never half used.
HostRequestResult SendHostRequest(const MsgBlock* block, const void* trailing, int trailingSize,
                                  void* reply, int replySize);
