// newsfetch: fetches the new articles of the next newsgroup of the Usenet log into msgs.zip.
#include <string>
#include <vector>

#include "newsfetch/newsfetch.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return runNewsfetch(args);
}
