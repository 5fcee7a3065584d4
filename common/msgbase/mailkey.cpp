// Scrambling of mail room bodies with the 17-character mail key.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/dos/exit_status.h"
#include "common/msgbase/msgbase.h"

namespace {
constexpr const char* builtInMailKey = "VelmoraMailKey#17";
constexpr size_t mailKeyLength = 17;

uint8_t keyAt(long position) {
    long i = position % long(mailKeyLength);
    if (i < 0) i += long(mailKeyLength);
    return uint8_t(mailKey()[size_t(i)]);
}
}  // namespace

std::string mailKeyFrom(const char* setting) {
    if (setting && std::strlen(setting) == mailKeyLength) {
        bool printable = true;
        for (size_t i = 0; i < mailKeyLength; ++i) {
            unsigned char c = static_cast<unsigned char>(setting[i]);
            printable = printable && c >= 0x20 && c < 0x7F;
        }
        if (printable) return setting;
    }
    return builtInMailKey;
}

void requireUsableMailKey() {
    const char* setting = std::getenv("VELMORA_MAIL_KEY");
    if (!setting || !*setting || mailKeyFrom(setting) == setting) return;
    // The key itself is a secret: said by its length only.
    dos::endWithSettingError(dos::exit_status::unusableMailKey,
                             "VELMORA_MAIL_KEY holds " + std::to_string(std::strlen(setting)) +
                                 " characters; it must be 17 printable 7-bit characters, the same for every "
                                 "program (unset it for the built-in key).");
}

const std::string& mailKey() {
    static const std::string key = mailKeyFrom(std::getenv("VELMORA_MAIL_KEY"));
    return key;
}

uint8_t scrambleMailByte(uint8_t c, long position) {
    if (c == 0xFF) return 0xFF;
    uint8_t k = keyAt(position);
    uint8_t t = uint8_t((c ^ k) << 1);
    if (t != 0x0C) t |= 1;
    // (c ^ k) & 0x7F == 0x7F would store 0xFF, the separator; 0xFE reads back the same byte.
    if (t == 0xFF) t = 0xFE;
    return t;
}

uint8_t unscrambleMailByte(uint8_t stored, long position) {
    if (stored == 0xFF) return 0xFF;
    uint8_t k = keyAt(position);
    return uint8_t(((stored >> 1) & 0x7F) ^ k);
}
