#!/bin/sh
# Installs those of the given Debian packages that are not installed yet:
# directly as root, otherwise through sudo. Without either, names the
# missing packages and the command to run as root, and fails. apt's output
# goes to LOG and is shown only when apt fails.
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

if [ "$(id -u)" = 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    cat >&2 <<EOF
These Debian packages are missing:$missing
You are not root and sudo is not installed. As root, run:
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
