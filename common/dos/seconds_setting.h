// A setting in the environment that holds a number of seconds (a wait of up to a day).
#pragma once

namespace dos {

// The whole number of seconds, 0 to 86400, the variable holds; fallback when it is unset,
// empty or holds anything else.
int secondsSetting(const char* name, int fallback);

}  // namespace dos
