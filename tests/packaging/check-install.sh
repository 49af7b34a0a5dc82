#!/usr/bin/env bash
# Installs the build into a fresh DESTDIR under /usr, checks every file a desktop and a shell
# need, and runs the installed program on a generated store with no build paths around it.
# Usage: check-install.sh BUILD_DIR VERSION TARNVALE_GEN
set -euo pipefail
build_dir=$1 version=$2 generator=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

DESTDIR=$root cmake --install "$build_dir" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }

# Everything installed, and nothing else: a stray file (a test program, a static library)
# would end up in the package too.
expected=(
    usr/bin/tarnvale
    usr/share/applications/tarnvale.desktop
    usr/share/icons/hicolor/scalable/apps/tarnvale.svg
    usr/share/icons/hicolor/48x48/apps/tarnvale.png
    usr/share/icons/hicolor/256x256/apps/tarnvale.png
    usr/share/man/man1/tarnvale.1.gz
    usr/share/bash-completion/completions/tarnvale
)
(cd "$root" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
diff -u "$work/expected" "$work/installed" || fail "the installed files differ from the list above"

bin=$root/usr/bin/tarnvale
[ -x "$bin" ] || fail "usr/bin/tarnvale is not executable"
# No run path back into the build tree: the installed program must find its libraries in the
# system's folders alone.
if readelf -d "$bin" | grep -E 'RPATH|RUNPATH'; then fail "usr/bin/tarnvale keeps a run path"; fi

desktop=$root/usr/share/applications/tarnvale.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects tarnvale.desktop"
grep -qx 'Exec=tarnvale' "$desktop" || fail "the desktop entry does not start tarnvale"
grep -qx 'Icon=tarnvale' "$desktop" || fail "the desktop entry does not name the icon tarnvale"

# A PNG's width and height are the two big-endian words after "IHDR" (bytes 16 to 23).
for size in 48 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/tarnvale.png
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$w $h" = "$size $size" ] || fail "the ${size}x${size} icon is ${w}x${h}"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/tarnvale.svg" ||
    fail "the scalable icon is no SVG"

# The man page renders without a warning and names every command and option the program
# itself lists, and every exit code.
man=$root/usr/share/man/man1/tarnvale.1.gz
gzip -t "$man" || fail "the man page is not a gzip file"
warnings=$(zcat "$man" | groff -man -Tutf8 -ww -z 2>&1) || true
[ -z "$warnings" ] || fail "groff warns about the man page: $warnings"
page=$(zcat "$man" | sed 's/\\-/-/g')
grep -q "^\.TH TARNVALE 1 .*$version" <<<"$page" || fail "the man page does not carry version $version"
unset LD_LIBRARY_PATH
commands=$("$bin" --help | grep -oE '^ *(Usage:)? *tarnvale [a-z]+' | awk '{print $NF}' | sort -u)
[ -n "$commands" ] || fail "tarnvale --help lists no commands"
for command in $commands check; do
    grep -qE "^\.B (tarnvale )?$command\b" <<<"$page" || fail "the man page does not describe $command"
done
for command in $commands; do
    # --help-all is Qt's own, the same in every Qt program.
    for option in $("$bin" "$command" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' |
        grep -oE -- '--[a-z-]+' | grep -vx -- '--help-all'); do
        grep -qE -- "(^|[ \"])$option($|[ \",])" <<<"$page" ||
            fail "the man page does not name $command $option"
    done
done
for code in 0 1 2 3 4; do
    grep -A1 -x '.TP' <<<"$page" | grep -qx ".B $code" || fail "the man page does not explain exit code $code"
done

cmp -s "$root/usr/share/bash-completion/completions/tarnvale" \
    "$(dirname "$0")/../../packaging/tarnvale.bash-completion" ||
    fail "the installed bash completion is not the project's"

# The installed program on a small generated store, with nothing but system libraries.
"$bin" --version | grep -qx "tarnvale $version" || fail "tarnvale --version does not print $version"
"$generator" --dir "$work/demo" --orders 200 --lines 600 >/dev/null
export TARNVALE_JOURNAL=$work/journal.db
if "$bin" run --store "$work/demo/store.db" --file "$work/demo/billing-center.csv" \
    --report "$work/report.pdf" >"$work/run.out" 2>"$work/run.err"; then
    grep -qx "Report: $work/report.pdf" "$work/run.out" || fail "the run printed no report line"
    grep -qE '^Shipments: [1-9]' "$work/run.out" || fail "the run found no shipments"
    [ "$(head -c4 "$work/report.pdf")" = "%PDF" ] || fail "the run wrote no PDF"
else
    fail "the installed tarnvale run failed: $(cat "$work/run.err")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed files check out"
