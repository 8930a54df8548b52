#pragma once
#include "core/Timers.h"
