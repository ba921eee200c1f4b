#!/usr/bin/env bash
# Runs a Windows test program under Wine, as ctest's emulator. Wine now and
# then ends a program before it ran a line of it: a failure status with
# nothing printed, which no run of a test program gives (its first line comes
# before any test). Such a run is Wine's, not the test's, and is tried once
# more; each second try is added to the file named by WINE_SECOND_RUNS, when
# set, for the test command to report. Standard output passes through as it
# comes, so a test that hangs still shows how far it got.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out" "$out.err"' EXIT
for try in 1 2; do
    wine "$@" 2>"$out.err" | tee "$out"
    status=${PIPESTATUS[0]}
    if [ $try -eq 1 ] && [ $status -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$out.err" ]; then
        [ -z "${WINE_SECOND_RUNS:-}" ] || echo "$(basename "$1") ${*:2}: status $status" >>"$WINE_SECOND_RUNS"
        continue
    fi
    break
done
cat "$out.err" >&2
exit $status
