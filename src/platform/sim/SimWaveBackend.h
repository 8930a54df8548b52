// The simulated sound system for tests: records every command, keeps
// elements as lengths in ms, and runs recordings and playbacks on the
// virtual clock (platform::Clock). Saved recordings become real silent wave
// files, so that a later Open finds them with their length.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/WaveBackend.h"
#include "platform/Window.h"

namespace platform {
class IUi;
}

namespace platform::sim {

class SimWaveBackend : public IWaveBackend {
public:
    uint32_t Open(const std::string& name, WaveElement& element) override;
    uint32_t Close(WaveElement element) override;
    uint32_t Delete(WaveElement element, uint32_t fromMs, WaveNotify notify) override;
    uint32_t Record(WaveElement element, uint32_t fromMs, uint32_t toMs, WaveNotify notify) override;
    uint32_t Stop(WaveElement element, WaveNotify notify) override;
    uint32_t Play(WaveElement element, uint32_t fromMs, bool wait, WaveNotify notify) override;
    uint32_t Save(WaveElement element, const std::string& path) override;
    uint32_t SetDevice(WaveElement element, int input, int output) override;
    std::vector<std::string> OutputDeviceNames() override { return outputDevices; }

    // Ends the recordings and background playbacks that have reached their
    // end on the virtual clock, and sends their notices. Every command does
    // this first; tests call it after moving the clock.
    void DeliverDue();

    // Lets the notices come by themselves as virtual time passes: a hidden
    // window of `ui` (dialog id kTimerWindowId) gets a timer for every
    // recording and background playback, due at its end. Destroy the
    // backend before `ui`.
    void DriveWithTimers(IUi& ui);
    static constexpr int kTimerWindowId = 0x7A5E;

    // Every command in order, e.g. "Open(wav/a.wav)=1", "Play(1,wait)",
    // "Stop(7)=WAVE_ERR_INVALID_DEVICE_ID".
    std::vector<std::string> log;
    // The names the output device list shows.
    std::vector<std::string> outputDevices;
    // The next command of this name ("Open", "Record", ...) fails with `error`.
    void FailNext(const std::string& command, uint32_t error) { m_failNext[command] = error; }

    // What an element is: "" for none (never opened or closed).
    bool IsOpen(WaveElement element) const { return m_elements.count(element) != 0; }
    size_t OpenCount() const { return m_elements.size(); }
    std::string NameOf(WaveElement element) const;
    uint32_t LengthMs(WaveElement element) const;
    bool IsPlaying(WaveElement element) const;
    bool IsRecording(WaveElement element) const;
    int OutputOf(WaveElement element) const;

    // Sample rate of the files Save writes (silence), Hz.
    static constexpr int kSaveRate = 8000;

private:
    enum class Activity { Idle, Recording, Playing };
    struct Element {
        std::string name;
        uint32_t lengthMs = 0;
        Activity activity = Activity::Idle;
        uint64_t startedAt = 0;   // virtual ms
        uint32_t fromMs = 0;
        uint32_t toMs = 0;        // recording end, or playback end position
        int output = -1;          // -1 = default device
        WaveNoticeSlot notice;
    };

    uint32_t Result(const std::string& command, std::string entry, uint32_t result);
    bool Fails(const std::string& command, uint32_t& error);
    Element* Find(WaveElement element);
    // Brings a running activity up to `now`; finished ones end with a notice.
    void Settle(Element& e, WaveElement id, uint64_t now);
    // Stops a running activity where it is, its notice aborted.
    void Halt(Element& e, uint64_t now);

    void ArmEndTimer(WaveElement element, uint32_t ms);

    class TimerProc : public IWindowProc {
    public:
        explicit TimerProc(SimWaveBackend& owner) : m_owner(owner) {}
        LResult WindowProc(IWindow& window, MessageId msg, WParam wParam, LParam lParam, bool& handled) override;

    private:
        SimWaveBackend& m_owner;
    };
    TimerProc m_timerProc{*this};
    std::unique_ptr<IWindow> m_timerWindow;

    std::map<WaveElement, Element> m_elements;
    std::map<std::string, uint32_t> m_failNext;
    WaveElement m_nextId = 1;
};

}  // namespace platform::sim
