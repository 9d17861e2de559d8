#include "math_algorithm.h"
