#!/bin/sh
# Regenerates ordinates.ref.gz with JTS 1.19 on OpenJDK 17 (Debian:
# openjdk-17-jdk-headless, libjts-java). The JDK's FloatingDecimal is internal
# to java.base; the harness reads its digits through --add-exports.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
jar=/usr/share/java/jts-core.jar
exports=--add-exports=java.base/jdk.internal.math=ALL-UNNAMED
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
javac "$exports" -d "$tmp" -cp "$jar" "$here/OrdinateReference.java"
java "$exports" -cp "$jar:$tmp" OrdinateReference | gzip -9n > "$here/ordinates.ref.gz"
