// The PSTN watch of the monitor thread ("Auto" mode): counts ringing passes,
// switches the telephone to the PSTN line when a PSTN call rings and the
// VoIP side is free, tells the user of a call waiting otherwise, and hands
// the telephone back to VoIP when the switched line is idle again. Its
// flags and counters are shared by the monitor thread and the main window's
// timers 7 and 8, one whole value per access, no lock.
#pragma once

#include <atomic>
#include <cstdint>

class CPhoneDevice;
namespace platform {
class IWindow;
}

// Pass counts and waits of the PSTN watch.
inline constexpr int32_t kRingPassesToEstablish = 11;  // count before the increment; the 12th pass
inline constexpr int32_t kRingPassesPerNotice = 10;    // count after the increment; the 11th pass
inline constexpr int32_t kMaxNoticesPerEpisode = 3;
inline constexpr uint32_t kWatchStepMs = 51;
inline constexpr uint32_t kAfterSwitchMs = 500;

class CPstnWatch {
public:
    // Timers 7 and 8 are armed and stopped on `mainWnd` by posting, since
    // only the window's own thread may touch its timers.
    explicit CPstnWatch(platform::IWindow& mainWnd) : m_mainWnd(mainWnd) {}

    // One watch step of a monitor pass; true when anything happened (ringing
    // seen, a timer armed or stopped, a wait taken).
    bool Step(CPhoneDevice& device);
    // Device start-up: a new episode, and one look at the line.
    void ResetForStart();
    // Timer 7: the ringing episode is over.
    void OnRingEnd();
    // Timer 8: the switched line has been idle; back to VoIP while a device
    // is open.
    void OnLineIdle(CPhoneDevice* device);
    // Nothing of the watch is under way: no established ringing, neither
    // timer running. The one-off line read that m_bRecheckLine asks for
    // needs no pace.
    bool Quiet() const { return m_bPstnRinging == 0 && m_bRingEndArmed == 0 && m_bLineIdleArmed == 0; }

    std::atomic<int32_t> m_nRingRounds{0};     // ringing passes in a row
    std::atomic<int32_t> m_bPstnRinging{0};    // established: 12 ringing passes
    std::atomic<int32_t> m_bRingEndArmed{0};   // timer 7 is running
    std::atomic<int32_t> m_nNotifyRounds{0};   // ringing passes towards the next notice
    std::atomic<int32_t> m_nNotifyCount{0};    // notices in this ringing episode
    std::atomic<uint8_t> m_bLineIdleArmed{0};  // timer 8 is running
    std::atomic<uint8_t> m_bRecheckLine{0};    // read the line once even when not on PSTN

private:
    void ArmTimer(uint32_t id, uint32_t ms);
    void StopTimer(uint32_t id);

    platform::IWindow& m_mainWnd;
};
