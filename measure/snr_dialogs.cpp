/*
 * Answers all three entries with a not-available message and returns 0, so callers see that
 * nothing ran.
 */
#include "measure/snr_dialogs.h"

#include "store/errors.h"

int ShowSnrPhantomDialog(WindowHandle owner) {
  ShowNotAvailable("SNR of phantoms");
  return 0;
}

int ShowSnrCubicPhantomDialog(WindowHandle owner) {
  ShowNotAvailable("SNR of the cubic phantom");
  return 0;
}

int ShowSnrAnatomyDialog(WindowHandle owner) {
  ShowNotAvailable("SNR of anatomy");
  return 0;
}
