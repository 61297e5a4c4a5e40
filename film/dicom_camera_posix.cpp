// The native build has no screen to render film on.
#include "film/dicom_camera.h"

void FilmOnDicomCamera() {}
