// The simulated link lives with the simulated platform.
#pragma once

#include "platform/sim/SimSkypeTransport.h"
