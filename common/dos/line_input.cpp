// DOS buffered line input: keys up to Enter, echoed, with backspace editing.
#include "common/dos/console.h"

namespace dos {

std::string ConsoleInput::readLine(int max, bool* truncated) {
    std::string line;
    bool cut = false;
    for (;;) {
        int key = getKey();
        if (key == '\r' || key == '\n') break;
        if (key == 0) {
            getKey();  // an extended key has no place in a line
            continue;
        }
        if (key == '\b' || key == 0x7F) {
            if (!line.empty()) {
                line.pop_back();
                conWrite("\b \b");
            }
            continue;
        }
        if (key == 0x1B) {  // Esc clears what was typed
            while (!line.empty()) {
                line.pop_back();
                conWrite("\b \b");
            }
            continue;
        }
        if (key < 0x20 && key != '\t') continue;
        if (static_cast<int>(line.size()) >= max) {
            cut = true;
            continue;
        }
        line.push_back(static_cast<char>(key));
        conPutc(key);
    }
    conWrite("\n");
    if (truncated) *truncated = cut;
    return line;
}

}  // namespace dos
