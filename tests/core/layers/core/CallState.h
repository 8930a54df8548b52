// Reaches up into a subsystem.
#pragma once
#include "device/PhoneDevice.h"
#include "platform/System.h"
