// "host:port" as the line settings and the modem's dial strings write it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/line/hayes_modem.h"
#include "common/line/host_port.h"
#include "tests/support/support.h"

namespace {

// Checks that address texts split into host and port as each reader needs: a setting that must
// name a host, a setting that may give the port alone, and a dial target that may leave the port
// out. Table rows pair a text with the parts it must give, or with nullopt when it must be
// refused. The first two tests hand the parser's answer to expectParsed; the last sends its rows
// through an environment variable and the modem's settings.
struct Case {
    std::string text;
    std::optional<std::string> host;  // nullopt: refused
    int port = 0;
};

void expectParsed(const Case& c, const std::optional<line::HostPort>& got) {
    // Guards the dereference of c.host below: past this line both sides hold a value or neither
    // does.
    ASSERT_EQ(got.has_value(), c.host.has_value()) << '"' << c.text << '"';
    if (!got) return;
    EXPECT_EQ(got->host, *c.host) << c.text;
    EXPECT_EQ(got->port, c.port) << c.text;
}

TEST(HostPort, SettingForms) {
    // Without brackets the last colon splits, so ::1:2323 is host ::1 and port 2323.
    for (const Case& c : {Case{"bbs.example.org:23", "bbs.example.org", 23}, Case{"[::1]:2323", "::1", 2323},
                          Case{"::1:2323", "::1", 2323}, Case{"127.0.0.1:65535", "127.0.0.1", 65535},
                          Case{"host", std::nullopt}, Case{":23", std::nullopt}, Case{"host:", std::nullopt},
                          Case{"host:0", std::nullopt}, Case{"host:70000", std::nullopt},
                          Case{"host:2x", std::nullopt}, Case{"[::1]", std::nullopt},
                          Case{"[::1]x:23", std::nullopt}, Case{"[::1:23", std::nullopt}, Case{"", std::nullopt}}) {
        expectParsed(c, line::parseHostPort(c.text, line::HostPart::needed));
    }
    for (const Case& c : {Case{"2323", "", 2323}, Case{"localhost:2323", "localhost", 2323},
                          Case{"port", std::nullopt}, Case{":2323", std::nullopt}, Case{"", std::nullopt}}) {
        expectParsed(c, line::parseHostPort(c.text, line::HostPart::optional));
    }
}

TEST(HostPort, DialTargets) {
    // Here several colons without brackets are all host, so fe80::1 gets the default port 23, not
    // port 1.
    for (const Case& c : {Case{" bbs.example.org ", "bbs.example.org", 23}, Case{"host:2323", "host", 2323},
                          Case{"[::1]", "::1", 23}, Case{"[::1]:2323", "::1", 2323}, Case{"fe80::1", "fe80::1", 23},
                          Case{"host:x", std::nullopt}, Case{"[]", std::nullopt}, Case{"[::1]23", std::nullopt},
                          Case{"  ", std::nullopt}}) {
        expectParsed(c, line::parseDialTarget(c.text));
    }
}

// The modem's listening setting is read like a listen: line's: an IPv6 address in brackets
// names the address itself.
TEST(HostPort, ModemListenSetting) {
    for (const Case& c : {Case{"2323", "", 2323}, Case{"127.0.0.1:2323", "127.0.0.1", 2323},
                          Case{"[::1]:2323", "::1", 2323}, Case{"port", std::nullopt}, Case{"0", std::nullopt}}) {
        testsupport::ScopedEnv listen("VELMORA_MODEM_LISTEN", c.text);
        const line::ModemSettings s = line::modemSettingsFromEnvironment();
        // A refused text leaves the modem not listening, and its address and port are then not
        // looked at.
        EXPECT_EQ(s.listening, c.host.has_value()) << c.text;
        if (!c.host) continue;
        EXPECT_EQ(s.listenAddress, *c.host) << c.text;
        EXPECT_EQ(s.listenPort, c.port) << c.text;
    }
}

}  // namespace
