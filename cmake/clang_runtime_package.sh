#!/bin/sh
# Names the Debian package that holds the sanitizer and libFuzzer runtime of
# the clang that is installed, if that runtime is missing (nothing if it is
# there, or if there is no clang yet). Debian names the package for the
# compiler's version (libclang-rt-N-dev from LLVM 14 on; before, the runtime
# came with libclang-common-N-dev, which clang itself needs), so the name is
# found from the compiler rather than written down.
set -eu
command -v clang >/dev/null 2>&1 || exit 0
# The runtime's directory, in either of the layouts LLVM has used:
# lib/linux/libclang_rt.fuzzer-ARCH.a, or lib/TRIPLE/libclang_rt.fuzzer.a.
runtime=$(clang -print-runtime-dir 2>/dev/null || true)
for library in "$runtime/libclang_rt.fuzzer-$(uname -m).a" "$runtime/libclang_rt.fuzzer.a"; do
    [ -e "$library" ] && exit 0
done
major=$(clang -dumpversion | cut -d. -f1)
for package in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
    if apt-cache show "$package" >/dev/null 2>&1; then
        echo "$package"
        exit 0
    fi
done
# apt knows neither yet (no package lists): the name of today's Debian, which
# the installer's apt-get update then finds.
echo "libclang-rt-$major-dev"
