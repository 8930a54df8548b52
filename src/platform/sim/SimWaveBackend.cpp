/*
 * Simulates a wave audio device whose elements are opened from sound files (length read with
 * libsndfile) or blank, then played or recorded against the process clock without touching real
 * audio. Each command first settles elements whose run has reached its end, may fail once with an
 * error the test queued under the command's name, and appends an entry to `log`, suffixed with "="
 * and the error name on failure. A run's end is noticed at the next command, or, after
 * DriveWithTimers, by a one-shot timer on a helper window whose WM_TIMER calls DeliverDue. Runs
 * that complete fire MCI_NOTIFY_SUCCESSFUL; runs cut short fire MCI_NOTIFY_ABORTED.
 */
#include "platform/sim/SimWaveBackend.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sndfile.h>

#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Ui.h"

namespace platform::sim {

namespace {

// Every start time and end check reads this one clock, so runs end only as it advances.
uint64_t Now() { return Clock().NowMs(); }

}  // namespace

// Passes `result` through unchanged so callers can log and return in one statement; `command`
// plays no part.
uint32_t SimWaveBackend::Result(const std::string& command, std::string entry, uint32_t result)
{
    (void)command;
    if (result != WAVE_OK) entry += std::string("=") + WaveErrorName(result);
    log.push_back(std::move(entry));
    return result;
}

// A queued failure is consumed here, so only the next call of that command fails and later calls
// run normally.
bool SimWaveBackend::Fails(const std::string& command, uint32_t& error)
{
    auto it = m_failNext.find(command);
    if (it == m_failNext.end()) return false;
    error = it->second;
    m_failNext.erase(it);
    return true;
}

// The pointer stays valid until the element is erased, since map nodes do not move on other
// inserts.
SimWaveBackend::Element* SimWaveBackend::Find(WaveElement element)
{
    auto it = m_elements.find(element);
    return it == m_elements.end() ? nullptr : &it->second;
}

// The queries return defaults for unknown ids: an empty name here, 0 length, not playing or
// recording, and output -1.
std::string SimWaveBackend::NameOf(WaveElement element) const
{
    auto it = m_elements.find(element);
    return it == m_elements.end() ? std::string() : it->second.name;
}

uint32_t SimWaveBackend::LengthMs(WaveElement element) const
{
    auto it = m_elements.find(element);
    return it == m_elements.end() ? 0 : it->second.lengthMs;
}

bool SimWaveBackend::IsPlaying(WaveElement element) const
{
    auto it = m_elements.find(element);
    return it != m_elements.end() && it->second.activity == Activity::Playing;
}

bool SimWaveBackend::IsRecording(WaveElement element) const
{
    auto it = m_elements.find(element);
    return it != m_elements.end() && it->second.activity == Activity::Recording;
}

int SimWaveBackend::OutputOf(WaveElement element) const
{
    auto it = m_elements.find(element);
    return it == m_elements.end() ? -1 : it->second.output;
}

// Ends a run once its span has elapsed: a play from 200 ms on a 1000 ms element started at t=5000
// ends at any t>=5800. A finished recording lengthens the element to at least toMs.
void SimWaveBackend::Settle(Element& e, WaveElement, uint64_t now)
{
    const uint64_t elapsed = now - e.startedAt;
    if (e.activity == Activity::Idle || elapsed < e.toMs - e.fromMs) return;
    if (e.activity == Activity::Recording) e.lengthMs = std::max(e.lengthMs, e.toMs);
    e.activity = Activity::Idle;
    e.notice.Fire(MCI_NOTIFY_SUCCESSFUL);
}

// Cuts a run short; a recording keeps what was captured so far, capped at toMs. Example: recording
// 1000..5000 started at t=0 and halted at t=1500 gives min(2500, 5000) = 2500 ms. ABORTED fires
// only if something was running.
void SimWaveBackend::Halt(Element& e, uint64_t now)
{
    if (e.activity == Activity::Recording) {
        const uint64_t recorded = std::min<uint64_t>(e.fromMs + (now - e.startedAt), e.toMs);
        e.lengthMs = std::max(e.lengthMs, static_cast<uint32_t>(recorded));
    }
    if (e.activity != Activity::Idle) {
        e.activity = Activity::Idle;
        e.notice.Fire(MCI_NOTIFY_ABORTED);
    }
}

// Called first by each command so that ended runs report success before the command acts on them.
void SimWaveBackend::DeliverDue()
{
    const uint64_t now = Now();
    for (auto& [id, e] : m_elements) Settle(e, id, now);
}

// Until this is called, ArmEndTimer does nothing and ends are seen only at the next command.
void SimWaveBackend::DriveWithTimers(IUi& ui)
{
    DialogTemplate tmpl;
    tmpl.id = kTimerWindowId;
    tmpl.title = "sound system";
    m_timerWindow = ui.CreateDialogWindow(tmpl, m_timerProc, nullptr);
}

// The timer id is the element id; zero-length runs get no timer.
void SimWaveBackend::ArmEndTimer(WaveElement element, uint32_t ms)
{
    if (m_timerWindow && ms > 0) m_timerWindow->SetTimer(element, ms);
}

// Killing the timer first makes it one-shot; DeliverDue then settles every element, not only the
// one named by wParam.
LResult SimWaveBackend::TimerProc::WindowProc(IWindow& window, MessageId msg, WParam wParam, LParam, bool& handled)
{
    handled = true;
    if (msg == WM_TIMER) {
        window.KillTimer(static_cast<uint32_t>(wParam));
        m_owner.DeliverDue();
    }
    return 0;
}

// A blank name makes an empty element of length 0. A missing path gives FILE_NOT_FOUND; a
// directory or a file libsndfile cannot read gives INVALID_FILE.
uint32_t SimWaveBackend::Open(const std::string& name, WaveElement& element)
{
    DeliverDue();
    const std::string entry = "Open(" + name + ")";
    uint32_t error = WAVE_OK;
    if (Fails("Open", error)) return Result("Open", entry, error);
    uint32_t lengthMs = 0;
    if (!name.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(name, ec)) return Result("Open", entry, WAVE_ERR_FILE_NOT_FOUND);
        SF_INFO info{};
        SNDFILE* f = std::filesystem::is_directory(name, ec) ? nullptr : sf_open(name.c_str(), SFM_READ, &info);
        if (!f) return Result("Open", entry, WAVE_ERR_INVALID_FILE);
        // Truncating division: 44100 frames at 22050 Hz give 2000 ms; a zero sample rate gives 0.
        lengthMs = info.samplerate > 0 ? static_cast<uint32_t>(info.frames * 1000 / info.samplerate) : 0;
        sf_close(f);
    }
    // Ids come from a counter, so a closed element's id is not handed out again by this object.
    element = m_nextId++;
    Element& e = m_elements[element];
    e.name = name;
    e.lengthMs = lengthMs;
    log.push_back(entry + "=" + std::to_string(element));
    return WAVE_OK;
}

uint32_t SimWaveBackend::Close(WaveElement element)
{
    DeliverDue();
    const std::string entry = "Close(" + std::to_string(element) + ")";
    uint32_t error = WAVE_OK;
    if (Fails("Close", error)) return Result("Close", entry, error);
    Element* e = Find(element);
    if (!e) return Result("Close", entry, WAVE_ERR_INVALID_DEVICE_ID);
    // Any run is aborted, firing its notice, before the element is erased.
    Halt(*e, Now());
    m_elements.erase(element);
    return Result("Close", entry, WAVE_OK);
}

uint32_t SimWaveBackend::Delete(WaveElement element, uint32_t fromMs, WaveNotify notify)
{
    DeliverDue();
    const std::string entry = "Delete(" + std::to_string(element) + "," + std::to_string(fromMs) + ")";
    uint32_t error = WAVE_OK;
    if (Fails("Delete", error)) return Result("Delete", entry, error);
    Element* e = Find(element);
    if (!e) return Result("Delete", entry, WAVE_ERR_INVALID_DEVICE_ID);
    Halt(*e, Now());
    // Truncates the element at fromMs; a fromMs beyond the end leaves the length unchanged.
    e->lengthMs = std::min(e->lengthMs, fromMs);
    Result("Delete", entry, WAVE_OK);
    // This success notice goes to the caller's notify at once, apart from the notice armed for a
    // run.
    NotifyNow(notify, MCI_NOTIFY_SUCCESSFUL, element);
    return WAVE_OK;
}

uint32_t SimWaveBackend::Record(WaveElement element, uint32_t fromMs, uint32_t toMs, WaveNotify notify)
{
    DeliverDue();
    const std::string entry =
        "Record(" + std::to_string(element) + "," + std::to_string(fromMs) + "," + std::to_string(toMs) + ")";
    uint32_t error = WAVE_OK;
    if (Fails("Record", error)) return Result("Record", entry, error);
    Element* e = Find(element);
    if (!e) return Result("Record", entry, WAVE_ERR_INVALID_DEVICE_ID);
    // Recording may start at the current end (fromMs == lengthMs) to append, but not past it. toMs
    // == fromMs gives a zero-length run that the next command settles.
    if (fromMs > e->lengthMs || toMs < fromMs) return Result("Record", entry, WAVE_ERR_OUTOFRANGE);
    // Halting first makes the previous run fire ABORTED before Arm installs the new notify.
    Halt(*e, Now());
    e->activity = Activity::Recording;
    e->startedAt = Now();
    e->fromMs = fromMs;
    e->toMs = toMs;
    e->notice.Arm(std::move(notify), element);
    ArmEndTimer(element, toMs - fromMs);
    return Result("Record", entry, WAVE_OK);
}

uint32_t SimWaveBackend::Stop(WaveElement element, WaveNotify notify)
{
    DeliverDue();
    const std::string entry = "Stop(" + std::to_string(element) + ")";
    uint32_t error = WAVE_OK;
    if (Fails("Stop", error)) return Result("Stop", entry, error);
    Element* e = Find(element);
    if (!e) return Result("Stop", entry, WAVE_ERR_INVALID_DEVICE_ID);
    Halt(*e, Now());
    Result("Stop", entry, WAVE_OK);
    NotifyNow(notify, MCI_NOTIFY_SUCCESSFUL, element);
    return WAVE_OK;
}

uint32_t SimWaveBackend::Play(WaveElement element, uint32_t fromMs, bool wait, WaveNotify notify)
{
    DeliverDue();
    const std::string entry =
        "Play(" + std::to_string(element) + (wait ? ",wait" : ",notify") + (fromMs ? "," + std::to_string(fromMs) : "") + ")";
    uint32_t error = WAVE_OK;
    if (Fails("Play", error)) return Result("Play", entry, error);
    Element* e = Find(element);
    if (!e) return Result("Play", entry, WAVE_ERR_INVALID_DEVICE_ID);
    if (fromMs > e->lengthMs) return Result("Play", entry, WAVE_ERR_OUTOFRANGE);
    Halt(*e, Now());
    Result("Play", entry, WAVE_OK);
    // The element stays idle and `notify` is unused; the caller sleeps out the rest of the sound.
    if (wait) {
        // The calling thread is blocked for the length of the sound.
        platform::Sleep(e->lengthMs - fromMs);
        return WAVE_OK;
    }
    e->activity = Activity::Playing;
    e->startedAt = Now();
    e->fromMs = fromMs;
    e->toMs = e->lengthMs;
    e->notice.Arm(std::move(notify), element);
    ArmEndTimer(element, e->toMs - fromMs);
    // A play starting at the very end has nothing left and no timer, so it is settled here and
    // fires SUCCESSFUL immediately.
    Settle(*e, element, Now());
    return WAVE_OK;
}

uint32_t SimWaveBackend::Save(WaveElement element, const std::string& path)
{
    DeliverDue();
    const std::string entry = "Save(" + std::to_string(element) + "," + path + ")";
    uint32_t error = WAVE_OK;
    if (Fails("Save", error)) return Result("Save", entry, error);
    Element* e = Find(element);
    if (!e) return Result("Save", entry, WAVE_ERR_INVALID_DEVICE_ID);
    // Halting first fixes a recording's length before the file is written.
    Halt(*e, Now());
    SF_INFO info{};
    info.samplerate = kSaveRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return Result("Save", entry, WAVE_ERR_FILE_NOT_SAVED);
    // The file is mono 16-bit silence of lengthMs * kSaveRate / 1000 samples; a short write counts
    // as not saved.
    const std::vector<short> silence(static_cast<size_t>(e->lengthMs) * kSaveRate / 1000, 0);
    const sf_count_t written = sf_write_short(f, silence.data(), static_cast<sf_count_t>(silence.size()));
    sf_close(f);
    if (written != static_cast<sf_count_t>(silence.size())) return Result("Save", entry, WAVE_ERR_FILE_NOT_SAVED);
    return Result("Save", entry, WAVE_OK);
}

uint32_t SimWaveBackend::SetDevice(WaveElement element, int input, int output)
{
    DeliverDue();
    const std::string entry =
        "SetDevice(" + std::to_string(element) + "," + std::to_string(input) + "," + std::to_string(output) + ")";
    uint32_t error = WAVE_OK;
    if (Fails("SetDevice", error)) return Result("SetDevice", entry, error);
    Element* e = Find(element);
    if (!e) return Result("SetDevice", entry, WAVE_ERR_INVALID_DEVICE_ID);
    // Only `output` is checked and stored, and it must index outputDevices; `input` appears only
    // in the log entry.
    if (output < 0 || static_cast<size_t>(output) >= outputDevices.size())
        return Result("SetDevice", entry, WAVE_ERR_OUTOFRANGE);
    e->output = output;
    return Result("SetDevice", entry, WAVE_OK);
}

}  // namespace platform::sim
