#include "process/filter_panel.h"

#include "store/errors.h"




