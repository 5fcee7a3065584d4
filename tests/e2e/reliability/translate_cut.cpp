// translate_cut: netcall's start-up up to the translation a kill cut short, and no further: the
// board locked, VELMO.SYS, NETLIST and roomlist read, what killed rewrites left removed, and
// TMP\SPOOL.IN finished from TMP\SPOOL.POS. Run in a board's directory; the status is 0, 5 for a
// busy board, 3 without VELMO.SYS, 4 without NETLIST. The kill tests run it where netcall would need a node to call.
#include <memory>

#include "common/config/config.h"
#include "common/config/netlist.h"
#include "common/dos/board_lock.h"
#include "common/dos/exit_status.h"
#include "common/msgbase/msgbase.h"
#include "netcall/netcall.h"
#include "netcall/spool/incoming.h"

int main() {
    auto nc = std::make_unique<Netcall>();
    if (!readConfig(nc->config, ConfigReader::netcall)) return 3;
    if (!dos::lockBoard(nc->config.homePath)) return dos::exit_status::boardBusy;
    if (!readNetworkList(nc->config, nc->netList)) return 4;
    readRoomList(nc->messageBase, false);
    removeLeftRewrites(nc->messageBase);
    finishCutTranslation(*nc);
    return 0;
}
