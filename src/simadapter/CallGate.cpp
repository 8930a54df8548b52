// The driver call gate of the simulated adapter: each function code's
// arguments checked as the driver library would, then carried out on the
// chips, the telephone and the line.
#include <cstdio>
#include <cstring>

#include "chips/LineChipRegisters.h"
#include "chips/UsbBridgeRegisters.h"
#include "simadapter/Adapter.h"

namespace qzsim {

namespace {

// The first page is never mapped: a "pointer" below it is a small value
// passed by mistake.
constexpr uintptr_t kLowestPointer = 0x10000;
// This check is applied to every pointer argument and to the window sink before any memory is
// touched through it.
bool Plausible(intptr_t p) { return static_cast<uintptr_t>(p) >= kLowestPointer; }

std::string Hex2(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

}  // namespace


// Window registration runs under both locks. Every other code runs due work, carries out the code
// and checks transitions, all under the adapter lock. Posts queued meanwhile are delivered after
// that lock is released. Unknown or refused codes return 0.
int32_t Adapter::Call(int32_t code, intptr_t arg, intptr_t param)
{
    // Registration changes the sink: no post may be under way meanwhile.
    if (code == qz::CODE_REGISTER_WINDOW || code == qz::CODE_UNREGISTER_WINDOW) {
        // The post lock is taken before the adapter lock. Taking it waits out a post in progress,
        // so the sink cannot change midway through one.
        std::lock_guard postLock(m_postMutex);
        std::lock_guard lock(m_mutex);
        if (code == qz::CODE_UNREGISTER_WINDOW) {
            m_sink = nullptr;
            return 1;
        }
        m_sink = Plausible(arg) ? reinterpret_cast<QzWindowSink*>(arg) : nullptr;
        Log(m_sink ? "window registered" : "window registration refused: no window");
        // Unlike the other codes, registration returns 0 on success and 1 when there is no window
        // or no adapter.
        return (m_sink && m_present) ? 0 : 1;
    }

    std::vector<Post> posts;
    int32_t result = 0;
    {
        std::lock_guard lock(m_mutex);
        // Due work runs first, so paced keys and cadence changes are already applied when this
        // code reads state.
        RunDueLocked(NowLocked());
        switch (code) {
        case qz::CODE_QUERY_PRODUCT_ID:
            if (m_present && Plausible(param)) {
                const int32_t product = m_config.product;
                std::memcpy(reinterpret_cast<void*>(param), &product, sizeof product);
                result = 1;
            }
            break;
        case qz::CODE_CLOSE_DEVICE:
            Log("device closed");
            result = 1;
            break;
        case qz::CODE_USB_TRANSFER: result = UsbTransferLocked(param); break;
        case qz::CODE_SLIC_READ_REG: result = SlicReadLocked(arg, param); break;
        case qz::CODE_SLIC_WRITE_REG: result = SlicWriteLocked(arg, param); break;
        case qz::CODE_SLIC_WRITE_INDIRECT: result = SlicWriteIndirectLocked(arg, param); break;
        case qz::CODE_GET_PHONE_EVENT: result = GetPhoneEventLocked(param); break;
        case qz::CODE_INJECT_KEY:
            // Param 0 is a press and 1 a release; anything else is refused. Only presses are
            // counted, and only the low byte of arg is kept.
            if (param == 0 || param == 1) {
                const auto key = static_cast<uint8_t>(arg & 0xFF);
                if (param == 0) {
                    ++m_injectedKeys;
                    m_lastInjectedKey = key;
                }
                Log("injected key " + Hex2(key) + (param == 0 ? " press" : " release"));
                result = 1;
            }
            break;
        case qz::CODE_FORWARD_DEVICE_CHANGE: result = 1; break;
        case qz::CODE_SELECT_AUDIO_DEVICE: result = SelectAudioDeviceLocked(param); break;
        case qz::CODE_SWITCH_OFF:
        case qz::CODE_SWITCH_ON:
            if (m_present && HasRelay()) {
                m_switch = code == qz::CODE_SWITCH_ON ? 1 : 0;
                Log(m_switch ? "switch on" : "switch off");
                result = 1;
            }
            break;
        case qz::CODE_PCP_PREPARE:
            if (m_present && HasRelay()) {
                Log("gateway prepared");
                result = 1;
            }
            break;
        case qz::CODE_PCP_SET_LINE_MODE:
            // Only gateways with a relay take a line mode, and only PSTN or VoIP. The loop state
            // is recomputed at once for the new mode.
            if (m_present && HasRelay() && (arg == LINE_MODE_PSTN || arg == LINE_MODE_VOIP)) {
                m_lineMode = static_cast<int32_t>(arg);
                Log(m_lineMode == LINE_MODE_PSTN ? "line mode PSTN" : "line mode VoIP");
                UpdateLoopLocked();
                result = 1;
            }
            break;
        case qz::CODE_OPEN_MIXER: result = OpenMixerLocked(param); break;
        case qz::CODE_CLOSE_MIXER: result = 1; break;
        case qz::CODE_FORWARD_MIXER_CHANGE: result = 1; break;
        default: break;  // unknown code: nothing done
        }
        // Transitions are checked after the code runs so its effects queue their posts. The swap
        // empties the pending list while still locked.
        CheckTransitionsLocked(NowLocked());
        posts.swap(m_pendingPosts);
    }
    // Delivery happens outside the adapter lock.
    DeliverPosts(posts);
    return result;
}

// A request names one register and repeats the access count times, from 1 to 255, with length
// equal to count. Writes must carry the write marker, and bursts are write-only.
int32_t Adapter::UsbTransferLocked(intptr_t param)
{
    if (!m_present || !Plausible(param)) return 0;
    qz::UsbRequestBlock rq;
    std::memcpy(&rq, reinterpret_cast<const void*>(param), sizeof rq);
    if (rq.reg >= usb::REG_COUNT || rq.count == 0 || rq.count > 255 || rq.length != rq.count)
        return 0;
    if (!Plausible(reinterpret_cast<intptr_t>(rq.buffer))) return 0;
    const bool isWrite = rq.direction == qz::USB_DIR_WRITE;
    if (rq.direction != qz::USB_DIR_WRITE && rq.direction != qz::USB_DIR_READ) return 0;
    if (isWrite && rq.marker != qz::USB_WRITE_MARKER) return 0;  // unmarked writes are refused
    if (rq.request == qz::USB_REQUEST_BURST && !isWrite) return 0;
    if (rq.request != qz::USB_REQUEST_SINGLE && rq.request != qz::USB_REQUEST_BURST) return 0;

    // The whole request costs one bus time and one fault roll. A failed roll leaves the buffer and
    // registers untouched.
    m_bus.Spend();
    if (m_bus.Fails()) return 0;
    for (uint16_t i = 0; i < rq.count; ++i) {
        if (isWrite)
            m_bridge.Write(rq.reg, rq.buffer[i]);
        else
            rq.buffer[i] = m_bridge.Read(rq.reg, BridgeInputsLocked(rq.reg));
    }
    return 1;
}

BridgeInputs Adapter::BridgeInputsLocked(int reg)
{
    BridgeInputs in;
    // The PSTN in-use level appears only on products with a PSTN line. The interrupt level appears
    // only when the program drives the line chip.
    in.pstnInUse = HasPstn() && LineInUseLocked();
    in.slicIrq = HasLineChipForProgram() && m_slic.IrqPending();
    // The clock is read only where the level depends on it.
    if (reg == usb::REG_PSTN_STATUS) in.pstnRinging = PstnRingSignalLocked(NowLocked());
    return in;
}

int32_t Adapter::SlicReadLocked(intptr_t arg, intptr_t param)
{
    // Arg is a direct register index below DIRECT_COUNT, and the one-byte value is written to
    // param.
    if (!m_present || arg < 0 || arg >= slic::DIRECT_COUNT || !Plausible(param)) return 0;
    m_bus.Spend();
    if (m_bus.Fails()) return 0;
    const uint8_t value = m_slic.Read(static_cast<int>(arg));
    std::memcpy(reinterpret_cast<void*>(param), &value, 1);
    return 1;
}

int32_t Adapter::SlicWriteLocked(intptr_t arg, intptr_t param)
{
    // Here param is the byte value itself, so it must lie in 0 to 0xFF.
    if (!m_present || arg < 0 || arg >= slic::DIRECT_COUNT || param < 0 || param > 0xFF) return 0;
    m_bus.Spend();
    if (m_bus.Fails()) return 0;
    // The notice bits returned by the chip choose what is logged, and the line feed is logged by
    // name where one is known.
    const uint32_t notice =
        m_slic.Write(static_cast<int>(arg), static_cast<uint8_t>(param), NowLocked());
    if (notice & LineChip::NOTICE_TONES_STOPPED) Log("tones stopped");
    if (notice & LineChip::NOTICE_LINEFEED) {
        switch (m_slic.Linefeed()) {
        case slic::LF_OPEN: Log("line feed open"); break;
        case slic::LF_FORWARD_ACTIVE: Log("line feed forward active"); break;
        case slic::LF_RINGING:
            Log("ringing (" + std::to_string(m_slic.RingActiveMs()) + " ms on, " +
                std::to_string(m_slic.RingInactiveMs()) + " ms off)");
            break;
        default: Log("line feed " + std::to_string(m_slic.Linefeed())); break;
        }
    }
    return 1;
}

int32_t Adapter::SlicWriteIndirectLocked(intptr_t arg, intptr_t param)
{
    // Indirect registers take 16-bit values, so param must lie in 0 to 0xFFFF.
    if (!m_present || arg < 0 || arg >= slic::INDIRECT_COUNT || param < 0 || param > 0xFFFF) return 0;
    m_bus.Spend();
    if (m_bus.Fails()) return 0;
    m_slic.WriteIndirect(static_cast<int>(arg), static_cast<uint16_t>(param));
    return 1;
}

int32_t Adapter::GetPhoneEventLocked(intptr_t param)
{
    if (!m_present || !Plausible(param)) return 0;
    m_bus.Spend();
    // Bus time is spent even when the queue is empty. A failed transfer leaves the event queued
    // for the next call.
    if (m_bus.Fails() || m_phoneEvents.empty()) return 0;
    const int32_t event = m_phoneEvents.front();
    m_phoneEvents.pop_front();
    std::memcpy(reinterpret_cast<void*>(param), &event, sizeof event);
    return 1;
}

int32_t Adapter::SelectAudioDeviceLocked(intptr_t param)
{
    if (!m_present || !Plausible(param)) return 0;
    const char* text = reinterpret_cast<const char*>(param);
    // At most 256 bytes of the name are read.
    const std::string name(text, strnlen(text, 256));
    const bool gateway = HasRelay();
    bool found = false;
    // A PCI adapter answers only to its own name. Other products accept "USB" and one of two
    // longer names, chosen by whether the adapter has a relay.
    if (m_family == Family::PCI)
        found = name == "PCI Internet Phone";
    else if (name == "USB")
        found = true;
    else if (name == "Personal Callport-USB by")
        found = gateway;
    else if (name == "USB Internet Phone By")
        found = !gateway;
    Log("sound device \"" + name + (found ? "\" selected" : "\" not found"));
    return found ? 1 : 0;
}

int32_t Adapter::OpenMixerLocked(intptr_t param)
{
    if (!m_present || !Plausible(param)) return 0;
    qz::MixerBlock block;
    std::memcpy(&block, reinterpret_cast<const void*>(param), sizeof block);
    // The name is bounded by its field. PCI needs an exact match, while other families accept any
    // name that contains "USB".
    const std::string name(block.name, strnlen(block.name, sizeof block.name));
    const bool ok = m_family == Family::PCI ? name == "PCI Internet Phone"
                                            : name.find("USB") != std::string::npos;
    Log("mixer \"" + name + (ok ? "\" opened" : "\" not found"));
    return ok ? 1 : 0;
}

}  // namespace qzsim
