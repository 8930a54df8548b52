/*
 * Builds the dialog templates of the recorder, select file and information boxes as data, and
 * appends the twenty playback rows to the main window's template. Control fills in one control and
 * makes it a tab stop unless it is static text or a group box. Each public getter builds its
 * template on its first call into a function-local static and returns a reference to that same
 * object from then on.
 */
#include "playback/Resources.h"

#include <string>

#include "playback/PlaybackTable.h"
#include "platform/Messages.h"

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::kNoId;

namespace {

ControlTemplate Control(int id, ControlKind kind, std::string text, int x, int y, int cx, int cy, bool enabled = true)
{
    ControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.enabled = enabled;
    // Static labels and group boxes take no keyboard focus, while buttons, edits, lists and the
    // slider are tab stops.
    c.tabStop = kind != ControlKind::Static && kind != ControlKind::StaticCenter && kind != ControlKind::GroupBox;
    return c;
}

ControlTemplate RightAligned(ControlTemplate c)
{
    c.align = platform::TextAlign::Right;
    return c;
}

DialogTemplate MakeRecordDialog()
{
    DialogTemplate d;
    d.id = IDD_RECORD;
    d.title = "Recorder Box";
    d.cx = 177;
    d.cy = 83;
    d.font = kDialogFont;
    // Of the buttons only Record starts enabled; Play, Stop, Save and the slider stay disabled
    // until the procedure turns them on. Play and Stop are both default push buttons.
    d.controls = {
        Control(IDC_REC_PLAY, ControlKind::DefPushButton, " Play", 7, 58, 35, 14, false),
        Control(IDC_REC_STOP, ControlKind::DefPushButton, "Stop", 47, 58, 35, 14, false),
        Control(IDC_REC_RECORD, ControlKind::PushButton, "Record", 87, 58, 35, 14),
        Control(IDC_REC_SAVE, ControlKind::PushButton, "Save", 127, 58, 36, 14, false),
        Control(IDC_REC_SLIDER, ControlKind::Slider, "", 7, 40, 125, 15, false),
        RightAligned(Control(IDC_REC_SECONDS, ControlKind::ReadOnlyEdit, "", 131, 40, 20, 12, false)),
        Control(kNoId, ControlKind::StaticCenter, "Sec", 154, 44, 16, 10),
        Control(kNoId, ControlKind::Static, "File Name", 8, 16, 36, 10),
        Control(IDC_REC_NAME, ControlKind::Edit, "", 45, 14, 86, 14),
        Control(kNoId, ControlKind::Static, ".wav", 132, 18, 27, 10),
    };
    return d;
}

DialogTemplate MakeSelFileDialog()
{
    DialogTemplate d;
    d.id = IDD_SELFILE;
    d.title = "Select File Box";
    d.cx = 121;
    d.cy = 172;
    d.font = kDialogFont;
    // The SELECT button has id 1 (IDOK), so both Enter and a click on it reach the box's OK
    // handler.
    d.controls = {
        Control(IDC_FILE_LIST, ControlKind::ListBox, "", 7, 7, 107, 132),
        Control(IDC_SEL_SELECT, ControlKind::DefPushButton, "SELECT", 7, 151, 50, 14),
        Control(IDC_SEL_DELETE, ControlKind::PushButton, "DELETE", 63, 151, 50, 14),
    };
    return d;
}

DialogTemplate MakeInfoDialog()
{
    DialogTemplate d;
    d.id = IDD_INFO;
    d.title = "Information";
    d.cx = 323;
    d.cy = 206;
    d.font = kDialogFont;
    // Shorthand for a static text control. Text that is never addressed gets kNoId, while the
    // headings carry ids so the box can give them the heading font.
    const auto text = [](int id, std::string s, int x, int y, int cx, int cy) {
        return Control(id, ControlKind::Static, std::move(s), x, y, cx, cy);
    };
    d.controls = {
        Control(IDC_INFO_OK, ControlKind::DefPushButton, "OK", 135, 178, 50, 14),
        Control(kNoId, ControlKind::GroupBox, "", 7, 3, 307, 195),
        text(kNoId, "RiZU Veror Irodora Zidezu v2.00 20050412", 11, 11, 143, 8),
        text(kNoId,
             "This utility allows users to :\n  1. Select operation mode\n"
             "  2. Record and Edit Voice Playback for Speed-Dial accounts",
             11, 22, 246, 25),
        text(IDC_INFO_MODE, "Mode Select :\nAuto :", 11, 50, 104, 18),
        text(kNoId,
             "Auto-switching between PSTN and VoIP phone calls.\n"
             "Users with both PSTN and VoIP connected to the device please select this mode.",
             13, 68, 274, 17),
        text(IDC_INFO_VOIP, "VoIP Only :", 11, 88, 55, 10),
        text(kNoId,
             "The device is used to convert VoIP signals to your phone only.\n"
             "Users with only VoIP connected to the device please select this mode.\n"
             "(For example: 1. No PSTN Line at home 2. PSTN Line doesn't work)",
             13, 98, 238, 25),
        text(IDC_INFO_EDIT, "Edit Playbacks For Your Speed-Dial Accounts:", 11, 129, 254, 10),
        text(kNoId, "Playback is used to identify an account by playing a short sound upon speed-dialing.", 14, 139, 281, 8),
        text(kNoId, "To add a new playback for your speed-dial account, click on the", 14, 147, 210, 8),
        text(IDC_INFO_RECORD, "Record ", 227, 147, 32, 8),
        text(kNoId, "button to add ", 260, 147, 47, 8),
        text(kNoId, "a new playback. Click", 14, 156, 74, 8),
        text(IDC_INFO_SELECT, "Select ", 89, 156, 27, 8),
        text(kNoId, "to choose this playback for a specific speed-dial account", 118, 156, 188, 8),
        text(kNoId, "You can setup playbacks for 20 accounts.", 15, 164, 140, 8),
    };
    return d;
}

}  // namespace

const DialogTemplate& RecordDialogTemplate()
{
    // The template is built on the first call only, and later calls return the same object, so
    // callers may keep the reference.
    static const DialogTemplate d = MakeRecordDialog();
    return d;
}

const DialogTemplate& SelFileDialogTemplate()
{
    static const DialogTemplate d = MakeSelFileDialog();
    return d;
}

const DialogTemplate& InfoDialogTemplate()
{
    static const DialogTemplate d = MakeInfoDialog();
    return d;
}

void AddPlaybackRows(DialogTemplate& mainDialog)
{
    constexpr int kRowsPerColumn = 10;
    constexpr int kTop = 9;
    constexpr int kRowPitch = 15;  // dialog units
    struct Column {
        int labelX, editX, playX, selectX;
    };
    // The x positions of each column's label, name, Play and Select, in dialog units.
    constexpr Column kLeft{10, 22, 144, 179};
    constexpr Column kRight{231, 246, 368, 403};
    for (int k = 1; k <= kPlaybackRows; ++k) {
        const bool left = k <= kRowsPerColumn;
        const Column& col = left ? kLeft : kRight;
        // Rows 1 to 10 go in the left column and rows 11 to 20 in the right. The y of a row is 9
        // plus 15 times its place in the column; for example, row 13 gives (13-1)%10 = 2, so y = 9
        // + 30 = 39.
        const int y = kTop + kRowPitch * ((k - 1) % kRowsPerColumn);
        // The labels "1." to "9." are 8 units wide, while "10." and every right-column label, all
        // of them two digits, get 11.
        const int labelWidth = (left && k < 10) ? 8 : 11;
        mainDialog.controls.push_back(
            Control(kNoId, ControlKind::Static, std::to_string(k) + ".", col.labelX, y + 2, labelWidth, 8));
        ControlTemplate edit = Control(RowEditId(k), ControlKind::ReadOnlyEdit, "", col.editX, y, 117, 12);
        mainDialog.controls.push_back(edit);
        // Play starts disabled; the table's loader or the select box enables it once the row has a
        // name.
        mainDialog.controls.push_back(Control(RowPlayId(k), ControlKind::PushButton, "Play", col.playX, y, 30, 12, false));
        mainDialog.controls.push_back(Control(RowSelectId(k), ControlKind::PushButton, "Select", col.selectX, y, 37, 12));
    }
}
