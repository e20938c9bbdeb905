#!/bin/sh
# A test program that is killed, or that Qt Test's watchdog aborts, leaves no process it started:
# each run below marks the program's environment, waits until it runs a child of each kind named,
# ends it, and looks for any process still carrying the mark.
# Usage: leaves_no_process.sh <fixture_holder> [<e2e_browser_session_test>]
set -u
holder="$1"
browser="${2:-}"
if [ "$(id -u)" != 0 ]; then
  echo "network namespaces need root"
  exit 77
fi
failed=0

marked() { { grep -lsFz "$mark" /proc/[0-9]*/environ || true; } | cut -d/ -f3; }
kinds() { for pid in $(marked); do cat "/proc/$pid/comm" 2>/dev/null; done | sort -u | tr '\n' ' '; }
# True once every kind named in $expected runs.
allRunning() {
  running=" $(kinds)"
  for kind in $expected; do
    case "$running" in *" $kind "*) ;; *) return 1 ;; esac
  done
}
fail() { echo "FAIL ($run): $*"; failed=1; }

# run <name> <kill|watchdog> <kinds expected> <program> [arguments...]
run() {
  run="$1" how="$2" expected="$3"
  shift 3
  mark="RYN_LEAVES_NO_PROCESS=$$-$run-$(date +%s%N)"
  output="$PWD/$run.log"
  env "$mark" "$@" >"$output" 2>&1 &
  program=$!
  # Starting all of it under the sanitizers on a loaded machine takes a while; bounded at 180 s.
  tries=0
  until allRunning; do
    tries=$((tries + 1))
    if [ "$tries" -gt 900 ] || ! kill -0 "$program" 2>/dev/null; then
      fail "these did not all run: $expected (running: $(kinds)); the program's output:"
      tail -n 30 "$output"
      break
    fi
    sleep 0.2
  done
  echo "$run: running $(kinds)"
  if [ "$how" = kill ]; then
    kill -9 "$program"
  fi
  # The watchdog's limit is the program's environment's; the program must be gone within 200 s.
  tries=0
  while kill -0 "$program" 2>/dev/null && [ "$tries" -lt 1000 ]; do
    tries=$((tries + 1))
    sleep 0.2
  done
  if kill -0 "$program" 2>/dev/null; then
    fail "the program did not end"
    kill -9 "$program"
  fi
  wait "$program"
  status=$?
  echo "$run: the program ended with status $status"
  if [ "$how" = watchdog ] && ! grep -q "timed out" "$output"; then
    fail "the program did not end by Qt Test's watchdog; its output:"
    tail -n 30 "$output"
  fi
  # Its children get SIGKILL as it ends; a loaded machine may take a few seconds to end them all.
  tries=0
  while [ -n "$(marked)" ] && [ "$tries" -lt 150 ]; do
    tries=$((tries + 1))
    sleep 0.2
  done
  left="$(marked)"
  if [ -n "$left" ]; then
    fail "these processes were left running (now stopped):"
    for pid in $left; do
      echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
      kill -9 "$pid" 2>/dev/null
    done
  fi
  # A program that is killed cannot remove its network namespaces: they go here.
  for space in $(ip netns list | cut -d' ' -f1 | grep -- "-$program\$"); do
    ip netns del "$space"
  done
}

everything="Xvfb openbox trayer pulseaudio bench_session ryn python3 node chromium"
run killed kill "$everything" "$holder"
run aborted watchdog "$everything" env QTEST_FUNCTION_TIMEOUT=150000 "$holder"
if [ -n "$browser" ] && [ -x /usr/bin/chromium ]; then
  run browser-killed kill "Xvfb bench_session node chromium" "$browser"
fi
exit "$failed"
