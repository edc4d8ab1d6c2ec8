#!/bin/sh
# Regenerates representative.ref.gz with Java 17 (Debian openjdk-17-jdk-headless).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" "$here/RepresentativeTrip.java"
java -cp "$classes" RepresentativeTrip > "$here/representative.ref"
gzip -9 -n -f "$here/representative.ref"
