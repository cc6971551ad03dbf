#!/bin/sh
# Installs those of the given Debian packages that are not installed yet:
# directly as root, otherwise through sudo where this user may use it (a
# password is asked for only on a terminal). Otherwise names the missing
# packages and the command to run as root, and fails. apt's output goes to
# LOG and is shown only when apt fails.
#   sh install_packages.sh LOG PACKAGE...
set -eu
log=$1
shift

missing=""
for package in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

# Whether sudo may be used: at once, or after a password typed on the
# terminal. Its own complaints are not shown: the lines below say what to do.
may_sudo() {
    sudo -n true 2>/dev/null && return 0
    [ -t 0 ] && [ -t 2 ] || return 1
    sudo -v 2>/dev/null
}

if [ "$(id -u)" = 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1 && may_sudo; then
    sudo="sudo"
else
    if command -v sudo >/dev/null 2>&1; then
        why="sudo may not be used here"
    else
        why="sudo is not installed"
    fi
    cat >&2 <<EOF
These Debian packages are missing:$missing
You are not root and $why. As root, run:
    apt-get update && apt-get install --no-install-recommends$missing
then run this command again.
EOF
    exit 1
fi

echo "Installing Debian packages:$missing (apt's output in $log)"
mkdir -p "$(dirname "$log")"
if ! { $sudo apt-get update &&
       $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing; } >"$log" 2>&1 </dev/null; then
    cat "$log" >&2
    echo "Installing the packages failed; the output above is in $log" >&2
    exit 1
fi
