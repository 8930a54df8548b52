// The USB bridge chip's register map lives in chips/.
#pragma once

#include "chips/UsbBridgeRegisters.h"
