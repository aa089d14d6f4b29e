#!/usr/bin/env bash
# Fails when a native file is not laid out as .clang-format says; names the files.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files -- '*.cc' '*.h' ':!:ui/**' ':!:plugin/**')
clang-format --dry-run --Werror "${files[@]}"
