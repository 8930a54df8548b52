// USB phone adapters with a ProSLIC-class line chip: CQz200Phone with the
// chip's bring-up, and CQz200PhoneNoInit.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/PhoneDevice.h"

struct IndirectRegisterInit {
    uint32_t index;    // equal to the entry's position
    const char* name;
    uint16_t value;
};

inline constexpr int kIndirectRegisterCount = 43;
// Indirect registers 0..42 as the bring-up loads them.
extern const IndirectRegisterInit g_indirectRegisterTable[kIndirectRegisterCount];

struct IndirectRegisterWrite {
    uint8_t reg;
    uint16_t value;
};
// Written after the table, in this order; results not examined.
inline constexpr int kExtraIndirectCount = 8;
extern const IndirectRegisterWrite g_extraIndirectRegisters[kExtraIndirectCount];

// Key report of the revised adapters (bridge registers 12 and 13): digit n
// reports n + 1.
inline constexpr int32_t KEY_REPORT_NONE = -1;
inline constexpr int32_t KEY_REPORT_ON_HOOK = 0x0000;
inline constexpr int32_t KEY_REPORT_OFF_HOOK = 0x8000;
inline constexpr int32_t KEY_REPORT_STAR = 0x000B;
inline constexpr int32_t KEY_REPORT_HASH = 0x000C;

class CQz200Phone : public CPhoneDevice {
public:
    explicit CQz200Phone(int pcmSelect) : m_nPcmSelect(pcmSelect) {}

    int Initialize() override;
    int PollEvent() override;
    uint8_t GetKey() override;
    int Ring(int on) override;
    int IsOffHook() override;
    int PlayTone(int tone, int on) override;
    int NeedsMonitorThread() override { return 1; }
    int LineChipLost() override;
    int IsLineChipUp() override { return m_bSlicUp.load(); }

    // Line chip bring-up; none takes g_deviceLock: they run inside the
    // caller's Initialize.
    virtual int LoadIndirectRegisters();
    virtual int Calibrate();
    virtual int InitializeSlic(int pcmSelect);
    virtual int PowerUp();
    virtual int PowerLeakTest();

    int32_t m_nPcmSelect;

    // Transfers tried this many times in all before a failure counts: one
    // failed transfer on the bus must not cost an event or a bring-up.
    static constexpr int kTransferAttempts = 3;
    // Whole bring-ups one Initialize tries before it reports failure.
    static constexpr int kBringUpAttempts = 3;

    // Reads a line-chip register, trying a failed transfer again; false when
    // every try failed (`value` is then 0).
    static bool ReadSlicRetried(uint8_t reg, uint8_t& value);
    // Writes a line-chip register, trying a failed transfer again (a failed
    // transfer changed nothing); false when every try failed.
    static bool WriteSlicRetried(uint8_t reg, uint8_t value);

protected:
    // Bridge start-up shared by the phone models.
    void StartBridge();
    // Runs the bring-up up to kBringUpAttempts times; 1 when one finished.
    int BringUpSlic();
    // The chip lost its configuration: register 8 back at its reset value or
    // the line feed open. A read that fails is no sign of either.
    static bool SlicReadsAsReset();

    // The last Initialize finished the bring-up. Written by Initialize on
    // either thread, read by the status poll.
    std::atomic<int32_t> m_bSlicUp{0};
    // Translates m_nEvent; stops the tone generators on hook changes.
    // `report` receives the key report of the event.
    uint8_t TranslateEvent(int32_t& report);
};

// Product 0x831D: the chip is left as the driver set it up.
class CQz200PhoneNoInit : public CQz200Phone {
public:
    CQz200PhoneNoInit() : CQz200Phone(0) {}
    int Initialize() override { return 1; }
    // Nothing here brings the chip up, so nothing here can restore it.
    int LineChipLost() override { return 0; }
    int IsLineChipUp() override { return 1; }
};
