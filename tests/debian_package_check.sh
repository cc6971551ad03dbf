#!/bin/sh
# The install rules and the Debian package, as a user meets them:
# `cmake --install` into a prefix, then CPack's package: its name, version,
# files and dependencies (the package of every library the programs need),
# lintian's verdict (any error, warning or information fails), the
# programs hardened and stripped, unpacked into a scratch root with dpkg -x,
# where both programs print their version and the man page reads without a
# warning.
#   sh debian_package_check.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zimbela-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# cmake --install into a prefix.
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log"; echo "FAIL: cmake --install"; exit 1; }
for file in bin/zimbela bin/zimbela98 share/man/man1/zimbela.1.gz; do
    [ -f "$scratch/prefix/$file" ] || fail "cmake --install did not install $file"
done
[ "$(readlink "$scratch/prefix/share/man/man1/zimbela98.1.gz")" = zimbela.1.gz ] ||
    fail "zimbela98.1.gz is not a link to zimbela.1.gz"

# The package.
(cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log"; echo "FAIL: cpack"; exit 1; }
set -- "$scratch"/package/*.deb
[ $# = 1 ] && [ -f "$1" ] || { cat "$scratch/cpack.log"; echo "FAIL: no single .deb: $*"; exit 1; }
deb=$1
echo "package: $(basename "$deb"), $(wc -c <"$deb") bytes"

[ "$(dpkg-deb -f "$deb" Package)" = zimbela ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"

# Depends names, without versions or alternatives' bars.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$' || true)
# Every shared library the programs load comes from a package in Depends.
for program in zimbela zimbela98; do
    for soname in $(readelf -d "$build/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        owners=$(dpkg -S "*/$soname" 2>/dev/null | sed 's/: .*//; s/:[^ ,]*//g; s/,/ /g' | tr ' ' '\n' | grep -v '^$' | sort -u)
        [ -n "$owners" ] || { fail "no package owns $soname"; continue; }
        found=no
        for owner in $owners; do
            printf '%s\n' "$names" | grep -qx "$owner" && found=yes
        done
        [ $found = yes ] || fail "$program needs $soname (package $owners), not in Depends"
    done
done

# Debian's own checker: any error, warning or information (the hardening
# and unneeded-section tags are information) fails.
if command -v lintian >/dev/null 2>&1; then
    # Its temporary files (it leaves some) go with the scratch.
    mkdir "$scratch/tmp"
    if tags=$(TMPDIR="$scratch/tmp" lintian --allow-root --info --display-info --pedantic --fail-on error,warning,info "$deb" 2>&1); then
        echo "lintian: no tags"
    else
        fail "lintian: $tags"
    fi
else
    fail "lintian is not installed (make deps installs it)"
fi
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case "$maintainer" in
    *" <"*@*.*">") echo "Maintainer: $maintainer" ;;
    *) fail "Maintainer \"$maintainer\" is no name and mail address" ;;
esac

contents=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
for file in ./usr/bin/zimbela ./usr/bin/zimbela98 ./usr/share/man/man1/zimbela.1.gz \
            ./usr/share/doc/zimbela/copyright ./usr/share/doc/zimbela/changelog.gz; do
    printf '%s\n' "$contents" | grep -qx "$file" || fail "$file not in the package"
done
printf '%s\n' "$contents" | grep -qx './usr/share/man/man1/zimbela98.1.gz -> zimbela.1.gz' ||
    fail "zimbela98.1.gz in the package is not a link to zimbela.1.gz"

# Unpacked into a scratch root: the programs hardened (bound at start,
# read-only relocations, position-independent, fortified functions) and
# stripped, and they run and say their version.
dpkg -x "$deb" "$scratch/root"
for program in zimbela zimbela98; do
    binary="$scratch/root/usr/bin/$program"
    readelf -d "$binary" | grep -q 'BIND_NOW' || fail "$program is not bound at start (-z now)"
    readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$program has no read-only relocations (-z relro)"
    readelf -hW "$binary" | grep -q 'DYN (Position-Independent Executable' || fail "$program is not position-independent"
    nm -D "$binary" | grep -q '__.*_chk' || fail "$program calls no fortified function (_FORTIFY_SOURCE)"
    sections=$(readelf -SW "$binary")
    for section in .symtab .comment .note .debug_info; do
        printf '%s\n' "$sections" | grep -q " \\$section " && fail "$program keeps the section $section"
    done
done
gzip -dc "$scratch/root/usr/share/doc/zimbela/changelog.gz" | head -1 | grep -q "^zimbela ($version) " ||
    fail "the changelog's first entry is not version $version"
for program in zimbela zimbela98; do
    if output=$("$scratch/root/usr/bin/$program" --version </dev/null 2>&1); then
        case "$output" in
            *"$version"*) echo "$program --version: $output" ;;
            *) fail "$program --version says \"$output\", not version $version" ;;
        esac
    else
        fail "$program --version exited with $?: $output"
    fi
done
page="$scratch/root/usr/share/man/man1/zimbela.1.gz"
if [ -f "$page" ]; then
    warnings=$(gzip -dc "$page" | groff -ww -man -z -t 2>&1)
    [ -z "$warnings" ] || fail "groff on the packaged man page: $warnings"
    gzip -dc "$page" | grep -q '@ZIMBELA_VERSION@' && fail "the man page's version is not filled in"
    gzip -dc "$page" | grep -q "^\.TH ZIMBELA 1 .*$version" || fail "the man page's title line lacks version $version"
fi

[ $failures = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "package checked"
