// --help and --version: answered as the first argument only, so the programs' own command
// lines (netcall's port and speed, use2vel's -p, netedit's door arguments) keep their meaning.
#include "common/cli/standard_options.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr const char* helpText = "usage: prog [PORT [SPEED]]\n";

struct Answer {
    // An empty status means the command line was not answered and the program carries on; a value
    // is the exit status to end with.
    std::optional<int> status;
    std::string output;
};

// The name goes in front, so the first string of the list becomes argv[1] and argc is the list's
// size plus one. The array has no closing null pointer, so argc is its only bound.
Answer run(std::vector<const char*> args) {
    args.insert(args.begin(), "prog");
    testing::internal::CaptureStdout();
    Answer answer;
    answer.status = cli::answerStandardOption(static_cast<int>(args.size()), args.data(), "prog", helpText);
    answer.output = testing::internal::GetCapturedStdout();
    return answer;
}

TEST(StandardOptions, AnsweredAsTheFirstArgument) {
    const Answer help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output, helpText);

    const Answer version = run({"--version", "1", "2400"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.output.starts_with("prog (Velmora network package) ")) << version.output;
    EXPECT_TRUE(version.output.ends_with("\n")) << version.output;
    // The first line break is also the last character, so the answer is exactly one line.
    EXPECT_EQ(version.output.find('\n'), version.output.size() - 1) << version.output;
}

TEST(StandardOptions, EveryOtherCommandLineIsLeftToTheProgram) {
    // These cover no argument at all, an option in a later place, and near misses in first place:
    // other case, one dash, a value or letter added, an empty string. Each must give no status and
    // print nothing.
    const std::vector<std::vector<const char*>> commandLines = {
        {},                          // netcall with its defaults
        {"1", "--help"},             // a port, then something the program reads its own way
        {"1", "2400", "--version"},
        {"-p", "--help"},            // use2vel's directory argument
        {"e", "2400", "1", "0", "1", "--help", ".\\", "x", "!", "x", "!", "Lobby", "!"},
        {"--HELP"}, {"-help"}, {"--help=all"}, {"--versions"}, {"-h"}, {""},
    };
    for (const auto& args : commandLines) {
        const Answer answer = run(args);
        EXPECT_FALSE(answer.status.has_value()) << (args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(answer.output, "");
    }
}

TEST(StandardOptions, AnUnwritableOutputIsAFailure) {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full on this machine";
    // The redirection of standard output happens in a child process, so the test runner keeps its
    // own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(full, STDOUT_FILENO);
        const char* args[] = {"prog", "--help"};
        // _exit does not flush stdio buffers, so the call itself has to push the text out and
        // notice the failed write. 99 marks "not answered" and cannot be mistaken for the expected
        // 1.
        _exit(cli::answerStandardOption(2, args, "prog", helpText).value_or(99));
    }
    close(full);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
