// The display side of the console server: what a receipt does to the portals and
// the screen, and the closing of studies that may be on screen. Each routine runs on
// the user-interface thread (link/server_ui.h) and returns when it is done there, so
// painting and closing never race the interface's own painting.
#pragma once
#include <cstdint>

#include "store/study_record.h"

// The page a receipt fills while its images arrive.
struct ReceiptDisplay {
  StudyRecord* study;
  char letter;            // the transfer's command letter
  int32_t firstPortal;    // of the current screen format
  int32_t portalCount;
  int32_t filled;         // portals of the page that show an image
  int32_t zoomBase;       // side of the first portal
};

// Before the pixels: clears the image area (unless an 'S' study replaces an active
// study with no more images), clears the portals, counts the pages, makes the study
// the active one with no active portal, and switches stack mode to tile mode.
void BeginReceiptDisplay(ReceiptDisplay* display, StudyRecord* study, char letter);
// The image arrived and is rendered: the next free portal of the page shows and
// paints it. Nothing when the page is full.
void ShowReceivedImage(ReceiptDisplay* display, int32_t image);
// After the last image: portals left free show the blank image; the study joins the
// open-order list; the mode item shows lastProgress (when given) and then the mode
// caption; the study menu is brought up to date. Only the first step is waited for.
void EndReceiptDisplay(ReceiptDisplay* display, const char* lastProgress);

// The smallest screen format that holds count images.
void SetReceiptFormat(int32_t count);
// Makes the page current and repaints the study ('E' with more than 20 images).
void ShowReceivedPage(StudyRecord* study, int32_t page);
// For a study shown by echo with several images per slice: clears the image area
// and sets the current format again for it.
void RefreshEchoDisplay(StudyRecord* study);
// Repaints the active portal when it shows an image (queued: the server goes on).
void RepaintActivePortalImage();

// Closes the study (its portals forget it first, the active study is cleared when it
// was that one) and repaints what stays.
void CloseStudyOnScreen(StudyRecord* study);
// Every study closed, the image area cleared.
void CloseAllStudiesOnScreen();
// Every open disk study but the most recently opened one.
void CloseOlderDiskStudies();
// GetNewStudy on the user-interface thread (taking a disk slot may close the
// oldest study, and the "Open Study Limit" box belongs there).
StudyRecord* GetNewStudyOnScreen(int derived);
