// Dates both ways: a message's date line into D and C fields, D and C texts into a date line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "netcall/spool/incoming.h"
#include "netcall/spool/outgoing.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "Www Mmm DD HH:MM:SS YYYY\n" with the fixed English names.
bool wellFormed(const std::string& line) {
    static const char* weekdays = "SunMonTueWedThuFriSat";
    static const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    if (line.size() != 25 || line[3] != ' ' || line[7] != ' ' || line[10] != ' ' || line[13] != ':' ||
        line[16] != ':' || line[19] != ' ' || line[24] != '\n')
        return false;
    const std::string_view v(line);
    bool day = false, month = false;
    for (int i = 0; i < 7; ++i) day = day || v.substr(0, 3) == std::string_view(weekdays + 3 * i, 3);
    for (int i = 0; i < 12; ++i) month = month || v.substr(4, 3) == std::string_view(months + 3 * i, 3);
    return day && month && digits(v.substr(8, 2)) && digits(v.substr(11, 2)) && digits(v.substr(14, 2)) &&
           digits(v.substr(17, 2)) && digits(v.substr(20, 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietProcess();
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The fields go into a spool file as they are: only their own two terminators may end a
    // field there, and a NUL would become one on the line.
    const std::string fields = citadelDate(input);
    int terminators = 0;
    for (char c : fields) {
        if (static_cast<unsigned char>(c) == citadelTerminator) ++terminators;
        if (c == '\0') __builtin_trap();
    }
    if (terminators != 2 || fields.size() < 4 || fields[1] != 'D') __builtin_trap();

    // D text, a NUL, C text.
    const size_t split = input.find('\0');
    const std::string_view d = input.substr(0, split);
    const std::string_view c = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    if (!wellFormed(citadelDateToText(d, c))) __builtin_trap();
    return 0;
}
