// A dialog built from a DialogTemplate with Qt widgets; every user action
// reaches the window procedure as the classic message.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QPointer>

#include "platform/DialogTemplate.h"
#include "platform/Window.h"
#include "platform/qt/QtFonts.h"

class QWidget;
class QDialog;
class QTimer;
class QButtonGroup;
class QEventLoop;

namespace platform::qt {

class DialogWidget;

class QtWindow final : public IWindow {
public:
    // Builds the dialog hidden; the caller sends WM_INITDIALOG.
    QtWindow(const DialogTemplate& tmpl, IWindowProc& proc, QWidget* parent);
    ~QtWindow() override;
    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;

    WindowHandle Handle() const override;
    void Post(MessageId msg, WParam wParam, LParam lParam) override;
    LResult Send(MessageId msg, WParam wParam, LParam lParam) override;
    void SetTimer(uint32_t id, uint32_t ms) override;
    void KillTimer(uint32_t id) override;
    void Show(ShowMode mode) override;
    bool IsVisible() const override;
    bool IsMinimized() const override;
    void Minimize() override;
    void SetIcon(int iconId) override;
    void EndDialog(int result) override;
    bool HasFocusInside() const override;
    void SetItemText(int id, const std::string& text) override;
    std::string GetItemText(int id) const override;
    void EnableItem(int id, bool enable) override;
    bool IsItemEnabled(int id) const override;
    void ShowItem(int id, bool show) override;
    bool IsItemVisible(int id) const override;
    void SetItemFont(int id, const Font& font) override;
    Font GetItemFont(int id) const override;
    void CheckItem(int id, bool checked) override;
    bool IsItemChecked(int id) const override;
    void CheckRadioButton(int first, int last, int check) override;
    void SetFocusItem(int id) override;
    void ListReset(int id) override;
    int ListAdd(int id, const std::string& text) override;
    int ListCount(int id) const override;
    std::string ListText(int id, int index) const override;
    int ListCurSel(int id) const override;
    void ListSetCurSel(int id, int index) override;
    void SliderSetRange(int id, int min, int max) override;
    void SliderSetPos(int id, int pos) override;
    int SliderPos(int id) const override;

    // Runs the modal loop until EndDialog; the window is destroyed as the
    // run ends (WM_DESTROY). Returns the EndDialog result.
    int RunModal();

    QDialog* Widget() const;
    // The widget of control `id` (tests and layout checks); null if none.
    QWidget* ItemWidget(int id) const;
    const DialogUnits& Units() const { return m_units; }

    // Hooks of the dialog widget.
    void OnPainted();
    void OnCloseBox();
    void OnCommand(int id);
    void OnPosted(MessageId msg, WParam wParam, LParam lParam);

private:
    struct Control {
        ControlKind kind = ControlKind::Static;
        QWidget* widget = nullptr;
        Font font;
        QButtonGroup* radioGroup = nullptr;
    };

    // The window procedure plus the dialog's default handling of what it
    // leaves unhandled (close box → WM_CLOSE → IDCANCEL → EndDialog).
    LResult Dispatch(MessageId msg, WParam wParam, LParam lParam);
    void CreateControl(const ControlTemplate& ct, QButtonGroup*& currentRadioGroup, bool& lastWasRadio);
    Control* Find(int id);
    const Control* Find(int id) const;
    void Destroy();
    void OnTimerFired(uint32_t id);
    void FlushDeferredTimers();

    IWindowProc& m_proc;
    QPointer<DialogWidget> m_widget;
    DialogUnits m_units;
    Font m_dialogFont;
    std::multimap<int, Control> m_controls;
    std::vector<QButtonGroup*> m_radioGroups;
    std::map<uint32_t, QTimer*> m_timers;
    QEventLoop* m_loop = nullptr;
    bool m_ended = false;
    bool m_destroyed = false;
    int m_result = -1;
    bool m_inPaint = false;
    bool m_hidePending = false;
    // Between showing and the first painting timers wait, as on the classic
    // desktop where WM_TIMER comes only when no painting is due.
    bool m_paintPending = false;
    std::vector<uint32_t> m_deferredTimers;
    int m_updating = 0;  // > 0 while the program itself changes a control
    std::mutex m_postMutex;  // Post from other threads against destruction
    bool m_postOpen = true;
};

}  // namespace platform::qt
