/*
 * Defines the print and film settings with their starting values.
 */
#include "state/print_settings.h"

int32_t gPrintRows = 4;
int32_t gPrintCols = 3;
int32_t gPrintScanInfo = 0;
int32_t gPrintPageHeader = 0;
int32_t gPrintDltHeader = 0;
int32_t gFilmMaxFormat = 20;
