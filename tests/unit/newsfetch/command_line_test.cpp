// newsfetch's command line: the server forms, -p and -m.
#include <gtest/gtest.h>

#include "newsfetch/newsfetch.h"
#include "tests/support/support.h"

namespace {

TEST(ParseServer, Forms) {
    struct Case {
        const char* text;
        std::optional<ServerAddress> server;
    };
    // The scheme picks the default port and TLS: none or nntp gives 119 without TLS, nntps gives
    // 563 with it, and a port in the text replaces the default. A slash at the end is accepted,
    // and an IPv6 address loses its brackets. The refused forms are another scheme, an empty host,
    // a blank in the name, and a port that is empty, 0 or above 65535.
    const std::vector<Case> cases = {
        {"news.example", ServerAddress{"news.example", 119, false}},
        {"news.example:1119", ServerAddress{"news.example", 1119, false}},
        {"nntp://news.example", ServerAddress{"news.example", 119, false}},
        {"nntp://news.example:120/", ServerAddress{"news.example", 120, false}},
        {"nntps://news.example", ServerAddress{"news.example", 563, true}},
        {"nntps://127.0.0.1:9563", ServerAddress{"127.0.0.1", 9563, true}},
        {"nntps://[::1]:9563", ServerAddress{"::1", 9563, true}},
        {"http://news.example", std::nullopt},
        {"news.example:", std::nullopt},
        {"news.example:0", std::nullopt},
        {"news.example:70000", std::nullopt},
        {"nntp://", std::nullopt},
        {"news example", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ServerAddress> got = parseServer(c.text);
        // Comparing presence first, and stopping on a difference, keeps the field checks below
        // from reading an empty optional.
        ASSERT_EQ(got.has_value(), c.server.has_value()) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->host, c.server->host) << c.text;
        EXPECT_EQ(got->port, c.server->port) << c.text;
        EXPECT_EQ(got->tls, c.server->tls) << c.text;
    }
}

TEST(ParseFetchCommandLine, OptionsAndRefusals) {
    testsupport::ConsoleCapture quiet;
    std::optional<FetchSettings> s = parseFetchCommandLine({"-p", "C:\\NEWS", "-m", "20", "news.example"});
    ASSERT_TRUE(s);
    // The directory comes back with a closing backslash added, so a file name can be appended as
    // it stands.
    EXPECT_EQ(s->messageFileDir, "C:\\NEWS\\");
    EXPECT_EQ(s->maxArticles, 20);
    EXPECT_EQ(s->server.host, "news.example");
    EXPECT_EQ(parseFetchCommandLine({"news.example"})->maxArticles, defaultMaxArticles);
    s = parseFetchCommandLine({"-t", "5", "-w", "1", "--decode", "latin-1", "news.example"});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->timeout_s, 5);
    EXPECT_EQ(s->window, 1);
    EXPECT_EQ(s->decode, BoardCharset::latin1);
    s = parseFetchCommandLine({"news.example"});
    // Options left out take the named defaults; an empty decode means no board character set was
    // asked for.
    EXPECT_EQ(s->timeout_s, defaultTimeoutSeconds);
    EXPECT_EQ(s->window, defaultPipelineWindow);
    EXPECT_EQ(s->decode, std::nullopt);
    // In order: no server, an empty directory, an option whose value is missing, a count of 0, a
    // count that is no number, a timeout of 0, a window of 101, a character set no board has, a
    // missing decode value, a second server, and an unknown option. PrintToString names the
    // failing list, since these cases carry no text of their own.
    for (const std::vector<std::string>& refused :
         std::vector<std::vector<std::string>>{{},
                                               {"-p", "", "news.example"},
                                               {"news.example", "-p"},
                                               {"-m", "0", "news.example"},
                                               {"-m", "many", "news.example"},
                                               {"-t", "0", "news.example"},
                                               {"-w", "101", "news.example"},
                                               {"--decode", "utf-8", "news.example"},
                                               {"news.example", "--decode"},
                                               {"one.example", "two.example"},
                                               {"-x", "news.example"}})
        EXPECT_FALSE(parseFetchCommandLine(refused)) << ::testing::PrintToString(refused);
}

}  // namespace
