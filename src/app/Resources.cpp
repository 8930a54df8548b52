#include "app/Resources.h"

#include <string>

#include "playback/PlaybackTable.h"

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

namespace {

// Playback rows, in dialog units: ten rows per column, 15 apart.
struct RowColumn {
    int labelX, labelCx;
    int editX, playX, selectX;
};
constexpr RowColumn kLeftColumn{10, 8, 22, 144, 179};
constexpr RowColumn kRightColumn{231, 11, 246, 368, 403};
constexpr int kRowsPerColumn = 10;
constexpr int kFirstRowY = 9;
constexpr int kRowPitch = 15;
constexpr int kLabelDrop = 2;  // labels sit lower than the row's top
constexpr int kLabelCy = 8;
constexpr int kRowCy = 12;
constexpr int kEditCx = 117, kPlayCx = 30, kSelectCx = 37;
constexpr int kWideLabelCx = 11;  // "10." in the left column

void AddPlaybackRow(DialogTemplate& d, int k)
{
    const bool left = k <= kRowsPerColumn;
    const RowColumn& col = left ? kLeftColumn : kRightColumn;
    const int i = left ? k : k - kRowsPerColumn;
    const int y = kFirstRowY + kRowPitch * (i - 1);
    const int labelCx = (k == kRowsPerColumn) ? kWideLabelCx : col.labelCx;

    d.controls.push_back({.id = platform::kNoId, .kind = ControlKind::Static, .text = std::to_string(k) + ".",
                          .x = col.labelX, .y = y + kLabelDrop, .cx = labelCx, .cy = kLabelCy});
    d.controls.push_back({.id = RowEditId(k), .kind = ControlKind::ReadOnlyEdit, .text = "",
                          .x = col.editX, .y = y, .cx = kEditCx, .cy = kRowCy, .tabStop = true});
    d.controls.push_back({.id = RowPlayId(k), .kind = ControlKind::PushButton, .text = "Play",
                          .x = col.playX, .y = y, .cx = kPlayCx, .cy = kRowCy, .enabled = false, .tabStop = true});
    d.controls.push_back({.id = RowSelectId(k), .kind = ControlKind::PushButton, .text = "Select",
                          .x = col.selectX, .y = y, .cx = kSelectCx, .cy = kRowCy, .tabStop = true});
}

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

    for (int k = 1; k <= kPlaybackRows; ++k) AddPlaybackRow(d, k);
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
    static const DialogTemplate dialog = BuildMainDialog();
    return dialog;
}

const platform::MenuTemplate& TrayMenuTemplate()
{
    static const platform::MenuTemplate menu{IDR_TRAY_MENU, {{"Exit", IDM_TRAY_EXIT}}};
    return menu;
}
