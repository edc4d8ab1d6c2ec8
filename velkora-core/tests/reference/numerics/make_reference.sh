#!/bin/sh
# Regenerates the committed numerics tables and reference values from the
# Java libraries that define them (Debian: openjdk-17-jdk-headless,
# libcommons-math3-java, libtrove3-java):
#   ../../../src/numerics/generated/{fastmath_tables,fastmath_trig_tables,jcompat_primes}.cpp (tables)
#   fastmath.ref.gz, jcompat.ref.gz                                    (values)
# Extra arguments are passed to NumericsReference instead, e.g.
#   ./make_reference.sh --dump sin_wide 3
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../../src" && pwd)
cp_jars=/usr/share/java/commons-math3-3.6.1.jar:/usr/share/java/trove4j-3.0.3.jar
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" -cp "$cp_jars" "$here/ExtractTables.java" "$here/NumericsReference.java"
if [ $# -gt 0 ]; then
  exec java -cp "$cp_jars:$classes" NumericsReference "$@"
fi
java -cp "$cp_jars:$classes" ExtractTables "$src"
java -cp "$cp_jars:$classes" NumericsReference "$here"
gzip -9 -n -f "$here/fastmath.ref" "$here/jcompat.ref"
