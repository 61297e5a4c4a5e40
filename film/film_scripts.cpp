// Film scripts.
#include "film/film_scripts.h"

#include <cstdio>

#include "film/film_services.h"
#include "store/ini.h"
#include "store/study_table.h"

// Hands the text stored under FilmScriptText<script> to Film as extra arguments, with the default
// Copies and Format. Unless the ini file says otherwise, that is no text, 1 copy and format 4.
int FilmWithScript(StudyRecord* study, int32_t script) {
  if (!study || script < 0) return 0;
  char key[40], text[kIniTextSize] = "";
  snprintf(key, sizeof(key), "FilmScriptText%d", (int)script);
  if (!ReadIniString(gProgramIniPath, "FilmDefaultValues", key, "", 0, text)) text[0] = 0;
  int32_t copies = 1, format = 4;
  ReadIniInt(gProgramIniPath, "FilmDefaultValues", "Copies", "1", 0, &copies);
  ReadIniInt(gProgramIniPath, "FilmDefaultValues", "Format", "4", 0, &format);
  return Film(study, copies, format, text);
}
