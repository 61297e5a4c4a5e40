/*
 * Keeps the starting values of the MIP filter dialogs and shows three refusals through one helper,
 * so they share a title, icon and modality. The refusals return nothing: a caller must abandon the
 * command itself.
 */
#include "process/mip.h"

#include "store/errors.h"

void* gMipDialogModule = nullptr;
UnsharpFilterParams gUnsharpFilterParams = {1000, 110, 5, 1.5};
MipFilterThresholds gMipFilterThresholds = {7, 1530, 700, 20};

static void RefusalBox(const char* text) {
  ShowMessageBox(nullptr, text, "QMV Cannot Perform MIP", QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
}

void RefuseMipOnQuickMipViews() {
  RefusalBox("The Orthogonal Views are a Quick MIP\nand this operation is a MIP.\nChoose Quick MIP for this operation.");
}

void RefuseQuickMipOnMipViews() {
  RefusalBox("The Orthogonal Views are a MIP\nand this operation is a Quick MIP.\nChoose MIP for this operation.");
}

void RefuseRotateTumbleWithoutAutoSave() {
  RefusalBox("Auto Save to Database must be enabled\nwhen Rotate & Tumble is selected.");
}
