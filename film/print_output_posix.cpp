// Native stand-in: there is no printer.
#include "film/film_services.h"

int PrintStudy() { return 0; }
int PrintHwnd(WindowHandle, ImageRecord*) { return 0; }
int ShowPrintSetupDialog(WindowHandle) { return 0; }
