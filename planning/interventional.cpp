// The interventional screen's services, without the screen.
#include "planning/interventional.h"

#include "link/transfer_state.h"
#include "store/errors.h"

WindowHandle gInterventionalWindow = nullptr;
uint8_t* gReplyText = nullptr;
int32_t gReplyLength = 0;

static const char kNotAvailable[] = "The interventional screen is not available in this version.";

int InterventionalScreenAvailable() { return 0; }

int CheckInterventionalType() { return 0; }

WindowHandle OpenKplDialog(WindowHandle owner) {
  // Nothing opened, so nothing may look open to the server thread.
  ResetTransferEvent(InterventionalOpenEvent);
  gInterventionalWindow = nullptr;
  ReportError("OpenKplDialog", kNotAvailable, ReportTrace);
  ShowMessageBox(owner, kNotAvailable, "Interventional", QMB_OK | QMB_ICONWARNING);
  return nullptr;
}
