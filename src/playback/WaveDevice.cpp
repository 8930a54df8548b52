/*
 * Drives the sound back end's wave elements for the recorder box: each command fetches the back
 * end, runs one call on the element opened last, and passes back the call's result. A failure
 * records the error, closes the element and sets the class-wide s_bClosed, so the next Record or
 * Play of either instance opens a fresh element first. Notices and the record timer reach the
 * owner window through one shared record under a mutex, so they are dropped once that window is
 * gone. Save writes the recording into the working directory, closes the element and then moves
 * the file into "wav/".
 */
#include "playback/WaveDevice.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/Window.h"

CWaveDevice g_wavePlayer;
CWaveDevice g_waveRecorder;

// Starts at 0, so the first Record or Play opens nothing by itself and Open must come first.
int32_t CWaveDevice::s_bClosed = 0;
std::string CWaveDevice::s_szSavedPath;

namespace {

using platform::WaveElement;
using platform::WaveNotify;

// The owner window as seen from the sound system's threads: a notice that
// arrives after the box is gone finds `window` null and is dropped.
struct OwnerRef {
    std::mutex mutex;
    platform::IWindow* window = nullptr;
    platform::WindowHandle handle = platform::kNoWindow;
};

// Callers copy the shared pointer before locking, so the record they lock stays alive even if
// SetOwnerWindow replaces it meanwhile.
std::shared_ptr<OwnerRef>& Owner()
{
    static std::shared_ptr<OwnerRef> owner = std::make_shared<OwnerRef>();
    return owner;
}

WaveNotify NotifyOwner()
{
    // Captures the record current when the command was issued, so a late notice reaches that
    // window, or nothing once it is marked destroyed.
    return [ref = Owner()](platform::WParam flags, WaveElement element) {
        std::lock_guard lock(ref->mutex);
        if (ref->window) ref->window->Post(platform::MM_MCINOTIFY, flags, static_cast<platform::LParam>(element));
    };
}

WaveNotify NotifyWindow(platform::IWindow* window)
{
    // A null window still yields a callable, so the back end always gets a notifier.
    if (!window) return [](platform::WParam, WaveElement) {};
    return [window](platform::WParam flags, WaveElement element) {
        window->Post(platform::MM_MCINOTIFY, flags, static_cast<platform::LParam>(element));
    };
}

// The record timer is started or killed only while an owner window is alive.
void OwnerSetTimer(bool start)
{
    auto ref = Owner();
    std::lock_guard lock(ref->mutex);
    if (!ref->window) return;
    if (start)
        ref->window->SetTimer(TIMER_RECORD, RECORD_TICK_MS);
    else
        ref->window->KillTimer(TIMER_RECORD);
}

platform::IWaveBackend* Backend() { return platform::Get().wave; }

// Renames `from` to `to` unless `to` exists; the files stay as they are on
// failure.
bool MoveFileNoReplace(const std::string& from, const std::string& to)
{
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return false;
    std::filesystem::rename(from, to, ec);
    return !ec;
}

}  // namespace

void CWaveDevice::SetOwnerWindow(platform::IWindow* window)
{
    // The old record is replaced, not changed: notifiers made earlier keep the record they
    // captured.
    auto ref = std::make_shared<OwnerRef>();
    ref->window = window;
    ref->handle = window ? window->Handle() : platform::kNoWindow;
    Owner() = std::move(ref);
}

void CWaveDevice::OwnerWindowDestroyed(platform::IWindow* window)
{
    auto ref = Owner();
    std::lock_guard lock(ref->mutex);
    // Only the current owner is cleared; the handle stays, so OwnerHandle still returns it after
    // the box is gone.
    if (ref->window == window) ref->window = nullptr;
}

platform::WindowHandle CWaveDevice::OwnerHandle()
{
    auto ref = Owner();
    std::lock_guard lock(ref->mutex);
    return ref->handle;
}

void CWaveDevice::ResetForTest()
{
    s_bClosed = 0;
    s_szSavedPath.clear();
    Owner() = std::make_shared<OwnerRef>();
}

// Returns `error` so callers can write `return Fail(x)`. Because s_bClosed is shared, a failure
// here also makes the other instance reopen.
uint32_t CWaveDevice::Fail(uint32_t error)
{
    m_dwLastError = error;
    s_bClosed = 1;
    if (auto* wave = Backend()) wave->Close(m_wDeviceID);
    return error;
}

uint32_t CWaveDevice::Open(const std::string& name)
{
    auto* wave = Backend();
    WaveElement id = 0;
    const uint32_t result = wave ? wave->Open(name, id) : platform::WAVE_ERR_HARDWARE;
    // On failure m_wDeviceID and s_bClosed keep their values.
    if (result != platform::WAVE_OK) {
        m_dwLastError = result;
        return result;
    }
    s_bClosed = 0;
    m_wDeviceID = id;
    return platform::WAVE_OK;
}

uint32_t CWaveDevice::Record(uint32_t toMs)
{
    // The result of this Open is not checked; the calls below run on whatever element m_wDeviceID
    // then names.
    if (s_bClosed == 1) Open("");
    auto* wave = Backend();
    if (!wave) return Fail(platform::WAVE_ERR_HARDWARE);

    uint32_t result = wave->Delete(m_wDeviceID, 0, NotifyOwner());
    if (result != platform::WAVE_OK) return Fail(result);

    // The timer starts only after Delete succeeded, and before recording begins, so the box ticks
    // for the whole recording.
    OwnerSetTimer(true);

    result = wave->Record(m_wDeviceID, 0, toMs, NotifyOwner());
    if (result != platform::WAVE_OK) {
        // Unlike the other commands this leaves s_bClosed and the timer.
        m_dwLastError = result;
        wave->Close(m_wDeviceID);
        return result;
    }
    return platform::WAVE_OK;
}

uint32_t CWaveDevice::Stop()
{
    // Killed first, so the timer stops even when the back end is missing or the stop fails.
    OwnerSetTimer(false);
    auto* wave = Backend();
    if (!wave) return Fail(platform::WAVE_ERR_HARDWARE);
    const uint32_t result = wave->Stop(m_wDeviceID, NotifyOwner());
    if (result != platform::WAVE_OK) return Fail(result);
    return platform::WAVE_OK;
}

uint32_t CWaveDevice::Play(bool notify, platform::IWindow* hWndNotify)
{
    // After a failure or a save: reopen the recording saved last (a new empty
    // buffer when nothing was saved).
    if (s_bClosed == 1) Open(s_szSavedPath);
    auto* wave = Backend();
    if (!wave) return Fail(platform::WAVE_ERR_HARDWARE);
    // With notify true the back end gets false and a notifier that posts to hWndNotify, or does
    // nothing when that is null; with notify false it gets true and no notifier.
    const uint32_t result = notify ? wave->Play(m_wDeviceID, 0, false, NotifyWindow(hWndNotify))
                                   : wave->Play(m_wDeviceID, 0, true, nullptr);
    if (result != platform::WAVE_OK) return Fail(result);
    return platform::WAVE_OK;
}

uint32_t CWaveDevice::Save(std::string& name)
{
    // `name` is changed before any check, so the caller sees ".wav" appended even when the save
    // fails. Example: "greeting" becomes "greeting.wav" and the saved path "wav/greeting.wav", 16
    // characters.
    name += ".wav";
    const std::string savedPath = "wav/" + name;
    auto* wave = Backend();
    if (!wave) return Fail(platform::WAVE_ERR_HARDWARE);
    if (savedPath.size() > kSavedPathMax) return Fail(platform::WAVE_ERR_FILENAME_TOO_LONG);
    // The recording is written into the working directory first; a file
    // already there (the program's own sounds among them) is never replaced.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(name, ec)))
        return Fail(platform::WAVE_ERR_FILE_NOT_SAVED);

    const uint32_t result = wave->Save(m_wDeviceID, name);
    if (result != platform::WAVE_OK) return Fail(result);

    // Setting s_bClosed before closing makes the next Play reopen s_szSavedPath, and the next
    // Record open a new buffer.
    s_bClosed = 1;
    Close();
    s_szSavedPath = savedPath;
    MoveFileNoReplace(name, s_szSavedPath);
    return platform::WAVE_OK;
}

uint32_t CWaveDevice::SetDevice(int index)
{
    auto* wave = Backend();
    if (!wave) return Fail(platform::WAVE_ERR_HARDWARE);
    const uint32_t result = wave->SetDevice(m_wDeviceID, index, index);
    if (result != platform::WAVE_OK) return Fail(result);
    return platform::WAVE_OK;
}

// Leaves s_bClosed and m_wDeviceID as they are.
uint32_t CWaveDevice::Close()
{
    auto* wave = Backend();
    return wave ? wave->Close(m_wDeviceID) : platform::WAVE_ERR_HARDWARE;
}
