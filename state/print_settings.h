// Print and film settings that the whole run keeps ([Print] and [FilmDefaultValues]
// of the program ini).
#pragma once
#include <cstdint>

extern int32_t gPrintRows;       // [Print] Rows
extern int32_t gPrintCols;       // [Print] Cols
extern int32_t gPrintScanInfo;   // [Print] ScanInfo: a scan-information frame per study
extern int32_t gPrintPageHeader; // [Print] PageHeader
extern int32_t gPrintDltHeader;  // [Print] DLTHeader: the DLT page layout
extern int32_t gFilmMaxFormat;   // [FilmDefaultValues] MaxFormat
