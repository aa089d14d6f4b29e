#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a bounded time over its
# committed corpus: the loopback services' handling of outside requests, and the library's save
# of a payload. New findings go to a scratch folder, never into the corpus.
#   tests/fuzz/run.sh [build folder]   (FUZZ_SECONDS per target, 30 by default; FUZZ_FORKS runs
#   each target in that many processes at once, as `make fuzz` does)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-30}"
parallel=()
[ -n "${FUZZ_FORKS:-}" ] && parallel=(-fork="$FUZZ_FORKS" -ignore_crashes=0)
mkdir -p "$out"
launcher=()
command -v ccache >/dev/null && launcher=(ccache)
# The version, as the build gives it, from the project line of CMakeLists.txt.
IFS=. read -r major minor patch < <(sed -n 's/^project(tessary VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -I"$root" $(pkg-config --cflags simdjson icu-uc)
  -DTESSARY_VERSION="\"$major.$minor.$patch\"" -DTESSARY_VERSION_MAJOR="$major" -DTESSARY_VERSION_MINOR="$minor"
  -DTESSARY_VERSION_PATCH="$patch")

# Compiles sources into objects in $out; prints the objects' paths.
compile() {
  for source in "$@"; do
    object="$out/$(echo "$source" | tr / _ | sed 's/\.cc$/.o/')"
    "${launcher[@]}" clang++ "${flags[@]}" -c "$root/$source" -o "$object"
    echo "$object"
  done
}

# Everything the loopback services are made of but the desktop's (the default login settings
# reach Figma through libcurl), and the foundation below them.
loopback=(tests/fuzz/bridge_fuzz.cc figma/endpoints.cc figma/settings.cc figma/url_encoding.cc figma/figma_token.cc
  platform/desktop/helper_thread.cc)
for source in "$root"/loopback/*/*.cc "$root"/foundation/*.cc; do
  relative="${source#"$root"/}"
  [ "$relative" = loopback/login/auth_defaults.cc ] || loopback+=("$relative")
done
mapfile -t objects < <(compile "${loopback[@]}")
clang++ -fsanitize=fuzzer,address,undefined "${objects[@]}" $(pkg-config --libs simdjson libcrypto) -lpthread -o "$out/bridge_fuzz"

library=(platform/sqlite/sqlite.cc tests/fuzz/library_fuzz.cc)
for source in "$root"/library/*.cc "$root"/library/*/*.cc "$root"/foundation/*.cc; do library+=("${source#"$root"/}"); done
mapfile -t objects < <(compile "${library[@]}")
clang++ -fsanitize=fuzzer,address,undefined "${objects[@]}" $(pkg-config --libs simdjson icu-uc sqlite3 libcrypto) -lpthread \
  -o "$out/library_fuzz"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bridge" "$scratch/library"
"$out/bridge_fuzz" "${parallel[@]}" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" "$scratch/bridge" "$root/tests/fuzz/corpus"
"$out/library_fuzz" "${parallel[@]}" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/library-" "$scratch/library" "$root/tests/fuzz/library-corpus"
