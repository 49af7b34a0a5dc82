#!/usr/bin/env bash
# Sources the bash completion and calls it as bash would, with COMP_WORDS and COMP_CWORD set,
# for a table of command lines; then checks that every option the program lists is offered.
# Usage: completion-test.sh COMPLETION_FILE TARNVALE
set -uo pipefail
completion=$(realpath "$1") bin=$(realpath "$2")
# shellcheck source=/dev/null
source "$completion"
failures=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sub" "$work/sub dir"
touch "$work/data.csv" "$work/my store.db" "$work/sub/inner.csv" "$work/x[ab].csv" "$work/xa.csv"
cd "$work" || exit 1

# Completes the command line $1, whose last word is the one being completed (an empty last
# word is written as a trailing blank), and prints the sorted replies, one a line.
complete_line() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tarnvale
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local line=$1 expected=$2 got
    got=$(complete_line "$line" | paste -sd' ')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line' completes to [$got], expected [$expected]" >&2
        failures=$((failures + 1))
    fi
}

# "=" is a word of its own in bash, as in --kind=mail-innovations.
cases=(
    "tarnvale |check history run undo"
    "tarnvale h|history"
    "tarnvale u|undo"
    "tarnvale --v|--version"
    "tarnvale --s|--screenshot --store"
    "tarnvale run --k|--kind"
    "tarnvale run --kind |analysis-tool billing-center mail-innovations"
    "tarnvale run --kind m|mail-innovations"
    "tarnvale run --kind = a|analysis-tool"
    "tarnvale run --kind =|analysis-tool billing-center mail-innovations"
    "tarnvale run --no-|--no-adjustments --no-findings --no-report --no-weight"
    "tarnvale run --store |data.csv my store.db sub sub dir x[ab].csv xa.csv"
    "tarnvale run --store my|my store.db"
    "tarnvale run --store = d|data.csv"
    "tarnvale run --store s.db --file sub/|sub/inner.csv"
    "tarnvale run --report d|data.csv"
    "tarnvale run --file x|x[ab].csv xa.csv"
    "tarnvale run --export |sub sub dir"
    "tarnvale run --export sub/|"
    "tarnvale run --store s.db --file f.csv --r|--report --report-only"
    "tarnvale run --kind mail-innovations --f|--file --findings --force"
    "tarnvale history --|--help --store --version"
    "tarnvale undo --store s.db --|--force --help --store --version"
    "tarnvale undo --store |data.csv my store.db sub sub dir x[ab].csv xa.csv"
    "tarnvale check --|--file --help --kind --store --version"
    "tarnvale check --file d|data.csv"
    "tarnvale --store s.db run --no-w|--no-weight"
    "tarnvale --screenshot |data.csv my store.db sub sub dir x[ab].csv xa.csv"
    "tarnvale --screenshot w.png --|--file --help --run --screenshot --store --version"
    "tarnvale nonsense --|"
)
for case in "${cases[@]}"; do
    expect "${case%%|*}" "${case#*|}"
done

# Every option the program itself lists for a command is offered after that command.
commands=$("$bin" --help | grep -oE '^ *(Usage:)? *tarnvale [a-z]+' | awk '{print $NF}' | sort -u)
[ -n "$commands" ] || { echo "FAIL: tarnvale --help lists no commands" >&2; failures=$((failures + 1)); }
for command in $commands; do
    offered=" $(complete_line "tarnvale $command --" | paste -sd' ') "
    for option in $("$bin" "$command" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' |
        grep -oE -- '--[a-z-]+' | grep -vx -- '--help-all'); do
        if [[ $offered != *" $option "* ]]; then
            echo "FAIL: 'tarnvale $command $option' is not completed" >&2
            failures=$((failures + 1))
        fi
    done
done

if ((failures)); then
    echo "$failures completion case(s) failed" >&2
    exit 1
fi
echo "${#cases[@]} completion cases and the program's own options passed"
