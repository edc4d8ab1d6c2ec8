#!/bin/sh
# Regenerates decay.ref.gz from commons-math3's FastMath (Debian:
# openjdk-17-jdk-headless, libcommons-math3-java).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cp_jars=/usr/share/java/commons-math3-3.6.1.jar
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" -cp "$cp_jars" "$here/DecayReference.java"
java -cp "$cp_jars:$classes" DecayReference | gzip -9 -n > "$here/decay.ref.gz"
