/*
 * Checks how a sectioned key=value text becomes a SipConfig and how that config is then used:
 * which URI a dialled key maps to, which sound card is picked from a card listing, and what the
 * engine config and account line contain. It also checks the restart back-off. Parsing returns a
 * ConfigResult: the parsed config when ok is true, otherwise an error text. Failures must name the
 * offending line where there is one. The shared kGood text feeds the parsing, dialling and
 * rendering tests alike.
 */
#include <gtest/gtest.h>

#include "sipclient/SipConfig.h"
#include "sipclient/Supervision.h"

using namespace sipclient;

namespace {

// Covers both comment markers and spaces around '=' on one key. The speed-dial entries "7" and
// "07" must stay distinct, and "*5" must be accepted as a key.
constexpr char kGood[] = R"(# comment
; another
[account]
aor = sip:alice@example.org
registrar=sip.example.org:5061
auth_user=alice7
password=p#ss:word!
listen=127.0.0.1:5090

[dialplan]
number=sip:{number}@example.org

[speeddial]
7=sip:bob@example.org
07=sip:carol@example.org
*5=sip:dave@example.org

[audio]
device=none
tone=440
record=/tmp/calls
)";

}  // namespace

TEST(SipConfig, ReadsEveryKey)
{
    const ConfigResult r = ParseSipConfig(kGood);
    // ASSERT ends the test here and prints the parser's error, so the field checks below never
    // read a config from a failed parse.
    ASSERT_TRUE(r.ok) << r.error;
    const SipConfig& c = r.config;
    EXPECT_EQ(c.aor, "sip:alice@example.org");
    EXPECT_EQ(c.registrar, "sip.example.org:5061");
    EXPECT_EQ(c.authUser, "alice7");
    EXPECT_EQ(c.password, "p#ss:word!");  // '#' inside a value is no comment
    EXPECT_EQ(c.listen, "127.0.0.1:5090");
    EXPECT_EQ(c.numberTemplate, "sip:{number}@example.org");
    // The count is three, so "7" and "07" were not merged into one entry.
    EXPECT_EQ(c.speedDial.size(), 3u);
    EXPECT_EQ(c.device, "none");
    EXPECT_EQ(c.toneHz, 440);
    EXPECT_EQ(c.recordDir, "/tmp/calls");
}

TEST(SipConfig, DefaultsAndWindowsLineEnds)
{
    // CRLF line ends: the exact match on aor shows the trailing carriage return is stripped.
    const ConfigResult r = ParseSipConfig("[account]\r\naor=sip:a@b\r\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.config.aor, "sip:a@b");
    // Keys that are left out take defaults: device "auto", no registrar, and tone 0 (no tone).
    EXPECT_EQ(r.config.device, "auto");
    EXPECT_TRUE(r.config.registrar.empty());
    EXPECT_EQ(r.config.toneHz, 0);
}

TEST(SipConfig, RefusesBadFilesWithTheLine)
{
    struct Case {
        const char* text;
        const char* error;  // part of the message
    };
    const Case cases[] = {
        {"", "aor= is missing"},
        {"[account]\naor=alice@example.org\n", "line 2: aor must be a SIP address"},
        {"[account]\naor=sip:example.org\n", "aor needs a user part"},
        {"[acount]\n", "line 1: unknown section [acount]"},
        {"[account]\npasword=x\n", "line 2: unknown key pasword"},
        {"aor=sip:a@b\n", "outside any section"},
        {"[account]\naor\n", "expected key=value"},
        {"[account\n", "must end with ']'"},
        {"[account]\naor=sip:a@b\npassword=two words\n", "line 3: the password may not hold"},
        {"[account]\naor=sip:a@b\npassword=a;regint=0\n", "the password may not hold"},
        {"[account]\naor=sip:a@b>;outbound=x\n", "aor must be a SIP address"},
        {"[account]\naor=sip:a@b\nlisten=sip:x@y\n", "listen must be"},
        {"[dialplan]\nnumber=sip:123@example.org\n", "number must hold {number}"},
        {"[speeddial]\n123=sip:a@b\n", "one or two characters"},
        {"[speeddial]\n1#=sip:a@b\n", "0-9 and *"},
        {"[speeddial]\n7=bob\n", "speed dial 7 must be a SIP address"},
        {"[audio]\ntone=5\n", "tone must be"},
        {"[audio]\ntone=12x\n", "tone must be"},
        {"[audio]\nrecord=calls\n", "absolute folder"},
        {"[audio]\ndevice=\n", "device must be"},
        {"[account]\naor=sip:a@b\x01\n", "control character"},
    };
    for (const Case& c : cases) {
        const ConfigResult r = ParseSipConfig(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << "\"" << c.text << "\" gave: " << r.error;
    }
    // The explicit length 24 keeps the embedded NUL in the view: 10 bytes for "[account]\n", 11
    // for the aor entry, then NUL, 'x' and '\n'. A plain char pointer would stop at the NUL, and
    // the text would parse.
    EXPECT_FALSE(ParseSipConfig(std::string_view("[account]\naor=sip:a@b\0x\n", 24)).ok);
}

TEST(SipConfig, DialTargets)
{
    const SipConfig c = ParseSipConfig(kGood).config;
    struct Case {
        const char* target;
        // A nullptr uri means DialTarget must return no value.
        const char* uri;  // nullptr: none
    };
    // A "+" number drops the "+" and is put in place of {number} in the template, so "+4930123"
    // gives a URI with user part 4930123. Speed-dial keys must match exactly: "70" finds nothing
    // even though "7" exists. Spaces, ';' and '@' make the target refused.
    const Case cases[] = {
        {"+4930123", "sip:4930123@example.org"},
        {"+*55", "sip:*55@example.org"},
        {"7", "sip:bob@example.org"},
        {"07", "sip:carol@example.org"},
        {"*5", "sip:dave@example.org"},
        {"8", nullptr},          // no entry
        {"70", nullptr},
        {"+", nullptr},
        {"+49 30", nullptr},     // only keys of the telephone
        {"+49;x=y", nullptr},
        {"+4930@evil.org", nullptr},
        {"123", nullptr},        // three characters without "+"
        {"sip:bob@x", nullptr},
        {"", nullptr},
    };
    for (const Case& k : cases) {
        const std::optional<std::string> uri = DialTarget(c, k.target);
        if (k.uri) {
            ASSERT_TRUE(uri.has_value()) << k.target;
            EXPECT_EQ(*uri, k.uri) << k.target;
        } else {
            EXPECT_FALSE(uri.has_value()) << k.target << " gave " << uri.value_or("");
        }
    }
    // Without a number template, "+" numbers have no target at all.
    SipConfig noPlan = c;
    noPlan.numberTemplate.clear();
    EXPECT_FALSE(DialTarget(noPlan, "+4930").has_value());
}

TEST(SipConfig, FindsTheAdapterSoundDevice)
{
    // The bracketed short name of a card becomes the CARD= part of a plughw device with DEV=0.
    constexpr char kCards[] =
        " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
        "                      HDA Intel PCH at 0xf7f10000 irq 33\n"
        " 1 [Device         ]: USB-Audio - USB PnP Sound Device\n"
        "                      C-Media Electronics Inc. USB PnP Sound Device at usb-0000:00:14.0-2\n"
        " 2 [Callport       ]: USB-Audio - Callport\n"
        "                      Personal Callport-USB by Example at usb-0000:00:14.0-3, full speed\n";
    EXPECT_EQ(FindAdapterAlsaDevice(kCards), "plughw:CARD=Callport,DEV=0");  // the gateway's name wins
    constexpr char kUsbOnly[] =
        " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
        " 1 [Device         ]: USB-Audio - USB PnP Sound Device\n";
    // Without the preferred card, the first USB-Audio card is taken.
    EXPECT_EQ(FindAdapterAlsaDevice(kUsbOnly), "plughw:CARD=Device,DEV=0");
    // A listing with only a non-USB card yields "", while an empty listing or one saying there are
    // no cards yields kNoSoundCard.
    EXPECT_EQ(FindAdapterAlsaDevice(" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"), "");
    EXPECT_EQ(FindAdapterAlsaDevice("--- no soundcards ---\n"), kNoSoundCard);
    EXPECT_EQ(FindAdapterAlsaDevice(""), kNoSoundCard);

    SipConfig c;
    // A found device becomes "alsa,<device>". An empty result falls back to "alsa,default". No
    // card, or device "none", gives a player starting with "aubridge,"; rfind at position 0 checks
    // that prefix.
    EXPECT_EQ(ChooseEngineAudio(c, kUsbOnly).player, "alsa,plughw:CARD=Device,DEV=0");
    EXPECT_EQ(ChooseEngineAudio(c, " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n").source, "alsa,default");
    EXPECT_EQ(ChooseEngineAudio(c, "--- no soundcards ---\n").player.rfind("aubridge,", 0), 0u);
    c.device = "none";
    EXPECT_EQ(ChooseEngineAudio(c, kCards).player.rfind("aubridge,", 0), 0u);
    // A nonzero toneHz makes the source "ausine,<Hz>" and sets the tone flag, whatever the card
    // list says.
    c.toneHz = 1000;
    const EngineAudio tone = ChooseEngineAudio(c, "");
    EXPECT_EQ(tone.source, "ausine,1000");
    EXPECT_TRUE(tone.tone);
}

TEST(SipConfig, EngineFilesKeepThePasswordInTheAccountLineOnly)
{
    const SipConfig c = ParseSipConfig(kGood).config;
    const std::string config = RenderEngineConfig(c, ChooseEngineAudio(c, ""), 40123);
    // The port passed in, 40123, becomes the control listener on loopback. Keys and values are
    // separated by tabs.
    EXPECT_NE(config.find("ctrl_tcp_listen\t127.0.0.1:40123\n"), std::string::npos);
    EXPECT_NE(config.find("sip_listen\t127.0.0.1:5090\n"), std::string::npos);
    EXPECT_NE(config.find("module\tausine.so\n"), std::string::npos);
    EXPECT_NE(config.find("snd_path\t/tmp/calls\n"), std::string::npos);
    // The password must not appear anywhere in the engine config.
    EXPECT_EQ(config.find("p#ss"), std::string::npos);

    // The registrar becomes a quoted outbound URI with a sip: prefix and regint 3600. Without a
    // registrar, regint is 0 and there are no auth parameters.
    EXPECT_EQ(RenderAccountLine(c),
              "<sip:alice@example.org>;answermode=manual;regint=3600;outbound=\"sip:sip.example.org:5061\""
              ";auth_user=alice7;auth_pass=p#ss:word!\n");
    SipConfig direct;
    direct.aor = "sip:a@b";
    EXPECT_EQ(RenderAccountLine(direct), "<sip:a@b>;answermode=manual;regint=0\n");
    EXPECT_NE(RenderEngineConfig(direct, ChooseEngineAudio(direct, ""), 1).find("sip_listen\t0.0.0.0:0\n"),
              std::string::npos);
}

TEST(SipConfig, TheStartingFileReads)
{
    // The built-in starting text must pass the same parser, with the default device and an empty
    // password.
    const ConfigResult r = ParseSipConfig(StartingConfigText());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.config.device, "auto");
    EXPECT_TRUE(r.config.password.empty());
}

TEST(Supervision, RestartsBackOff)
{
    // The delay doubles with each attempt from kRestartFirstMs and is capped at kRestartMaxMs;
    // even attempt 1000 still returns the cap.
    EXPECT_EQ(RestartDelayMs(1), kRestartFirstMs);
    EXPECT_EQ(RestartDelayMs(2), 2 * kRestartFirstMs);
    EXPECT_EQ(RestartDelayMs(3), 4 * kRestartFirstMs);
    EXPECT_EQ(RestartDelayMs(20), kRestartMaxMs);
    EXPECT_EQ(RestartDelayMs(1000), kRestartMaxMs);
}
