// The simulated adapter's state as the status command prints it, one
// "name: value" line each (scripts and qzctl's users read it).
#pragma once

#include <cstdint>
#include <string>

#include "chips/Products.h"

namespace qzsim {

// Line mode as code 25 sets it.
enum LineMode : int32_t { LINE_MODE_UNSET = -1, LINE_MODE_PSTN = 0, LINE_MODE_VOIP = 1 };

struct Status {
    int32_t product = 0;
    products::Family family = products::Family::UNKNOWN;
    bool present = false;
    bool offHook = false;
    bool bell = false;
    int32_t lineMode = LINE_MODE_UNSET;
    bool pstnRinging = false;
    bool pstnLineBusy = false;
    bool displayFitted = false;
    bool displayOn = false;
    std::string displayText;
    std::string displayDescription;  // on/off, the digits in quotes, the mark
    int markPos = -1;
    uint16_t lastKeyReport = 0;
    uint32_t keyReports = 0;
    int32_t lastInjectedKey = 0;
    uint32_t injectedKeys = 0;
    uint32_t transfers = 0;
    uint32_t failedTransfers = 0;
    bool chipConfigured = false;
    int32_t switchState = -1;
};

const char* FamilyName(products::Family family);
std::string FormatStatus(const Status& status);

}  // namespace qzsim
