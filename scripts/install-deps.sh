#!/usr/bin/env bash
# Installs what building, testing and the demo need, from Debian's packages, when missing.
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libzip-dev zip lrzsz tmux clang
          libclang-rt-14-dev libbenchmark-dev python3 strace time valgrind telnet libssl-dev openssl socat unzip
          mandoc groff-base man-db systemd dpkg-dev file lintian)
# The news server the newsfetch tests start; without it they are skipped, so it never fails the run.
news_server=inn2
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
apt_install() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@"; }

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  updated=1
  apt_install "${missing[@]}"
fi

# inn2's set-up stops on a machine whose host name has no domain ("domain not set in
# inn.conf"): it is given one and the set-up finished.
set_news_domain() {
  local conf=/etc/news/inn.conf
  [ -f "$conf" ] || return 0
  if grep -Eq '^domain:[[:space:]]*[^[:space:]"]' "$conf"; then return 0; fi
  if grep -Eq '^#?[[:space:]]*domain:' "$conf"; then
    $SUDO sed -i -E 's/^#?[[:space:]]*domain:.*/domain: localdomain/' "$conf"
  else
    echo 'domain: localdomain' | $SUDO tee -a "$conf" > /dev/null
  fi
}
if ! installed "$news_server"; then
  echo "Installing: $news_server"
  [ "$updated" -eq 1 ] || $SUDO apt-get update -qq || true
  if ! apt_install "$news_server"; then
    set_news_domain
    $SUDO dpkg --configure -a || true
  fi
  installed "$news_server" || echo "$news_server could not be set up; the news server tests will be skipped."
fi
