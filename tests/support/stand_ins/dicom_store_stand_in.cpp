// Stands in for the external DICOM store program: records which program ran, its
// whole command line and copies of the two files it was handed (the pixel file named
// by its first argument and the ".si" beside it), at that path + ".record", ".seen"
// and ".si.seen".
#include <windows.h>

#include <cstdio>
#include <string>

static bool Copy(const std::string& from, const std::string& to) { return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0; }

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string pixels = argv[1];
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, sizeof(self));
  bool pixelsCopied = Copy(pixels, pixels + ".seen");
  bool siCopied = Copy(pixels + ".si", pixels + ".si.seen");
  std::string partial = pixels + ".record.part";
  FILE* out = fopen(partial.c_str(), "wb");
  if (!out) return 3;
  fprintf(out, "%s\n%s\n%d %d %d\n", self, GetCommandLineA(), argc - 1, pixelsCopied ? 1 : 0, siCopied ? 1 : 0);
  for (int i = 1; i < argc; i++) fprintf(out, "%s\n", argv[i]);
  fclose(out);
  // Complete records only: the test waits for the final name.
  MoveFileExA(partial.c_str(), (pixels + ".record").c_str(), MOVEFILE_REPLACE_EXISTING);
  return 0;
}
