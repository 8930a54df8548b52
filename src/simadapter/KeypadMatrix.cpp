/*
 * Models one held key on the handset's 4 x 4 matrix. Find turns a key name into an index in the
 * fixed table. Press and Release track the held key and when it should be let go. Columns works
 * out the column byte a scan reads, given which row pins the port drives low.
 */
#include "simadapter/KeypadMatrix.h"

#include <iterator>

#include "chips/UsbBridgeRegisters.h"

namespace qzsim {

namespace {
using namespace usb;
constexpr KeypadMatrix::Key kKeys[] = {
    {"1", PIN_ROW1, 0x01},    {"2", PIN_ROW1, 0x02}, {"3", PIN_ROW1, 0x04},    {"func1", PIN_ROW1, 0x08},
    {"4", PIN_ROW2, 0x01},    {"5", PIN_ROW2, 0x02}, {"6", PIN_ROW2, 0x04},    {"enter", PIN_ROW2, 0x08},
    {"7", PIN_ROW3, 0x01},    {"8", PIN_ROW3, 0x02}, {"9", PIN_ROW3, 0x04},    {"back", PIN_ROW3, 0x08},
    {"star", PIN_ROW4, 0x01}, {"0", PIN_ROW4, 0x02}, {"hash", PIN_ROW4, 0x04}, {"func2", PIN_ROW4, 0x08},
};
}  // namespace

int KeypadMatrix::Find(const std::string& name)
{
    std::string n = name;
    // "*" and "#" are aliases of the table names "star" and "hash".
    if (n == "*") n = "star";
    if (n == "#") n = "hash";
    for (int i = 0; i < static_cast<int>(std::size(kKeys)); ++i)
        if (n == kKeys[i].name) return i;
    return -1;
}

// Indexes the table directly, so `index` must lie in 0..15.
const KeypadMatrix::Key& KeypadMatrix::At(int index) { return kKeys[index]; }

void KeypadMatrix::Press(int index, uint64_t releaseMs)
{
    m_index = index;
    m_releaseMs = releaseMs;
    m_down = true;
    // Cleared on each press, so the first scan that sees this press is reported again.
    m_read = false;
}

bool KeypadMatrix::Release()
{
    if (!m_down) return false;
    m_down = false;
    return true;
}

uint8_t KeypadMatrix::Columns(uint8_t levels, uint8_t enables, bool* firstRead)
{
    // All columns read high when no key is seen, and the upper nibble always reads as ones.
    uint8_t columns = KEY_COLUMNS_MASK;
    const Key& key = At(m_index);
    // The key counts only while its row pin is both enabled and low. For "5" (row 2, column 0x02),
    // a scan driving row 2 low reads 0xFD.
    if (m_down && (enables & key.rowPin) && !(levels & key.rowPin)) {
        columns &= static_cast<uint8_t>(~key.columnBit);
        if (!m_read) {
            m_read = true;
            if (firstRead) *firstRead = true;
        }
    }
    return static_cast<uint8_t>(0xF0 | columns);
}

}  // namespace qzsim
