#!/usr/bin/env bash
# Installs the Debian packages Tessary needs to build, run and test. Safe to run again:
# it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache git
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libsimdjson-dev libsqlite3-dev sqlite3 libicu-dev
  libsecret-1-dev libbrotli-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  libtorch-dev libopenblas0-pthread libsentencepiece-dev
  nodejs npm
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  at-spi2-core imagemagick procps curl
  chromium fonts-dejavu-core fonts-noto-color-emoji
  wamerican
  dpkg-dev file lintian appstream desktop-file-utils librsvg2-common x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# A machine that already has a newer Node.js outside Debian's packages keeps it.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
