// Without Windows there is no interventional screen: the server answers at once.
#include "planning/interventional.h"

#include "net/transfer_state.h"
#include "store/errors.h"

static const char kNotAvailable[] = "The interventional screen is not available in this version.";

int InterventionalScreenAvailable() { return 0; }

WindowHandle OpenKplDialog(WindowHandle owner) {
  ResetTransferEvent(InterventionalOpenEvent);
  gInterventionalWindow = nullptr;
  ReportError("OpenKplDialog", kNotAvailable, ReportTrace);
  ShowMessageBox(owner, kNotAvailable, "Interventional", QMB_OK | QMB_ICONWARNING);
  return nullptr;
}
