// Terminal settings put in place whole, even when a signal comes while they are being set.
#pragma once

#include <termios.h>

namespace dos {

// tcsetattr, tried again while a signal interrupts it (TCSADRAIN and TCSAFLUSH wait for the
// output to leave, which a signal can cut short). Safe to call from a signal handler.
int setTerminal(int fd, int when, const termios& settings);

}  // namespace dos
