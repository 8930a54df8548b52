// The line chip's register map lives in chips/.
#pragma once

#include "chips/LineChipRegisters.h"
