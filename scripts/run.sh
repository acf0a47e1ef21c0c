#!/usr/bin/env bash
# Builds the plug-in and starts its Standalone program.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRINDLEWAVE_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"

app="$build/BrindlewaveBeta_artefacts/${BRINDLEWAVE_BUILD_TYPE:-Debug}/Standalone/Brindlewave Beta"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display is available (DISPLAY is not set), so the plug-in window cannot be shown." >&2
    echo "run: the build is ready at: $app" >&2
    exit 2
fi
exec "$app"
