#!/bin/sh
# Folder links for the cleaner's tests, made from the host side: Wine cannot make links or
# junctions itself. Runs natively, before the Wine tests that need it.
set -eu
base="${NDF_WINE_FIXTURES:?set by scripts/test-windows}/links"
rm -rf "$base"
mkdir -p "$base/root/sub" "$base/outside/inner"
echo "garder" >"$base/outside/keep.txt"
echo "garder aussi" >"$base/outside/inner/deep.txt"
ln -s ../outside "$base/root/relative-link"
ln -s "$base/outside" "$base/root/sub/absolute-link"
