// Product number -> device object of the model class that the product
// table (chips/Products.h) gives for it.
#pragma once

#include <cstdint>
#include <memory>

#include "chips/Products.h"
#include "device/PhoneDevice.h"

// The new device object for `productId`, owned by the caller; null when the
// number is not listed. Makes no driver call and touches no lock.
CPhoneDevice* CreatePhoneDevice(int32_t productId);
