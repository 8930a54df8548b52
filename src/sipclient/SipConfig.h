// krsip's configuration: the INI file (sip.ini) and what the engine is told.
// Plain text in, plain values out; nothing here touches a file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sipclient {

struct SipConfig {
    // [account]
    std::string aor;         // our SIP address, "sip:alice@example.org"
    std::string registrar;   // empty: no registration, direct calls
    std::string authUser;    // empty: the user part of aor
    std::string password;
    std::string listen;      // local SIP address:port; empty: any port on all addresses
    // [dialplan]
    std::string numberTemplate;  // "sip:{number}@example.org"
    // [speeddial]
    std::map<std::string, std::string> speedDial;  // "7" -> "sip:bob@example.org"
    // [audio]
    std::string device = "auto";  // auto | none | an engine (ALSA) device name
    int toneHz = 0;               // nonzero: send this tone instead of the microphone
    std::string recordDir;        // nonempty: each call's audio is written there as WAV
};

struct ConfigResult {
    bool ok = false;
    SipConfig config;
    std::string error;  // "line 4: ..." when !ok
};

// Reads sip.ini. Sections and keys as in SipConfig; '#' or ';' at the start
// of a line is a comment; values are taken as written (a password may hold
// '#'). Unknown sections or keys and malformed values are refused with the
// line number, so that a typo is not silently a different set-up.
ConfigResult ParseSipConfig(std::string_view text);

// The URI that "CALL <target>" dials: "+digits" through the dial plan, one
// or two characters through the speed-dial table. Empty when there is none.
std::optional<std::string> DialTarget(const SipConfig& config, std::string_view target);

// The engine's sound devices. "auto" on a machine without any sound card
// is "none": calls still work, without sound, instead of failing when the
// engine cannot open a device.
// The engine's files. The account line carries the password and goes only
// into a file of mode 0600.
struct EngineAudio {
    std::string player;  // "alsa,hw:1" or "aubridge,..."
    std::string source;
    bool tone = false;   // the source is a sine generator (48 kHz stereo)
};
EngineAudio ChooseEngineAudio(const SipConfig& config, std::string_view alsaCards);
std::string RenderEngineConfig(const SipConfig& config, const EngineAudio& audio, int controlPort);
std::string RenderAccountLine(const SipConfig& config);

// The ALSA device of the adapter's USB sound, found by its name in
// /proc/asound/cards as KR615 finds its wave device; empty when none,
// kNoSoundCard when the machine has no sound card at all.
inline constexpr char kNoSoundCard[] = "none";
std::string FindAdapterAlsaDevice(std::string_view alsaCards);

// The commented starting file written by "krsip --init".
std::string StartingConfigText();

}  // namespace sipclient
