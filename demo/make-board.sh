#!/bin/sh
# Recreates demo/board, the demo board, with mkboard.
# Usage: demo/make-board.sh [MKBOARD]   (default: build/tools/mkboard/mkboard of the repository)
set -e
here=$(cd "$(dirname "$0")" && pwd)
mkboard=${1:-$here/../build/tools/mkboard/mkboard}
rm -rf "$here/board"
{
cat <<'DESCRIPTION'
board Velmora Demo
baseroom Lobby
maxbaud 2400
home .\
msg .\
local Velmora Demo|VELMORA-DEMO
time 1766400000

room Lobby|1
message 2|Sysop||Welcome to Velmora Demo|Welcome to the demo board.\nThis room is shared with Citadel Demo.\n
message 2|Ann Walker||Hello from the Lobby|First post on the demo board.\nSay hello back!\n
message 2|Sysop||Net test|If you read this on Citadel Demo, the network works.\n
room Mail
mail Sysop@Citadel Demo|Link test|Hello Sysop,\nthis mail crossed the net from Velmora Demo.\n
room SYSTEM
room Tech|1
message 2|Ben Ortega||Modem settings|My modem wants AT&F1 before dialling. Anyone else?\n
message 2|Sysop||Re: Modem settings|Try ATZ first; the demo node answers at 555-2323.\n
message 2|Ann Walker||Serial ports|COM1 at 0x3F8, COM2 at 0x2F8.\n

node Citadel Demo|5552323|2400
netroom Lobby|0|0
netroom Mail|0|0
netroom Tech|0|0

user Sysop|24
user Ann Walker|0
user Ben Ortega|40

usenet comp.sys.ibm.pc|Tech|0
DESCRIPTION
echo "help $here/../netcall/netcall.hlp"
} | "$mkboard" "$here/board"
# git keeps no empty directory; the spool files go into TMP\.
touch "$here/board/TMP/.keep"
