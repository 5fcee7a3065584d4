#!/usr/bin/env bash
# exchange.sh BOARD RUN: the demo exchange. Copies the board BOARD to RUN/board, starts citnode
# (a simulated Citadel node) on 127.0.0.1 with rooms of its own, lets netcall call it through
# the emulated Hayes modem, and shows what happened on both sides. netcall, citnode and
# roomdump are the ones on PATH (the build tree's or the installed ones). Nothing is left
# running; the status is netcall's.
set -euo pipefail
board=$1
run=$2
rm -rf "$run"
mkdir -p "$run/node-rooms"
cp -r "$board" "$run/board"

# The node's own rooms, as Citadel message files: fields end with the byte 0x80.
field() { printf '%s%s\200' "$1" "$2"; }
message() {  # author room subject-less body [recipient]
  field A "$1"; [ -n "${4:-}" ] && field T "$4"
  field D 26Dec22; field C "9:30 am"; field N "Citadel Demo"; field O 4321
  field R "$2"; field S "0 0"; field M "$3"
}
{ message "Carol Ito" Lobby "Greetings from Citadel Demo!
Your Lobby reached us fine."
  message "Dan Moss" Lobby "Anyone going to the swap meet on Saturday?"; } > "$run/node-rooms/Lobby"
message "Carol Ito" Mail "Hello Sysop, the link works both ways." Sysop > "$run/node-rooms/Mail"

citnode --listen 0 --port-file "$run/port" --rooms "$run/node-rooms" \
  --out "$run/received" --transcript "$run/transcript" --accept-timeout 60 --quiet &
node=$!
trap 'kill $node 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$run/port" ] && break; sleep 0.1; done
echo "5552323 127.0.0.1:$(cat "$run/port")" > "$run/phonebook"

echo "=== netcall calls Citadel Demo (555-2323, the node on 127.0.0.1:$(cat "$run/port"))"
status=0
(cd "$run/board" && VELMORA_COM1=modem VELMORA_PHONEBOOK="$run/phonebook" netcall 1 2400) || status=$?
wait $node || true
trap - EXIT
echo
echo "=== netcall ended with status $status"
cd "$run/board"
echo
echo "=== The session results, posted in room 2"
roomdump 2 1
echo
echo "=== Messages that arrived from the node in the Lobby (room 0)"
roomdump 0 2
echo
echo "=== Mail that arrived (room 1, stored scrambled, shown plain)"
roomdump 1 1
echo
echo "=== What the node received (its transcript, and its Lobby file with 0x80 shown as |)"
cat "$run/transcript"
tr '\200' '|' < "$run/received/Lobby"
echo
exit $status
