// Console keys from a pipe: Enter from line ends, and silence once the input has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include "netedit/piped_keys.h"

namespace {

TEST(PipedKeys, LineEndsBecomeEnterAndAnEndedInputHasNoKeys) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string text = "ab\r\nc\n\x1b[A";
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    PipedKeys keys(fds[0]);
    std::vector<int> got;
    while (keys.keyHit()) got.push_back(keys.getKey());
    EXPECT_EQ(got, (std::vector<int>{'a', 'b', '\r', 'c', '\r', 0x1b, '[', 'A'}));
    EXPECT_FALSE(keys.keyHit());
    EXPECT_EQ(keys.getKey(), 0);
    close(fds[0]);
}

}  // namespace
