#!/usr/bin/env bash
# start-inn.sh DIR: starts a private INN news server in DIR on 127.0.0.1, its own configuration
# in DIR and nothing of the system's: innd takes articles (IHAVE) on one free port, nnrpd serves
# readers on another, with the group local.test and the reader "reader" (password "secret")
# who must log in. Prints "FEEDPORT READPORT"; DIR/stop.sh stops both. Exit status 1, with the
# reason on standard error, when INN cannot be started here.
set -euo pipefail
dir=$1
bin=/usr/lib/news/bin
[ -x "$bin/innd" ] && [ -x "$bin/nnrpd" ] || { echo "INN (Debian's inn2) is not installed" >&2; exit 1; }
# innd and nnrpd run as the news user: started as root they change to it.
[ "$(id -u)" -eq 0 ] || { echo "INN must be started as root (it then runs as news)" >&2; exit 1; }
id news > /dev/null 2>&1 || { echo "there is no news user" >&2; exit 1; }

freeport() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
mkdir -p "$dir"/{etc,db,run,log,tmp,spool/articles,spool/overview,spool/incoming,spool/outgoing,spool/archive}
feedport=$(freeport)
readport=$(freeport)
cat > "$dir/etc/inn.conf" <<CONF
mta: "/bin/true %s"
organization: "Velmora tests"
ovmethod: tradindexed
hismethod: hisv6
pathhost: news.test
domain: localdomain
pathnews: $dir
pathbin: $bin
pathcontrol: $bin/control
pathfilter: $dir/etc/filter
pathdb: $dir/db
pathetc: $dir/etc
pathrun: $dir/run
pathlog: $dir/log
pathtmp: $dir/tmp
pathspool: $dir/spool
patharticles: $dir/spool/articles
pathoverview: $dir/spool/overview
pathincoming: $dir/spool/incoming
pathoutgoing: $dir/spool/outgoing
patharchive: $dir/spool/archive
pathhttp: $dir/tmp
bindaddress: 127.0.0.1
port: $feedport
docancels: all
artcutoff: 0
doinnwatch: false
noreader: true
nnrpdloadlimit: 0
CONF
echo 'ME:*::' > "$dir/etc/newsfeeds"
echo 'peer ME { hostname: "localhost, 127.0.0.1" }' > "$dir/etc/incoming.conf"
echo 'method tradspool { newsgroups: * class: 0 }' > "$dir/etc/storage.conf"
: > "$dir/etc/expire.ctl"
echo "reader:$(openssl passwd -1 secret)" > "$dir/etc/passwd"
cat > "$dir/etc/readers.conf" <<CONF
auth "readers" { auth: "ckpasswd -f $dir/etc/passwd" }
access "readers" { users: "reader" newsgroups: "*" access: R }
CONF
cat > "$dir/db/active" <<CONF
control 0000000000 0000000001 n
control.cancel 0000000000 0000000001 n
junk 0000000000 0000000001 n
local.test 0000000000 0000000001 y
CONF
: > "$dir/db/active.times"
: > "$dir/db/newsgroups"
: > "$dir/db/history"
chown -R news:news "$dir"
export INNCONF=$dir/etc/inn.conf
(cd "$dir/db" && su news -s /bin/sh -c "INNCONF='$INNCONF' '$bin/makedbz' -i -o") >&2 || { echo "makedbz failed" >&2; exit 1; }
cat > "$dir/stop.sh" <<STOP
#!/bin/sh
# innd leaves only when told through its control channel; nnrpd on a signal.
INNCONF='$INNCONF' '$bin/ctlinnd' -s -t 10 shutdown 'tests done'
for pidfile in '$dir'/run/nnrpd-*.pid; do [ -f "\$pidfile" ] && kill "\$(cat "\$pidfile")"; done
exit 0
STOP
chmod +x "$dir/stop.sh"
"$bin/innd" -P "$feedport" >&2 || { echo "innd did not start" >&2; exit 1; }
"$bin/nnrpd" -D -b 127.0.0.1 -p "$readport" >&2 || { echo "nnrpd did not start" >&2; exit 1; }
for _ in $(seq 100); do
  if python3 -c "import socket,sys; [socket.create_connection(('127.0.0.1', p), 1).close() for p in (int(sys.argv[1]), int(sys.argv[2]))]" "$feedport" "$readport" 2> /dev/null; then
    echo "$feedport $readport"
    exit 0
  fi
  sleep 0.1
done
echo "INN did not answer on 127.0.0.1:$feedport and :$readport; its log:" >&2
cat "$dir"/log/* >&2 2> /dev/null || true
exit 1
