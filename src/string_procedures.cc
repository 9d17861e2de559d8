#include "string_procedures.h"
