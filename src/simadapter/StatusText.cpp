/*
 * Turns a Status snapshot into the text the status command prints, naming the product family and
 * spelling each flag out as words. FormatStatus builds the lines in a string stream and returns
 * them joined.
 */
#include "simadapter/StatusText.h"

#include <sstream>

namespace qzsim {

using products::Family;

const char* FamilyName(Family family)
{
    switch (family) {
    case Family::PCI: return "PCI phone adapter";
    case Family::LINE_CHIP_PHONE: return "phone adapter";
    case Family::LINE_CHIP_GATEWAY: return "gateway with line chip";
    case Family::BASIC_GATEWAY: return "gateway";
    case Family::PLAIN_HANDSET: return "handset";
    case Family::DISPLAY_HANDSET: return "display handset";
    case Family::KEYPAD_HANDSET: return "keypad handset";
    // Returns nothing here, so an unknown family, or any value outside the enum, falls through to
    // the default name.
    case Family::UNKNOWN: break;
    }
    return "unknown adapter";
}

std::string FormatStatus(const Status& s)
{
    std::ostringstream out;
    out << "adapter: " << s.product << " (" << FamilyName(s.family) << "), "
        << (s.present ? "plugged in" : "unplugged") << "\n";
    out << "hook: " << (s.offHook ? "off (lifted)" : "on") << "\n";
    out << "bell: " << (s.bell ? "on" : "off") << "\n";
    // Any line mode other than the PSTN and VoIP values prints as not set.
    out << "line mode: "
        << (s.lineMode == LINE_MODE_PSTN ? "PSTN" : s.lineMode == LINE_MODE_VOIP ? "VoIP" : "not set")
        << "\n";
    out << "pstn ringing: " << (s.pstnRinging ? "on" : "off") << "\n";
    out << "pstn line: " << (s.pstnLineBusy ? "busy" : "idle") << "\n";
    // The display description is printed only while a display is fitted.
    out << "display: " << (s.displayFitted ? s.displayDescription : std::string("none")) << "\n";
    // Shows whether a program is still polling the adapter.
    out << "transfers: " << s.transfers << " (" << s.failedTransfers << " failed)\n";
    return out.str();
}

}  // namespace qzsim
