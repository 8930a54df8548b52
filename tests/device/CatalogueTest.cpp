// The product table: every listed number, both ranges, null for the rest.
#include <memory>
#include <typeindex>
#include <typeinfo>

#include "DeviceFixture.h"
#include "device/models/DeviceCatalogue.h"
#include "device/models/Qz100Phone.h"
#include "device/models/Qz200Handset.h"
#include "device/models/Qz200NHandset.h"
#include "device/models/Qz200NPcp.h"
#include "device/models/Qz200NPhone.h"
#include "device/models/Qz200Phone.h"

namespace {

// The value ArgumentOf gives for any class reached by neither of its casts.
constexpr int kNone = -1;

struct CatalogueRow {
    int32_t product;
    std::type_index type;
    int argument;  // m_nPcmSelect or m_bNoGpio; kNone where the class has none
};

// The range rows cover every number of the two four-number runs. UnlistedNumbersGiveNull checks
// the numbers just outside each run.
const CatalogueRow kRows[] = {
    {1, typeid(CQz100Phone), kNone},
    {33360, typeid(CQz200Handset), kNone},
    {33564, typeid(CQz200Phone), 0},
    {33565, typeid(CQz200PhoneNoInit), 0},
    {33566, typeid(CQz200Phone), 0},
    {45584, typeid(CQz200KeypadHandset), kNone},
    {45585, typeid(CQz200KeypadHandsetNoInit), kNone},
    {45586, typeid(CQz200KeypadHandsetEx), kNone},
    {49808, typeid(CQz200NPcpBasic), 1},
    {49809, typeid(CQz200NPcpBasic), 0},
    {49948, typeid(CQz200NPhone), 0},
    {49949, typeid(CQz200NPhone), 0},
    {49950, typeid(CQz200NPhone), 0},
    {50076, typeid(CQz200NPcp), 1},
    {61968, typeid(CQz200NDisplayHandset), kNone},
    {62032, typeid(CQz200NDisplayHandset), kNone},
    {62224, typeid(CQz200Handset), kNone},
    {62288, typeid(CQz200Handset), kNone},
    {62364, typeid(CQz200NPcp), 1},
    // Ranges.
    {33372, typeid(CQz200Phone), 1},
    {33373, typeid(CQz200Phone), 1},
    {33374, typeid(CQz200Phone), 1},
    {33375, typeid(CQz200Phone), 1},
    {49756, typeid(CQz200NPhone), 1},
    {49757, typeid(CQz200NPhone), 1},
    {49758, typeid(CQz200NPhone), 1},
    {49759, typeid(CQz200NPhone), 1},
};

// Tries CQz200Phone first and then CQz200NPcpBasic. Any class reachable by one of those casts,
// derived classes included, reports that field; the rest give kNone.
int ArgumentOf(CPhoneDevice& device)
{
    if (auto* phone = dynamic_cast<CQz200Phone*>(&device)) return phone->m_nPcmSelect;
    if (auto* basic = dynamic_cast<CQz200NPcpBasic*>(&device)) return basic->m_bNoGpio;
    return kNone;
}

// The gate is bound, so any driver call made while creating or destroying a device would show in
// its trace. g_deviceLock must still not exist afterward, and every device starts with m_nEvent at
// -1.
TEST(Catalogue, EveryListedNumberAndRange)
{
    fake::FakeGate gate;
    for (const CatalogueRow& row : kRows) {
        std::unique_ptr<CPhoneDevice> device(CreatePhoneDevice(row.product));
        ASSERT_NE(device, nullptr) << row.product;
        EXPECT_EQ(std::type_index(typeid(*device)), row.type) << row.product;
        EXPECT_EQ(ArgumentOf(*device), row.argument) << row.product;
        EXPECT_EQ(device->m_nEvent, -1);
    }
    EXPECT_TRUE(gate.Trace().empty()) << "constructors and destructors make no driver call";
    EXPECT_FALSE(g_deviceLock.Exists()) << "the catalogue does not create the lock";
}

TEST(Catalogue, UnlistedNumbersGiveNull)
{
    // 0x10000 + 33564 has the same low 16 bits as the listed 33564, so the lookup must compare the
    // whole value.
    for (int32_t product : {0, 2, 65535, 33371, 33376, 49755, 49760, 33361, 50077, -1, 0x10000 + 33564})
        EXPECT_EQ(std::unique_ptr<CPhoneDevice>(CreatePhoneDevice(product)), nullptr) << product;
}

TEST(Catalogue, NeedsMonitorThreadByClass)
{
    struct Row {
        int32_t product;
        int needs;
    };
    // One product per class is checked. Only products 33360, 49808 and 61968 expect no monitor
    // thread; every other row here expects 1.
    for (Row row : {Row{1, 1}, Row{33360, 0}, Row{33564, 1}, Row{33565, 1}, Row{45584, 1}, Row{45585, 1},
                    Row{45586, 1}, Row{49808, 0}, Row{49948, 1}, Row{50076, 1}, Row{61968, 0}}) {
        std::unique_ptr<CPhoneDevice> device(CreatePhoneDevice(row.product));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->NeedsMonitorThread(), row.needs) << row.product;
    }
}

}  // namespace
