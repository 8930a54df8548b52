/*
 * Creates a device object for a product number. The product table gives the model class, and for
 * models whose constructor takes one it also gives the argument.
 */
#include "device/models/DeviceCatalogue.h"

#include <new>

#include "device/models/Qz100Phone.h"
#include "device/models/Qz200Handset.h"
#include "device/models/Qz200NHandset.h"
#include "device/models/Qz200NPcp.h"
#include "device/models/Qz200NPhone.h"
#include "device/models/Qz200Phone.h"

CPhoneDevice* CreatePhoneDevice(int32_t productId)
{
    const products::Product* product = products::Find(productId);
    // A number not in the table returns null before anything is allocated.
    if (!product) return nullptr;
    const int32_t arg = product->arg;
    using products::Model;
    switch (product->model) {
    // With std::nothrow a failed allocation also returns null, so the caller gets null both for an
    // unknown number and for no memory.
    case Model::Qz100Phone: return new (std::nothrow) CQz100Phone();
    case Model::Qz200Phone: return new (std::nothrow) CQz200Phone(arg);
    case Model::Qz200PhoneNoInit: return new (std::nothrow) CQz200PhoneNoInit();
    case Model::Qz200NPhone: return new (std::nothrow) CQz200NPhone(arg);
    case Model::Qz200NPcp: return new (std::nothrow) CQz200NPcp();
    case Model::Qz200NPcpBasic: return new (std::nothrow) CQz200NPcpBasic(arg);
    case Model::Qz200Handset: return new (std::nothrow) CQz200Handset();
    case Model::Qz200NDisplayHandset: return new (std::nothrow) CQz200NDisplayHandset();
    case Model::Qz200KeypadHandset: return new (std::nothrow) CQz200KeypadHandset();
    case Model::Qz200KeypadHandsetNoInit: return new (std::nothrow) CQz200KeypadHandsetNoInit();
    case Model::Qz200KeypadHandsetEx: return new (std::nothrow) CQz200KeypadHandsetEx();
    }
    // Reached only for a model value that no case covers.
    return nullptr;
}
