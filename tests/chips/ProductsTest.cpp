// The product table as the device catalogue, the main window and the
// simulated adapter read it.
#include <gtest/gtest.h>

#include <set>

#include "chips/Products.h"

namespace {

using products::Family;

struct FamilyRow {
    int32_t product;
    Family family;
    bool gateway;  // on the main window's list
};

// Exact ids, members of ranges, one id that the gateway class serves but the main window does not
// list, and neighbours and bounds that must resolve to UNKNOWN.
const FamilyRow kRows[] = {
    {1, Family::PCI, false},
    {33360, Family::PLAIN_HANDSET, false},
    {33564, Family::LINE_CHIP_PHONE, false},
    {33565, Family::LINE_CHIP_PHONE, false},
    {33566, Family::LINE_CHIP_PHONE, false},
    {33372, Family::LINE_CHIP_PHONE, false},
    {33375, Family::LINE_CHIP_PHONE, false},
    {45584, Family::KEYPAD_HANDSET, false},
    {45585, Family::KEYPAD_HANDSET, false},
    {45586, Family::KEYPAD_HANDSET, false},
    {49756, Family::LINE_CHIP_PHONE, false},
    {49759, Family::LINE_CHIP_PHONE, false},
    {49808, Family::BASIC_GATEWAY, true},
    {49809, Family::BASIC_GATEWAY, true},
    {49948, Family::LINE_CHIP_PHONE, false},
    {49949, Family::LINE_CHIP_PHONE, false},
    {49950, Family::LINE_CHIP_PHONE, false},
    {50076, Family::LINE_CHIP_GATEWAY, true},
    {61968, Family::DISPLAY_HANDSET, false},
    {62032, Family::DISPLAY_HANDSET, false},
    {62224, Family::PLAIN_HANDSET, false},
    {62288, Family::PLAIN_HANDSET, false},
    // Served by the gateway class, yet the main window treats it as a phone.
    {62364, Family::LINE_CHIP_GATEWAY, false},
    // Not listed: next to a range, zero, the largest USB number.
    {33371, Family::UNKNOWN, false},
    {49760, Family::UNKNOWN, false},
    {0, Family::UNKNOWN, false},
    {2, Family::UNKNOWN, false},
    {65535, Family::UNKNOWN, false},
};

TEST(ProductTable, FamilyAndGatewayListOfEveryNumber)
{
    for (const FamilyRow& r : kRows) {
        EXPECT_EQ(products::FamilyOf(r.product), r.family) << r.product;
        EXPECT_EQ(products::IsGateway(r.product), r.gateway) << r.product;
        // Find returns an entry exactly when the family is known, so UNKNOWN and a null lookup
        // always agree.
        EXPECT_EQ(products::Find(r.product) != nullptr, r.family != Family::UNKNOWN) << r.product;
    }
}

TEST(ProductTable, ExactNumbersAreUniqueAndOutsideTheRanges)
{
    std::set<int32_t> seen;
    for (const products::Product& p : products::kProducts) {
        EXPECT_TRUE(seen.insert(p.id).second) << p.id << " listed twice";
        for (const products::Product& range : products::kProductRanges)
            EXPECT_NE(p.id & PRODUCT_RANGE_MASK, range.id) << p.id << " falls into a range";
        // Find must return the table entry itself, compared by address.
        EXPECT_EQ(products::Find(p.id), &p) << p.id;
    }
}

TEST(ProductTable, RangesGiveTheirClassWithPcmSelectOne)
{
    // Each id from 0xC25C to 0xC25F resolves to the Qz200NPhone model with arg 1.
    for (int32_t id = 0xC25C; id <= 0xC25F; ++id) {
        const products::Product* p = products::Find(id);
        ASSERT_NE(p, nullptr) << id;
        EXPECT_EQ(p->model, products::Model::Qz200NPhone) << id;
        EXPECT_EQ(p->arg, 1) << id;
    }
    // A member of another range resolves to its own model, also with arg 1.
    const products::Product* phone = products::Find(0x825D);
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->model, products::Model::Qz200Phone);
    EXPECT_EQ(phone->arg, 1);
}

}  // namespace
