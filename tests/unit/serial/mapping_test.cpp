// VELMORA_COM1 / VELMORA_COM2: which mappings are accepted, and the error for the others.
#include <gtest/gtest.h>

#include <thread>

#include "common/dos/end.h"
#include "common/dos/exit_status.h"
#include "common/serial/line_mapping.h"
#include "tests/support/collector.h"
#include "tests/support/support.h"
#include "tests/support/tcp_peer.h"

namespace {

// The rows judge the form of a mapping only, so a device, host or descriptor that passes here may
// still fail in openLine. checkMapping(1) answers for VELMORA_COM2 and returns an empty string for
// a usable mapping.
TEST(Mapping, AcceptedAndRejectedForms) {
    struct Case {
        // nullopt leaves the variable unset, which is a case apart from a variable set to an empty
        // string.
        std::optional<std::string> value;
        bool usable;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{"", true}, Case{"modem", true}, Case{"stdio", true},
                          Case{"/dev/ttyUSB0", true}, Case{"tcp:bbs.example.org:23", true}, Case{"tcp:[::1]:2323", true},
                          Case{"listen:2323", true}, Case{"listen:127.0.0.1:2323", true}, Case{"listen:[::1]:2323", true},
                          Case{"listen:localhost:2323", true}, Case{"listen::2323", false}, Case{"fd:3", true}, Case{"Modem", false}, Case{"tcp:host", false},
                          Case{"tcp::23", false}, Case{"tcp:host:0", false}, Case{"tcp:host:70000", false},
                          Case{"listen:", false}, Case{"listen:port", false}, Case{"fd:", false}, Case{"fd:-1", false},
                          Case{"COM1", false}, Case{"ttyS0", false}}) {
        testsupport::ScopedEnv env("VELMORA_COM2", c.value);
        std::string error = serial::checkMapping(1);
        EXPECT_EQ(error.empty(), c.usable) << c.value.value_or("(unset)") << ": " << error;
        if (!c.usable) {
            EXPECT_NE(error.find("VELMORA_COM2"), std::string::npos);
            EXPECT_NE(error.find(serial::mappingForms), std::string::npos);
        }
    }
}

TEST(Mapping, UnusableMappingEndsTheProgramWithTheMessage) {
    testsupport::ScopedEnv env("VELMORA_COM1", "serial0");
    // Turns the end of the program into a dos::ProgramEnd exception; it has to be in place before
    // openConfiguredLine, or the test process itself would end.
    testsupport::EndThrows ends;
    testsupport::ConsoleCapture console;
    try {
        serial::openConfiguredLine(0);
        FAIL() << "no end";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_EQ(end.status, dos::exit_status::unusableLine);
    }
    EXPECT_EQ(console.text(),
              std::string("\a\nERROR -- VELMORA_COM1=\"serial0\" names no line; use ") + serial::mappingForms + ".\n");
}

TEST(Mapping, MissingDeviceNamesVariableAndDevice) {
    testsupport::ScopedEnv env("VELMORA_COM1", "/nonexistent/ttyUSB7");
    std::string error;
    EXPECT_FALSE(serial::openLine(0, error));
    EXPECT_NE(error.find("VELMORA_COM1=\"/nonexistent/ttyUSB7\": cannot open /nonexistent/ttyUSB7"), std::string::npos)
        << error;
}

// Relies on the test process having no descriptor 987 open.
TEST(Mapping, DescriptorMustBeOpen) {
    testsupport::ScopedEnv env("VELMORA_COM2", "fd:987");
    std::string error;
    EXPECT_FALSE(serial::openLine(1, error));
    EXPECT_EQ(error, "VELMORA_COM2=\"fd:987\": descriptor 987 is not open");
}

TEST(Mapping, DescriptorAndModemOpen) {
    std::string error;
    {
        // Needs standard input to be open in the test run. The inner block drops this setting
        // before the unset case is tried.
        testsupport::ScopedEnv env("VELMORA_COM1", "fd:0");
        EXPECT_TRUE(serial::openLine(0, error)) << error;
    }
    testsupport::ScopedEnv env("VELMORA_COM1", std::nullopt);
    EXPECT_TRUE(serial::openLine(0, error)) << error;
}

TEST(Mapping, ListenLineOpensWithItsFirstCaller) {
    const int port = closedPort();
    testsupport::ScopedEnv env("VELMORA_COM1", "listen:" + std::to_string(port));
    // The caller keeps trying from another thread while opening waits for it.
    int caller = -1;
    std::thread dialer([&] {
        // At most 500 tries with 10 ms between them, so the dialer gives up after about five
        // seconds if each dial fails at once.
        for (int i = 0; i < 500 && caller < 0; ++i) {
            caller = dialLoopback(port);
            if (caller < 0) ::usleep(10000);
        }
    });
    testsupport::ConsoleCapture console;
    std::string error;
    // Declared before the line, so it is destroyed after the line that is given a pointer to it.
    Collector program;
    std::unique_ptr<line::Line> modem = serial::openLine(0, error);
    // The join comes before the assertions: leaving the test with the thread still joinable would
    // terminate the process, and caller is a plain int that may be read only once its writer has
    // finished.
    dialer.join();
    ASSERT_TRUE(modem) << error;
    ASSERT_GE(caller, 0);
    EXPECT_EQ(console.text(), "Waiting for a call on port " + std::to_string(port) + "...\n");
    EXPECT_TRUE(modem->carrier());
    modem->start(&program);
    ::send(caller, "hi", 2, 0);
    EXPECT_TRUE(program.waitFor("hi"));
    ::close(caller);
    // The hang-up may be noticed some time after the close, so carrier is polled rather than read
    // once.
    EXPECT_TRUE(program.waitUntil([&] { return !modem->carrier(); }));
    modem->stop();
}

}  // namespace
