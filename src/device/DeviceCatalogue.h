// Product number -> device object of the matching model class.
#pragma once

#include <cstdint>
#include <memory>

#include "device/PhoneDevice.h"

// Product numbers of the adapters (as QueryProductId stores them).
enum ProductId : int32_t {
    PRODUCT_PCI = 1,
    PRODUCT_HANDSET_8250 = 33360,
    PRODUCT_PHONE_831C = 33564,
    PRODUCT_PHONE_831D = 33565,
    PRODUCT_PHONE_831E = 33566,
    PRODUCT_KEYPAD_B210 = 45584,
    PRODUCT_KEYPAD_B211 = 45585,
    PRODUCT_KEYPAD_B212 = 45586,
    PRODUCT_GATEWAY_C290 = 49808,
    PRODUCT_GATEWAY_C291 = 49809,
    PRODUCT_NPHONE_C31C = 49948,
    PRODUCT_NPHONE_C31D = 49949,
    PRODUCT_NPHONE_C31E = 49950,
    PRODUCT_GATEWAY_C39C = 50076,
    PRODUCT_DISPLAY_F210 = 61968,
    PRODUCT_DISPLAY_F250 = 62032,
    PRODUCT_HANDSET_F310 = 62224,
    PRODUCT_HANDSET_F350 = 62288,
    PRODUCT_GATEWAY_F39C = 62364,
};

// Ranges, matched on product & PRODUCT_RANGE_MASK when no exact number
// matched: 0x825C..0x825F and 0xC25C..0xC25F.
inline constexpr int32_t PRODUCT_RANGE_MASK = 0xFFFC;
inline constexpr int32_t PRODUCT_RANGE_PHONE_825C = 33372;
inline constexpr int32_t PRODUCT_RANGE_NPHONE_C25C = 49756;

// The new device object for `productId`, owned by the caller; null when the
// number is not listed. Makes no driver call and touches no lock.
CPhoneDevice* CreatePhoneDevice(int32_t productId);
