// USERLIST as netedit reads the user's line: two bytes choose the user, the rest is the file.
#include <cstddef>
#include <cstdint>

#include "common/dos/end.h"
#include "netedit/netedit.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    if (size < 2) return 0;
    const int32_t user = (data[0] << 8 | data[1]) % 1100;
    const std::string home = fuzz::workDir();
    fuzz::writeFile(home + "/USERLIST", data + 2, size - 2);
    Netedit ed;
    ed.config.homePath = home + "/";
    ed.term.consoleMode = true;
    checkUser(ed, user);
    if (ed.user.screenLength < 0) __builtin_trap();
    return 0;
}
