// The keypad handset's 4 x 4 key matrix: which row pin and column each key
// joins, the key held down, and the columns a scan reads while it drives
// one row low.
#pragma once

#include <cstdint>
#include <string>

namespace qzsim {

class KeypadMatrix {
public:
    struct Key {
        const char* name;
        uint8_t rowPin;
        uint8_t columnBit;  // active low in register 192
    };

    // "0".."9", "star", "hash", "func1", "func2", "enter", "back" (also "*"
    // and "#"); -1 for no key.
    static int Find(const std::string& name);
    static const Key& At(int index);

    void Reset() { *this = KeypadMatrix{}; }
    void Press(int index, uint64_t releaseMs);
    // True when a key was down.
    bool Release();
    bool Down() const { return m_down; }
    uint64_t ReleaseMs() const { return m_releaseMs; }
    const char* Name() const { return At(m_index).name; }

    // Register 192 while the port drives `levels` with `enables`: a pressed
    // key pulls its column low only while its row is driven low. Sets
    // `firstRead` when a scan sees the key for the first time.
    uint8_t Columns(uint8_t levels, uint8_t enables, bool* firstRead);

private:
    int m_index = 0;
    uint64_t m_releaseMs = 0;
    bool m_down = false;
    bool m_read = false;
};

}  // namespace qzsim
