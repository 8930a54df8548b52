/*
 * Shows the information box as a modal dialog: RunInfoBox creates the window from
 * InfoDialogTemplate with a CInfoDlg as its procedure and blocks in RunModal, while the procedure
 * sets the heading font when the dialog starts and ends the dialog on OK, Cancel or its close box.
 */
#include "playback/InfoDlg.h"

#include "playback/Resources.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/Ui.h"

platform::LResult CInfoDlg::WindowProc(platform::IWindow& window, platform::MessageId msg, platform::WParam wParam,
                                       platform::LParam, bool& handled)
{
    handled = true;
    switch (msg) {
    case platform::WM_INITDIALOG:
        OnInitDialog(window);
        return 1;
    case platform::WM_COMMAND:
        if (platform::LoWord(wParam) == platform::IDOK || platform::LoWord(wParam) == platform::IDCANCEL) {
            window.EndDialog(platform::LoWord(wParam));
            return 0;
        }
        break;
    case platform::WM_CLOSE:
        window.EndDialog(platform::IDCANCEL);
        return 0;
    default:
        break;
    }
    // Messages not handled above, other commands included, are left to the default handling.
    handled = false;
    return 0;
}

void CInfoDlg::OnInitDialog(platform::IWindow& window)
{
    for (int id : {IDC_INFO_MODE, IDC_INFO_VOIP, IDC_INFO_EDIT, IDC_INFO_RECORD, IDC_INFO_SELECT, IDC_INFO_OK})
        window.SetItemFont(id, kHeadingFont);
}

void RunInfoBox(platform::IWindow& parent)
{
    CInfoDlg dlg;
    auto box = platform::Get().ui->CreateDialogWindow(InfoDialogTemplate(), dlg, &parent);
    if (!box) return;
    platform::Get().ui->RunModal(*box);
}
