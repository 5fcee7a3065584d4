// netedit at the console fed by keys from the input: the node list editor and the net room
// menu over a small board. A 0xFF byte in the input is a pause of 300 ms between keys (so a
// lone ESC is seen as one); the rest are keys in DOS form (0 and a scan code for extended keys).
// The run ends when the door waits for a key once all of them are used, as if the operator
// had left: the inactivity limit would only add minutes of polling.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/dos/clock.h"
#include "common/dos/console.h"
#include "common/dos/end.h"
#include "netedit/netedit.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Scripted keys that end the door once the script is over and every key has been read.
class KeysThenLeave : public dos::ScriptedInput {
public:
    bool keyHit() override {
        if (ScriptedInput::keyHit()) return true;
        if (scriptOver) throw dos::ProgramEnd{0};
        return false;
    }
    bool scriptOver = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    const std::string home = fuzz::makeBoard(
        "board", "Lobby,1,1,20\r\nMail,0,0,0\r\nSYSTEM,0,0,0\r\nTech,1,300,340\r\nUsenet,16,1,55\r\n", 5);
    fuzz::writeFile(home + "/USERLIST", "Sysop,pw,1,2,3,4,24\r\nGuest,,1,2,3,4,5\r\n");
    fuzz::writeFile(home + "/NET/NETLIST",
                    "Here,1234\r\nAlpha,555-1111,2400,1993,4,17\r\nBeta,555-2222,1200,0,0,0\r\n");
    fuzz::writeFile(home + "/NET/NETROOMS.000", "Lobby,000,0,12\r\nTech,003,1,300\r\n");
    static const bool mapped = [&] { return setenv("VELMORA_DRIVE_C", fuzz::workDir().c_str(), 1) == 0; }();
    (void)mapped;

    dos::VirtualClock clock(0);
    dos::ScopedClock useClock(clock);
    KeysThenLeave keys;
    dos::setConsoleInput(&keys);
    int64_t at = 0;
    std::string chunk;
    auto flush = [&] {
        if (chunk.empty()) return;
        clock.at(at, [&keys, text = chunk] { keys.type(text); });
        chunk.clear();
    };
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            flush();
            at += 300;
        } else {
            chunk += char(data[i]);
        }
    }
    flush();
    clock.at(at, [&keys] { keys.scriptOver = true; });

    const std::vector<std::string> args = {"e", "2400", "1", "0", "1", "C:\\board\\", "C:\\board\\",
                                           "Board", "Operator", "!", "x", "!", "Lobby", "!"};
    try {
        Netedit ed;
        runNetedit(ed, args);
    } catch (const dos::ProgramEnd&) {
    }
    dos::setConsoleInput(nullptr);
    return 0;
}
