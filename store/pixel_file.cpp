// Writing raw pixel files.
#include "store/pixel_file.h"

int WriteRawPixels(FILE* file, const int16_t* pixels, size_t count) {
  // Null pixels are accepted only with count 0, which writes nothing and returns 1.
  if (!file || (!pixels && count)) return 0;
  uint8_t buffer[8192];
  const size_t perPass = sizeof(buffer) / 2;
  for (size_t done = 0; done < count;) {
    size_t n = count - done < perPass ? count - done : perPass;
    for (size_t i = 0; i < n; i++) {
      uint16_t w = (uint16_t)pixels[done + i];
      // Shifting makes the order independent of the host: 0x0123 goes out as 01, then 23.
      buffer[2 * i] = (uint8_t)(w >> 8);
      buffer[2 * i + 1] = (uint8_t)(w & 0xff);
    }
    if (fwrite(buffer, 2, n, file) != n) return 0;
    done += n;
  }
  return 1;
}

int WriteRawPixelFile(const char* path, const int16_t* pixels, size_t count) {
  if (!path) return 0;
  FILE* file = fopen(path, "wb");
  if (!file) return 0;
  int ok = WriteRawPixels(file, pixels, count);
  // fclose flushes what is still buffered, so a write error may show only here.
  if (fclose(file) != 0) ok = 0;
  return ok;
}
