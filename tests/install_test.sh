#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix and checks what a user gets there:
# the engine runs outside the build tree (-h, bench), the manual page renders
# without warnings, carries the program's version, documents every UCI option
# the engine announces with the range it announces (and the same range for -t
# and -H as for Threads and Hash), and the README is beside it.
#   install_test.sh CMAKE BUILD_DIR BINDIR
set -eu
cmake=$1 build=$2 bindir=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
vek="$prefix/$bindir/vek"
page="$prefix/share/man/man6/vek.6.gz"
[ -x "$vek" ] || fail "no executable $bindir/vek"
[ -f "$page" ] || fail "no manual page share/man/man6/vek.6.gz"
[ -f "$prefix/share/doc/vek/README.md" ] || fail "no share/doc/vek/README.md"

cd /  # nothing of the build tree is at hand
usage=$("$vek" -h) || fail "vek -h exits with status $?"
printf '%s\n' "$usage" | grep -qx -- '-t x  thread count' || fail "vek -h prints no usage: $usage"
bench=$("$vek" bench) || fail "vek bench exits with status $?"
printf '%s\n' "$bench" | grep -Eq '^Nodes searched +: [0-9]+$' || fail "vek bench gives no node count: $bench"

command -v man >/dev/null || fail "man is missing (scripts/setup --test installs it)"
warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about the page: $warnings"
text=$(MANWIDTH=200 man -l "$page" | col -bx)
version=$(printf '%s\n' "$usage" | sed -n 's/^# Version \([^,]*\),.*/\1/p')
printf '%s\n' "$text" | grep -q "Vek $version " || fail "the page does not carry version $version"
options=$(printf 'uci\nquit\n' | "$vek" | sed -n 's/^option name \(.*\) type .*/\1/p')
[ -n "$options" ] || fail "vek announces no UCI option"
printf '%s\n' "$options" | while IFS= read -r name; do
    printf '%s\n' "$text" | grep -qF "$name" || fail "the page does not document UCI option $name"
done
# man writes the en dash of a range as "-" in an ASCII locale.
range_in_page() {
    printf '%s\n' "$text" | grep -Eq -- "$1" || fail "the page does not give $2"
}
printf 'uci\nquit\n' | "$vek" | sed -n 's/^option name \(.*\) type spin default .* min \(.*\) max \(.*\)$/\1|\2|\3/p' |
    while IFS='|' read -r name min max; do
        range_in_page "^ *$name \(spin, $min(–|-)$max[,)]" "the range $min-$max of UCI option $name"
        case $name in
        Threads) range_in_page "^ *-t threads *$" "-t" && range_in_page "Search threads, $min to $max;" "-t $min to $max" ;;
        Hash) range_in_page "size in MB, $min to $max;" "-H $min to $max" ;;
        esac
    done
