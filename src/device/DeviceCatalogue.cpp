/*
 * Maps a product number to a newly allocated model object. Exact numbers are tried first through
 * one switch; only when none matches is the number masked and matched against two ranges of four
 * numbers. Allocation uses nothrow new, so running out of memory comes back as null, the same
 * answer as for an unlisted number.
 */
#include "device/DeviceCatalogue.h"

#include <new>

#include "device/models/Qz100Phone.h"
#include "device/models/Qz200Handset.h"
#include "device/models/Qz200NHandset.h"
#include "device/models/Qz200NPcp.h"
#include "device/models/Qz200NPhone.h"
#include "device/models/Qz200Phone.h"

namespace {

// Several numbers share one class, and some classes differ only by their constructor argument: the
// C290 gateway passes 1 and the C291 passes 0.
CPhoneDevice* CreateExact(int32_t productId)
{
    switch (productId) {
    case PRODUCT_PCI: return new (std::nothrow) CQz100Phone();
    case PRODUCT_HANDSET_8250:
    case PRODUCT_HANDSET_F310:
    case PRODUCT_HANDSET_F350: return new (std::nothrow) CQz200Handset();
    case PRODUCT_PHONE_831C:
    case PRODUCT_PHONE_831E: return new (std::nothrow) CQz200Phone(0);
    case PRODUCT_PHONE_831D: return new (std::nothrow) CQz200PhoneNoInit();
    case PRODUCT_KEYPAD_B210: return new (std::nothrow) CQz200KeypadHandset();
    case PRODUCT_KEYPAD_B211: return new (std::nothrow) CQz200KeypadHandsetNoInit();
    case PRODUCT_KEYPAD_B212: return new (std::nothrow) CQz200KeypadHandsetEx();
    case PRODUCT_GATEWAY_C290: return new (std::nothrow) CQz200NPcpBasic(1);
    case PRODUCT_GATEWAY_C291: return new (std::nothrow) CQz200NPcpBasic(0);
    case PRODUCT_NPHONE_C31C:
    case PRODUCT_NPHONE_C31D:
    case PRODUCT_NPHONE_C31E: return new (std::nothrow) CQz200NPhone(0);
    case PRODUCT_GATEWAY_C39C:
    case PRODUCT_GATEWAY_F39C: return new (std::nothrow) CQz200NPcp();
    case PRODUCT_DISPLAY_F210:
    case PRODUCT_DISPLAY_F250: return new (std::nothrow) CQz200NDisplayHandset();
    default: return nullptr;
    }
}

}  // namespace

CPhoneDevice* CreatePhoneDevice(int32_t productId)
{
    // An exact match always wins over a range. Example: 0x825E (33374) matches no exact case;
    // masked with 0xFFFC it becomes 0x825C (33372), so the caller gets CQz200Phone(1).
    if (CPhoneDevice* device = CreateExact(productId)) return device;
    switch (productId & PRODUCT_RANGE_MASK) {
    case PRODUCT_RANGE_PHONE_825C: return new (std::nothrow) CQz200Phone(1);
    case PRODUCT_RANGE_NPHONE_C25C: return new (std::nothrow) CQz200NPhone(1);
    default: return nullptr;
    }
}
