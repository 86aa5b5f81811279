#!/usr/bin/env bash
# Installs the Debian packages this project needs: "run" (the default) for
# building and running, "test" for that and the tests.
# Runs apt-get update only when something is missing; uses sudo when not root;
# when neither works, prints the exact apt-get line to run by hand.
set -u

# Two sets: what building and running need (make run), and what the tests
# add (make test installs both): test frameworks and the independent judges.
run_packages=(
  build-essential cmake pkg-config python3
  libsdl2-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev libfribidi-dev
  zlib1g-dev nlohmann-json3-dev libpoppler-cpp-dev libsqlite3-dev libssl-dev
  fonts-dejavu-core fonts-cantarell fonts-noto-core fonts-karla
  fonts-wqy-microhei fonts-noto-color-emoji
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  zip unzip sqlite3
  python3-pybtex python3-pil python3-bibtexparser bibtool
  pandoc texlive-bibtex-extra texlive-binaries texlive-latex-base biber
  qpdf poppler-utils ghostscript
  xvfb xauth xdotool x11-utils strace
  clang libclang-rt-14-dev
)

case "${1:-run}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: deps.sh [run|test]" >&2; exit 2 ;;
esac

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
