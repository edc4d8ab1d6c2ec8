#!/bin/sh
# Regenerates orders.txt, the committed iteration orders of the candidate
# table (java.util.HashMap, openjdk-17) and of the departure and egress sets
# (TIntHashSet of Debian's libtrove3-java 3.0.3) of multi-criteria
# itineraries. The test replays the same java.util.Random lists.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cp_jars=/usr/share/java/trove4j-3.0.3.jar
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" -cp "$cp_jars" "$here/McOrderReplay.java"
java -cp "$cp_jars:$classes" McOrderReplay 10000 20 4141 > "$here/orders.txt"
