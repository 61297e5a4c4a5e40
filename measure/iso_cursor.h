// The centering cursor's shared state.
#pragma once
#include "store/study_record.h"

// The image that holds the centering cursor, or null.
extern ImageRecord* gIsoCursorList;
