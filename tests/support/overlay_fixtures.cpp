/*
 * Builds a study whose records point at one another inside a single object. The chunk fixture is
 * filled first, then the vectors get their final size, and last each image is linked to its chunk,
 * DIB and pixels. These pointers lead into the object's own members, so they are valid only while
 * it lives.
 */
#include "tests/support/overlay_fixtures.h"

#include <cstdio>
#include <cstring>

#include "store/si_text.h"

// The field must be a true array: for a pointer, sizeof would give the pointer's size instead of
// the room for the text.
#define SET_TEXT(field, text) CopySiText((field), sizeof(field), (text), strlen(text) + 1)

OverlayStudy::OverlayStudy(int slices, int echoes, bool scout) {
  MakeSiStudy(&si, slices, echoes, scout);
  SET_TEXT(si.patient.patientName, "DOE^JOHN");
  SET_TEXT(si.patient.birthDate, "14-MAR-1961");
  SET_TEXT(si.scan.seriesDate, "26-DEC-2026");
  memset(&study, 0, sizeof(study));
  memset(&index, 0, sizeof(index));
  int count = (int)si.images.size() + (scout ? 1 : 0);
  // The three vectors get their full size before any address is taken; growing one later could
  // move its elements and leave the pointers dangling.
  images.assign((size_t)count, ImageRecord());
  dibs.assign((size_t)count, DibInfo());
  bits.assign((size_t)count, std::vector<uint8_t>());
  study.images = images.data();
  study.imageCount = count;
  study.columns = study.rows = 256;
  study.patientChunk = &si.patient;
  study.scanChunk = &si.scan;
  study.scoutChunk = scout ? &si.scout : nullptr;
  study.indexChunk = &index;
  study.kind = StudyFromFile;
  snprintf(study.studyPath, sizeof(study.studyPath), "C:\\studies\\s1");
  for (int i = 0; i < count; i++) {
    ImageRecord& image = images[(size_t)i];
    memset(&image, 0, sizeof(image));
    image.imageIndex = i;
    image.study = &study;
    image.patientChunk = &si.patient;
    if (scout && i == 0) {
      image.scoutChunk = &si.scout;
      image.imageChunk = &si.scout.image;
    } else {
      // The scout takes image 0 and shifts the rest by one: with a scout, image 1 uses
      // si.images[0]; without one, image 1 uses si.images[1].
      image.imageChunk = &si.images[(size_t)(i - (scout ? 1 : 0))];
    }
    DibInfo& dib = dibs[(size_t)i];
    memset(&dib, 0, sizeof(dib));
    dib.header.size = 40;
    dib.header.width = 256;
    dib.header.height = 256;
    dib.header.planes = 1;
    dib.header.bitCount = 8;
    dib.header.sizeImage = 256 * 256;
    dib.header.clrUsed = 256;
    for (int c = 0; c < 256; c++) {
      // Grey ramp in which a pixel's value is its own grey: 200 shows as 200, 200, 200.
      dib.colours[c].red = dib.colours[c].green = dib.colours[c].blue = (uint8_t)c;
    }
    // DIB rows are padded to 4 bytes; 256 already divides by 4, so the size is just width times
    // height.
    bits[(size_t)i].assign(256 * 256, (uint8_t)(scout && i == 0 ? 200 : 0));
    image.dibHeader = &dib;
    image.dibBits = bits[(size_t)i].data();
    image.sourceWidth = image.sourceHeight = 256;
    image.zoom = 1.0;
    image.windowLevel = 500;
    image.windowWidth = 1000;
    image.activeRoi = -1;
    image.OtherCursor = -1;
  }
}
