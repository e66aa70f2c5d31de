#!/usr/bin/env bash
# Installs what is needed, builds, makes the demo disc and opens the viewer on it. With no
# display it saves a screenshot of the viewer instead and says where it is.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
mkdir -p out
scripts/make-demo-disc out/demo-disc
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  QT_QPA_PLATFORM=offscreen build/bin/lumora --screenshot out/screenshot.png out/demo-disc
  echo "run.sh: no display; the viewer's window on the demo disc is in $(pwd)/out/screenshot.png"
else
  build/bin/lumora out/demo-disc
fi
