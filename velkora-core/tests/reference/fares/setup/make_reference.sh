#!/bin/sh
# Replays the set-up orders of fare structures with openjdk-17's
# java.util.HashMap and String.hashCode (Debian openjdk-17-jdk-headless):
#   network_names.tsv    the type names of the shared networks' routes, per
#                        grouping, made by tests/tools/fare_setup_names from a
#                        core build (its path is the first argument)
#   synthetic_names.tsv  hand-written cases
#   setup_orders.tsv     the HashMap iteration orders of types and pairs
# Usage: ./make_reference.sh /work/build/<name>/fare_setup_names
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../../../../../shared/data" && pwd)
"$1" "$data/atlanta" "$data/cobb-county" "$data/beatty" >"$here/network_names.tsv"
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" "$here/SetupOrder.java"
cat "$here/network_names.tsv" "$here/synthetic_names.tsv" >"$classes/names.tsv"
java -cp "$classes" SetupOrder "$classes/names.tsv" "$here/setup_orders.tsv"
