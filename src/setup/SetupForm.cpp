/*
 * Turns the window's three button clicks into launcher calls: an installer chosen by item index,
 * the manual document, or an immediate exit.
 */
#include "setup/SetupForm.h"

#include <cstdlib>
#include <string>

#include "setup/CountryList.h"

namespace setup {

void SetupForm::InstDriverClick(int itemIndex)
{
    const auto installer = InstallerForItem(itemIndex);
    if (!installer)
        return;
    m_launcher.StartProgram(std::string(*installer));
}

void SetupForm::OpenMneuClick()
{
    m_launcher.OpenDocument(std::string(kManualPath));
}

void SetupForm::ExitCmdClick()
{
    std::exit(EXIT_CMD_STATUS);
}

}  // namespace setup
