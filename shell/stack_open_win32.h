// Reopening a stacked study: the shown studies closed, every study of the ".stk"
// file opened with its top image, in a screen format that holds them all.
#pragma once

// path null: the open dialog. 1 on success, 0 when the file or an entry cannot be
// used (after its box; the studies opened before a bad entry stay open).
int OpenStackedStudyFile(const char* path);
