#include "numeric_procedures.h"
