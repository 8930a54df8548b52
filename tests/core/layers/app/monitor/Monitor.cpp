// Reaches beside itself into call control.
#include "app/callctl/CallControl.h"
#include "device/PhoneDevice.h"
