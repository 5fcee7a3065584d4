// The one way a setting error ends a program: said on the console, then its own status.
#include "common/dos/exit_status.h"

#include "common/dos/console.h"
#include "common/dos/end.h"

namespace dos {

void endWithSettingError(int status, std::string_view message) {
    conWrite("\a\nERROR -- ");
    conWrite(message);
    conWrite("\n");
    endProgram(status);
}

}  // namespace dos
