/*
 * Answers every file name request as cancelled and leaves path untouched.
 */
#include "store/file_dialog.h"

bool PlatformFileNameDialog(const FileNameRequest&, char*, size_t) { return false; }
