#!/usr/bin/env bash
# Installs the Debian packages this project needs to build, test and run.
# Runs apt-get update only when something is missing; uses sudo when not root;
# when neither works, prints the exact apt-get line to run by hand.
set -u

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev libfribidi-dev
  zlib1g-dev zip unzip
  python3-pybtex python3-pil python3-bibtexparser bibtool
  nlohmann-json3-dev pandoc texlive-bibtex-extra texlive-binaries
  libpoppler-cpp-dev libsqlite3-dev libssl-dev sqlite3
  qpdf poppler-utils ghostscript
  fonts-dejavu-core fonts-cantarell fonts-noto-core fonts-karla
  fonts-wqy-microhei fonts-noto-color-emoji
  xvfb xauth xdotool x11-utils strace
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing+=("$p") ;;
  esac
done

[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  run=(sudo)
else
  echo "missing packages: ${missing[*]}" >&2
  echo "run as root: apt-get update && $line" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${run[@]}" apt-get update -qq || ! "${run[@]}" $line; then
  echo "could not install the packages; run as root: apt-get update && $line" >&2
  exit 1
fi
