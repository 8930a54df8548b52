// The launcher window's texts and its three button actions, apart from any
// window toolkit.
#pragma once

#include <array>
#include <string_view>

#include "setup/Launcher.h"

namespace setup {

inline constexpr std::string_view kFormCaption = "Select Install Menu";

// The memo's lines as they stand; the first and the fifth end in a space.
inline constexpr std::array<std::string_view, 6> kMemoLines{
    "For telephonic standard varies from nations or regions, ",
    "the product is manufactured with various versions to be",
    "compatible to your region. Please select the country you",
    "live to install a correct driver for the device. If you have",
    "any questions about the product version, please contact ",
    "your retailer for more information.",
};

inline constexpr std::string_view kInstallCaption = "Install";
inline constexpr std::string_view kManualCaption = "User's Manual";
inline constexpr std::string_view kExitCaption = "Exit";

// Relative to the working directory.
inline constexpr std::string_view kManualPath = "User's_Manual.pdf";

// Exit ends the process with this status; the close box ends it with 0.
inline constexpr int EXIT_CMD_STATUS = 1;

class SetupForm {
public:
    explicit SetupForm(ILauncher& launcher) : m_launcher(launcher) {}

    // Starts the installer of combo box item `itemIndex`; does nothing when
    // no item is selected (-1) or the index is outside the list.
    void InstDriverClick(int itemIndex);
    // Opens the user's manual with the desktop's PDF viewer.
    void OpenMneuClick();
    // Ends the process at once with EXIT_CMD_STATUS; exit handlers run, the
    // window is not closed first.
    [[noreturn]] void ExitCmdClick();

private:
    ILauncher& m_launcher;
};

}  // namespace setup
