#!/bin/sh
# Runs make with the given targets, installing make itself first where a
# fresh machine lacks it (the Makefile installs everything else). The
# Makefile's packages are installed along with make, so that one apt run,
# or one command for root to run, is enough.
set -e
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v make >/dev/null 2>&1; then
    # The words of the PACKAGES lines, without variables.
    packages=$(awk '/^PACKAGES[ \t]*[+:]?=/ { on = 1; sub(/^PACKAGES[ \t]*[+:]?=/, "") }
                    on { more = sub(/\\$/, ""); print; if (!more) on = 0 }' "$here/Makefile" |
               tr ' \t' '\n\n' | grep -v -e '^$' -e '\$' || true)
    sh "$here/install_packages.sh" "$here/build/apt.log" make $packages
fi
# zimbela starts in the directory this was called from.
exec make -C "$here" RUN_DIR="$PWD" "$@"
