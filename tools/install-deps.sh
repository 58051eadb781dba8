#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (run as root, or with sudo available).
# Packages already present are skipped; npm dependencies come from package-lock.json.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(build-essential cmake ninja-build pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev nlohmann-json3-dev libyaml-cpp-dev libre2-dev libicu-dev
  libcurl4-openssl-dev libssl-dev libbrotli-dev libfmt-dev libasio-dev libgtest-dev
  webkit2gtk-driver xvfb xauth dbus at-spi2-core fonts-noto-cjk imagemagick x11-utils xdotool openbox
  ripgrep poppler-utils librsvg2-bin
  clang libclang-rt-14-dev)
# The machine's own Node.js may already carry npm (a packaged build that conflicts with Debian's npm).
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages of the front end and of the test peers, each from its lock file.
for dir in "$here/frontend" "$here/tests"; do
  [ -f "$dir/package-lock.json" ] || continue
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund)
  fi
done
