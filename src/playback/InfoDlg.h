// The information box (dialog 134): the program's help texts.
#pragma once

#include "platform/Window.h"

class CInfoDlg : public platform::IWindowProc {
public:
    platform::LResult WindowProc(platform::IWindow& window, platform::MessageId msg, platform::WParam wParam,
                                 platform::LParam lParam, bool& handled) override;
    void OnInitDialog(platform::IWindow& window);
};

// The main window's Help button: opens the box modally.
void RunInfoBox(platform::IWindow& parent);
