#!/usr/bin/env bash
# The cross build's emulator: runs a Windows program under Wine for CTest and
# test discovery.
#
# A fault in the Windows program comes back from Wine as an exit code (an
# unhandled page fault is 5), never as a signal. A wine process that dies by a
# signal is Wine itself crashing, which Wine 8 does now and then on a loaded
# machine as a process exits, after the program has finished (seen once in
# 487 tests on a 2-core machine, with the test's own output saying it passed).
# Such a run says so on stderr and runs once more; a second death by a signal,
# and every exit code, is the run's result.
set -u
wine "$@"
status=$?
if [ "$status" -gt 128 ]; then
  echo "wine-run: wine died by signal $((status - 128)) running $1; running it once more" >&2
  wine "$@"
  status=$?
fi
exit "$status"
