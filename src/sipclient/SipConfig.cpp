/*
 * Turns the user's INI-style configuration text into a SipConfig and renders what the engine needs
 * from it. ParseSipConfig reads sections and key=value lines, checks each value against the rules
 * for its key, and stops at the first bad line, reporting its number. DialTarget later maps a
 * dialled '+' number or a speed-dial key to a SIP address through the parsed dial plan. On the
 * audio side, FindAdapterAlsaDevice picks a card from the ALSA card list and ChooseEngineAudio
 * turns the device setting into player and source specs. RenderEngineConfig and RenderAccountLine
 * then write the engine's configuration file and account line.
 */
#include "sipclient/SipConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace sipclient {

namespace {

// Names the adapters' sound devices carry (the gateway's first, then any
// USB sound device), as KR615 chooses its wave device.
constexpr std::string_view kAdapterSoundGateway = "Personal Callport-USB by";
// This is checked only when no card carries the gateway's name; the first listed card whose names
// hold "USB" then wins.
constexpr std::string_view kAdapterSoundFallback = "USB";
constexpr int kMinToneHz = 10;      // the engine's sine source takes 10..20000 Hz
constexpr int kMaxToneHz = 20000;
constexpr size_t kMaxNumberDigits = 62;
// Where Debian's baresip-core keeps the engine's modules.
constexpr std::string_view kEngineModulePath = "/usr/lib/baresip/modules";

// A trailing '\r' is also dropped, so files with CRLF line ends read the same.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The cast to unsigned char keeps tolower defined for bytes above 0x7F.
std::string Lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool HasControl(std::string_view s)
{
    // Bytes from 0x80 up pass, so UTF-8 text is allowed; only ASCII control characters and DEL are
    // refused.
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// A value that goes into the engine's account line or its command channel
// unquoted: nothing that would end a parameter or start another.
bool IsPlainToken(std::string_view s)
{
    // An empty string passes, which is how the optional keys can be left blank.
    return !HasControl(s) && s.find_first_of(" \t<>\";,") == std::string_view::npos;
}

bool IsSipUri(std::string_view s)
{
    // The length check makes "sip:a" (5 bytes) fail and "sip:ab" pass; "sips:" needs one byte
    // after it.
    return (s.starts_with("sip:") || s.starts_with("sips:")) && s.size() > 5 && IsPlainToken(s);
}

// host or host:port, or [v6]:port; no user part.
bool IsHostPort(std::string_view s)
{
    // Only the shape is checked: the port is not checked to be a number.
    if (s.empty() || !IsPlainToken(s) || s.find('@') != std::string_view::npos) return false;
    return s.find('/') == std::string_view::npos;
}

std::string Line(size_t n, std::string_view what) { return "line " + std::to_string(n) + ": " + std::string(what); }

}  // namespace

ConfigResult ParseSipConfig(std::string_view text)
{
    ConfigResult result;
    SipConfig& c = result.config;
    std::string section;
    size_t lineNo = 0;
    bool sawAudioDevice = false;
    // Returns the result with ok false and the line number; fields parsed before the bad line stay
    // in config.
    auto fail = [&](std::string_view what) {
        result.ok = false;
        result.error = Line(lineNo, what);
        return result;
    };

    // A NUL anywhere rejects the file before any line is read, and this error carries no line
    // number.
    if (text.find('\0') != std::string_view::npos) {
        result.error = "the file holds a NUL byte; it is not a text file";
        return result;
    }
    size_t pos = 0;
    // Using <= together with the break on end == size reads a last line that has no '\n'. For
    // "a\n", the loop reads "a" and then an empty line before stopping.
    while (pos <= text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const std::string_view line = Trim(raw);
        // Only whole lines are comments; a '#' after a value stays part of that value.
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            if (end == text.size()) break;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') return fail("a section name must end with ']'");
            // Section names and keys are case-insensitive; values keep their case.
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            if (section != "account" && section != "dialplan" && section != "speeddial" && section != "audio")
                return fail("unknown section [" + section + "] (known: account, dialplan, speeddial, audio)");
        } else {
            const size_t eq = line.find('=');
            if (eq == std::string_view::npos) return fail("expected key=value");
            const std::string key = Lower(Trim(line.substr(0, eq)));
            const std::string_view value = Trim(line.substr(eq + 1));
            if (key.empty()) return fail("a key is missing before '='");
            if (HasControl(value)) return fail("the value of " + key + " holds a control character");
            if (section.empty()) return fail("key " + key + " is outside any section");

            // A key repeated within a section overwrites the earlier value, so the last one
            // counts.
            if (section == "account") {
                if (key == "aor") {
                    if (!IsSipUri(value)) return fail("aor must be a SIP address such as sip:alice@example.org");
                    // A domain-only address such as sip:example.org passes IsSipUri and is refused
                    // here.
                    if (value.find('@') == std::string_view::npos) return fail("aor needs a user part: sip:user@domain");
                    c.aor = value;
                } else if (key == "registrar") {
                    // An empty registrar leaves the account unregistered, because
                    // RenderAccountLine then writes regint=0.
                    if (!value.empty() && !IsSipUri(value) && !IsHostPort(value))
                        return fail("registrar must be empty, a host[:port] or a sip: address");
                    c.registrar = value;
                } else if (key == "auth_user") {
                    if (!IsPlainToken(value)) return fail("auth_user may not hold blanks or any of <>\";,");
                    c.authUser = value;
                } else if (key == "password") {
                    // The engine's account line ends a parameter at ';' and
                    // takes no quoting for this one.
                    if (!IsPlainToken(value)) return fail("the password may not hold blanks or any of <>\";,");
                    c.password = value;
                } else if (key == "listen") {
                    if (!value.empty() && !IsHostPort(value)) return fail("listen must be address:port, e.g. 0.0.0.0:5060");
                    c.listen = value;
                } else {
                    return fail("unknown key " + key + " in [account] (known: aor, registrar, auth_user, password, listen)");
                }
            } else if (section == "dialplan") {
                if (key != "number") return fail("unknown key " + key + " in [dialplan] (known: number)");
                if (!value.empty()) {
                    // DialTarget later replaces every occurrence of {number}; an empty template
                    // leaves '+' numbers undiallable.
                    if (value.find("{number}") == std::string_view::npos) return fail("number must hold {number}");
                    if (!IsSipUri(value)) return fail("number must be a SIP address template such as sip:{number}@example.org");
                }
                c.numberTemplate = value;
            } else if (section == "speeddial") {
                // Keys are one or two of 0-9 and *, matching DialTarget's lookup for targets of
                // that length; for example "7" and "*1" pass, while "#" and "123" fail.
                if (key.size() > 2) return fail("a speed-dial number has one or two characters: " + key);
                if (key.find_first_not_of("0123456789*") != std::string::npos)
                    return fail("a speed-dial number is made of the telephone's keys 0-9 and *: " + key);
                if (!IsSipUri(value)) return fail("speed dial " + key + " must be a SIP address such as sip:bob@example.org");
                c.speedDial[key] = value;
            } else {  // audio
                if (key == "device") {
                    if (value.empty() || !IsPlainToken(value)) return fail("device must be auto, none or a device name");
                    c.device = value;
                    sawAudioDevice = true;
                } else if (key == "tone") {
                    int hz = 0;
                    // from_chars takes no leading '+' or blank and must consume the whole value,
                    // so "440" passes while "440Hz" and "5" fail; 0 turns the tone off.
                    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), hz);
                    if (value.empty() || ec != std::errc() || ptr != value.data() + value.size()
                        || (hz != 0 && (hz < kMinToneHz || hz > kMaxToneHz)))
                        return fail("tone must be 0 (off) or a frequency from 10 to 20000 Hz");
                    c.toneHz = hz;
                } else if (key == "record") {
                    // Only an absolute path is accepted; whether the folder exists is not checked
                    // here.
                    if (!value.empty() && (value.front() != '/' || HasControl(value)))
                        return fail("record must be empty or an absolute folder path");
                    c.recordDir = value;
                } else {
                    return fail("unknown key " + key + " in [audio] (known: device, tone, record)");
                }
            }
        }
        if (end == text.size()) break;
    }
    (void)sawAudioDevice;
    // aor is the one required key; every other field may stay at its default.
    if (c.aor.empty()) {
        result.error = "[account] aor= is missing: krsip needs our own SIP address";
        return result;
    }
    result.ok = true;
    return result;
}

std::optional<std::string> DialTarget(const SipConfig& config, std::string_view target)
{
    // A '+' target is a number of 1 to kMaxNumberDigits keys from 0-9 and *; the '+' itself is not
    // put into the address.
    if (target.starts_with('+')) {
        const std::string_view digits = target.substr(1);
        if (digits.empty() || digits.size() > kMaxNumberDigits
            || digits.find_first_not_of("0123456789*") != std::string_view::npos)
            return std::nullopt;
        if (config.numberTemplate.empty()) return std::nullopt;
        std::string uri = config.numberTemplate;
        for (size_t at; (at = uri.find("{number}")) != std::string::npos;) uri.replace(at, 8, digits);
        return uri;
    }
    // Other targets of one or two keys are looked up as speed dials; anything else, or an unknown
    // key, gives nothing.
    if (target.size() >= 1 && target.size() <= 2) {
        const auto it = config.speedDial.find(std::string(target));
        if (it != config.speedDial.end()) return it->second;
    }
    return std::nullopt;
}

std::string FindAdapterAlsaDevice(std::string_view cards)
{
    // Each card: " N [id            ]: driver - short name" and an indented
    // line with the long name.
    struct Card {
        std::string id;
        std::string names;
    };
    std::vector<Card> list;
    size_t pos = 0;
    while (pos < cards.size()) {
        const size_t end = std::min(cards.find('\n', pos), cards.size());
        const std::string_view line = cards.substr(pos, end - pos);
        pos = end + 1;
        const std::string_view t = Trim(line);
        const size_t open = t.find('[');
        const size_t close = t.find(']');
        // A card line starts with its number and holds [id]; the text after ']' begins its names.
        // Following lines that are not card lines are appended to the last card's names, joined by
        // a space.
        if (!t.empty() && std::isdigit(static_cast<unsigned char>(t.front())) && open != std::string_view::npos
            && close != std::string_view::npos && close > open) {
            Card card;
            card.id = std::string(Trim(t.substr(open + 1, close - open - 1)));
            card.names = std::string(t.substr(close + 1));
            // An id that could not go unquoted into the engine's configuration causes the card to
            // be skipped.
            if (!card.id.empty() && IsPlainToken(card.id)) list.push_back(std::move(card));
        } else if (!list.empty()) {
            list.back().names += ' ';
            list.back().names += t;
        }
    }
    // No card at all gives kNoSoundCard, which ChooseEngineAudio treats like none. Cards with no
    // matching name give an empty string, which it turns into "default".
    if (list.empty()) return kNoSoundCard;
    // For the id Device this gives plughw:CARD=Device,DEV=0, the card's first device.
    const auto device = [](const Card& card) { return "plughw:CARD=" + card.id + ",DEV=0"; };
    for (const Card& card : list)
        if (card.names.find(kAdapterSoundGateway) != std::string::npos) return device(card);
    for (const Card& card : list)
        if (card.names.find(kAdapterSoundFallback) != std::string::npos) return device(card);
    return {};
}

EngineAudio ChooseEngineAudio(const SipConfig& config, std::string_view alsaCards)
{
    EngineAudio audio;
    std::string name = config.device;
    if (name == "auto") {
        name = FindAdapterAlsaDevice(alsaCards);
        if (name.empty()) name = "default";
    }
    // With auto and no card listed, the engine still starts, with bridges in place of sound
    // devices.
    if (name == "none" || name == kNoSoundCard) {
        // Nothing opened: what is heard goes to a bridge nobody listens to,
        // and nothing is sent unless a tone is asked for.
        audio.player = "aubridge,krsip-play";
        audio.source = "aubridge,krsip-capture";
    } else {
        audio.player = "alsa," + name;
        audio.source = "alsa," + name;
    }
    // A tone replaces only the source; the player stays as chosen above.
    if (config.toneHz > 0) {
        audio.source = "ausine," + std::to_string(config.toneHz);
        audio.tone = true;
    }
    return audio;
}

std::string RenderEngineConfig(const SipConfig& config, const EngineAudio& audio, int controlPort)
{
    std::string out;
    auto line = [&](std::string_view key, std::string_view value) {
        out += key;
        out += '\t';
        out += value;
        out += '\n';
    };
    out += "# Written by krsip for one run of the engine; not to be edited.\n";
    line("poll_method", "epoll");
    line("sip_listen", config.listen.empty() ? "0.0.0.0:0" : config.listen);
    line("call_local_timeout", "120");
    line("call_max_calls", "4");
    line("audio_player", audio.player);
    line("audio_source", audio.source);
    // The telephone has its own bell: the engine's ring sound goes nowhere.
    line("audio_alert", "aubridge,krsip-alert");
    // The sine source is set to 48000 Hz and two channels whenever a tone is in use.
    if (audio.tone) {
        line("ausrc_srate", "48000");
        line("ausrc_channels", "2");
    }
    line("statmode_default", "off");
    line("module_path", kEngineModulePath);
    line("module", "g711.so");
    line("module", "g722.so");
    line("module", "aubridge.so");
    // Modules are loaded only for the sources and players actually named, and the recording module
    // only when a record folder is set.
    if (audio.source.starts_with("ausine,")) line("module", "ausine.so");
    if (audio.player.starts_with("alsa,") || audio.source.starts_with("alsa,")) line("module", "alsa.so");
    if (!config.recordDir.empty()) {
        line("module", "sndfile.so");
        line("snd_path", config.recordDir);
    }
    line("module_tmp", "account.so");
    line("module_app", "menu.so");
    line("module_app", "ctrl_tcp.so");
    // Control on the loopback address only, on the port chosen for this run.
    line("ctrl_tcp_listen", "127.0.0.1:" + std::to_string(controlPort));
    return out;
}

std::string RenderAccountLine(const SipConfig& config)
{
    std::string line = "<" + config.aor + ">";
    line += ";answermode=manual";
    if (config.registrar.empty()) {
        line += ";regint=0";
    } else {
        std::string proxy = config.registrar;
        // A host[:port] registrar gets "sip:" put in front; a sip: or sips: address is kept as it
        // is.
        if (!proxy.starts_with("sip:") && !proxy.starts_with("sips:")) proxy = "sip:" + proxy;
        line += ";regint=3600;outbound=\"" + proxy + "\"";
    }
    if (!config.authUser.empty()) line += ";auth_user=" + config.authUser;
    // The parser has already refused ';' and blanks in these values, so they cannot add parameters
    // of their own.
    if (!config.password.empty()) line += ";auth_pass=" + config.password;
    line += '\n';
    return line;
}

std::string StartingConfigText()
{
    // The text parses as it stands: aor is set, and every other value is either empty or valid for
    // its key.
    return R"(# krsip: the SIP client of KR615's telephone adapter.
# This file holds your SIP password: keep it readable by you only (0600);
# krsip refuses it otherwise.

[account]
# Your SIP address.
aor=sip:alice@example.org
# Your provider's registrar (host[:port] or sip: address). Leave empty to
# make and take direct calls without registering.
registrar=
# The user name for the provider's password challenge (empty: as in aor).
auth_user=
password=
# Local SIP address and port (empty: any port on all addresses).
listen=

[dialplan]
# Numbers dialled on the telephone (three or more keys) are called as this
# address, {number} standing for the digits.
number=sip:{number}@example.org

[speeddial]
# One- or two-key numbers dialled on the telephone, then #.
# 7=sip:bob@example.org

[audio]
# auto: the adapter's USB sound device (else the system's default);
# none: no sound device; or an ALSA device name such as plughw:CARD=Device.
device=auto
)";
}

}  // namespace sipclient
