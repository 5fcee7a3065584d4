// newsfetch: fetches the new articles of the next newsgroup of the Usenet log into msgs.zip.
#include <csignal>
#include <string>
#include <vector>

#include "newsfetch/newsfetch.h"

int main(int argc, char** argv) {
    // A server that closes the connection is an error to report, not a signal that ends the run.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return runNewsfetch(args);
}
