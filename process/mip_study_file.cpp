/*
 * Makes the ".si" file of a projection study out of the source's chunks, and gives a study's
 * images their slice centre. WriteMipStudyFile picks the source, takes a temporary name, has
 * BuildMipSiImage assemble the whole file in memory, writes it and loads it back with GetStudy.
 * BuildMipSiImage reads the source's patient, scan and first and last image chunks, rewrites the
 * scan and a template image chunk, then adds one image chunk per projection. Where a projection
 * turns the view, the plane worked out by FrameOf and PlaneOfImage replaces the template's.
 * InsertMipGeometry works separately, on a study whose file can be read.
 */
#include "process/mip_study_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/study_load.h"
#include "platform/os.h"
#include "process/mip_settings.h"
#include "store/errors.h"
#include "store/geometry.h"
#include "store/numeric.h"
#include "store/si_byte_order.h"
#include "store/si_chunk_io.h"
#include "store/si_chunks.h"
#include "store/si_file.h"
#include "store/si_index.h"
#include "store/temp_folder.h"

namespace {

struct Plane {
  // Only r and c reach the file; n serves the angle computation alone.
  double n[3], r[3], c[3];
};

void Combine(double* out, double a, const double* u, double b, const double* v) {
  for (int i = 0; i < 3; i++) out[i] = a * u[i] + b * v[i];
}

// The coronal frame of the source: A and L signed towards +A and +L, and -I.
struct Frame {
  double A[3], L[3], minusI[3], I[3];
};

// The codes are signed, one-based indexes into the three vectors at planes: a codeA of -3 makes A
// the negated third vector.
Frame FrameOf(const double* planes) {
  const double* vectors[3] = {planes, planes + 3, planes + 6};
  int planeClass = 0, codeI = 1, codeL = 2, codeA = 3;
  ClassifyPlaneOrientation(vectors[0], vectors[1], vectors[2], &planeClass, &codeI, &codeL, &codeA);
  Frame f;
  auto pick = [&](int code, double* out) {
    int k = code < 0 ? -code : code;
    // Any other code falls back to the first vector, which keeps the index below inside the array.
    if (k < 1 || k > 3) k = 1;
    double sign = code < 0 ? -1.0 : 1.0;
    for (int i = 0; i < 3; i++) out[i] = sign * vectors[k - 1][i];
  };
  pick(codeA, f.A);
  pick(codeL, f.L);
  pick(codeI, f.I);
  for (int i = 0; i < 3; i++) f.minusI[i] = -f.I[i];
  return f;
}

const double kPi = 4 * atan2(1.0, 1.0);

// A turn about I of the coronal plane.
Plane Rot(const Frame& f, double degrees) {
  double phi = degrees * kPi / 180, cs = cos(phi), sn = sin(phi);
  Plane p;
  // At 0 degrees the plane is (A, L, -I). At -90 the cosine is 0 and the sine -1, so n becomes L
  // and r becomes -A, while c stays -I.
  Combine(p.n, cs, f.A, -sn, f.L);
  Combine(p.r, cs, f.L, sn, f.A);
  memcpy(p.c, f.minusI, sizeof(p.c));
  return p;
}

// A turn about L of the coronal plane.
Plane Tum(const Frame& f, double degrees) {
  double phi = degrees * kPi / 180, cs = cos(phi), sn = sin(phi);
  Plane p;
  Combine(p.n, cs, f.A, -sn, f.I);
  memcpy(p.r, f.L, sizeof(p.r));
  Combine(p.c, -cs, f.I, -sn, f.A);
  return p;
}

// The plane of projection i, or false when the image keeps the source's plane.
bool PlaneOfImage(const Frame& f, int32_t kind, int32_t planeClass, int32_t i, int32_t count, Plane* out) {
  // Rotation and the orthogonal views need an axial or coronal source, tumble an axial one. Other
  // pairs return false and leave *out unset.
  bool axialOrCoronal = planeClass == PlaneAxial || planeClass == PlaneCoronal;
  if (kind == MipRotation && axialOrCoronal) {
    *out = Rot(f, -i * 360.0 / count);
    return true;
  }
  if (kind == MipTumble && planeClass == PlaneAxial) {
    *out = Tum(f, -i * 360.0 / count);
    return true;
  }
  if (kind == MipOrthogonalViews && axialOrCoronal) {
    *out = i == 0 ? Rot(f, 0) : i == 1 ? Rot(f, -90) : Tum(f, -90);
    return true;
  }
  return false;
}

int16_t Degrees(double radians) { return (int16_t)RoundToInt(radians * 180 / kPi); }

}  // namespace

uint8_t* BuildMipSiImage(const char* sourcePath, double tumbleStep, double rotationStep, int32_t panCount,
                         int32_t projections, int32_t kind, int32_t columns, const double* planes,
                         int32_t planeClass, const StudyRecord* newStudy, MipPlaneRecord* geometry,
                         int64_t* imageSize) {
  if (imageSize) *imageSize = 0;
  if (!sourcePath || !planes || projections < 1 || projections > kMaxSiImages || columns < 1 || columns > 32767)
    return nullptr;
  char path[kStudyPathSize + 4];
  // A negative result of snprintf turns into a huge size_t, so one comparison catches both an
  // error and a cut path.
  if ((size_t)snprintf(path, sizeof(path), "%s.si", sourcePath) >= sizeof(path)) return nullptr;
  FILE* file = fopen(path, "rb");
  if (!file) return nullptr;
  IndChunk index;
  ScanChunk scan;
  PatientChunk patient;
  ImageChunk first, last;
  bool read = GetIndChunk(0, file, &index) && GetScanChunk(&index, file, &scan) &&
              GetPatientChunk(&index, file, &patient) && GetImageChunk(&index, 0, file, &first);
  // scan holds nothing until it has been read, so the count is taken only then. 20 slices of one
  // image give 19; a single slice makes first and last the same chunk.
  int32_t lastIndex = read ? (int32_t)scan.slices * scan.imagesPerSlice - 1 : -1;
  read = read && lastIndex >= 0 && GetImageChunk(&index, lastIndex, file, &last);
  fclose(file);
  // Echoes cannot be projected: the volume must be one image per slice.
  if (!read || scan.imagesPerSlice > 1 || scan.slices < 1) return nullptr;

  // Room for exactly one index, patient and scan chunk plus the projections' image chunks; adding
  // a further chunk means raising this sum.
  int64_t size = (int64_t)kIndChunkSize + kPatientChunkSize + kScanChunkSize + (int64_t)kImageChunkSize * projections;
  uint8_t* image = (uint8_t*)calloc(1, (size_t)size);
  if (!image) return nullptr;
  InitIndChunk((IndChunk*)image);
  bool ok = AddChunk(image, size, &patient) != nullptr;

  // Saved because scan.slices becomes the projection count below. A rotation of 36 projections
  // gets step 10.0; a pan of 60 slices into 5 images gets 60 / 6 = 10.
  int32_t sourceSlices = scan.slices;
  if (kind == MipRotation) rotationStep = 360.0 / projections;
  if (kind == MipTumble) tumbleStep = 360.0 / projections;
  if (kind == MipPan) panCount = sourceSlices / (projections + 1);
  scan.slices = (int16_t)projections;
  scan.scoutFlag = 0;
  char text[64];
  snprintf(text, sizeof(text), "QMVmipsi(%.1f,%.1f,%d)", tumbleStep, rotationStep, (int)panCount);
  // Cleared first and filled to one byte short of the field, so a long text is cut, still ends in
  // a zero and leaves nothing of the source's text behind.
  memset(scan.derivation, 0, sizeof(scan.derivation));
  memcpy(scan.derivation, text, strnlen(text, sizeof(scan.derivation) - 1));
  scan.carried298 = 0;
  memset(scan.displayValuesMarker, 0, sizeof(scan.displayValuesMarker));
  memset(scan.filterName, 0, sizeof(scan.filterName));
  memcpy(scan.filterName, "OFF", 3);
  if (!(gMipSettings.quickMip && !gMipSettings.highRes)) scan.reconMatrixFactor = 2.0f;
  ok = ok && AddChunk(image, size, &scan) != nullptr;

  ImageChunk templ = first;
  templ.carried44 = 0;
  templ.zoom = 1.0f;
  // Midway between the outer slices: centres of -40 and 60 give 10.
  templ.sliceCentre1 = (first.sliceCentre1 + last.sliceCentre1) / 2;
  templ.sliceCentre2 = (first.sliceCentre2 + last.sliceCentre2) / 2;
  templ.sliceCentre3 = (first.sliceCentre3 + last.sliceCentre3) / 2;
  if (newStudy && newStudy->images) {
    const ImageRecord& shown = newStudy->images[0];
    templ.viewCentreX = (int16_t)(shown.sourceX + shown.sourceWidth / 2);
    templ.viewCentreY = (int16_t)(shown.sourceY + shown.sourceHeight / 2);
  }
  int32_t oldColumns = first.columns;
  templ.columns = (int16_t)columns;
  templ.rows = (int16_t)columns;
  // Keeps the field of view: 1.0 at 256 columns becomes 2.0 at 512.
  if (oldColumns > 0) templ.pixelsPerMm = (float)(first.pixelsPerMm * columns / oldColumns);

  Frame frame = FrameOf(planes);
  for (int32_t i = 0; ok && i < projections; i++) {
    ImageChunk chunk = templ;
    Plane plane;
    // When this is false the chunk keeps the angles, plane and labels of the source's first image,
    // and geometry[i] is not written.
    if (PlaneOfImage(frame, kind, planeClass, i, projections, &plane)) {
      double a = 0, b = 0, c = 0;
      AnglesFromPlaneVectors(plane.n, plane.r, plane.c, &a, &b, &c);
      chunk.planeAngle1 = Degrees(a);
      chunk.planeAngle2 = Degrees(b);
      chunk.planeAngle3 = Degrees(c);
      // Both directions go through the same change of axes, (v[1], -v[2], -v[0]), and the column
      // direction is negated as well. The order must stay that of MipPlaneRecord, since geometry
      // gets the same six values.
      double values[6] = {plane.r[1], -plane.r[2], -plane.r[0], -plane.c[1], plane.c[2], plane.c[0]};
      memcpy(chunk.acquiredPlane, values, sizeof(values));
      if (geometry) memcpy(geometry[i], values, sizeof(values));
      char planeText[16];
      FormatImageOrientationLabels(values, values + 3, chunk.planeAngle1, chunk.planeAngle2, chunk.planeAngle3,
                                   chunk.label1, sizeof(chunk.label1), chunk.label2, sizeof(chunk.label2),
                                   planeText, sizeof(planeText));
    }
    ok = AddChunk(image, size, &chunk) != nullptr;
  }
  if (!ok) {
    free(image);
    return nullptr;
  }
  // The chunks are filled in the machine's own byte order, so the conversion comes after the last
  // of them.
  SiImageToFileOrder(image, size);
  if (imageSize) *imageSize = size;
  return image;
}

int WriteMipStudyFile(StudyRecord* source, StudyRecord* newStudy, double tumbleStep, double rotationStep,
                      int32_t panCount, int32_t projections, int32_t kind, int32_t columns, const double* planes,
                      int32_t planeClass, int32_t unused, MipPlaneRecord* geometry) {
  if (!source || !newStudy) return 0;
  if (source->parent) source = source->parent;
  char sourceSi[kStudyPathSize + 4];
  if ((size_t)snprintf(sourceSi, sizeof(sourceSi), "%s.si", source->studyPath) >= sizeof(sourceSi)) return 0;
  if (!OsFileExists(sourceSi)) return 1;

  // Failing to create the folder is no error when it is already there.
  if (!OsCreateFolder(gTempStudyFolder) && !OsFileExists(gTempStudyFolder)) return 0;
  char name[kStudyPathSize];
  // The four bytes held back leave room for ".si" after the name.
  if (!OsTempFileName(gTempStudyFolder, "x", name, sizeof(name) - 4)) return 0;
  int64_t size = 0;
  uint8_t* image = BuildMipSiImage(source->studyPath, tumbleStep, rotationStep, panCount, projections, kind,
                                   columns, planes, planeClass, newStudy, geometry, &size);
  if (!image) {
    OsDeleteFile(name);
    return 0;
  }
  // GetStudy below is handed only the record, so the path must be in it by then.
  snprintf(newStudy->studyPath, sizeof(newStudy->studyPath), "%s", name);
  char newSi[kStudyPathSize + 4];
  snprintf(newSi, sizeof(newSi), "%s.si", name);
  FILE* file = fopen(newSi, "w+b");
  bool written = file && fwrite(image, 1, (size_t)size, file) == (size_t)size;
  free(image);
  // Closing flushes the buffer, so a full disk may show only here; the file is closed after a
  // short write too.
  if (file && fclose(file) != 0) written = false;
  if (!written) {
    ReportError("Mip", "WriteFile call failed ", ReportTrace);
    return 0;
  }
  return GetStudy(newStudy, 1) ? 1 : 0;
}

int InsertMipGeometry(StudyRecord* study) {
  float third = 0, second = 0, first = 0;
  // The shifts come back third first, the reverse of the field numbers.
  if (!study || !GetImageShifts(study, &third, &second, &first)) {
    ShowMessageBox(nullptr, "GetImageShifts failure.", "Read Si File Error", QMB_SYSTEMMODAL | QMB_ICONSTOP);
    ReportError("InsertMipGeometry", "GetImageShifts failure.", ReportTrace);
    return 0;
  }
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    // A new chunk is zero apart from the three centres, while an existing one keeps its other
    // fields. If memory runs out, the images before this one have already been changed.
    if (!image->imageChunk) {
      image->imageChunk = (ImageChunk*)calloc(1, sizeof(ImageChunk));
      if (!image->imageChunk) return 0;
    }
    image->imageChunk->sliceCentre3 = third;
    image->imageChunk->sliceCentre2 = second;
    image->imageChunk->sliceCentre1 = first;
  }
  return 1;
}
