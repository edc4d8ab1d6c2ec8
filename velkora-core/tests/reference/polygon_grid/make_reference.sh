#!/bin/sh
# Regenerates the checkpoint files of the polygon grid's step sequences from
# the unordered maps of libc++ (clang++ -stdlib=libc++; Debian clang,
# libc++-dev, libc++abi-dev) and of libstdc++ (g++ 12).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
clang++ -std=c++20 -stdlib=libc++ -O2 -o "$tmp/libcxx" "$here/map_steps.cpp"
"$tmp/libcxx" > "$here/libc++_steps.txt"
g++ -std=c++20 -O2 -o "$tmp/libstdcxx" "$here/map_steps.cpp"
"$tmp/libstdcxx" > "$here/libstdc++_steps.txt"
