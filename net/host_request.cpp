// The common procedure of every request to the scanner host.
#include "net/host_request.h"

#include <cstring>

#include "net/net_io.h"
#include "state/main_window.h"
#include "store/errors.h"

// Builds requests in the host's form and carries each one over a connection of its own. A sender
// converts its path with ToUnixPath or ToHostStudyName, calls BeginMsgBlock, fills the body and
// hands the block to SendHostRequest. The body must be filled after BeginMsgBlock, which wipes the
// whole block. Only a failed connection shows a message box; other failures are told by the result
// alone.
const char kHostConnectionProblem[] =
    "Socket communications problem.\nThis operation did not complete.";

bool ToUnixPath(const char* path, char* out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  if (!path) return true;
  const char* colon = strchr(path, ':');
  const char* p = colon ? colon + 1 : path;
  size_t n = 0;
  for (; *p; p++) {
    // One byte is kept for the terminator: with outSize 4, "/abc" stops at n = 3 and leaves "/ab".
    if (n + 1 >= outSize) {
      out[n] = 0;
      return false;
    }
    out[n++] = *p == '\\' ? '/' : *p;
  }
  out[n] = 0;
  return true;
}

bool ToHostStudyName(const char* studyPath, char* out, size_t outSize) {
  const char* name = studyPath;
  if (name) {
    const char* amp = strchr(name, '&');
    if (amp) name = amp + 1;
  }
  return ToUnixPath(name, out, outSize);
}

bool BeginMsgBlock(MsgBlock* block, char command, const char* hostPath) {
  memset(block, 0, sizeof(*block));
  block->command = command;
  block->zero5 = 0;
  if (!hostPath) return true;
  size_t length = strlen(hostPath);
  // The longest path that fits has 259 characters, since the NUL takes the last byte.
  if (length >= sizeof(block->path)) return false;
  memcpy(block->path, hostPath, length + 1);
  return true;
}

const char* HostRequestCaption(char command) {
  switch (command) {
    case MsgScoutValues: return "TransmitScoutValues error.";
    case MsgFilmValues: return "TransmitFilmValues error";
    case MsgSaveValues: return "SaveStudyValues error.";
    case MsgExposeFilm: return "ExposeFilm error.";
    default: return "";
  }
}

HostRequestResult SendHostRequest(const MsgBlock* block, const void* trailing, int trailingSize,
                                  void* reply, int replySize) {
  // Cleared before connecting, so every early return leaves zeros too. A zeroed AckBlock reads as
  // XfrDone and RqstDone, so callers must check the result before the status.
  if (reply && replySize > 0) memset(reply, 0, (size_t)replySize);
  NetSocket s = OpenNet();
  if (s == kNoSocket) {
    ShowMessageBox(gMainWindow, kHostConnectionProblem, HostRequestCaption(block->command),
                   QMB_SYSTEMMODAL | QMB_ICONSTOP);
    return HostRequestNoConnection;
  }
  // A block that did not go out has no reply worth waiting the time-out for.
  if (NetWrite(s, block, (int)sizeof(*block)) != (int)sizeof(*block)) {
    CloseNet(s);
    return HostRequestSendFailed;
  }
  if (trailing && trailingSize > 0 && NetWrite(s, trailing, trailingSize) != trailingSize) {
    CloseNet(s);
    return HostRequestSendFailed;
  }
  HostRequestResult result = HostRequestDone;
  if (reply && replySize > 0 && NetRead(s, reply, replySize) != replySize) {
    memset(reply, 0, (size_t)replySize);
    result = HostRequestReplyFailed;
  }
  CloseNet(s);
  return result;
}
