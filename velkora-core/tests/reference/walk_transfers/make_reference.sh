#!/bin/sh
# Regenerates the reference of the walking transfers: the replay input of the
# shared areas atlanta, cobb-county and beatty, written by our network build
# (transfer_replay_input of a velkora-core build), and the transfers that
# TransferReplay.java computes from it with GNU Trove 3.0.3 (Debian
# libtrove3-java) on Java 17.
#   make_reference.sh BUILD_DIR [SHARED_DATA_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1
data=${2:-$here/../../../../../shared/data}
trove=/usr/share/java/trove4j-3.0.3.jar
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
"$build/transfer_replay_input" "$data" atlanta cobb-county beatty > "$classes/input.txt"
javac -cp "$trove" -d "$classes" "$here/TransferReplay.java"
java -cp "$trove:$classes" TransferReplay < "$classes/input.txt" > "$here/transfers.txt"
gzip -9 -n -c "$classes/input.txt" > "$here/input.txt.gz"
