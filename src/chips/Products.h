// The adapters by product number (as QueryProductId stores them): which
// model class serves each, its hardware family, and whether the main window
// treats it as a gateway. The device catalogue, the main window and the
// simulated adapter all read this one table.
#pragma once

#include <cstdint>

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

namespace products {

// The model class, with its variant, that serves a product.
enum class Model {
    Qz100Phone,
    Qz200Phone,
    Qz200PhoneNoInit,  // the driver starts the adapter
    Qz200NPhone,
    Qz200NPcp,
    Qz200NPcpBasic,
    Qz200Handset,
    Qz200NDisplayHandset,
    Qz200KeypadHandset,
    Qz200KeypadHandsetNoInit,  // the driver starts the adapter
    Qz200KeypadHandsetEx,
};

// What hardware a product is.
enum class Family {
    PCI,
    LINE_CHIP_PHONE,
    LINE_CHIP_GATEWAY,
    BASIC_GATEWAY,
    PLAIN_HANDSET,
    DISPLAY_HANDSET,
    KEYPAD_HANDSET,
    UNKNOWN,
};

struct Product {
    int32_t id;        // the number, or for a range its masked value
    Model model;
    int32_t arg;       // constructor argument: pcmSelect, or noGpio; 0 where the class takes none
    bool gateway;      // on the main window's list of gateways (sound device name, line handling)
    const char* name;  // kind of adapter
};

// 62364 is served by the gateway class but is not on the main window's list
// of gateways: the main window treats it like a phone adapter.
inline constexpr Product kProducts[] = {
    {PRODUCT_PCI, Model::Qz100Phone, 0, false, "PCI phone adapter"},
    {PRODUCT_HANDSET_8250, Model::Qz200Handset, 0, false, "plain handset"},
    {PRODUCT_PHONE_831C, Model::Qz200Phone, 0, false, "phone adapter"},
    {PRODUCT_PHONE_831D, Model::Qz200PhoneNoInit, 0, false, "phone adapter"},
    {PRODUCT_PHONE_831E, Model::Qz200Phone, 0, false, "phone adapter"},
    {PRODUCT_KEYPAD_B210, Model::Qz200KeypadHandset, 0, false, "keypad handset"},
    {PRODUCT_KEYPAD_B211, Model::Qz200KeypadHandsetNoInit, 0, false, "keypad handset"},
    {PRODUCT_KEYPAD_B212, Model::Qz200KeypadHandsetEx, 0, false, "keypad handset"},
    {PRODUCT_GATEWAY_C290, Model::Qz200NPcpBasic, 1, true, "gateway"},
    {PRODUCT_GATEWAY_C291, Model::Qz200NPcpBasic, 0, true, "gateway"},
    {PRODUCT_NPHONE_C31C, Model::Qz200NPhone, 0, false, "phone adapter"},
    {PRODUCT_NPHONE_C31D, Model::Qz200NPhone, 0, false, "phone adapter"},
    {PRODUCT_NPHONE_C31E, Model::Qz200NPhone, 0, false, "phone adapter"},
    {PRODUCT_GATEWAY_C39C, Model::Qz200NPcp, 0, true, "gateway with line chip"},
    {PRODUCT_DISPLAY_F210, Model::Qz200NDisplayHandset, 0, false, "display handset"},
    {PRODUCT_DISPLAY_F250, Model::Qz200NDisplayHandset, 0, false, "display handset"},
    {PRODUCT_HANDSET_F310, Model::Qz200Handset, 0, false, "plain handset"},
    {PRODUCT_HANDSET_F350, Model::Qz200Handset, 0, false, "plain handset"},
    {PRODUCT_GATEWAY_F39C, Model::Qz200NPcp, 0, false, "gateway with line chip"},
};

inline constexpr Product kProductRanges[] = {
    {PRODUCT_RANGE_PHONE_825C, Model::Qz200Phone, 1, false, "phone adapter"},
    {PRODUCT_RANGE_NPHONE_C25C, Model::Qz200NPhone, 1, false, "phone adapter"},
};

// The entry for a product number: an exact number first, then a range;
// null when neither lists it.
constexpr const Product* Find(int32_t id)
{
    for (const Product& p : kProducts)
        if (p.id == id) return &p;
    for (const Product& p : kProductRanges)
        if (p.id == (id & PRODUCT_RANGE_MASK)) return &p;
    return nullptr;
}

constexpr Family FamilyOf(Model model)
{
    switch (model) {
    case Model::Qz100Phone: return Family::PCI;
    case Model::Qz200Phone:
    case Model::Qz200PhoneNoInit:
    case Model::Qz200NPhone: return Family::LINE_CHIP_PHONE;
    case Model::Qz200NPcp: return Family::LINE_CHIP_GATEWAY;
    case Model::Qz200NPcpBasic: return Family::BASIC_GATEWAY;
    case Model::Qz200Handset: return Family::PLAIN_HANDSET;
    case Model::Qz200NDisplayHandset: return Family::DISPLAY_HANDSET;
    case Model::Qz200KeypadHandset:
    case Model::Qz200KeypadHandsetNoInit:
    case Model::Qz200KeypadHandsetEx: return Family::KEYPAD_HANDSET;
    }
    return Family::UNKNOWN;
}

constexpr Family FamilyOf(int32_t id)
{
    const Product* p = Find(id);
    return p ? FamilyOf(p->model) : Family::UNKNOWN;
}

// The main window's list of gateways.
constexpr bool IsGateway(int32_t id)
{
    const Product* p = Find(id);
    return p && p->gateway;
}

}  // namespace products
