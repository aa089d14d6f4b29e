#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Usage: bench/run.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" -j2 --target tessary bench_bare_shell bench_bridge_ingest >/dev/null
echo "== machine: $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB, $(uname -srm)"
echo "== bridge ingest"
"$build/bench/bench_bridge_ingest"
echo "== shell start-up and memory"
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" node "$root/bench/shell_startup.mjs" "$build" 2>/dev/null
