// use2vel: imports the articles of the first newsgroup of the Usenet log into its room.
#include <string>
#include <vector>

#include "common/dos/end.h"
#include "use2vel/usenet.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    dos::endProgram(runUse2vel(args));
}
