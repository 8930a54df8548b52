// Gateway adapters: CQz200NPcp (line chip, PSTN line switch) and
// CQz200NPcpBasic (bridge reset and switch only).
#pragma once

#include "device/models/Qz200NPhone.h"

class CQz200NPcp : public CQz200NPhone, public CLineSwitch {
public:
    CQz200NPcp() : CQz200NPhone(1) {}

    int Initialize() override;
    int PollEvent() override;

    // Last mode given to SetLineMode; Initialize applies it again.
    int32_t m_nLineMode = LINE_MODE_VOIP;

protected:
    void RememberLineMode(int mode) override { m_nLineMode = mode; }
};

class CQz200NPcpBasic : public CPhoneDevice, public CLineSwitchGpio {
public:
    explicit CQz200NPcpBasic(int noGpio) : CLineSwitchGpio(noGpio) {}

    int Initialize() override;
    int NeedsMonitorThread() override { return 0; }
};
