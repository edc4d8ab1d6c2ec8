#!/bin/sh
# Regenerates shape_cuts.ref.gz with JTS 1.19 (Debian: openjdk-17-jdk-headless, libjts-java).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
jar=/usr/share/java/jts-core.jar
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
javac -d "$tmp" -cp "$jar" "$here/ShapeCutReference.java"
java -cp "$jar:$tmp" ShapeCutReference | gzip -9n > "$here/shape_cuts.ref.gz"
