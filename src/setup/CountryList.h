// The country list of the installer launcher: which driver installer each
// combo box item starts. The installer is chosen by the item's index, never
// by its text (some texts carry trailing spaces).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace setup {

// One installer per national telephone standard, in its numbered directory.
enum Installer : std::uint8_t {
    INSTALLER_000,
    INSTALLER_100,
    INSTALLER_101,
    INSTALLER_110,
    INSTALLER_111,
    INSTALLER_COUNT
};

// Relative to the working directory.
inline constexpr std::array<std::string_view, INSTALLER_COUNT> kInstallerPaths{
    "000/setup.exe", "100/setup.exe", "101/setup.exe", "110/setup.exe", "111/setup.exe"};

struct CountryItem {
    std::string_view text;  // shown as it stands, trailing spaces included
    Installer installer;
};

inline constexpr std::size_t COUNTRY_COUNT = 72;

// The combo box's items, in display order.
extern const std::array<CountryItem, COUNTRY_COUNT> kCountryItems;

// The installer path for combo box item `itemIndex`; nothing for an index
// outside the list (-1 when the user typed into the field).
std::optional<std::string_view> InstallerForItem(int itemIndex);

}  // namespace setup
