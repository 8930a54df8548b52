// Drives a simulated adapter through its call gate the way the program's
// binding does, on a clock the test moves.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "device/QzIpSysAbi.h"
#include "simadapter/Adapter.h"

namespace qzsim::test {

// Time that moves only when a test advances it, starting at 1000 ms. Now takes the owner as an
// opaque pointer so it can be passed to SetClock as a plain function with &clock as context.
struct ManualClock {
    uint64_t ms = 1000;
    static uint64_t Now(void* self) { return static_cast<ManualClock*>(self)->ms; }
};

inline Config QuietConfig(int32_t product)
{
    Config c;
    c.product = product;
    // Only product and transferUs are set here; every other field keeps its default. Zero
    // transferUs matches the QZSIM_TRANSFER_US=0 setting of the thread test.
    c.transferUs = 0;
    return c;
}

class SimTestDriver {
public:
    explicit SimTestDriver(int32_t product = kDefaultProduct) : SimTestDriver(QuietConfig(product)) {}
    explicit SimTestDriver(const Config& config) : adapter(config)
    {
        // The adapter is given the address of this driver's own clock member.
        adapter.SetClock(&ManualClock::Now, &clock);
    }

    int32_t Call(int32_t code, intptr_t arg = 0, intptr_t param = 0) { return adapter.Call(code, arg, param); }

    int32_t Transfer(uint8_t request, uint8_t direction, int reg, uint8_t* buf, uint16_t count,
                     uint8_t marker)
    {
        qz::UsbRequestBlock rq{};
        rq.request = request;
        rq.reg = static_cast<uint16_t>(reg);
        rq.count = count;
        rq.direction = direction;
        rq.marker = marker;
        // length equals count, so buf must hold count bytes.
        rq.length = count;
        rq.buffer = buf;
        return Call(qz::CODE_USB_TRANSFER, 0, reinterpret_cast<intptr_t>(&rq));
    }
    uint8_t UsbRead(int reg)
    {
        uint8_t b = 0;
        // Transfer's result is ignored; if the read does not fill b, the caller gets 0.
        Transfer(qz::USB_REQUEST_SINGLE, qz::USB_DIR_READ, reg, &b, 1, 0);
        return b;
    }
    int32_t UsbWrite(int reg, uint8_t v)
    {
        // Writes carry USB_WRITE_MARKER, while reads go out with marker 0.
        return Transfer(qz::USB_REQUEST_SINGLE, qz::USB_DIR_WRITE, reg, &v, 1, qz::USB_WRITE_MARKER);
    }
    // data is taken by value so the buffer outlives the call; its size is cut to uint16_t.
    int32_t UsbBurst(int reg, std::vector<uint8_t> data)
    {
        return Transfer(qz::USB_REQUEST_BURST, qz::USB_DIR_WRITE, reg, data.data(),
                        static_cast<uint16_t>(data.size()), qz::USB_WRITE_MARKER);
    }
    // A read-modify-write that sets or clears the mask bits in register 18, enables them in
    // register 19, and keeps every other bit. For example, mask 0x04 with on and levels 0x80
    // writes 0x84.
    void UsbSetGpio(uint8_t mask, bool on)
    {
        const uint8_t levels = UsbRead(18);
        const uint8_t enables = UsbRead(19);
        UsbWrite(18, on ? (levels | mask) : (levels & ~mask));
        UsbWrite(19, enables | mask);
    }
    uint8_t SlicRead(int reg)
    {
        uint8_t b = 0;
        Call(qz::CODE_SLIC_READ_REG, reg, reinterpret_cast<intptr_t>(&b));
        return b;
    }
    int32_t SlicWrite(int reg, uint8_t v) { return Call(qz::CODE_SLIC_WRITE_REG, reg, v); }

    // Brings the line chip up far enough for the hook and DTMF interrupts.
    void ArmInterrupts()
    {
        SlicWrite(8, 0);
        SlicWrite(64, 0x11);
        SlicWrite(21, 0x00);
        SlicWrite(22, 0x03);
        SlicWrite(23, 0x01);
    }
    // Active low: bit 7 of register 18 clear means a request. 0x80 gives false and 0x00 gives
    // true.
    bool IrqRequested() { return (UsbRead(18) & 0x80) == 0; }

    void Advance(uint64_t ms)
    {
        // The clock moves before Tick, so Tick sees the new time.
        clock.ms += ms;
        adapter.Tick();
    }

    std::vector<std::string> Events()
    {
        std::vector<std::string> out;
        // seen keeps the position ReadEvents returns, so each call yields only lines appended
        // since the previous one.
        seen = adapter.ReadEvents(seen, &out);
        return out;
    }
    bool SawEvent(const std::string& text)
    {
        // Events() consumes every pending line, including those after a match, so a later SawEvent
        // cannot find them again.
        for (const auto& e : Events())
            if (e.find(text) != std::string::npos) return true;
        return false;
    }

    ManualClock clock;
    Adapter adapter;
    uint64_t seen = 0;
};

}  // namespace qzsim::test
