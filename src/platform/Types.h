// Small types that stand in for the desktop's window handles and message
// parameters. Nothing here depends on a toolkit.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using WindowHandle = uintptr_t;  // 0 = none
using MessageId = uint32_t;
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

inline constexpr WindowHandle kNoWindow = 0;

inline constexpr uint16_t LoWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline constexpr uint16_t HiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
inline constexpr WParam MakeWParam(uint16_t lo, uint16_t hi) { return static_cast<WParam>(lo) | (static_cast<WParam>(hi) << 16); }

struct Font {
    std::string family;  // the family the resources name ("Arial", "Arial Black")
    int pointSize = 10;
    bool bold = false;
    bool operator==(const Font&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
};

}  // namespace platform
