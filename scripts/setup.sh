#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, then fetches JUCE 8.0.6.
#
# - Debian packages: only the missing ones are installed (apt-get needs root, or sudo).
# - JUCE 8.0.6: Debian 12 ships 7.0.5 only, so the source package of Debian 13 is fetched through a
#   side apt configuration in .deps/apt (the system's apt sources are not touched). apt verifies the
#   files against Debian's signed index. The unpacked tree ends up in .deps/juce.
#
# - The fixes in scripts/juce-patches are applied to that tree (see each patch for why).
#
# Safe to run again: with everything in place it only checks and returns.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
juce_upstream="8.0.6"
juce_wanted="8.0.6+ds-2"

packages=(
    build-essential cmake ninja-build pkg-config dpkg-dev patch python3 ccache lld
    libasound2-dev libcurl4-gnutls-dev libfreetype-dev libfontconfig-dev libx11-dev libxext-dev
    libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxrender-dev
    libwebkit2gtk-4.1-dev libgtk-3-dev libpng-dev libjpeg-dev zlib1g-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev
    libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libxtst-dev
    clang libclang-rt-14-dev
    openssl curl iptables lame
    xvfb xauth
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! as_root apt-get install -y --no-install-recommends "${missing[@]}"; then
        as_root apt-get update || true
        as_root apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

debian_mirror() {
    # The archive address the machine already uses for its own packages.
    local uri
    uri="$(grep -hE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
               /etc/apt/sources.list.d/*.sources 2>/dev/null \
           | grep -oE 'https?://[^ ]*debian[^ ]*' | grep -v security | head -n 1 || true)"
    echo "${uri:-http://deb.debian.org/debian}"
}

patches_digest() {
    cat "$root"/scripts/juce-patches/*.patch 2>/dev/null | sha256sum | cut -d' ' -f1
}

fetch_juce() {
    local stamp="$deps/juce/.brindlewave-version"
    if [ -f "$deps/juce/CMakeLists.txt" ] && [ -f "$stamp" ] \
       && [ "$(sed -n 2p "$stamp")" = "$(patches_digest)" ]; then
        return 0
    fi
    local apt_dir="$deps/apt"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    cat > "$apt_dir/sources.list.d/trixie-src.sources" <<EOF
Types: deb-src
URIs: $(debian_mirror)
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    local apt_opts=(
        -o "Dir::Etc::sourcelist=/dev/null"
        -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
        -o "Dir::State::lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Sandbox::User=root"
    )
    echo "setup: fetching the JUCE $juce_upstream source package"
    apt-get "${apt_opts[@]}" update

    # The archive keeps only the current Debian revision: take it as long as upstream is 8.0.6.
    local version
    version="$(apt-cache "${apt_opts[@]}" showsrc juce 2>/dev/null \
               | awk '/^Version:/ {print $2}' | sort -V | tail -n 1)"
    case "$version" in
        "$juce_wanted") ;;
        "$juce_upstream"+ds-*) echo "setup: note: using Debian revision $version of JUCE $juce_upstream" ;;
        *) echo "setup: JUCE $juce_upstream is not in the archive (found '${version:-nothing}')" >&2; exit 1 ;;
    esac

    local work="$deps/juce-src"
    rm -rf "$work" "$deps/juce"
    mkdir -p "$work"
    (cd "$work" && apt-get "${apt_opts[@]}" source "juce=$version")
    local tree
    tree="$(find "$work" -maxdepth 1 -type d -name "juce-$juce_upstream*" | head -n 1)"
    [ -n "$tree" ] && [ -f "$tree/CMakeLists.txt" ] || { echo "setup: unpacked JUCE tree not found" >&2; exit 1; }
    grep -q "VERSION $juce_upstream" "$tree/CMakeLists.txt" \
        || { echo "setup: the unpacked tree is not JUCE $juce_upstream" >&2; exit 1; }
    for patch_file in "$root"/scripts/juce-patches/*.patch; do
        [ -e "$patch_file" ] || continue
        echo "setup: applying $(basename "$patch_file")"
        patch -p1 --forward --quiet -d "$tree" < "$patch_file"
    done
    mv "$tree" "$deps/juce"
    rm -rf "$work"
    printf '%s\n%s\n' "$version" "$(patches_digest)" > "$stamp"
}

install_packages
fetch_juce
echo "setup: ready (JUCE $(head -n 1 "$deps/juce/.brindlewave-version") in .deps/juce)"
