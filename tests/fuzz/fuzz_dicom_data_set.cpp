// A DICOM data set of any bytes, as a peer would send it: the first byte chooses
// implicit or explicit VR and the byte order; the reader must refuse or read it
// without running past the bytes it was given.
#include <cstdint>
#include <cstring>

#include "film/dicom/byte_stream.h"
#include "film/dicom/data_object.h"
#include "film/dicom/transfer_syntax.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietProgram();
  if (size < 1 || size > (1 << 20)) return 0;
  int mode = data[0] & 3;
  uint8_t* bytes = new uint8_t[size - 1 + 1];
  if (size > 1) memcpy(bytes, data + 1, size - 1);
  MemoryStream in(bytes, (int32_t)(size - 1), 1, mode & 2 ? 0 : 1);
  DataSetObject object;
  if (mode & 1)
    ReadExplicitVr(&in, &object);
  else
    ReadImplicitVr(&in, &object, nullptr);
  FuzzForgetSettings();
  return 0;
}
