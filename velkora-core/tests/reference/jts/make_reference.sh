#!/bin/sh
# Regenerates jts.ref.gz with JTS 1.19 (Debian: openjdk-17-jdk-headless, libjts-java).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
jar=/usr/share/java/jts-core.jar
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
javac -d "$tmp" -cp "$jar" "$here/JtsReference.java"
java -cp "$jar:$tmp" JtsReference | gzip -9n > "$here/jts.ref.gz"
