#include "file_procedures.h"
