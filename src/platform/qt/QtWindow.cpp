/*
 * Puts a classic dialog model on Qt Widgets. QtWindow builds a DialogWidget from a DialogTemplate
 * and places each control in dialog units. Qt signals and events become messages that Dispatch
 * passes to the IWindowProc, with default handling when the procedure leaves one unhandled. Post
 * queues MessageEvents from any thread, while timer calls made off the widget's thread are
 * re-queued onto it. Timer ticks that arrive before the first painting after a Show are held and
 * replayed later. RunModal runs a nested loop until EndDialog and then Destroy sends WM_DESTROY.
 * m_updating silences change notifications while the program itself changes a control.
 */
#include "platform/qt/QtWindow.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QThread>
#include <QTimer>

#include "platform/Messages.h"
#include "platform/qt/QtIcons.h"

namespace platform::qt {

// A message queued by Post; delivered to the procedure on the window's thread.
class MessageEvent final : public QEvent {
public:
    MessageEvent(MessageId msg, WParam wParam, LParam lParam)
        : QEvent(Type()), m_msg(msg), m_wParam(wParam), m_lParam(lParam)
    {
    }
    // The type id is registered once, on first use, and shared by every MessageEvent;
    // DialogWidget::event recognises posted messages by it.
    static QEvent::Type Type()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    MessageId m_msg;
    WParam m_wParam;
    LParam m_lParam;
};

// The dialog's top-level widget: routes Qt's own dialog behaviour (Escape,
// close box, accept/reject) into messages so that the procedure decides.
class DialogWidget final : public QDialog {
public:
    // The widget only refers to its QtWindow; the QtWindow owns the widget and deletes it in its
    // destructor.
    DialogWidget(QtWindow& owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}

    void accept() override { m_owner.OnCommand(IDOK); }
    void reject() override { m_owner.OnCommand(IDCANCEL); }  // Escape
    // Left empty so that Qt never closes the dialog or sets its result; only EndDialog ends the
    // modal loop.
    void done(int) override {}

protected:
    bool event(QEvent* e) override
    {
        // Posted messages are consumed here; every other event takes Qt's normal path.
        if (e->type() == MessageEvent::Type()) {
            const auto* m = static_cast<MessageEvent*>(e);
            m_owner.OnPosted(m->m_msg, m->m_wParam, m->m_lParam);
            return true;
        }
        return QDialog::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Enter presses the focused push button, anywhere else it is the
        // dialog's default command IDOK, whatever button looks default.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & ~Qt::KeypadModifier)) {
            auto* button = qobject_cast<QPushButton*>(focusWidget());
            // A disabled or hidden focused button does not take Enter; IDOK is dispatched instead,
            // even when the dialog has no IDOK control.
            if (button && button->isEnabled() && button->isVisible()) button->click();
            else m_owner.OnCommand(IDOK);
            return;
        }
        QDialog::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        QDialog::paintEvent(e);
        // WM_PAINT reaches the procedure only after Qt has painted the dialog and its controls.
        m_owner.OnPainted();
    }
    void closeEvent(QCloseEvent* e) override
    {
        // The window never closes by itself; the procedure decides.
        e->ignore();
        // Unhandled, this becomes SC_CLOSE, then WM_CLOSE, then IDCANCEL, which ends the dialog
        // with IDCANCEL.
        m_owner.OnCloseBox();
    }

private:
    QtWindow& m_owner;
};

namespace {

// Sent in the low word of WM_HSCROLL's wParam whenever a slider's value changes.
constexpr WParam kThumbPosition = 4;
// If no painting arrives within this time after a Show, the held timer ticks are replayed anyway.
constexpr int kPaintWaitMs = 1000;   // longest wait for the first painting  // WM_HSCROLL code: the slider was moved to a position

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Left, and any value not listed, give left alignment.
Qt::Alignment HorizontalAlignment(TextAlign align)
{
    switch (align) {
    case TextAlign::Center: return Qt::AlignHCenter;
    case TextAlign::Right: return Qt::AlignRight;
    case TextAlign::Left: break;
    }
    return Qt::AlignLeft;
}

// Raises the counter for one scope and nests safely. Handlers for textChanged, currentRowChanged
// and valueChanged only dispatch while it is zero, so changes made by the program send no
// notification.
class UpdateGuard {
public:
    explicit UpdateGuard(int& counter) : m_counter(counter) { ++m_counter; }
    ~UpdateGuard() { --m_counter; }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;

private:
    int& m_counter;
};

}  // namespace

QtWindow::QtWindow(const DialogTemplate& tmpl, IWindowProc& proc, QWidget* parent)
    : m_proc(proc), m_widget(new DialogWidget(*this, parent)), m_dialogFont(tmpl.font)
{
    // CustomizeWindowHint drops Qt's default title-bar buttons, so only the ones the template asks
    // for appear.
    Qt::WindowFlags flags = (tmpl.appWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (tmpl.systemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tmpl.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    m_widget->setWindowFlags(flags);
    m_widget->setWindowTitle(Q(tmpl.title));
    m_widget->setSizeGripEnabled(false);

    const QFont dialogFont = ToQFont(tmpl.font);
    m_widget->setFont(dialogFont);
    // Dialog units follow the dialog font, so the same template gives a larger window with a
    // larger font.
    m_units = DialogUnits::ForFont(dialogFont);
    m_widget->setFixedSize(m_units.ToPixelsX(tmpl.cx), m_units.ToPixelsY(tmpl.cy));

    // Carried across CreateControl calls so that adjacent radio buttons can share one group.
    QButtonGroup* radioGroup = nullptr;
    bool lastWasRadio = false;
    for (const auto& ct : tmpl.controls) CreateControl(ct, radioGroup, lastWasRadio);
    // Group frames stay behind the controls they surround.
    for (auto& [id, c] : m_controls)
        if (c.kind == ControlKind::GroupBox) c.widget->lower();
}

QtWindow::~QtWindow()
{
    {
        std::lock_guard lock(m_postMutex);
        // The gate is closed under the mutex first, so a Post racing on another thread either
        // finishes before deletion or queues nothing.
        m_postOpen = false;
    }
    for (auto& [id, timer] : m_timers) timer->stop();
    // Any nested RunModal loop is released with the current result before the widget goes.
    if (m_loop) m_loop->exit(m_result);
    delete m_widget.data();
}

void QtWindow::CreateControl(const ControlTemplate& ct, QButtonGroup*& currentRadioGroup, bool& lastWasRadio)
{
    // Every template kind sets w in the switch below.
    QWidget* w = nullptr;
    Control c;
    c.kind = ct.kind;
    c.font = m_dialogFont;
    const QString text = Q(ct.text);
    const int id = ct.id;
    const bool isRadio = ct.kind == ControlKind::RadioButton;

    switch (ct.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* b = new QPushButton(text, m_widget);
        // Only the look: Enter is handled by the dialog itself.
        b->setAutoDefault(false);
        // The default look is shown only for an IDOK default button, which matches what Enter
        // does.
        b->setDefault(ct.kind == ControlKind::DefPushButton && id == IDOK);
        QObject::connect(b, &QPushButton::clicked, m_widget, [this, id] { OnCommand(id); });
        w = b;
        break;
    }
    case ControlKind::RadioButton: {
        auto* b = new QRadioButton(text, m_widget);
        // Consecutive radio buttons form one exclusive group, whichever of
        // them carries the group mark.
        if (!lastWasRadio || !currentRadioGroup) {
            currentRadioGroup = new QButtonGroup(m_widget);
            m_radioGroups.push_back(currentRadioGroup);
        }
        currentRadioGroup->addButton(b);
        // Kept so that CheckItem can lift exclusivity when clearing a button.
        c.radioGroup = currentRadioGroup;
        QObject::connect(b, &QRadioButton::clicked, m_widget, [this, id] { OnCommand(id); });
        w = b;
        break;
    }
    case ControlKind::GroupBox:
        w = new QGroupBox(text, m_widget);
        break;
    case ControlKind::Static:
    case ControlKind::StaticCenter: {
        auto* l = new QLabel(text, m_widget);
        // Text is shown as plain text, so markup-like characters appear as they stand.
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setAlignment((ct.kind == ControlKind::StaticCenter ? Qt::AlignHCenter : HorizontalAlignment(ct.align)) | Qt::AlignTop);
        w = l;
        break;
    }
    case ControlKind::Edit:
    case ControlKind::ReadOnlyEdit: {
        const bool readOnly = ct.kind == ControlKind::ReadOnlyEdit;
        if (ct.multiline) {
            auto* e = new QPlainTextEdit(text, m_widget);
            e->setReadOnly(readOnly);
            // textChanged also fires on setPlainText, hence the m_updating check. textEdited on
            // the single-line edit fires only on user edits, so it needs no check.
            QObject::connect(e, &QPlainTextEdit::textChanged, m_widget, [this, id] {
                if (m_updating == 0) Dispatch(WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), EN_CHANGE), 0);
            });
            w = e;
        } else {
            auto* e = new QLineEdit(text, m_widget);
            e->setReadOnly(readOnly);
            e->setAlignment(HorizontalAlignment(ct.align) | Qt::AlignVCenter);
            // The length limit applies only to single-line edits; a limit of zero or less means no
            // limit.
            if (ct.maxLength > 0) e->setMaxLength(ct.maxLength);
            QObject::connect(e, &QLineEdit::textEdited, m_widget, [this, id] {
                Dispatch(WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), EN_CHANGE), 0);
            });
            w = e;
        }
        break;
    }
    case ControlKind::ListBox: {
        auto* l = new QListWidget(m_widget);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // currentRowChanged also fires when the program clears or selects, hence the check. A
        // double click always comes from the user.
        QObject::connect(l, &QListWidget::currentRowChanged, m_widget, [this, id](int) {
            if (m_updating == 0) Dispatch(WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), LBN_SELCHANGE), 0);
        });
        QObject::connect(l, &QListWidget::itemDoubleClicked, m_widget, [this, id](QListWidgetItem*) {
            Dispatch(WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), LBN_DBLCLK), 0);
        });
        w = l;
        break;
    }
    case ControlKind::Slider: {
        auto* s = new QSlider(Qt::Horizontal, m_widget);
        // Runs from 0 to 100 until SliderSetRange changes it.
        s->setRange(0, 100);
        s->setTickPosition(QSlider::NoTicks);
        QObject::connect(s, &QSlider::valueChanged, m_widget, [this, id](int pos) {
            // The position is cut to 16 bits, and lParam carries the control id. For example,
            // value 42 on control 7 gives wParam MakeWParam(4, 42) and lParam 7.
            if (m_updating == 0)
                Dispatch(WM_HSCROLL, MakeWParam(static_cast<uint16_t>(kThumbPosition), static_cast<uint16_t>(pos)), id);
        });
        w = s;
        break;
    }
    }
    // Set after the switch so that the next control knows whether to join the current radio group.
    lastWasRadio = isRadio;

    w->setGeometry(m_units.ToPixelsX(ct.x), m_units.ToPixelsY(ct.y), m_units.ToPixelsX(ct.cx), m_units.ToPixelsY(ct.cy));
    w->setEnabled(ct.enabled);
    w->setVisible(ct.visible);
    // With no tab stop, edits, list boxes and sliders keep Qt's focus policy. Labels and group
    // boxes take no focus at all, and buttons take focus only by click, not by Tab.
    if (!ct.tabStop && ct.kind != ControlKind::Edit && ct.kind != ControlKind::ListBox && ct.kind != ControlKind::Slider)
        w->setFocusPolicy(ct.kind == ControlKind::Static || ct.kind == ControlKind::StaticCenter || ct.kind == ControlKind::GroupBox
                              ? Qt::NoFocus
                              : Qt::ClickFocus);
    // The object name is the id in decimal, so a control can be located by name.
    if (id != kNoId) w->setObjectName(QString::number(id));
    c.widget = w;
    // emplace keeps the first entry for a key. A later control with the same id, or a second kNoId
    // control, is still shown but cannot be found by Find.
    m_controls.emplace(id, c);
}

QtWindow::Control* QtWindow::Find(int id)
{
    // Returns nothing once the widget is gone, and for kNoId, so every item method quietly does
    // nothing in those cases.
    if (!m_widget || id == kNoId) return nullptr;
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

const QtWindow::Control* QtWindow::Find(int id) const { return const_cast<QtWindow*>(this)->Find(id); }

QDialog* QtWindow::Widget() const { return m_widget.data(); }

QWidget* QtWindow::ItemWidget(int id) const
{
    const Control* c = Find(id);
    return c ? c->widget : nullptr;
}

// The handle is this object's address, unique while the window lives.
WindowHandle QtWindow::Handle() const { return reinterpret_cast<WindowHandle>(this); }

void QtWindow::Post(MessageId msg, WParam wParam, LParam lParam)
{
    std::lock_guard lock(m_postMutex);
    // Once the destructor has closed the gate, or the widget is gone, posts are dropped silently.
    if (!m_postOpen || !m_widget) return;
    // Events posted to one receiver keep their order, whichever thread posts.
    QCoreApplication::postEvent(m_widget.data(), new MessageEvent(msg, wParam, lParam));
}

void QtWindow::OnPosted(MessageId msg, WParam wParam, LParam lParam)
{
    // Messages still queued when Destroy runs are dropped.
    if (m_destroyed) return;
    Dispatch(msg, wParam, lParam);
}

// Send runs the procedure at once on the caller's thread, unlike Post.
LResult QtWindow::Send(MessageId msg, WParam wParam, LParam lParam) { return Dispatch(msg, wParam, lParam); }

LResult QtWindow::Dispatch(MessageId msg, WParam wParam, LParam lParam)
{
    // The procedure must clear handled to get the default handling below.
    bool handled = true;
    const LResult r = m_proc.WindowProc(*this, msg, wParam, lParam, handled);
    if (handled) return r;
    switch (msg) {
    case WM_SYSCOMMAND:
        // The low four bits of the system command are masked off before comparing with SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE) return Dispatch(WM_CLOSE, 0, 0);
        break;
    case WM_CLOSE:
        return Dispatch(WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
    case WM_COMMAND:
        // Only OK and Cancel clicks end the dialog by default, with their id as the result.
        if (HiWord(wParam) == BN_CLICKED && (LoWord(wParam) == IDOK || LoWord(wParam) == IDCANCEL)) EndDialog(LoWord(wParam));
        break;
    default:
        break;
    }
    return r;
}

void QtWindow::OnCommand(int id)
{
    if (m_destroyed) return;
    // Every button click and the Enter key reach the procedure as WM_COMMAND with BN_CLICKED in
    // the high word.
    Dispatch(WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), BN_CLICKED), 0);
}

void QtWindow::OnCloseBox()
{
    if (m_destroyed) return;
    Dispatch(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void QtWindow::OnPainted()
{
    // m_inPaint stops a paint caused from inside WM_PAINT from recursing, and it tells Show to
    // defer hiding.
    if (m_destroyed || m_inPaint) return;
    m_inPaint = true;
    Dispatch(WM_PAINT, 0, 0);
    m_inPaint = false;
    if (m_paintPending) {
        m_paintPending = false;
        // Queued, so the held timer ticks run after the paint event has returned.
        QMetaObject::invokeMethod(m_widget, [this] { FlushDeferredTimers(); }, Qt::QueuedConnection);
    }
}

void QtWindow::SetTimer(uint32_t id, uint32_t ms)
{
    if (!m_widget) return;
    // QTimer must be driven from the widget's thread, so calls from other threads are re-queued
    // there.
    if (QThread::currentThread() != m_widget->thread()) {
        QMetaObject::invokeMethod(m_widget, [this, id, ms] { SetTimer(id, ms); }, Qt::QueuedConnection);
        return;
    }
    if (m_destroyed) return;
    // The timer for an id is made once, on first use, and reused by every later SetTimer.
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(m_widget);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, m_widget, [this, id] { OnTimerFired(id); });
    }
    // Re-arming restarts the period, as on the classic desktop.
    timer->start(static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)));
}

void QtWindow::KillTimer(uint32_t id)
{
    if (!m_widget) return;
    if (QThread::currentThread() != m_widget->thread()) {
        QMetaObject::invokeMethod(m_widget, [this, id] { KillTimer(id); }, Qt::QueuedConnection);
        return;
    }
    auto it = m_timers.find(id);
    // The timer is only stopped and stays in the map, so a later SetTimer reuses it and
    // FlushDeferredTimers sees it as inactive.
    if (it != m_timers.end()) it->second->stop();
}

void QtWindow::OnTimerFired(uint32_t id)
{
    if (m_destroyed) return;
    if (m_paintPending) {
        // Each id is recorded once however often it fires, so it is replayed as a single WM_TIMER.
        if (std::find(m_deferredTimers.begin(), m_deferredTimers.end(), id) == m_deferredTimers.end()) m_deferredTimers.push_back(id);
        return;
    }
    Dispatch(WM_TIMER, id, 0);
}

void QtWindow::FlushDeferredTimers()
{
    m_paintPending = false;
    const std::vector<uint32_t> ids = std::move(m_deferredTimers);
    // clear makes the moved-from vector empty for certain, so that new deferrals start fresh.
    m_deferredTimers.clear();
    for (uint32_t id : ids) {
        // A WM_TIMER handler can destroy the window, so the check is made before each replay.
        if (m_destroyed) return;
        // A timer killed or re-armed meanwhile has nothing due.
        auto it = m_timers.find(id);
        if (it != m_timers.end() && it->second->isActive()) Dispatch(WM_TIMER, id, 0);
    }
}

void QtWindow::Show(ShowMode mode)
{
    QDialog* w = m_widget.data();
    if (w == nullptr) return;
    if (mode == ShowMode::Show) {
        // Only a hidden-to-shown change waits for painting. The single shot is tied to w, so it
        // never runs after the widget is deleted.
        if (w->isHidden()) {
            m_paintPending = true;
            // A window that is never exposed (no display) must not hold its
            // timers for ever.
            QTimer::singleShot(kPaintWaitMs, w, [this] {
                if (m_paintPending) FlushDeferredTimers();
            });
        }
        // Showing cancels a hide that is still queued.
        m_hidePending = false;
        w->show();
        return;
    }
    if (m_inPaint) {
        // Hiding from inside the paint event would tear down the backing
        // store while it is being painted; hide right after instead.
        m_hidePending = true;
        QMetaObject::invokeMethod(
            w,
            [this, w] {
                if (m_hidePending) {
                    m_hidePending = false;
                    w->hide();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    m_hidePending = false;
    w->hide();
    // A hidden window will not paint, so held ticks are replayed without waiting.
    if (m_paintPending) QMetaObject::invokeMethod(w, [this] { FlushDeferredTimers(); }, Qt::QueuedConnection);
}

bool QtWindow::IsVisible() const
{
    // A queued hide already counts as hidden.
    if (m_hidePending) return false;
    const QWidget* w = m_widget.data();
    return w != nullptr && !w->isHidden() && w->isWindow();
}

bool QtWindow::IsMinimized() const { return m_widget && m_widget->isMinimized(); }

void QtWindow::Minimize()
{
    if (m_widget) m_widget->showMinimized();
}

void QtWindow::SetIcon(int iconId)
{
    if (m_widget) m_widget->setWindowIcon(IconFor(iconId));
}

void QtWindow::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    // Outside RunModal the dialog is only hidden; m_ended then makes a later RunModal skip its
    // loop and go straight to Destroy.
    if (m_loop) m_loop->exit(result);
    else if (m_widget) m_widget->hide();
}

int QtWindow::RunModal()
{
    // Returns -1 when the widget is gone.
    if (!m_widget) return -1;
    if (!m_ended) {
        // A dialog with an owner blocks its owner; the main window blocks
        // nothing, so that the tray icon keeps working while it is shown.
        m_widget->setWindowModality(m_widget->parentWidget() ? Qt::WindowModal : Qt::NonModal);
        Show(ShowMode::Show);
        QEventLoop loop;
        m_loop = &loop;
        // The nested loop keeps other windows and the tray icon served until EndDialog or the
        // destructor exits it.
        loop.exec(QEventLoop::DialogExec);
        m_loop = nullptr;
    }
    // Runs in every case after the loop, so each RunModal ends in WM_DESTROY and the result set by
    // EndDialog.
    Destroy();
    return m_result;
}

void QtWindow::Destroy()
{
    // Runs once, however often it is called.
    if (m_destroyed) return;
    if (m_widget) m_widget->hide();
    for (auto& [id, timer] : m_timers) timer->stop();
    // The flag is set before WM_DESTROY, so commands, paints and timers that arrive during or
    // after it are ignored. The procedure's result and handled flag are discarded.
    m_destroyed = true;
    bool handled = true;
    m_proc.WindowProc(*this, WM_DESTROY, 0, 0, handled);
}

bool QtWindow::HasFocusInside() const
{
    if (!m_widget) return false;
    const QWidget* f = QApplication::focusWidget();
    // True only while the dialog is the active window and the focus widget is the dialog or one of
    // its descendants.
    return f && (f == m_widget || m_widget->isAncestorOf(f)) && m_widget->isActiveWindow();
}

void QtWindow::SetItemText(int id, const std::string& text)
{
    Control* c = Find(id);
    if (!c) return;
    const QString t = Q(text);
    // Stops a multi-line edit's textChanged from sending EN_CHANGE.
    UpdateGuard guard(m_updating);
    // QAbstractButton is tried first and covers both push and radio buttons; a list or slider
    // keeps its content.
    if (auto* b = qobject_cast<QAbstractButton*>(c->widget)) b->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(c->widget)) l->setText(t);
    else if (auto* e = qobject_cast<QLineEdit*>(c->widget)) e->setText(t);
    else if (auto* pe = qobject_cast<QPlainTextEdit*>(c->widget)) pe->setPlainText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(c->widget)) g->setTitle(t);
}

std::string QtWindow::GetItemText(int id) const
{
    const Control* c = Find(id);
    if (!c) return {};
    // Ids of lists and sliders give an empty string, the same as unknown ids.
    if (auto* b = qobject_cast<QAbstractButton*>(c->widget)) return b->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(c->widget)) return l->text().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(c->widget)) return e->text().toStdString();
    if (auto* pe = qobject_cast<QPlainTextEdit*>(c->widget)) return pe->toPlainText().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(c->widget)) return g->title().toStdString();
    return {};
}

void QtWindow::EnableItem(int id, bool enable)
{
    if (Control* c = Find(id)) c->widget->setEnabled(enable);
}

bool QtWindow::IsItemEnabled(int id) const
{
    const Control* c = Find(id);
    return c && !c->widget->testAttribute(Qt::WA_Disabled);
}

void QtWindow::ShowItem(int id, bool show)
{
    if (Control* c = Find(id)) c->widget->setVisible(show);
}

bool QtWindow::IsItemVisible(int id) const
{
    const Control* c = Find(id);
    // isHidden reads the control's own flag, so a control still counts as visible while its dialog
    // is hidden.
    return c && !c->widget->isHidden();
}

void QtWindow::SetItemFont(int id, const Font& font)
{
    Control* c = Find(id);
    if (!c) return;
    // The Font is stored so that GetItemFont returns it as given, without converting back from
    // QFont.
    c->font = font;
    c->widget->setFont(ToQFont(font));
}

Font QtWindow::GetItemFont(int id) const
{
    const Control* c = Find(id);
    return c ? c->font : Font{};
}

void QtWindow::CheckItem(int id, bool checked)
{
    Control* c = Find(id);
    if (!c) return;
    auto* b = qobject_cast<QAbstractButton*>(c->widget);
    // Only checkable buttons are affected; here that means the radio buttons.
    if (!b || !b->isCheckable()) return;
    UpdateGuard guard(m_updating);
    // An exclusive group refuses to clear its checked button; the program
    // may clear it, as on the classic desktop.
    const bool exclusive = c->radioGroup && c->radioGroup->exclusive();
    // Exclusivity is lifted just for this change and restored at once, so the group can end up
    // with no button checked.
    if (exclusive && !checked) c->radioGroup->setExclusive(false);
    b->setChecked(checked);
    if (exclusive && !checked) c->radioGroup->setExclusive(true);
}

bool QtWindow::IsItemChecked(int id) const
{
    const Control* c = Find(id);
    const auto* b = c ? qobject_cast<const QAbstractButton*>(c->widget) : nullptr;
    return b && b->isChecked();
}

void QtWindow::CheckRadioButton(int first, int last, int check)
{
    // Ids in the range that have no control are skipped by Find. For example, with range 10..12
    // and check 11, ids 10 and 12 are cleared and 11 is checked; a check outside the range clears
    // them all.
    for (int id = first; id <= last; ++id)
        if (id != check) CheckItem(id, false);
    if (check >= first && check <= last) CheckItem(check, true);
}

void QtWindow::SetFocusItem(int id)
{
    if (Control* c = Find(id)) c->widget->setFocus(Qt::OtherFocusReason);
}

void QtWindow::ListReset(int id)
{
    Control* c = Find(id);
    if (!c) return;
    // The guard stops clearing from sending LBN_SELCHANGE.
    UpdateGuard guard(m_updating);
    if (auto* l = qobject_cast<QListWidget*>(c->widget)) l->clear();
}

int QtWindow::ListAdd(int id, const std::string& text)
{
    Control* c = Find(id);
    if (!c) return -1;
    UpdateGuard guard(m_updating);
    if (auto* l = qobject_cast<QListWidget*>(c->widget)) {
        l->addItem(Q(text));
        // Items are appended, so the new index is the last one.
        return l->count() - 1;
    }
    return -1;
}

int QtWindow::ListCount(int id) const
{
    const Control* c = Find(id);
    if (!c) return 0;
    if (auto* l = qobject_cast<QListWidget*>(c->widget)) return l->count();
    return 0;
}

std::string QtWindow::ListText(int id, int index) const
{
    const Control* c = Find(id);
    if (!c) return {};
    if (auto* l = qobject_cast<QListWidget*>(c->widget)) {
        // An out-of-range index yields no item and so an empty string.
        const QListWidgetItem* item = l->item(index);
        return item ? item->text().toStdString() : std::string{};
    }
    return {};
}

int QtWindow::ListCurSel(int id) const
{
    const Control* c = Find(id);
    if (!c) return -1;
    if (auto* l = qobject_cast<QListWidget*>(c->widget)) {
        const auto selected = l->selectedItems();
        // Reads the selection rather than the current row, so -1 means nothing is selected.
        return selected.isEmpty() ? -1 : l->row(selected.front());
    }
    return -1;
}

void QtWindow::ListSetCurSel(int id, int index)
{
    Control* c = Find(id);
    if (!c) return;
    UpdateGuard guard(m_updating);
    if (auto* l = qobject_cast<QListWidget*>(c->widget)) {
        // Any out-of-range index, such as -1, removes both the selection and the current row.
        if (index < 0 || index >= l->count()) {
            l->clearSelection();
            l->setCurrentRow(-1);
        } else {
            l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        }
    }
}

void QtWindow::SliderSetRange(int id, int min, int max)
{
    Control* c = Find(id);
    if (auto* s = c ? qobject_cast<QSlider*>(c->widget) : nullptr) {
        // setRange can move the value into the new range; the guard stops that move from sending
        // WM_HSCROLL.
        UpdateGuard guard(m_updating);
        s->setRange(min, max);
    }
}

void QtWindow::SliderSetPos(int id, int pos)
{
    Control* c = Find(id);
    if (auto* s = c ? qobject_cast<QSlider*>(c->widget) : nullptr) {
        UpdateGuard guard(m_updating);
        // QSlider clamps the value into its range, and no WM_HSCROLL is sent.
        s->setValue(pos);
    }
}

int QtWindow::SliderPos(int id) const
{
    const Control* c = Find(id);
    const auto* s = c ? qobject_cast<const QSlider*>(c->widget) : nullptr;
    // An unknown id also gives 0, the same as a real position of 0.
    return s ? s->value() : 0;
}

}  // namespace platform::qt
