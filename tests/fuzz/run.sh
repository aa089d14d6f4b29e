#!/usr/bin/env bash
# Builds the loopback fuzz target with clang's libFuzzer and runs it for a bounded time over
# the committed corpus. New findings go to a scratch folder, never into the corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-30}"
mkdir -p "$out"
launcher=()
command -v ccache >/dev/null && launcher=(ccache)
sources=(loopback/http.cc loopback/json_check.cc core/big_buffer.cc loopback/bridge_queue.cc loopback/bridge_service.cc
         loopback/listener.cc loopback/auth_service.cc loopback/session_store.cc loopback/figma_proxy.cc figma/url_encoding.cc
         core/storage.cc core/settings.cc)
objects=()
for source in "${sources[@]}" tests/fuzz/bridge_fuzz.cc; do
  object="$out/$(basename "$source" .cc).o"
  "${launcher[@]}" clang++ -std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined \
    -I"$root" $(pkg-config --cflags simdjson) -c "$root/$source" -o "$object"
  objects+=("$object")
done
clang++ -fsanitize=fuzzer,address,undefined "${objects[@]}" $(pkg-config --libs simdjson) -lpthread -o "$out/bridge_fuzz"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$out/bridge_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" "$scratch" "$root/tests/fuzz/corpus"
