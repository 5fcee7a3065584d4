// The debug report's "Memory left" figure.
#pragma once

// Memory the system can still give the program (MemAvailable of /proc/meminfo, in bytes),
// cut to the 16-bit field of the report: on Linux it reads 65535 unless memory is nearly gone.
unsigned memoryLeft();
