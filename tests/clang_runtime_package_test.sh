#!/bin/sh
# cmake/clang_runtime_package.sh against stand-ins for clang and apt-cache:
# nothing to install where the runtime is there or there is no clang; else
# the package named for the compiler's major version, in the layout Debian
# has for that version.
set -u
script=$(cd "$(dirname "$0")/.." && pwd)/cmake/clang_runtime_package.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zimbela-clang-rt-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# case VERSION RUNTIME KNOWN EXPECTED: clang VERSION whose runtime directory
# holds RUNTIME (a file name, or "" for none), apt knowing the packages
# KNOWN; the script must print EXPECTED.
case_of() {
    version=$1 runtime=$2 known=$3 expected=$4
    bin=$scratch/bin-$version-$runtime-$(echo "$known" | tr ' ' '+')
    mkdir -p "$bin" "$bin/runtime"
    [ -n "$runtime" ] && touch "$bin/runtime/$runtime"
    cat >"$bin/clang" <<SCRIPT
#!/bin/sh
case "\$1" in
    -print-runtime-dir) echo "$bin/runtime" ;;
    -dumpversion) echo "$version" ;;
esac
SCRIPT
    cat >"$bin/apt-cache" <<SCRIPT
#!/bin/sh
for package in $known; do [ "\$2" = "\$package" ] && exit 0; done
exit 100
SCRIPT
    chmod +x "$bin/clang" "$bin/apt-cache"
    got=$(PATH="$bin:/usr/bin:/bin" sh "$script")
    if [ "$got" != "$expected" ]; then
        echo "FAIL: clang $version, runtime '$runtime', apt knows '$known': '$got', not '$expected'"
        failures=$((failures + 1))
    fi
}

arch=$(uname -m)
case_of 14.0.6 "libclang_rt.fuzzer-$arch.a" "libclang-rt-14-dev" ""
case_of 18.1.8 "libclang_rt.fuzzer.a" "libclang-rt-18-dev" ""
case_of 14.0.6 "" "libclang-rt-14-dev libclang-common-14-dev" "libclang-rt-14-dev"
case_of 19.1.7 "" "libclang-rt-19-dev" "libclang-rt-19-dev"
case_of 13.0.1 "" "libclang-common-13-dev" "libclang-common-13-dev"
case_of 21.0.0 "" "" "libclang-rt-21-dev"

# No clang at all: nothing yet (make deps installs clang first).
empty=$scratch/empty
mkdir -p "$empty"
ln -s "$(command -v sh)" "$empty/sh"
for tool in dirname cut uname; do ln -s "$(command -v $tool)" "$empty/$tool"; done
got=$(PATH="$empty" sh "$script")
[ -z "$got" ] || { echo "FAIL: without clang: '$got'"; failures=$((failures + 1)); }

[ $failures = 0 ] || exit 1
echo "clang runtime package: every case"
