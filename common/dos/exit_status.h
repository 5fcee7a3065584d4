// Exit statuses shared by every program, so an unattended run tells systemd what went wrong:
// a busy board is worth another try later, a setting error waits for the sysop.
#pragma once

#include <string_view>

namespace dos::exit_status {

// A break from the keyboard ended a program that has no break handler of its own, as DOS's
// own Ctrl-Break handler ended it.
inline constexpr int stoppedByBreak = 1;
// A room's index could not be rebuilt from its data file.
inline constexpr int indexNotRebuilt = 2;
// A listed room's data or index file is missing: the message says which; the board's programs
// have always ended so with 0.
inline constexpr int roomFileMissing = 0;

// Another program held the board for the whole wait; nothing was written.
inline constexpr int boardBusy = 5;
// A path names a drive letter that no VELMORA_DRIVE_<LETTER> maps.
inline constexpr int unmappedDrive = 10;
// VELMORA_COMn names no line, or the answer mode was given a line no caller can reach.
inline constexpr int unusableLine = 11;
// The port's line could not be opened: a missing device, a refused descriptor, a port that
// cannot be listened on.
inline constexpr int lineNotOpened = 12;
// VELMORA_MAIL_KEY is set but is not 17 printable 7-bit characters.
inline constexpr int unusableMailKey = 13;
// The board's lock file cannot be created or opened (owner or permissions).
inline constexpr int lockFileUnusable = 14;

}  // namespace dos::exit_status

namespace dos {

// Shows the message (with a bell) as a line of its own and ends the program with the status.
[[noreturn]] void endWithSettingError(int status, std::string_view message);

}  // namespace dos
