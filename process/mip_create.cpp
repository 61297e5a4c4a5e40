/*
 * Turns a study into a MIP study in stages: refuse unsuitable input, sort the slices, work out the
 * isotropic size, prepare the volume, project it, then window the resulting images. CreateMip3
 * wraps CreateMipStudy so that the active study and slot survive the run. Target size, stretch
 * choice and research flag live in gMipSettings, so one run can depend on what an earlier one left
 * there. Studies created on the way are listed in a Run, which closes them all if any later stage
 * fails. A study that has a parent is projected from that parent, not from its own images.
 */
#include "process/mip_create.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/image_update.h"
#include "display/study_derivation.h"
#include "platform/os.h"
#include "process/mip_kernels.h"
#include "process/mip_settings.h"
#include "process/mip_study_file.h"
#include "process/mip_volume.h"
#include "store/errors.h"
#include "store/geometry.h"
#include "store/si_chunks.h"
#include "store/image_render.h"
#include "store/ini.h"
#include "store/study_holds.h"
#include "store/study_table.h"

MipSliceCheckHook gMipSliceCheck = nullptr;
MipStatusHook gMipStatus = nullptr;
MipRepaintHook gMipRepaintActivePortal = nullptr;

namespace {

const char kBoxTitle[] = "Create MIP Error";
const char kReportAt[] = "CreateMip3 Error";

// The user reads the first text in a blocking box; the second goes to the error report after the
// box closes, so the two may differ in wording.
void Refuse(const char* box, const char* report) {
  ShowMessageBox(nullptr, box, kBoxTitle, QMB_OK | QMB_ICONSTOP | QMB_SYSTEMMODAL);
  ReportError(kReportAt, report, ReportTrace);
}

// Working memory a MIP needs beyond its studies could not be had.
void RefuseForMemory() {
  Refuse("Cannot perform MIP: not enough memory.", "Not enough memory for the prepared volume.");
}

// The format must contain exactly one %s, which takes the label. Text beyond 127 characters is cut
// off.
void Status(const char* format, const char* label) {
  if (!gMipStatus) return;
  char text[128];
  snprintf(text, sizeof(text), format, label);
  gMipStatus(text);
}

// A nonzero firstImage means images[0] is a scout, which is not part of the stack: 31 images with
// a scout give 30 slices. The result is never negative.
int32_t SliceCount(const StudyRecord* study) {
  int32_t b = study->imageCount - (study->firstImage ? 1 : 0);
  return b > 0 ? b : 0;
}

// Slice s counts from 0 after the scout. There is no range check, so callers must keep s below
// SliceCount.
ImageRecord* SliceOf(const StudyRecord* study, int32_t s) { return &study->images[s + (study->firstImage ? 1 : 0)]; }

// Creates a zeroed chunk on first use and leaves it attached to the image. The result is null only
// when memory runs out, which callers have to test.
ImageChunk* ChunkOf(ImageRecord* image) {
  if (!image->imageChunk) image->imageChunk = (ImageChunk*)calloc(1, sizeof(ImageChunk));
  return image->imageChunk;
}

// Views are judged by their parent's file, because the parent is what gets projected. A path too
// long for the buffer counts as no file, so a truncated name is never looked up.
bool HasSiFile(const StudyRecord* study) {
  if (!study) return false;
  if (study->parent) study = study->parent;
  if (!study->studyPath[0]) return false;
  char path[kStudyPathSize + 4];
  if ((size_t)snprintf(path, sizeof(path), "%s.si", study->studyPath) >= sizeof(path)) return false;
  return OsFileExists(path);
}

// What the study file builder of a new study needs besides its source.
struct MipFileArgs {
  // For a prepared volume, projections is its slice count; for a MIP it is the number of images.
  int32_t kind, projections, columns, planeClass;
  // Three direction vectors of three values each, starting at 0, 3 and 6.
  double planes[9];
};

// Callback that Make hands to CreateDerivedStudy; args is the MipFileArgs given to Make. The
// planes parameter is the record to pass on as MipPlaneRecord, not to be confused with the vectors
// in a->planes.
int BuildMipFile(StudyRecord* source, StudyRecord* study, double* planes, const void* args) {
  const MipFileArgs* a = (const MipFileArgs*)args;
  // Without a study file the new study would have no geometry of its own.
  if (!HasSiFile(source)) return 0;
  return WriteMipStudyFile(source, study, 0, 0, 1, a->projections, a->kind, a->columns, a->planes, a->planeClass,
                           0, (MipPlaneRecord*)planes);
}

// The working and result studies one run made, released again when it fails.
struct Run {
  // One run needs at most two entries: a kept volume and its views, or a projection and its
  // enlarged copy.
  StudyRecord* made[8];
  int count;
};

StudyRecord* Make(Run* run, StudyRecord* source, int32_t count, int32_t columns, int32_t rows, int32_t kind,
                  const MipFileArgs* args, int derived) {
  // Checked before anything is created, so a study that could not be recorded, and therefore not
  // released, never comes into being.
  if (run->count >= (int)(sizeof(run->made) / sizeof(run->made[0]))) return nullptr;
  StudyRecord* study =
      CreateDerivedStudy(source, count, columns, rows, kind, source ? BuildMipFile : nullptr, args, derived);
  if (!study) return nullptr;
  // Each image shows its full area, whatever source rectangle it was created with.
  for (int32_t i = 0; i < study->imageCount; i++) {
    ImageRecord* image = &study->images[i];
    image->sourceX = image->sourceY = 0;
    image->sourceWidth = columns;
    image->sourceHeight = rows;
  }
  run->made[run->count++] = study;
  return study;
}

// Closes one study early and takes it off the list so that ReleaseAll cannot close it again. The
// last entry fills the gap, so the order of the list is not kept. A study the run did not make is
// left alone.
void Release(Run* run, StudyRecord* study) {
  if (!study) return;
  for (int i = 0; i < run->count; i++)
    if (run->made[i] == study) {
      run->made[i] = run->made[--run->count];
      CloseStudy(study);
      return;
    }
}

void ReleaseAll(Run* run) {
  while (run->count > 0) CloseStudy(run->made[--run->count]);
}

bool MadeInRun(const Run* run, const StudyRecord* study) {
  for (int i = 0; i < run->count; i++)
    if (run->made[i] == study) return true;
  return false;
}


// The end slices' geometry from the chunks of a first and a last slice.
void CopyEndChunkGeometry(const ImageChunk* first, const ImageChunk* last, StudyRecord* to) {
  // Only the end slices are filled because ComputeStretchedSliceCount reads just their centres,
  // plus the first slice's thickness and pixel size. With a single slice, head and tail are the
  // same chunk and the last centre wins.
  int32_t count = SliceCount(to);
  if (!count) return;
  ImageChunk* head = ChunkOf(SliceOf(to, 0));
  if (first && head) {
    head->sliceCentre1 = first->sliceCentre1;
    head->sliceCentre2 = first->sliceCentre2;
    head->sliceCentre3 = first->sliceCentre3;
    head->pixelsPerMm = first->pixelsPerMm;
    head->columns = first->columns;
    head->sliceThickness = first->sliceThickness;
  }
  ImageChunk* tail = ChunkOf(SliceOf(to, count - 1));
  if (last && tail) {
    tail->sliceCentre1 = last->sliceCentre1;
    tail->sliceCentre2 = last->sliceCentre2;
    tail->sliceCentre3 = last->sliceCentre3;
  }
}

void CopyEndSliceGeometry(const StudyRecord* from, StudyRecord* to) {
  int32_t b = SliceCount(from);
  if (!b) return;
  CopyEndChunkGeometry(SliceOf(from, 0)->imageChunk, SliceOf(from, b - 1)->imageChunk, to);
}

// Every slice of a prepared volume: its pixel size and matrix width, the edge labels
// and angles of the reference slice.
bool SetVolumeSlices(StudyRecord* volume, const ImageChunk* reference, float pixelsPerMm, int32_t width) {
  // Must run after the end geometry is copied: that copy puts the source's pixel size and width on
  // the first slice, and this loop replaces them with the volume's. Every slice needs a chunk with
  // angles, because a later MIP on the views checks the plane class of each slice of this volume.
  for (int32_t s = 0; s < SliceCount(volume); s++) {
    ImageChunk* chunk = ChunkOf(SliceOf(volume, s));
    if (!chunk) return false;
    chunk->pixelsPerMm = pixelsPerMm;
    chunk->columns = (int16_t)width;
    if (reference) {
      memcpy(chunk->label1, reference->label1, sizeof(chunk->label1));
      memcpy(chunk->label2, reference->label2, sizeof(chunk->label2));
      chunk->planeAngle1 = reference->planeAngle1;
      chunk->planeAngle2 = reference->planeAngle2;
      chunk->planeAngle3 = reference->planeAngle3;
    }
  }
  return true;
}

bool StretchStudyImages(const StudyRecord* from, int32_t rows, int32_t columns, int32_t count, StudyRecord* to,
                        const char* caption) {
  // Progress is the share of count finished: with four images it reports 25, 50, 75 and 100. The
  // first failed resize ends the loop and leaves the remaining images unfilled.
  for (int32_t i = 0; i < count && i < SliceCount(from) && i < SliceCount(to); i++) {
    if (!ResizeImageRegion(SliceOf(from, i), rows, columns, from, SliceOf(to, i)->pixels)) return false;
    if (gMipProgress) gMipProgress(caption, (i + 1) * 100 / count);
  }
  return true;
}

bool CopyMipImageGeometry(const StudyRecord* from, StudyRecord* to) {
  for (int32_t i = 0; i < SliceCount(to) && i < SliceCount(from); i++) {
    const ImageChunk* a = SliceOf(from, i)->imageChunk;
    ImageChunk* z = ChunkOf(SliceOf(to, i));
    if (!z) return false;
    if (!a) continue;
    z->sliceCentre1 = a->sliceCentre1;
    z->sliceCentre2 = a->sliceCentre2;
    z->sliceCentre3 = a->sliceCentre3;
    z->sliceThickness = a->sliceThickness;
    // The same millimetres now span more pixels, so the density grows with the width: 1.0 pixels
    // per mm at 256 columns becomes 2.0 at 512. A source width of zero leaves the value unscaled
    // rather than dividing by it.
    z->pixelsPerMm = from->columns ? a->pixelsPerMm * (float)to->columns / (float)from->columns : a->pixelsPerMm;
    z->columns = (int16_t)to->columns;
    z->rows = (int16_t)to->rows;
  }
  return true;
}

// Clearing the pointer matters as much as freeing it: a null mask means every voxel is kept, so
// the next projection of this volume starts unrestricted.
void FreeKeepMasks(StudyRecord* volume) {
  for (int32_t s = 0; s < SliceCount(volume); s++) {
    ImageRecord* slice = SliceOf(volume, s);
    free(slice->roiMask);
    slice->roiMask = nullptr;
  }
}

// Picks the coordinate that changes from slice to slice for the plane class; anything neither
// axial nor coronal is treated as sagittal.
float CentreAlong(const ImageChunk* chunk, int planeClass) {
  if (planeClass == PlaneAxial) return chunk->sliceCentre3;
  if (planeClass == PlaneCoronal) return chunk->sliceCentre2;
  return chunk->sliceCentre1;
}

}  // namespace

const char* MipKindLabel(int32_t kind) {
  switch (kind) {
    case 0: return "Orthogonal Views MIP";
    case 1: return "Rotate MIP";
    case 2: return "Tumble MIP";
    case 3: return "Pan MIP";
    default: return "MIP";
  }
}

StudyRecord* ReorderSlicesAscending(StudyRecord* study, int planeClass) {
  int32_t b = SliceCount(study);
  if (b < 1) return study;
  const ImageChunk* first = SliceOf(study, 0)->imageChunk;
  const ImageChunk* last = SliceOf(study, b - 1)->imageChunk;
  // Without both end chunks the order cannot be judged, and the study is returned as it is. Equal
  // end centres do not count as ascending and lead to a reversed copy.
  if (!first || !last || CentreAlong(last, planeClass) > CentreAlong(first, planeClass)) return study;
  StudyRecord* copy = (StudyRecord*)malloc(sizeof(StudyRecord));
  ImageRecord* images = (ImageRecord*)malloc(sizeof(ImageRecord) * (size_t)study->imageCount);
  if (!copy || !images) {
    free(copy);
    free(images);
    return nullptr;
  }
  // A shallow copy: pixels, chunks and every other pointer still belong to the study. It must
  // never be closed as a study, and a write through its chunks changes the original too.
  memcpy(copy, study, sizeof(StudyRecord));
  int32_t head = study->firstImage ? 1 : 0;
  if (head) images[0] = study->images[0];
  // With a scout and three slices, places 1, 2, 3 receive the original images 3, 2, 1, while the
  // scout stays at 0.
  for (int32_t s = 0; s < b; s++) images[head + s] = study->images[head + b - 1 - s];
  copy->images = images;
  return copy;
}

// Frees only the record and the image array, as everything they point to is shared. When no
// reordering was needed, copy is the study itself and nothing is freed.
void FreeReorderedCopy(StudyRecord* study, StudyRecord* copy) {
  if (!copy || copy == study) return;
  free(copy->images);
  free(copy);
}

// The slice count is written even when the result is 0; the stretched count is written only on
// success.
int ComputeStretchedSliceCount(const StudyRecord* study, int32_t* slices, int32_t* stretched) {
  int32_t b = SliceCount(study);
  if (slices) *slices = b;
  if (b < 1) return 0;
  const ImageChunk* first = SliceOf(study, 0)->imageChunk;
  const ImageChunk* last = SliceOf(study, b - 1)->imageChunk;
  if (!first || !last) return 0;
  double dx = (double)last->sliceCentre1 - first->sliceCentre1;
  double dy = (double)last->sliceCentre2 - first->sliceCentre2;
  double dz = (double)last->sliceCentre3 - first->sliceCentre3;
  double dist = sqrt(dx * dx + dy * dy + dz * dz);
  if (dist > -0.0001 && dist < 0.0001) return 0;
  // The factor 2 matches the doubled width in MipTargetSize, so depth and in-plane resolution grow
  // together. A held volume has already been through this and must not double again.
  double d = (gMipSettings.quickMip || study->kind == StudyMipParent) ? 1 : 2;
  // Centre-to-centre distance leaves out half a slice at either end, which one thickness restores.
  // Ends 90 mm apart, 3 mm thick, at 1 pixel per mm give 93 slices for Quick MIP and 186 for a
  // full MIP.
  double value = (dist + first->sliceThickness) * first->pixelsPerMm * d;
  if (stretched) *stretched = (int32_t)floor(value + 0.5);
  return 1;
}

int32_t MipTargetSize(const StudyRecord* study, int32_t stretched) {
  const ImageChunk* first = SliceCount(study) ? SliceOf(study, 0)->imageChunk : nullptr;
  // The chunk's matrix width is preferred; the study's column count stands in when the chunk is
  // missing or its width is not positive.
  int32_t width = first && first->columns > 0 ? first->columns : study->columns;
  // Width 256 with 186 stretched slices gives 512. Only a larger stretched count can be odd: 513
  // is raised to 514.
  int32_t m = 2 * width > stretched ? 2 * width : stretched;
  return (m & 1) ? m + 1 : m;
}

// Turns the stack so that row i of every slice becomes image i. Both studies need the same column
// count, otherwise nothing is written. Images or rows of the target beyond the source's extent
// keep what they held.
void TransposeSlicesAndRows(const StudyRecord* from, StudyRecord* to) {
  int32_t columns = from->columns;
  if (to->columns != columns) return;
  int32_t toSlices = SliceCount(to), fromSlices = SliceCount(from);
  for (int32_t i = 0; i < toSlices && i < from->rows; i++) {
    int16_t* out = SliceOf(to, i)->pixels;
    for (int32_t j = 0; j < to->rows && j < fromSlices; j++) {
      const ImageRecord* slice = SliceOf(from, j);
      const int16_t* row = slice->pixels + (size_t)i * columns;
      const uint8_t* mask = slice->roiMask ? slice->roiMask + (size_t)i * columns : nullptr;
      int16_t* target = out + (size_t)j * columns;
      for (int32_t k = 0; k < columns; k++) target[k] = (mask && !mask[k]) ? 0 : row[k];
    }
  }
}

static StudyRecord* CreateMipStudy(StudyRecord* study, int32_t kind, int32_t n, double threshold,
                                   int fourNeighbour, int firstPass);

StudyRecord* CreateMip3(StudyRecord* study, int32_t kind, int32_t n, double threshold, int fourNeighbour,
                        int firstPass) {
  // Reading the new studies' files back makes each one current; the caller chooses
  // what becomes active afterwards.
  StudyRecord* active = gActiveStudy;
  int32_t slot = gCurrentStudySlot;
  // The source (and the hidden study it stands for) is read throughout: the slots the
  // new studies take never close it.
  StudyHold keepSource(study, HolderCommand);
  StudyHold keepParent(study ? study->parent : nullptr, HolderCommand);
  StudyRecord* result = CreateMipStudy(study, kind, n, threshold, fourNeighbour, firstPass);
  // CreateMipStudy returns to this point on success and failure alike, so the caller's active
  // study and slot come back either way.
  gActiveStudy = active;
  gCurrentStudySlot = slot;
  return result;
}

static StudyRecord* CreateMipStudy(StudyRecord* study, int32_t kind, int32_t n, double threshold,
                                   int fourNeighbour, int firstPass) {
  if (!study || !study->images) return nullptr;
  if (gMipRepaintActivePortal) gMipRepaintActivePortal();
  // For orthogonal views this is the hidden volume. The views' own three images are flat
  // projections and could not be projected again from another direction.
  StudyRecord* source = study->parent ? study->parent : study;
  const char* label = MipKindLabel(kind);

  // Only a study with a file of its own gives the new study its geometry.
  if (!HasSiFile(study)) {
    Refuse("Cannot perform MIP: the study has no .si file.", "Cannot perform MIP: the study has no .si file.");
    return nullptr;
  }
  // The transpositions and kernels index rows by the column count.
  if (source->columns != source->rows || source->columns < 2) {
    Refuse("Cannot perform a MIP on a study whose images are not square.",
           "Study images are not square.\nCannot perform MIP.");
    return nullptr;
  }
  char message[512] = "";
  if (gMipSliceCheck && !gMipSliceCheck(message, sizeof(message), source)) {
    Refuse(message, "NOT OneStack");
    return nullptr;
  }
  int32_t b = SliceCount(source);
  if (b < 1) return nullptr;
  MipFileArgs args;
  memset(&args, 0, sizeof(args));
  int planeClass = -1;
  // Every slice must have a chunk and share the plane class of slice 0. The vectors in args.planes
  // are overwritten on each pass, so the new study file receives those of the source's last slice.
  for (int32_t s = 0; s < b; s++) {
    const ImageChunk* chunk = SliceOf(source, s)->imageChunk;
    if (!chunk) {
      Refuse("Cannot perform MIP: the study has no .si file.", "Cannot perform MIP: the study has no .si file.");
      return nullptr;
    }
    int cls = 0, ci = 0, cl = 0, ca = 0;
    RotationMatrixFromAngles(&args.planes[0], &args.planes[3], &args.planes[6], chunk->planeAngle1,
                             chunk->planeAngle2, chunk->planeAngle3);
    ClassifyPlaneOrientation(&args.planes[0], &args.planes[3], &args.planes[6], &cls, &ci, &cl, &ca);
    if (s == 0) planeClass = cls;
    if (cls != planeClass) {
      Refuse("Cannot perform a MIP on this study.\n\nRetry after making the orthogonal MIP on the source series.\n"
             "The source series must also be open on the QMV.\n",
             "Multi-view series orientation.\nCannot perform MIP.");
      return nullptr;
    }
  }
  args.planeClass = planeClass;

  int32_t research = 0;
  // Without this setting, sagittal studies and coronal tumbles are refused and stretching happens
  // unasked; with it they are let through and the user decides about the stretching.
  ReadIniInt(gProgramIniPath, "Mip", "ResearchFlag", "0", 0, &research);
  gMipSettings.researchFlag = research;
  if (!research && planeClass == PlaneSagittal) {
    Refuse("Cannot perform a MIP on a sagittal study.", "Study cannot be sagittal.\nCannot perform MIP.");
    return nullptr;
  }
  if (!research && planeClass == PlaneCoronal && kind == 2) {
    Refuse("Cannot perform a tumble MIP on a coronal study.",
           "Tumble not permitted on coronal images.\nCannot perform MIP.");
    return nullptr;
  }

  // From here on, each exit has to give r back through FreeReorderedCopy.
  StudyRecord* r = ReorderSlicesAscending(source, planeClass);
  if (!r) return nullptr;
  int32_t s = 0;
  if (!ComputeStretchedSliceCount(r, &b, &s)) {
    FreeReorderedCopy(source, r);
    Refuse("Cannot perform MIP: study has zero distance between slice centers.",
           "Cannot perform MIP: study has zero distance between slice centers.");
    return nullptr;
  }
  // A held volume keeps the target size set by an earlier run. Computing it afresh would double it
  // again, from 512 to 1024.
  if (r->kind != StudyMipParent) gMipSettings.targetSize = MipTargetSize(r, s);
  int32_t m = gMipSettings.targetSize;
  // The second pass of Rotate & Tumble skips this reset and the question below, so it follows the
  // stretch decision of the first pass.
  if (firstPass) gMipSettings.stretchStack = 0;
  // Equal counts mean the stack already has the wanted depth. A held volume was prepared when it
  // was made and is not stretched a second time.
  if (s != b && firstPass && !study->parent) {
    if (!research) {
      gMipSettings.stretchStack = 1;
    } else {
      int answer = ShowMessageBox(nullptr,
                                  "The voxels in this study are anisotropic.\nThe operation you have selected will "
                                  "require\nimage stretching to yield the correct aspect ratio.\nThis processing "
                                  "could take several minutes.\n\nDo you want to perform this computation?",
                                  "Processing Warning", QMB_YESNO | QMB_ICONQUESTION | QMB_SYSTEMMODAL);
      gMipSettings.stretchStack = answer == QID_YES ? 1 : 0;
    }
  }
  // Stretching a stack the study's parent already holds would restretch it.
  bool stretch = gMipSettings.stretchStack && !study->parent;
  Status("%s: Pre-processing Data...", label);

  Run run;
  run.count = 0;
  StudyRecord* result = nullptr;
  int32_t c = r->columns;
  const ImageChunk* rFirst = SliceOf(r, 0)->imageChunk;
  StudyRecord* v = nullptr;
  // Null later on means that no volume study exists and the projection works from the plan
  // instead.
  StudyRecord* volume = r;
  char caption[128];
  // The loop runs once. A break abandons the run with result still null, which sends control to
  // the common cleanup below.
  do {
    // The prepared volume: the stack stretched across its slices (V) and, for the
    // full MIP, every slice stretched in-plane to M (W). Orthogonal views keep it as a
    // study; the other kinds project it a window of slices at a time and never hold it
    // whole. The stretched stack V is made as a study only where it is the volume kept.
    bool inPlane = !study->parent && !gMipSettings.quickMip;
    // A zero means no stretching in that direction. Thirty slices of 256 x 256 with s = 186 and m
    // = 512 describe a full MIP volume of 186 slices of 512 x 512.
    MipVolumePlan plan = {r, stretch ? s : 0, inPlane ? m : 0};
    bool prepared = stretch || inPlane;
    // The first and last slices' geometry of V (as it would be set on V's slices).
    ImageChunk vFirstChunk, vLastChunk;
    // Local copies, because the chunks reached through r belong to the source and must keep their
    // values.
    memcpy(&vFirstChunk, rFirst, sizeof(vFirstChunk));
    memcpy(&vLastChunk, SliceOf(r, b - 1)->imageChunk ? SliceOf(r, b - 1)->imageChunk : rFirst, sizeof(vLastChunk));
    if (stretch) {
      vFirstChunk.pixelsPerMm =
          gMipSettings.quickMip ? rFirst->pixelsPerMm : (float)m * rFirst->pixelsPerMm / rFirst->columns;
      vFirstChunk.columns = (int16_t)(gMipSettings.quickMip ? rFirst->columns : m);
    }
    // W's slices take their geometry from V's or R's first slice.
    const ImageChunk* inFirst = stretch ? &vFirstChunk : rFirst;
    // The stretched chunk already carries the scaled density and width m, so nothing is scaled
    // twice. From 256 columns at 1.0 to m = 512, both routes give 2.0: 512 x 1.0 / 256
    // unstretched, 512 x 2.0 / 512 stretched.
    float wPixelsPerMm = (float)m * inFirst->pixelsPerMm / inFirst->columns;
    float preparedPixelsPerMm = inPlane ? wPixelsPerMm : vFirstChunk.pixelsPerMm;
    if (prepared && kind == 0) {
      if (inPlane) {
        MipFileArgs wArgs = args;
        wArgs.kind = 3;
        wArgs.projections = MipVolumeSlices(plan);
        wArgs.columns = m;
        StudyRecord* w = Make(&run, study, MipVolumeSlices(plan), m, m, StudyMipParent, &wArgs, 1);
        if (!w) break;
        if (!FillMipVolume(plan, w, label)) {
          RefuseForMemory();
          break;
        }
        if (stretch)
          CopyEndChunkGeometry(&vFirstChunk, &vLastChunk, w);
        else
          CopyEndSliceGeometry(r, w);
        if (!SetVolumeSlices(w, inFirst, wPixelsPerMm, m)) break;
        volume = w;
      } else {
        // Quick MIP only: the stack gains slices while each slice keeps its c x c size.
        MipFileArgs vArgs = args;
        vArgs.kind = 3;
        vArgs.projections = s;
        vArgs.columns = c;
        v = Make(&run, study, s, c, c, StudyMipParent, &vArgs, 1);
        if (!v) break;
        CopyEndSliceGeometry(r, v);
        if (!FillMipVolume(plan, v, label)) {
          RefuseForMemory();
          break;
        }
        if (!SetVolumeSlices(v, rFirst, vFirstChunk.pixelsPerMm, vFirstChunk.columns)) break;
        volume = v;
      }
    } else if (prepared) {
      volume = nullptr;
    }
    Status("%s: Pre-process Phase 1 of 2 Complete", label);
    // The one volume exempt from copying is a held parent already in ascending order. New views
    // made from it share it and are counted as another reference.
    if (!prepared && kind == 0 && volume == r && (r != source || r->kind != StudyMipParent)) {
      // The views keep their volume: never the source a user may close, nor the
      // reordered copy freed below, but a held copy of its slices.
      MipFileArgs hArgs = args;
      hArgs.kind = 3;
      hArgs.projections = b;
      hArgs.columns = c;
      StudyRecord* held = Make(&run, study, b, c, c, StudyMipParent, &hArgs, 1);
      if (!held) break;
      for (int32_t i = 0; i < b; i++)
        memcpy(SliceOf(held, i)->pixels, SliceOf(r, i)->pixels, (size_t)c * c * sizeof(int16_t));
      CopyEndSliceGeometry(r, held);
      if (!SetVolumeSlices(held, rFirst, rFirst->pixelsPerMm, rFirst->columns)) break;
      volume = held;
    }
    // When the volume is r itself the scan chunks are the same, and there is nothing to copy.
    if (volume && volume->scanChunk && r->scanChunk && volume->scanChunk != r->scanChunk)
      memcpy(volume->scanChunk->filterName, r->scanChunk->filterName, sizeof(volume->scanChunk->filterName));
    Status("%s: Pre-process Phase 1 of 2 Complete", label);

    int32_t p = 0;
    if (kind == 1 || kind == 2) {
      p = n;
    } else if (kind == 3) {
      // The count fits windows of n slices that advance by n / 2, hence the even n. Sixty slices
      // with n = 10 make 12 half-steps and 11 images; fewer than two half-steps cannot fill one
      // window.
      if (n < 2 || (n & 1)) break;
      int32_t o = (gMipSettings.stretchStack ? s : b) / (n / 2);
      if (o < 2) break;
      p = o - 1;
    } else if (kind == 0) {
      p = 3;
    } else {
      break;
    }
    if (p < 1) break;
    // In this mode q is only an intermediate at the volume's own width, enlarged to m further
    // down.
    int derived = kind != 0 && gMipSettings.quickMip && gMipSettings.highRes;
    int32_t vc = volume ? volume->columns : MipVolumeSide(plan);
    MipFileArgs qArgs = args;
    qArgs.kind = kind;
    qArgs.projections = p;
    qArgs.columns = vc;
    StudyRecord* q = Make(&run, study, p, vc, vc, StudyMip, &qArgs, derived);
    if (!q) break;
    if (!InsertMipGeometry(q)) break;
    const ImageChunk* vFirst = volume ? SliceOf(volume, 0)->imageChunk : nullptr;
    // The density comes from the volume's first slice, or from the value worked out above when the
    // volume was never made a study.
    for (int32_t i = 0; i < p; i++) {
      ImageChunk* chunk = ChunkOf(&q->images[i]);
      if (chunk && vFirst) chunk->pixelsPerMm = vFirst->pixelsPerMm;
      if (chunk && !volume) chunk->pixelsPerMm = preparedPixelsPerMm;
    }

    // The masks are placed on the parent's slices, so they must be ready before the projection
    // reads them and are removed straight after it, whether it succeeded or not.
    if (study->parent && !BuildMipRoiMasks(study, study->parent, planeClass)) break;
    int16_t* out = q->images[0].pixels;
    // The kernels write all p images through the single pointer out, so image i must begin i x vc
    // x vc samples after image 0: 524288 for i = 2 at 512 columns. Any other layout fails the run
    // before a kernel could write outside the images.
    bool contiguous = true;
    for (int32_t i = 1; i < p; i++)
      if (q->images[i].pixels != out + (size_t)i * vc * vc) contiguous = false;
    int ok = contiguous;
    if (ok && !volume) {
      ok = ProjectPreparedVolume(plan, kind, planeClass, n, threshold, fourNeighbour, out);
      // A negative result stands for lack of memory. It has to become 0 here, since the test on ok
      // further down would take any nonzero value as success.
      if (ok < 0) {
        RefuseForMemory();
        ok = 0;
      }
    } else if (ok) {
      // The orthogonal kernels report no failure, so ok stays 1 for them. Rotation is available
      // for axial and coronal stacks only; a sagittal one fails the run. The last branch is the
      // pan, as other kinds were turned away earlier.
      if (kind == 0 && planeClass == PlaneCoronal) ProjectOrthogonalViewsCoronal(volume, out);
      else if (kind == 0) ProjectOrthogonalViews(volume, out);
      else if (kind == 1 && planeClass == PlaneAxial) ok = ProjectRotateMipAxial(volume, out, n, threshold, fourNeighbour);
      else if (kind == 1 && planeClass == PlaneCoronal) ok = ProjectRotateMipCoronal(volume, out, n);
      else if (kind == 1) ok = 0;
      else if (kind == 2) ok = ProjectTumbleMip(volume, out, n, threshold, fourNeighbour);
      else ok = ProjectPanMip(volume, out, n);
    }
    if (study->parent) FreeKeepMasks(study->parent);
    if (!ok) break;
    Status("%s: Post-processing Data...", label);

    if (kind != 0 && gMipSettings.quickMip && gMipSettings.highRes) {
      MipFileArgs zArgs = qArgs;
      zArgs.columns = m;
      StudyRecord* z = Make(&run, q, p, m, m, StudyMip, &zArgs, 0);
      if (!z) break;
      if (!CopyMipImageGeometry(q, z)) break;
      snprintf(caption, sizeof(caption), "%s: Image Stretching", label);
      if (!StretchStudyImages(q, m, m, p, z, caption)) break;
      // With no parent, a later MIP on this study would project its own images.
      z->parent = nullptr;
      // Closed only now, after both geometry and pixels have been taken from it.
      Release(&run, q);
      if (volume != r && MadeInRun(&run, volume)) Release(&run, volume);
      result = z;
    } else if (kind != 0) {
      q->parent = nullptr;
      if (volume != r && MadeInRun(&run, volume)) Release(&run, volume);
      result = q;
    } else {
      q->parent = volume;
      // The views' claim on the volume. No later step can fail for this kind, so the count never
      // has to be taken back, and the volume outlives the run's list.
      volume->referenceCount++;
      result = q;
    }
    // A pan MIP made from views gives all its images the orientation of the volume's first slice,
    // then rebuilds the edge and plane labels from it.
    if (kind == 3 && study->parent) {
      ImageRecord* ref = SliceOf(study->parent, 0);
      for (int32_t i = 0; i < result->imageCount; i++) {
        ImageRecord* image = &result->images[i];
        ImageChunk* chunk = ChunkOf(image);
        if (ref->imageChunk && chunk) {
          chunk->planeAngle1 = ref->imageChunk->planeAngle1;
          chunk->planeAngle2 = ref->imageChunk->planeAngle2;
          chunk->planeAngle3 = ref->imageChunk->planeAngle3;
          memcpy(chunk->acquiredPlane, ref->imageChunk->acquiredPlane, sizeof(chunk->acquiredPlane));
        }
        memcpy(image->acquiredPlane, ref->acquiredPlane, sizeof(image->acquiredPlane));
        memcpy(image->displayedPlane, ref->displayedPlane, sizeof(image->displayedPlane));
        if (chunk)
          FormatImageOrientationLabels(&image->displayedPlane[0], &image->displayedPlane[3], chunk->planeAngle1,
                                       chunk->planeAngle2, chunk->planeAngle3, chunk->label1, sizeof(chunk->label1),
                                       chunk->label2, sizeof(chunk->label2), image->planeLabel,
                                       sizeof(image->planeLabel));
      }
    }
  } while (false);

  if (!result) {
    ReleaseAll(&run);
    FreeReorderedCopy(source, r);
    return nullptr;
  }
  // Level and width are computed for each image by itself and stored in both the record and its
  // chunk, so the two agree. The update comes last so that it sees the new window.
  for (int32_t i = 0; i < result->imageCount; i++) {
    ImageRecord* image = &result->images[i];
    int32_t level = 0, width = 0;
    ComputeAutoWindow(image->pixels, result->columns, result->rows, &level, &width);
    image->sourceX = image->sourceY = 0;
    image->sourceWidth = result->columns;
    image->sourceHeight = result->rows;
    image->windowLevel = level;
    image->windowWidth = width;
    if (image->imageChunk) {
      image->imageChunk->windowLevel = (int16_t)level;
      image->imageChunk->windowWidth = (int16_t)width;
    }
    update_image(image);
  }
  // Released only at the end, because the plan and the projection read the pixels through r's
  // image array.
  FreeReorderedCopy(source, r);
  return result;
}
