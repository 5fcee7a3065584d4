// Call set-up: dialling a node and the caller's whole net session with it.
#pragma once

struct Netcall;

// Dials the current node's phone with ATDT and runs waitForConnection. Its result.
int dialNode(Netcall& nc);

// Carrier wait, stabilisation, I.D., protocol agreement, then (outside terminal mode) the
// node's rooms both ways and the end. 1 when the exchange ended normally (in terminal mode:
// when the protocol was agreed), else 0. Hangs up itself after a normal end and after the
// failures of the first phases; after "No carrier!" or a failed room exchange the line stays
// open for the caller.
int waitForConnection(Netcall& nc);
