#!/usr/bin/env bash
# Installs what is needed, builds, makes the demo file and shows it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
mkdir -p out
build/bin/lumora-tool demo out/demo.dcm
echo "run.sh: wrote out/demo.dcm; its elements:"
build/bin/lumora-tool dump out/demo.dcm
