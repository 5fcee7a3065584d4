// Setting a terminal's attributes through signals.
#include "common/dos/terminal_settings.h"

#include <cerrno>

namespace dos {

int setTerminal(int fd, int when, const termios& settings) {
    int rc;
    do {
        rc = ::tcsetattr(fd, when, &settings);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace dos
