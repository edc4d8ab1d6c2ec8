#!/bin/sh
# Regenerates the committed orders of the expanded matrices from the Java
# libraries that define them (Debian: openjdk-17-jdk-headless,
# libtrove3-java):
#   route-compare.txt  String.compareTo on random route ids
#   egress-order.txt   TIntHashSet iteration order of random egress stop sets
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cp_jars=/usr/share/java/trove4j-3.0.3.jar
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" -cp "$cp_jars" "$here/ExpandedOrderReplay.java"
java -cp "$cp_jars:$classes" ExpandedOrderReplay compare 3000 34 > "$here/route-compare.txt"
java -cp "$cp_jars:$classes" ExpandedOrderReplay egress 600 3434 > "$here/egress-order.txt"
