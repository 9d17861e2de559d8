#include "bsearch_procedures.h"
