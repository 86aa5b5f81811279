#!/bin/sh
# Builds the fuzz targets with clang into $ZEMLO_FUZZ_BUILD (default:
# build-fuzz beside this folder). Usage: fuzz/build.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${ZEMLO_FUZZ_BUILD:-$here/../build-fuzz}
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${JOBS:-1}"
