// Native stand-in: no programs are started there.
#include "film/film_program.h"

// Does nothing and reports success wherever there is a result to give, except that starting a
// program yields a null process, which the callers take as not started.
FilmProcess StartFilmProgram(const char*, const char*, const char*, const char*) { return nullptr; }
bool WaitFilmProgram(FilmProcess, int32_t, int32_t) { return true; }
void CloseFilmProgram(FilmProcess) {}
bool EndFilmProgram(FilmProcess) { return true; }
bool EnterFilmFolder(const char*, char* previous, size_t previousSize) {
  if (previous && previousSize) previous[0] = 0;
  return true;
}
void LeaveFilmFolder(const char*) {}
bool EmptyFilmFolder(const char*) { return true; }
bool KillFilmFolder(const char*) { return true; }
