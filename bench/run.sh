#!/usr/bin/env bash
# Runs the benchmarks and prints their figures, each against its floor in the same run.
#   bench/run.sh [build folder]          BENCH_FRAMES=1000000 adds the million-frame runs
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" -j2 --target tessary bench_bare_shell bench_bridge_ingest bench_library_save \
  bench_library_search bench_library_corpus bench_thumbnail_bytes bench_payload_parse bench_meaning_search \
  bench_meaning_eval >/dev/null
echo "== machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, $(uname -srm)"
echo "== bridge ingest"
"$build/bench/bench_bridge_ingest"
echo "== reading a 10,000-frame payload"
"$build/bench/bench_payload_parse" 10000 9
echo "== saving a 10,000-frame payload"
"$build/bench/bench_library_save" 10000 9
echo "== thumbnails on disk"
"$build/bench/bench_thumbnail_bytes" "$root/docs/screenshots" 300
echo "== native search, 100,000 frames"
"$build/bench/bench_library_search" 100000 30
echo "== related search by meaning, 100,000 frames (2 cores)"
taskset -c 0,1 "$build/bench/bench_meaning_search" 100000 60
echo "== search by meaning on the evaluation set, with the real model (2 cores)"
TESSARY_MEANING_MODULES="$build" taskset -c 0,1 "$build/bench/bench_meaning_eval" 2
echo "== shell start-up and memory"
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" node "$root/bench/shell_startup.mjs" "$build" 2>/dev/null
echo "== picture and body bombs"
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" node "$root/bench/bombs.mjs" "$build" 2>/dev/null | grep -v SpiRegistry
echo "== the plugin sending 50,000 frames"
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" node "$root/bench/plugin_send.mjs" "$build" 2>/dev/null | grep -v SpiRegistry
echo "== the real app, 100,000 frames"
BENCH_FRAMES=100000 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" node "$root/bench/app_scale.mjs" "$build" 2>/dev/null
if [ "${BENCH_FRAMES:-}" = 1000000 ]; then
  echo "== native search, 1,000,000 frames"
  "$build/bench/bench_library_search" 1000000 30
  echo "== related search by meaning, 1,000,000 frames (2 cores)"
  taskset -c 0,1 "$build/bench/bench_meaning_search" 1000000 60
  echo "== the real app, 1,000,000 frames"
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" node "$root/bench/app_scale.mjs" "$build" 2>/dev/null
fi
