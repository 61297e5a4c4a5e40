// Identifiers of the program's numbered resources.
#pragma once

#define IDB_STARTUP 121       // the start-up animation's picture
#define IDC_WINDOW_MODE 147   // window modes
#define IDC_ZOOM_MODE 148
#define IDC_MEASURE_CROSS 150 // ROI and cursor modes
#define IDC_SCOUT_PAGING 153

// Image enhancement dialogs.
#define IDD_IMAGE_ENHANCEMENT 110
#define IDD_CUSTOM_FILTER_PREVIEW 112
// The spine measurement screen and its one control beyond the fixed table: the
// entry of the region-growing seed mode.
#define IDD_SPINE_SCREEN 125
#define IDC_SPINE_GROW_REGION 1370
// Dialogs of the cine, bitmap, graphics and preset windows, DICOM store and study browser.
#define IDD_PRESET_WINDOWS 104
#define IDD_GRAPHICS_SETUP 122
#define IDD_FILE_DIALOG_EXTENSION 138
#define IDD_STUDY_BROWSER 191

// The interventional screen, its closing notice and its auto-swap setup.
#define IDD_KPL_SCREEN 123
#define IDD_KPL_CLOSING 124
#define IDD_KPL_AUTO_SWAP 128

// The Join Studies dialog.
#define IDD_JOIN_STUDIES 131
// The filter panel, composite study, research and Corvex projection dialogs.
#define IDD_COMPOSITE_STUDY 111
#define IDD_RESEARCH 133
#define IDD_CORVEX_PROJECTIONS 137
// The MIP dialog and the MIP Filtering Thresholds dialog.
#define IDD_MIP 107
#define IDD_MIP_THRESHOLDS 101
#define IDD_UNSHARP_FILTER 102
