#!/usr/bin/env bash
# install_test.sh CHECK BUILD SOURCE VERSION: one check of the installed package.
#   programs  every installed program answers --help and --version and has its manual page
#   demo      the demo exchange runs from the installed programs and sample board
#   units     every installed systemd unit passes systemd-analyze verify, and each service's
#             exposure (systemd-analyze security) is at most 4.0
#   package   cpack makes the Debian package; dpkg shows its dependencies and contents, lintian
#             finds no error or warning, the programs are hardened
#   manpages  every manual page of docs/man lints clean with mandoc and groff
#   news      news-round serves every newsgroup of the Usenet log once, and maps the statuses
#   settings  every setting error ends each program with its own status and names the setting;
#             mkboard refuses a board that exists
#   owner     a run as root leaves the board's files to its user (no login shell), whose run works
# Status 77 (skipped, with the reason) when a tool the check needs is not on the machine.
set -euo pipefail
check=$1 build=$2 source=$3 version=$4
work=$(mktemp -d -t velmora-install.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
need() {
  for tool in "$@"; do
    command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed (scripts/install-deps.sh installs it)"; exit 77; }
  done
}
install_prefix() {
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
}

case $check in
programs)
  need man
  install_prefix
  programs=$(ls "$prefix/bin")
  for expected in netcall use2vel netedit citnode mkboard roomdump; do
    [[ -x $prefix/bin/$expected ]] || fail "$expected is not installed"
  done
  for program in $programs; do
    out=$("$prefix/bin/$program" --version) || fail "$program --version: status $?"
    [[ $out == "$program (Velmora network package) $version" ]] || fail "$program --version said: $out"
    out=$("$prefix/bin/$program" --help) || fail "$program --help: status $?"
    grep -q "usage: $program" <<< "$out" || fail "$program --help has no usage line: $out"
    page=$prefix/share/man/man1/$program.1.gz
    [[ -f $page ]] || fail "$program has no manual page"
    warnings=$(MANWIDTH=80 man -l "$page" 2>&1 > /dev/null)
    [[ -z $warnings ]] || fail "man -l $program.1.gz: $warnings"
  done
  ;;
demo)
  install_prefix
  out=$(PATH=$prefix/bin:$PATH bash "$source/demo/exchange.sh" "$prefix/share/velmora-net/board" "$work/run" 2>&1) \
    || { echo "$out"; fail "the demo exchange ended with status $?"; }
  for expected in "call 1 ended normally" "Greetings from Citadel Demo!" "Hello Sysop, the link works both ways." \
                  "Net session results"; do
    grep -qF "$expected" <<< "$out" || { echo "$out"; fail "the demo exchange did not show: $expected"; }
  done
  ;;
units)
  need systemd-analyze man
  install_prefix
  units=("$prefix"/lib/systemd/system/velmora-*)
  [[ -e ${units[0]} ]] || fail "no systemd unit installed"
  for unit in "${units[@]}"; do
    # verify also checks that ExecStart's program and the Documentation= pages exist.
    out=$(MANPATH=$prefix/share/man: systemd-analyze verify "$unit" 2>&1) || fail "$(basename "$unit"): $out"
    [[ -z $out ]] || fail "$(basename "$unit"): $out"
    if grep -q '^ExecStart=' "$unit"; then
      grep -q "^ExecStart=$prefix/" "$unit" || fail "$(basename "$unit") does not start the installed program"
      out=$(systemd-analyze security --offline=true --threshold=40 "$unit" 2>&1) \
        || fail "$(basename "$unit") is exposed above 4.0: $(tail -n 1 <<< "$out")"
    fi
  done
  ;;
package)
  need cpack dpkg-deb dpkg-shlibdeps file lintian readelf
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
  deb=$(ls "$work"/package/*.deb)
  info=$(dpkg-deb -I "$deb")
  depends=$(sed -n 's/^ Depends: //p' <<< "$info")
  for library in libc6 libstdc++6 libzip; do
    grep -q "$library" <<< "$depends" || { echo "$info"; fail "the package does not depend on $library"; }
  done
  grep -q "^ Version: $version" <<< "$info" || { echo "$info"; fail "the package's version is not $version"; }
  contents=$(dpkg-deb -c "$deb")
  for file in usr/bin/netcall usr/share/man/man1/netcall.1.gz usr/share/velmora-net/board/VELMO.SYS \
              lib/systemd/system/velmora-netcall@.timer usr/share/doc/velmora-net/sysop-guide.md \
              usr/share/doc/velmora-net/copyright usr/share/doc/velmora-net/changelog.gz; do
    grep -q "\./$file\$" <<< "$contents" || fail "the package holds no $file"
  done
  dpkg-deb -x "$deb" "$work/root"
  grep -q '^ExecStart=/usr/bin/netcall ' "$work/root/lib/systemd/system/velmora-netcall@.service" \
    || fail "the packaged unit does not start /usr/bin/netcall"
  for script in postinst prerm postrm; do
    dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q "$script\$" || fail "the package has no $script"
  done
  # Lintian runs as any user; as root it only warns that it does.
  tags=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -E '^[EW]: ' || true)
  [[ -z $tags ]] || fail "lintian: $tags"
  # Debian's hardening: the stack protector and fortified functions linked, bound at load
  # (not in a sanitizer build, which keeps flags of its own and is never shipped).
  [[ ${VELMORA_HARDENED:-0} == 1 ]] || { echo "ok: package (hardening not checked: this build does not take dpkg-buildflags)"; exit 0; }
  for program in "$work"/root/usr/bin/*; do
    name=$(basename "$program")
    readelf -d "$program" | grep -Eq 'FLAGS.*(BIND_NOW|NOW)' || fail "$name is not linked with BIND_NOW"
    symbols=$(readelf --dyn-syms -W "$program")
    grep -q '__stack_chk_fail' <<< "$symbols" || fail "$name has no stack protector"
    grep -Eq '__[a-z]+_chk' <<< "$symbols" || fail "$name uses no fortified function"
  done
  ;;
manpages)
  linters=0
  for page in "$source"/docs/man/*.1; do
    if command -v mandoc > /dev/null; then
      linters=1
      out=$(mandoc -T lint -W style "$page" 2>&1) || true
      [[ -z $out ]] || fail "mandoc -T lint: $out"
    fi
    if command -v groff > /dev/null; then
      linters=1
      out=$(groff -ww -man -Tutf8 -z "$page" 2>&1) || fail "groff $(basename "$page"): status $?"
      [[ -z $out ]] || fail "groff -ww: $out"
    fi
  done
  (( linters )) || { echo "SKIPPED: neither mandoc nor groff is installed"; exit 77; }
  ;;
news)
  need flock zip
  # A board with two newsgroups, and a newsfetch stand-in that writes the archive of the
  # newsgroup named first in the log (as newsfetch does) and ends with FETCH_STATUS.
  board=$work/board
  "$build/tools/mkboard/mkboard" "$board" > /dev/null <<'DESCRIPTION'
board News Test
baseroom Lobby
room Lobby
room Mail
room SYSTEM
room PC News
room Tests
usenet comp.sys.ibm.pc|PC News|1180
usenet alt.test|Tests|5
DESCRIPTION
  mkdir -p "$work/stub" "$board/NEWS"
  cat > "$work/stub/newsfetch" <<'STUB'
#!/usr/bin/env bash
echo "$*" >> "$CALLS"
[ "${FETCH_STATUS:-0}" = 0 ] || exit "$FETCH_STATUS"
group=$(tr -d '\r' < NET/USENET.LOG | head -n 1)
printf '200 news\n211 1 1181 1181 %s\n220 1181 <a@b>\nSubject: news of %s\n\nbody\n.\n' "$group" "$group" > NEWS/msgs.tmp
(cd NEWS && zip -q msgs.zip msgs.tmp && rm msgs.tmp)
STUB
  chmod +x "$work/stub/newsfetch"
  cp -r "$board" "$work/board.orig"
  round() {  # expected-status fetch-status [news-round arguments]
    local expected=$1
    rm -rf "$board" && cp -r "$work/board.orig" "$board" && : > "$work/calls"
    if [[ ${hold_board:-} ]]; then exec {lock}> "$board/VELMORA.LCK" && flock "$lock"; fi
    local status=0
    (cd "$board" && CALLS=$work/calls FETCH_STATUS=$2 VELMORA_LOCK_WAIT=0 \
       PATH=$work/stub:$build/use2vel:$PATH sh "$source/packaging/news-round" "${@:3}") > "$work/round.log" 2>&1 \
      || status=$?
    [[ $status == "$expected" ]] || { cat "$work/round.log"; fail "news-round ${*:3} with newsfetch $2: status $status, not $expected"; }
  }
  groups() { tr -d '\r' < "$board/NET/USENET.LOG" | sed -n '1p;4p' | tr '\n' ' '; }

  round 0 0 -p 'NEWS\' -m 50 news.example.net
  [[ $(cat "$work/calls") == $'-p NEWS\\ -m 50 news.example.net\n-p NEWS\\ -m 50 news.example.net' ]] \
    || fail "newsfetch was called as: $(cat "$work/calls")"
  [[ $(groups) == "comp.sys.ibm.pc alt.test " ]] || fail "the log after a round: $(groups)"
  for room in 3 4; do
    (cd "$board" && "$build/tools/roomdump/roomdump" "$room" 1) | grep -q "news of" || fail "room $room got no article"
  done
  round 6 6 news.example.net               # the server is down: every newsgroup still moves on
  [[ $(wc -l < "$work/calls") == 2 && $(groups) == "comp.sys.ibm.pc alt.test " ]] || fail "a round with the server down"
  round 3 3 news.example.net               # no VELMO.SYS: nothing later could do better
  [[ $(wc -l < "$work/calls") == 1 ]] || fail "news-round went on after newsfetch status 3"
  round 1 0                                # no server: refused before anything runs
  [[ ! -s $work/calls ]] || fail "news-round ran newsfetch without a server"
  round 0 0 -n 1 news.example.net
  [[ $(groups) == "alt.test comp.sys.ibm.pc " ]] || fail "-n 1 served: $(groups)"
  # Another program holds the board: use2vel ends with 5 and so does the round, at once.
  hold_board=1 round 5 0 news.example.net
  [[ $(wc -l < "$work/calls") == 1 ]] || fail "news-round went on while the board was held"
  ;;
settings)
  # A board whose VELMO.SYS names drive C:, and the programs each run against it.
  board=$work/dos/BBS
  mkdir -p "$work/dos"
  cp -r "$source/demo/board" "$board"
  sed -i 's/^HOME=.*/HOME=C:\\BBS\\\r/; s/^MSG=.*/MSG=C:\\BBS\\\r/' "$board/VELMO.SYS"
  mkdir "$work/lock-is-a-directory" && cp -r "$source/demo/board/." "$work/lock-is-a-directory"
  mkdir "$work/lock-is-a-directory/VELMORA.LCK"
  door=(e 2400 1 Sysop 0 'C:\BBS\' 'C:\BBS\' x ! x ! Lobby !)
  mapped=VELMORA_DRIVE_C=$work/dos
  # directory | environment | expected status | text the message must hold | program and arguments
  while IFS='|' read -r dir environment expected text program args; do
    [[ -z $dir || $dir == \#* ]] && continue
    read -ra arguments <<< "$args"
    [[ $program == */netedit && -z $args ]] && arguments=("${door[@]}")
    status=0
    out=$(cd "$dir" && env $environment "$build/$program" "${arguments[@]}" < /dev/null 2>&1) || status=$?
    [[ $status == "$expected" ]] || fail "$program ${arguments[*]} with '$environment': status $status, not $expected: $out"
    grep -qF -- "$text" <<< "$out" || fail "$program with '$environment' did not say $text: $out"
  done <<TABLE
$board|VELMORA_COM1=modem|10|VELMORA_DRIVE_C|netcall/netcall|1 2400
$board|VELMORA_COM1=modem|10|VELMORA_DRIVE_C|use2vel/use2vel|
$board|VELMORA_COM1=modem|10|VELMORA_DRIVE_C|newsfetch/newsfetch|127.0.0.1:1
$board|VELMORA_COM1=modem|10|VELMORA_DRIVE_C|tools/roomdump/roomdump|2
$board|VELMORA_COM1=modem|10|VELMORA_DRIVE_C|netedit/netedit|
$board|$mapped VELMORA_COM1=serial0|11|VELMORA_COM1="serial0"|netedit/netedit|
$board|$mapped VELMORA_COM1=/nonexistent/ttyUSB7|12|VELMORA_COM1="/nonexistent/ttyUSB7"|netedit/netedit|
$board|$mapped VELMORA_MAIL_KEY=short|13|VELMORA_MAIL_KEY|netcall/netcall|1 2400
$board|$mapped VELMORA_MAIL_KEY=short|13|VELMORA_MAIL_KEY|use2vel/use2vel|
$board|$mapped VELMORA_MAIL_KEY=short|13|VELMORA_MAIL_KEY|netedit/netedit|
$work/lock-is-a-directory|VELMORA_COM1=modem|14|VELMORA.LCK|netcall/netcall|1 2400
$work/lock-is-a-directory|VELMORA_COM1=modem|14|VELMORA.LCK|use2vel/use2vel|
TABLE
  # mkboard makes a board, refuses to make one over it, and replaces it when told to.
  description=$'board Twice\nroom Lobby\nroom Mail\nroom SYSTEM'
  "$build/tools/mkboard/mkboard" "$work/made" <<< "$description" > /dev/null || fail "mkboard on a new directory"
  echo "message" > "$work/made/ROOM.000"
  status=0
  out=$("$build/tools/mkboard/mkboard" "$work/made" <<< "$description" 2>&1) || status=$?
  [[ $status == 3 && $out == *--force* && $(cat "$work/made/ROOM.000") == message ]] \
    || fail "mkboard over a board: status $status, $out"
  "$build/tools/mkboard/mkboard" --force "$work/made" <<< "$description" > /dev/null || fail "mkboard --force"
  [[ $(cat "$work/made/ROOM.000") != message ]] || fail "mkboard --force left the old room"
  "$source/packaging/news-round" --help | grep -q "usage: news-round" || fail "news-round --help"
  ;;
owner)
  need useradd userdel runuser
  [[ $(id -u) == 0 ]] || { echo "SKIPPED: making a board user needs root"; exit 77; }
  user=velmora-t$$
  useradd -r -s /usr/sbin/nologin -d "$work/board" -M "$user" || fail "useradd $user"
  trap 'userdel "$user" 2> /dev/null; rm -rf "$work"' EXIT
  chmod 755 "$work"
  # One node sharing the Lobby, nothing to send: a short call.
  "$build/tools/mkboard/mkboard" "$work/board" > /dev/null <<'DESCRIPTION'
board Owner Test
baseroom Lobby
local Owner Test|OWNER
room Lobby|1
room Mail
room SYSTEM
node Citadel Demo|5552323|2400
netroom Lobby
user Sysop|24
DESCRIPTION
  chown -R "$user:" "$work/board"
  # One net run against citnode, as the given user: the node on a port of its own each time.
  run_as() {
    local who=$1 status=0
    rm -rf "$work/node" && mkdir -p "$work/node/rooms"
    # A Lobby message from the node each call, so that every run has results to post.
    printf 'A%s\200D%s\200N%s\200O%s\200R%s\200M%s\200' "Carol Ito" 26Dec22 "Citadel Demo" 4321 Lobby \
      "Run $who" > "$work/node/rooms/Lobby"
    "$build/tools/citnode/citnode" --listen 0 --port-file "$work/node/port" --rooms "$work/node/rooms" \
      --out "$work/node/received" --accept-timeout 30 --quiet &
    local node=$!
    for _ in $(seq 100); do [[ -s $work/node/port ]] && break; sleep 0.1; done
    echo "5552323 127.0.0.1:$(cat "$work/node/port")" > "$work/node/phonebook"
    (cd "$work/board" && runuser -u "$who" -- env VELMORA_COM1=modem VELMORA_PHONEBOOK="$work/node/phonebook" \
       "$build/netcall/netcall" 1 2400) > "$work/run.log" 2>&1 || status=$?
    wait $node || true
    [[ $status == 0 ]] || { cat "$work/run.log"; fail "the run as $who ended with $status"; }
    grep -q "successfully completed" "$work/run.log" || { cat "$work/run.log"; fail "the run as $who made no call"; }
  }
  run_as root
  strays=$(find "$work/board" ! -user "$user" -o ! -group "$(id -gn "$user")")
  [[ -z $strays ]] || fail "a run as root left files the board's user does not own: $strays"
  [[ -f $work/board/VELMORA.LCK && -n $(find "$work/board" -iname netcall.log) ]] || fail "no lock or log was made"
  # The board's user runs next: its own run works and posts its results.
  before=$(stat -c %s "$work/board/ROOM.002")
  run_as "$user"
  (( $(stat -c %s "$work/board/ROOM.002") > before )) || fail "the board's user's run posted no results"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo "ok: $check"
