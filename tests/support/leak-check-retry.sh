#!/usr/bin/env bash
# Runs one test program of the sanitizer build. LeakSanitizer stops every thread of the process at
# exit to look for leaks; on rare runs its own tracer crashes doing so ("Tracer caught signal"),
# with the driver's worker threads winding down. Then no leak check took place at all: the program
# is run once more, so that it does. Any other failure is the test's own and is reported as it is.
set -u
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
rc=$?
cat "$out"
cat "$err" >&2
if [ "$rc" -ne 0 ] && grep -q "Tracer caught signal" "$err" &&
   ! grep -q -E "ERROR: (AddressSanitizer|LeakSanitizer: detected|libFuzzer)|runtime error:|\[  FAILED  \]" "$out" "$err"; then
  echo "leak-check-retry: LeakSanitizer's tracer crashed before checking for leaks; running once more" >&2
  "$@"
  rc=$?
fi
exit "$rc"
