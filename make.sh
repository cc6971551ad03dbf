#!/bin/sh
# Runs make with the given targets, installing make itself first where a
# fresh machine lacks it (the Makefile installs everything else).
set -e
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v make >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq make
fi
# zimbela starts in the directory this was called from.
exec make -C "$here" RUN_DIR="$PWD" "$@"
