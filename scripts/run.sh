#!/usr/bin/env bash
# Builds the plug-in and starts its Standalone program, showing a web UI in the plug-in window.
#
# - BRINDLEWAVE_WEBUI_URL unset or empty: the local test web UI. The dev server (test page and fake
#   service) runs in the background while the program runs and stops when it exits. The program runs
#   with a home folder of its own, build/dev-home, so that your real settings are left alone: the dev
#   server points its restored state at itself and binds the sign-in saved there ("demo"/"demo"
#   unless another is saved) to its own address, so the page can sign in.
# - BRINDLEWAVE_WEBUI_URL set: that web UI, with your own home folder and settings.
#
# The window needs an X display; without one this says so and exits with status 2.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRINDLEWAVE_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"

app="$build/BrindlewaveBeta_artefacts/${BRINDLEWAVE_BUILD_TYPE:-Debug}/Standalone/Brindlewave Beta"
devserver="$build/tools/devserver/brindlewave-devserver"

if [ -z "${DISPLAY:-}" ]; then
    echo "run: there is no X display (DISPLAY is not set), so the plug-in window cannot be shown." >&2
    echo "run: start it from a desktop session, or under Xvfb: xvfb-run -a bash scripts/run.sh" >&2
    echo "run: the build is ready at: $app" >&2
    exit 2
fi

if [ -n "${BRINDLEWAVE_WEBUI_URL:-}" ]; then
    echo "run: showing the web UI at $BRINDLEWAVE_WEBUI_URL"
    exec "$app"
fi

# A home folder for the program, with its runtime folder; the dev server saves the sign-in there.
dev_home="$build/dev-home"
mkdir -p "$dev_home/run"
chmod 700 "$dev_home/run"

url_file="$(mktemp)"
"$devserver" --url-file "$url_file" --standalone-home "$dev_home" &
devserver_pid=$!

stop_devserver() {
    kill "$devserver_pid" 2>/dev/null || true
    wait "$devserver_pid" 2>/dev/null || true
    rm -f "$url_file"
}
trap stop_devserver EXIT

for _ in $(seq 1 100); do
    [ -s "$url_file" ] && break
    kill -0 "$devserver_pid" 2>/dev/null || { echo "run: the dev server did not start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$url_file" ] || { echo "run: the dev server did not report its address" >&2; exit 1; }

BRINDLEWAVE_WEBUI_URL="$(cat "$url_file")"
export BRINDLEWAVE_WEBUI_URL
echo "run: showing the local test web UI at $BRINDLEWAVE_WEBUI_URL (home folder: $dev_home)"

# X finds its access cookie through HOME unless XAUTHORITY names it.
xauthority="${XAUTHORITY:-$HOME/.Xauthority}"

status=0
XAUTHORITY="$xauthority" \
    HOME="$dev_home" \
    XDG_CONFIG_HOME="$dev_home/.config" \
    XDG_DATA_HOME="$dev_home/.local/share" \
    XDG_CACHE_HOME="$dev_home/.cache" \
    XDG_STATE_HOME="$dev_home/.local/state" \
    XDG_RUNTIME_DIR="$dev_home/run" \
    "$app" || status=$?
exit "$status"
