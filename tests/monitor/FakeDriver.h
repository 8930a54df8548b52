// A recording stand-in for the driver library's call gate: it answers
// register reads from a small register file and records every call, so a
// test can check what reached the adapter (line mode, key injection, mixer).
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device/QzIpApi.h"
#include "chips/UsbBridgeRegisters.h"

namespace fake {

struct GateCall {
    int32_t code;
    intptr_t arg;
    intptr_t param;
    std::string text;  // names passed by address (audio device, mixer)
};

class Driver {
public:
    static Driver& Get()
    {
        static Driver instance;
        return instance;
    }

    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
        std::memset(m_regs, 0, sizeof m_regs);
        m_regs[usb::REG_PSTN_STATUS] = usb::PSTN_RING_N;  // not ringing
        productId = 50076;
        audioAnswers.clear();
        m_audioCalls = 0;
        mixerHandle = 7;
        mixerWindow = nullptr;
        m_pstnFailEvery = 0;
        m_pstnReads = 0;
    }
    void Bind() { BindDriverEntryForTest(&Driver::Gate); }
    static void Unbind() { BindDriverEntryForTest(nullptr); }

    // The PSTN line: ringing (active low on register 15) and in use (GPIO 0x10).
    void SetPstnRinging(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_regs[usb::REG_PSTN_STATUS] = on ? 0 : usb::PSTN_RING_N;
    }
    // Every n-th read of the PSTN ringing register fails (0: none fails),
    // as transfers do now and then on a bad bus.
    void FailPstnReadsEvery(int n)
    {
        std::lock_guard lock(m_mutex);
        m_pstnFailEvery = n;
        m_pstnReads = 0;
    }
    void SetLineInUse(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_regs[usb::REG_GPIO_LEVELS] = on ? 0x10 : 0;
    }

    std::vector<GateCall> Calls(int32_t code) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<GateCall> out;
        for (const auto& c : m_calls)
            if (c.code == code) out.push_back(c);
        return out;
    }
    // The modes given to PcpSetLineMode (code 25), in order.
    std::vector<intptr_t> LineModes() const
    {
        std::vector<intptr_t> modes;
        for (const auto& c : Calls(qz::CODE_PCP_SET_LINE_MODE)) modes.push_back(c.arg);
        return modes;
    }
    void ClearCalls()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

    int32_t productId = 50076;
    // Results of code 20 in order of calls; 1 when the list runs out.
    std::vector<int32_t> audioAnswers;
    int32_t mixerHandle = 7;
    QzWindowSink* mixerWindow = nullptr;  // the window the last mixer block named

private:
    static int32_t Gate(int32_t code, intptr_t arg, intptr_t param) { return Get().Answer(code, arg, param); }

    int32_t Answer(int32_t code, intptr_t arg, intptr_t param)
    {
        std::lock_guard lock(m_mutex);
        GateCall call{code, arg, param, {}};
        int32_t result = 1;
        switch (code) {
        case qz::CODE_QUERY_PRODUCT_ID:
            if (param) *reinterpret_cast<int32_t*>(param) = productId;
            break;
        case qz::CODE_USB_TRANSFER: {
            auto* block = reinterpret_cast<qz::UsbRequestBlock*>(param);
            const bool read = block && block->direction == qz::USB_DIR_READ;
            if (read && block->reg == usb::REG_PSTN_STATUS && m_pstnFailEvery > 0 &&
                ++m_pstnReads % m_pstnFailEvery == 0) {
                result = 0;  // nothing stored
                break;
            }
            if (read && block->buffer) block->buffer[0] = m_regs[block->reg & 0xFF];
            else if (block && block->buffer) m_regs[block->reg & 0xFF] = block->buffer[0];
            break;
        }
        case qz::CODE_SELECT_AUDIO_DEVICE:
            call.text = reinterpret_cast<const char*>(param);
            if (m_audioCalls < audioAnswers.size()) result = audioAnswers[m_audioCalls];
            ++m_audioCalls;
            break;
        case qz::CODE_OPEN_MIXER:
            call.text = reinterpret_cast<const qz::MixerBlock*>(param)->name;
            mixerWindow = reinterpret_cast<const qz::MixerBlock*>(param)->window;
            result = mixerHandle;
            break;
        default:
            break;
        }
        m_calls.push_back(call);
        return result;
    }

    mutable std::mutex m_mutex;
    std::vector<GateCall> m_calls;
    uint8_t m_regs[256] = {};
    size_t m_audioCalls = 0;
    int m_pstnFailEvery = 0;
    int m_pstnReads = 0;
};

}  // namespace fake
