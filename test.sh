#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in an optimised
# build, once under AddressSanitizer + UndefinedBehaviorSanitizer (clang), where
# each fuzz target also runs a few seconds over its seed corpus, and the threaded
# loader test once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
JOBS=$(nproc)
# One style for the whole tree (.clang-format): a file that strays fails here, before
# the long builds.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
# Tests that need a peer (dcmtk, GDCM, pydicom) fail rather than skip when it is missing.
export LUMORA_REQUIRE_PEERS=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$JOBS"
(cd build && ctest --output-on-failure -j"$JOBS")

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMORA_SANITIZE=ON -DLUMORA_FUZZ=ON -DLUMORA_BENCH=OFF
cmake --build build-asan -j"$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$JOBS")

# The loader decodes the next file on a worker thread while the GUI thread builds the
# current image: that test once more under ThreadSanitizer (only what it needs is built).
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMORA_TSAN=ON -DLUMORA_BENCH=OFF
cmake --build build-tsan -j"$JOBS" --target image_pixel_map_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/image_pixel_map_test \
  --gtest_filter='DicomLoader.BatchWithDecodingAheadGivesTheSameImages'
echo "test.sh: all tests passed"
