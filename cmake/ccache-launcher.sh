#!/bin/sh
# Compiler launcher: ccache with paths taken relative to this source tree, so that every clone of the
# project (and every CI checkout) shares one cache.
CCACHE_BASEDIR="$(cd "$(dirname "$0")/.." && pwd)"
CCACHE_NOHASHDIR=true
export CCACHE_BASEDIR CCACHE_NOHASHDIR
exec ccache "$@"
