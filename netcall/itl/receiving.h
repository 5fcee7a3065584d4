// The receiving side: role reversal, serving the remote's requests into TMP\SPOOL.IN.
#pragma once

struct Netcall;

// Asks the remote to act as the caller and serves its requests until it has finished.
// 1 when the exchange ended normally (also when the remote refused the role reversal or the
// carrier was lost); 0 when a request block failed, a room transfer failed, or the remote did
// not answer while its mail check was answered. Each room is kept in SPOOL.IN once its EOT
// came, whatever ends the call afterwards.
int getSharedRooms(Netcall& nc);
