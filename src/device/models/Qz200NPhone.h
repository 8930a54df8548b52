// The revised USB phone adapter: CQz200Phone plus a key report to the
// bridge chip for every key.
#pragma once

#include "device/models/Qz200Phone.h"

class CQz200NPhone : public CQz200Phone {
public:
    explicit CQz200NPhone(int pcmSelect) : CQz200Phone(pcmSelect) {}

    uint8_t GetKey() override;

    // Writes the report to the bridge chip and strobes it; under the lock.
    void PublishKey(int report);
};
