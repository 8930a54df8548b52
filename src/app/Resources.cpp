/*
 * Builds the main window's dialog template and the tray menu template, each once, and hands out
 * references to them. The dialog takes the playback rows first, then four bottom buttons, then the
 * mode-select group box with its Auto and VoIP Only radio buttons. Both templates live in
 * function-local statics.
 */
#include "app/Resources.h"

#include <string>

#include "playback/PlaybackTable.h"
#include "playback/Resources.h"

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

namespace {

// All bottom buttons share the row at y = 170 and the size 53 by 16; only x differs between them.
void AddBottomButton(DialogTemplate& d, int id, const char* text, int x)
{
    d.controls.push_back({.id = id, .kind = ControlKind::DefPushButton, .text = text,
                          .x = x, .y = 170, .cx = 53, .cy = 16, .tabStop = true});
}

DialogTemplate BuildMainDialog()
{
    DialogTemplate d;
    d.id = IDD_KR615_DIALOG;
    d.title = kAppTitle;
    d.cx = 451;
    d.cy = 198;
    d.font = {"Arial", 10, false};
    d.systemMenu = true;
    d.minimizeBox = false;
    d.appWindow = true;

    AddPlaybackRows(d);
    AddBottomButton(d, IDC_HELP, "Help", 35);
    AddBottomButton(d, IDC_RECORD, "Record", 117);
    AddBottomButton(d, IDC_HIDE, "Hide", 198);
    AddBottomButton(d, IDC_EXIT, "Exit", 285);
    d.controls.push_back({.id = platform::kNoId, .kind = ControlKind::GroupBox, .text = "Mode Select",
                          .x = 374, .y = 161, .cx = 63, .cy = 32});
    d.controls.push_back({.id = IDC_AUTO, .kind = ControlKind::RadioButton, .text = "Auto",
                          .x = 382, .y = 171, .cx = 31, .cy = 10, .tabStop = true});
    d.controls.push_back({.id = IDC_VOIP_ONLY, .kind = ControlKind::RadioButton, .text = "VoIP Only",
                          .x = 382, .y = 181, .cx = 49, .cy = 10, .group = true});
    return d;
}

}  // namespace

const DialogTemplate& MainDialogTemplate()
{
    // Built on the first call; every later call returns the same object.
    static const DialogTemplate dialog = BuildMainDialog();
    return dialog;
}

const platform::MenuTemplate& TrayMenuTemplate()
{
    // A single item, Exit, carrying IDM_TRAY_EXIT.
    static const platform::MenuTemplate menu{IDR_TRAY_MENU, {{"Exit", IDM_TRAY_EXIT}}};
    return menu;
}
