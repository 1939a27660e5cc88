#!/usr/bin/env bash
# The demo's script run as a test against a build: every program it names is started as a
# process and must end with status 0, and a program missing from the build fails the run.
# The outputs go to a fresh folder under WORK_DIR, removed when the run succeeds and kept for
# a look when it fails.
# Usage: demo_script_test.sh RUN_SH BUILD_DIR WORK_DIR
set -euo pipefail
mkdir -p "$3"
out=$(mktemp -d "$3/demo_run.XXXXXX")
if bash "$1" "$2" "$out"; then
  rm -rf "$out"
else
  status=$?
  echo "demo_script_test: the demo failed with status $status; its outputs are in $out" >&2
  exit "$status"
fi
