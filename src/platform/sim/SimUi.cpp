/*
 * Simulates the dialog layer for tests. SimUi owns the message queue, the virtual timers, the tray
 * icon state and a registry of live SimWindows by handle. Each SimWindow keeps its controls as
 * plain records and hands every message to the window procedure, falling back to the classic
 * dialog defaults. Test input such as Click or Type changes the control first and then sends its
 * notification synchronously, while Post only queues. RunPending delivers queued messages and due
 * paints, and Advance fires timers in due order on the virtual clock between runs, all on the
 * test's thread.
 */
#include "platform/sim/SimUi.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Messages.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimLog.h"

namespace platform::sim {
namespace {

// A run that delivers more than this many messages is taken for a message
// storm (a handler that posts to itself forever) and stopped.
constexpr int kMaxDeliveriesPerRun = 100000;

bool IsListKind(ControlKind k) { return k == ControlKind::ListBox; }

}  // namespace

// ---------------------------------------------------------------- SimWindow

SimWindow::SimWindow(SimUi& ui, WindowHandle handle, const DialogTemplate& tmpl, IWindowProc& proc, IWindow* parent)
    : m_ui(ui), m_handle(handle), m_template(tmpl), m_proc(proc), m_parent(parent)
{
    // Controls without an id are skipped, since nothing can address them; a repeated id keeps only
    // the last control. Each control starts with the dialog's font, and StaticCenter is always
    // centred.
    for (const auto& c : tmpl.controls) {
        if (c.id == kNoId) continue;
        SimControl s;
        s.kind = c.kind;
        s.text = c.text;
        s.enabled = c.enabled;
        s.visible = c.visible;
        s.font = tmpl.font;
        s.align = c.kind == ControlKind::StaticCenter ? TextAlign::Center : c.align;
        m_controls[c.id] = s;
    }
}

// Unregistering also drops the window's timers and focus, so its queued messages are dropped at
// delivery and its timers never fire.
SimWindow::~SimWindow() { m_ui.Unregister(*this); }

// The message reaches the procedure only at a later RunPending, and is dropped if the window is
// gone by then.
void SimWindow::Post(MessageId msg, WParam wParam, LParam lParam) { m_ui.Enqueue({m_handle, msg, wParam, lParam}); }

LResult SimWindow::Send(MessageId msg, WParam wParam, LParam lParam)
{
    // After Destroy only WM_DESTROY gets through; anything else returns 0 without reaching the
    // procedure.
    if (m_destroyed && msg != WM_DESTROY) return 0;
    // handled starts true, so a procedure has to clear it to ask for the default handling below.
    bool handled = true;
    const LResult r = m_proc.WindowProc(*this, msg, wParam, lParam, handled);
    if (handled) return r;

    // The dialog framework's default handling of what the procedure left.
    switch (msg) {
    case WM_SYSCOMMAND:
        // The low four bits of a system command are used by the system, so they are masked off
        // before the comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE) return Send(WM_CLOSE, 0, 0);
        break;
    case WM_CLOSE:
        // The close box chain is SC_CLOSE, then WM_CLOSE, then an IDCANCEL click, then EndDialog;
        // each step happens only if the procedure leaves the one before it unhandled.
        return Send(WM_COMMAND, MakeWParam(static_cast<uint16_t>(IDCANCEL), BN_CLICKED), 0);
    case WM_COMMAND:
        // EndDialog only marks the result; the window stays alive until RunModal destroys it.
        if (LoWord(wParam) == IDOK || LoWord(wParam) == IDCANCEL) EndDialog(LoWord(wParam));
        break;
    default:
        break;
    }
    return r;
}

void SimWindow::SetTimer(uint32_t id, uint32_t ms)
{
    // A destroyed window cannot arm timers, but KillTimer always goes through, so WM_DESTROY
    // handlers can still kill theirs.
    if (!m_destroyed) m_ui.ArmTimer(*this, id, ms);
}

void SimWindow::KillTimer(uint32_t id) { m_ui.DisarmTimer(*this, id); }

void SimWindow::Show(ShowMode mode)
{
    if (m_destroyed) return;
    const bool show = mode == ShowMode::Show;
    m_ui.Log().Add(std::string(show ? "Show " : "Hide ") + std::to_string(m_template.id));
    // Only a change from hidden to shown asks for a paint; showing a visible window again does
    // not. Any mode other than Show hides.
    if (show && !m_visible) m_needsPaint = true;
    m_visible = show;
}

void SimWindow::Minimize()
{
    if (m_destroyed) return;
    m_ui.Log().Add("Minimize " + std::to_string(m_template.id));
    m_minimized = true;
}

void SimWindow::EndDialog(int result)
{
    // Only the first EndDialog counts; later calls keep the first result and log nothing.
    if (m_ended) return;
    m_ui.Log().Add("EndDialog " + std::to_string(m_template.id) + " " + std::to_string(result));
    m_ended = true;
    m_result = result;
}

bool SimWindow::HasFocusInside() const { return !m_destroyed && m_ui.m_focus == m_handle; }

SimControl* SimWindow::Find(int id)
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

const SimControl* SimWindow::Find(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

const SimControl* SimWindow::Control(int id) const { return Find(id); }

void SimWindow::SetItemText(int id, const std::string& text)
{
    if (auto* c = Find(id)) c->text = text;
}

std::string SimWindow::GetItemText(int id) const
{
    const auto* c = Find(id);
    return c ? c->text : std::string();
}

void SimWindow::EnableItem(int id, bool enable)
{
    if (auto* c = Find(id)) c->enabled = enable;
}

bool SimWindow::IsItemEnabled(int id) const
{
    const auto* c = Find(id);
    return c && c->enabled;
}

void SimWindow::ShowItem(int id, bool show)
{
    if (auto* c = Find(id)) c->visible = show;
}

bool SimWindow::IsItemVisible(int id) const
{
    const auto* c = Find(id);
    return c && c->visible;
}

void SimWindow::SetItemFont(int id, const Font& font)
{
    if (auto* c = Find(id)) c->font = font;
}

Font SimWindow::GetItemFont(int id) const
{
    const auto* c = Find(id);
    return c ? c->font : Font{};
}

void SimWindow::CheckItem(int id, bool checked)
{
    if (auto* c = Find(id)) c->checked = checked;
}

bool SimWindow::IsItemChecked(int id) const
{
    const auto* c = Find(id);
    return c && c->checked;
}

void SimWindow::CheckRadioButton(int first, int last, int check)
{
    // Works by id range, not by template order: every control whose id lies in [first, last] is
    // set, whatever its kind, and only `check` ends up checked.
    for (auto& [id, c] : m_controls)
        if (id >= first && id <= last) c.checked = id == check;
}

void SimWindow::SetFocusItem(int id)
{
    if (m_destroyed) return;
    m_focusItem = id;
    m_ui.m_focus = m_handle;
}

void SimWindow::ListReset(int id)
{
    if (auto* c = Find(id)) {
        c->items.clear();
        c->curSel = -1;
    }
}

int SimWindow::ListAdd(int id, const std::string& text)
{
    auto* c = Find(id);
    // Only list boxes take items; the return is the new item's index, 0 for the first.
    if (!c || !IsListKind(c->kind)) return -1;
    c->items.push_back(text);
    return static_cast<int>(c->items.size()) - 1;
}

int SimWindow::ListCount(int id) const
{
    const auto* c = Find(id);
    return c ? static_cast<int>(c->items.size()) : 0;
}

std::string SimWindow::ListText(int id, int index) const
{
    const auto* c = Find(id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
    return c->items[static_cast<std::size_t>(index)];
}

int SimWindow::ListCurSel(int id) const
{
    const auto* c = Find(id);
    return c ? c->curSel : -1;
}

void SimWindow::ListSetCurSel(int id, int index)
{
    auto* c = Find(id);
    if (!c) return;
    // Out of range clears the selection, as the classic list box does.
    c->curSel = (index >= 0 && index < static_cast<int>(c->items.size())) ? index : -1;
}

void SimWindow::SliderSetRange(int id, int min, int max)
{
    auto* c = Find(id);
    if (!c) return;
    // Reversed bounds are swapped, so (10, 0) gives 0..10, and the current position is pulled into
    // the new range.
    c->sliderMin = std::min(min, max);
    c->sliderMax = std::max(min, max);
    c->sliderPos = std::clamp(c->sliderPos, c->sliderMin, c->sliderMax);
}

void SimWindow::SliderSetPos(int id, int pos)
{
    if (auto* c = Find(id)) c->sliderPos = std::clamp(pos, c->sliderMin, c->sliderMax);
}

int SimWindow::SliderPos(int id) const
{
    const auto* c = Find(id);
    return c ? c->sliderPos : 0;
}

bool SimWindow::Click(int id)
{
    auto* c = Find(id);
    // Unknown, disabled or hidden controls take no click and nothing is logged, so the return
    // tells whether the input got through.
    if (m_destroyed || !c || !c->enabled || !c->visible) return false;
    m_ui.Log().Add("Click " + std::to_string(m_template.id) + " " + std::to_string(id));
    if (c->kind == ControlKind::RadioButton) {
        // An automatic radio button checks itself and clears the other radio
        // buttons of its run in the template.
        const auto& ctl = m_template.controls;
        // The run is the unbroken block of RadioButton entries around this one in template order;
        // for example, Static, R1, R2, Push gives the run R1, R2.
        auto self = std::find_if(ctl.begin(), ctl.end(), [id](const ControlTemplate& t) { return t.id == id; });
        auto first = self;
        while (first != ctl.begin() && std::prev(first)->kind == ControlKind::RadioButton) --first;
        for (auto it = first; it != ctl.end() && it->kind == ControlKind::RadioButton; ++it)
            if (auto* other = Find(it->id)) other->checked = it->id == id;
    }
    // The procedure gets the click after the check states changed, so it reads the new state.
    Send(WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), BN_CLICKED), 0);
    return true;
}

void SimWindow::PressEscape()
{
    m_ui.Log().Add("Escape " + std::to_string(m_template.id));
    // Escape ignores focus and always stands for IDCANCEL.
    Send(WM_COMMAND, MakeWParam(static_cast<uint16_t>(IDCANCEL), BN_CLICKED), 0);
}

void SimWindow::PressEnter()
{
    m_ui.Log().Add("Enter " + std::to_string(m_template.id));
    // Enter clicks the focused item only if it is an enabled, visible push button; otherwise it
    // sends IDOK, as the default button would.
    if (const auto* c = Find(m_focusItem);
        c && (c->kind == ControlKind::PushButton || c->kind == ControlKind::DefPushButton) && c->enabled && c->visible) {
        Click(m_focusItem);
        return;
    }
    Send(WM_COMMAND, MakeWParam(static_cast<uint16_t>(IDOK), BN_CLICKED), 0);
}

void SimWindow::PressCloseBox()
{
    m_ui.Log().Add("CloseBox " + std::to_string(m_template.id));
    Send(WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool SimWindow::Type(int id, const std::string& text)
{
    auto* c = Find(id);
    // A read-only edit or a disabled control refuses typing; visibility is not checked, and any
    // other kind takes the text and gets EN_CHANGE.
    if (m_destroyed || !c || !c->enabled || c->kind == ControlKind::ReadOnlyEdit) return false;
    c->text = text;
    Send(WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), EN_CHANGE), 0);
    return true;
}

bool SimWindow::SelectListItem(int id, int index)
{
    auto* c = Find(id);
    // Unlike ListSetCurSel, an out-of-range index is refused rather than clearing the selection,
    // and no notification is sent.
    if (m_destroyed || !c || !c->enabled || index < 0 || index >= static_cast<int>(c->items.size())) return false;
    c->curSel = index;
    Send(WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), LBN_SELCHANGE), 0);
    return true;
}

bool SimWindow::MoveSlider(int id, int pos)
{
    auto* c = Find(id);
    if (m_destroyed || !c || !c->enabled || c->kind != ControlKind::Slider) return false;
    c->sliderPos = std::clamp(pos, c->sliderMin, c->sliderMax);
    // The slider's id travels in lParam.
    Send(WM_HSCROLL, 0, id);
    return true;
}

void SimWindow::Destroy()
{
    if (m_destroyed) return;
    m_ui.Log().Add("Destroy " + std::to_string(m_template.id));
    m_visible = false;
    // Marked first so that nothing reaches the procedure but WM_DESTROY; the
    // window still exists while it handles that (its timers can be killed).
    m_destroyed = true;
    Send(WM_DESTROY, 0, 0);
    // Unregistering after WM_DESTROY lets the handler still find and kill its timers; whatever it
    // leaves armed is dropped here.
    m_ui.Unregister(*this);
}

// -------------------------------------------------------------------- SimUi

SimUi::SimUi(SimClock& clock, SimLog& log) : m_clock(clock), m_log(log) {}

SimUi::~SimUi() = default;

std::unique_ptr<IWindow> SimUi::CreateDialogWindow(const DialogTemplate& tmpl, IWindowProc& proc, IWindow* parent)
{
    // Handles only grow, so none is reused and FindWindow can take the highest one as the newest.
    const WindowHandle handle = m_nextHandle++;
    auto window = std::make_unique<SimWindow>(*this, handle, tmpl, proc, parent);
    m_windows[handle] = window.get();
    m_log.Add("CreateDialog " + std::to_string(tmpl.id));
    // WM_INITDIALOG arrives synchronously, while the window is still hidden and before the caller
    // holds it.
    window->Send(WM_INITDIALOG, 0, 0);
    return window;
}

int SimUi::RunModal(IWindow& window)
{
    // Only a SimWindow can run; any other window gives -1 without logging.
    auto* w = dynamic_cast<SimWindow*>(&window);
    if (!w) return -1;
    m_modalRuns.push_back(w->DialogId());
    m_log.Add("RunModal " + std::to_string(w->DialogId()));
    // A dialog ended or destroyed during WM_INITDIALOG is neither shown nor scripted; its stored
    // result is returned.
    if (!w->m_ended && !w->m_destroyed) {
        w->Show(ShowMode::Show);
        auto it = m_modalScripts.find(w->DialogId());
        if (it != m_modalScripts.end()) {
            ModalScript script = it->second;  // the script may replace itself
            const int result = script(*w);
            // The script's return value is used only if the script did not end the dialog itself.
            if (!w->m_ended) w->EndDialog(result);
        } else {
            // Without a script the dialog is cancelled by Escape; if the procedure handles
            // IDCANCEL without ending, IDCANCEL is forced.
            w->PressEscape();
            if (!w->m_ended) w->EndDialog(IDCANCEL);
        }
    }
    const int result = w->m_result;
    // The framework destroys a modal dialog before its run returns.
    w->Destroy();
    return result;
}

void SimUi::MessageBox(IWindow* owner, const std::string& text, const std::string& caption)
{
    MessageBoxRecord rec{text, caption, owner ? owner->Handle() : kNoWindow};
    m_messageBoxes.push_back(rec);
    m_log.Add("MessageBox " + text);
    // The script runs after the box is recorded and logged; nothing it returns reaches the caller.
    if (m_messageBoxScript) m_messageBoxScript(rec);
}

bool SimUi::TrayAdd(IWindow& owner, int iconId, const std::string& tip, MessageId callbackMsg)
{
    m_log.Add("TrayAdd " + std::to_string(iconId));
    // The attempt is logged even without a tray, so tests see failed tries; a fresh add clears an
    // earlier delete.
    if (!m_trayAvailable) return false;
    m_tray.added = true;
    m_tray.deleted = false;
    m_tray.iconId = iconId;
    m_tray.tip = tip;
    m_tray.callbackMsg = callbackMsg;
    m_tray.owner = owner.Handle();
    m_tray.iconHistory.push_back(iconId);
    return true;
}

void SimUi::TrayModify(int iconId)
{
    if (!m_tray.added || m_tray.deleted) return;
    // An unchanged icon id is not logged but is still appended to the history.
    if (iconId != m_tray.iconId) m_log.Add("TrayModify " + std::to_string(iconId));
    m_tray.iconId = iconId;
    m_tray.iconHistory.push_back(iconId);
}

void SimUi::TrayDelete()
{
    m_log.Add("TrayDelete");
    // A delete before any add is logged but changes nothing.
    if (!m_tray.added) return;
    m_tray.deleted = true;
}

int SimUi::TrayIcon() const { return (m_tray.added && !m_tray.deleted) ? m_tray.iconId : 0; }

bool SimUi::ClickTray(MessageId mouseMsg)
{
    SimWindow* owner = FromHandle(m_tray.owner);
    if (!TrayIcon() || !owner) return false;
    // The mouse message travels in lParam of the owner's callback message.
    owner->Send(m_tray.callbackMsg, 0, static_cast<LParam>(mouseMsg));
    return true;
}

void SimUi::TrackPopupMenu(const MenuTemplate& menu, Point at, IWindow& owner)
{
    PopupMenuRecord rec{menu.id, menu.items, at, owner.Handle()};
    m_menus.push_back(rec);
    m_log.Add("PopupMenu " + std::to_string(menu.id));
    // Without a script nothing is chosen, and a chosen id that is not among the menu's items is
    // ignored.
    const int chosen = m_menuScript ? m_menuScript(rec) : 0;
    const bool listed = std::any_of(menu.items.begin(), menu.items.end(), [chosen](const MenuItem& i) { return i.commandId == chosen; });
    // The choice is posted rather than sent, so its command runs at the next RunPending, after the
    // menu call has returned.
    if (chosen != 0 && listed) owner.Post(WM_COMMAND, MakeWParam(static_cast<uint16_t>(chosen), 0), 0);
}

bool SimUi::ClaimSingleInstance(const std::string& key)
{
    m_log.Add("ClaimSingleInstance " + key);
    // Each key succeeds only the first time within this SimUi.
    return m_instanceKeys.insert(key).second;
}

void SimUi::ExitProcess(int code)
{
    m_log.Add("ExitProcess " + std::to_string(code));
    // Exiting unwinds as an exception, so the test can catch ProcessExit and read the code.
    throw ProcessExit{code};
}

void SimUi::SetModalScript(int dialogId, ModalScript script) { m_modalScripts[dialogId] = std::move(script); }
void SimUi::ClearModalScript(int dialogId) { m_modalScripts.erase(dialogId); }
void SimUi::SetMessageBoxScript(std::function<void(const MessageBoxRecord&)> script) { m_messageBoxScript = std::move(script); }
void SimUi::SetMenuScript(std::function<int(const PopupMenuRecord&)> script) { m_menuScript = std::move(script); }

void SimUi::Enqueue(const Posted& p)
{
    // Locked because Post may come from other threads; delivery happens on the thread that calls
    // RunPending.
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(p);
}

std::size_t SimUi::PendingCount() const
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

void SimUi::Unregister(SimWindow& window)
{
    m_windows.erase(window.Handle());
    for (auto it = m_timers.begin(); it != m_timers.end();)
        it = it->first.first == window.Handle() ? m_timers.erase(it) : std::next(it);
    if (m_focus == window.Handle()) m_focus = kNoWindow;
}

void SimUi::ArmTimer(SimWindow& window, uint32_t id, uint32_t ms)
{
    // Due time counts from the current virtual time; seq breaks ties between timers due at the
    // same moment, so the one armed earlier fires first.
    m_log.Add("SetTimer " + std::to_string(id) + " " + std::to_string(ms));
    // Arming an armed id restarts it with the new period.
    m_timers[{window.Handle(), id}] = Timer{ms, m_clock.NowMs() + ms, m_timerSeq++};
}

void SimUi::DisarmTimer(SimWindow& window, uint32_t id)
{
    // Only a timer that was armed is logged as killed.
    if (m_timers.erase({window.Handle(), id})) m_log.Add("KillTimer " + std::to_string(id));
}

SimWindow* SimUi::FromHandle(WindowHandle handle) const
{
    auto it = m_windows.find(handle);
    return it == m_windows.end() ? nullptr : it->second;
}

SimWindow* SimUi::FindWindow(int dialogId) const
{
    SimWindow* found = nullptr;
    for (const auto& [h, w] : m_windows)
        if (w->DialogId() == dialogId) found = w;  // handles grow: the last is the newest
    return found;
}

std::map<uint32_t, uint32_t> SimUi::TimersOf(const IWindow& window) const
{
    std::map<uint32_t, uint32_t> out;
    for (const auto& [key, t] : m_timers)
        if (key.first == window.Handle()) out[key.second] = t.period;
    return out;
}

bool SimUi::TimerArmed(const IWindow& window, uint32_t id) const { return m_timers.count({window.Handle(), id}) != 0; }

bool SimUi::DeliverOne()
{
    Posted p;
    {
        std::lock_guard lock(m_queueMutex);
        if (m_queue.empty()) return false;
        // The message is taken out under the lock but sent after the lock is released, so its
        // handler can Post again.
        p = m_queue.front();
        m_queue.pop_front();
    }
    // A message for a window that is gone is dropped.
    if (SimWindow* w = FromHandle(p.window)) w->Send(p.msg, p.wParam, p.lParam);
    return true;
}

bool SimUi::PaintOne()
{
    // Paints one window per call, lowest handle first. RunPending tries this only when no posted
    // message is waiting, and a window hidden before its paint keeps the flag until it is shown.
    for (const auto& [h, w] : m_windows) {
        if (w->m_needsPaint && w->m_visible) {
            w->m_needsPaint = false;
            w->Send(WM_PAINT, 0, 0);
            return true;
        }
    }
    return false;
}

int SimUi::RunPending()
{
    int delivered = 0;
    // Counts one per message or paint; three posted messages and one pending paint give 4, unless
    // handlers post more.
    while (DeliverOne() || PaintOne()) {
        if (++delivered > kMaxDeliveriesPerRun) throw std::runtime_error("SimUi: message storm");
    }
    return delivered;
}

bool SimUi::FireNextTimer(uint64_t until)
{
    // Chooses the earliest timer due at or before `until`, ties going to the lower seq; a timer
    // due later waits for a later Advance.
    auto next = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.due > until) continue;
        if (next == m_timers.end() || it->second.due < next->second.due ||
            (it->second.due == next->second.due && it->second.seq < next->second.seq))
            next = it;
    }
    if (next == m_timers.end()) return false;

    const TimerKey key = next->first;
    // The clock never moves back, so a timer that a sleep already carried past its due time fires
    // at the current time.
    m_clock.AdvanceTo(next->second.due);
    // Periodic until killed; an overdue timer fires once, then a full period
    // from now, as on the classic desktop.
    next->second.due = m_clock.NowMs() + std::max<uint32_t>(next->second.period, 1);
    next->second.seq = m_timerSeq++;
    // The timer is rescheduled before its message goes out, so a handler that kills or re-arms it
    // overrides the new due time.
    if (SimWindow* w = FromHandle(key.first)) w->Send(WM_TIMER, key.second, 0);
    return true;
}

void SimUi::Advance(uint64_t ms)
{
    // The target is fixed first: Advance(1000) at 500 fires everything due up to 1500 even when
    // handlers sleep, then leaves the clock at 1500, or later if sleeps passed it.
    const uint64_t until = m_clock.NowMs() + ms;
    // Messages already queued run before any timer fires, so they see the time before the advance.
    RunPending();
    // Sleeps inside handlers move the clock too; `until` stays the target.
    while (FireNextTimer(until)) RunPending();
    m_clock.AdvanceTo(until);
    RunPending();
}

}  // namespace platform::sim
