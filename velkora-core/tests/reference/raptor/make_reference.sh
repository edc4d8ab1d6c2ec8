#!/bin/sh
# Regenerates the committed frequency-offset replays from the Java libraries
# that define them (Debian: openjdk-17-jdk-headless, libcommons-math3-java,
# libtrove3-java):
#   offsets-atlanta.txt, offsets-beatty.txt, and offsets-grown.txt for a
#   made-up layer whose 41 frequency patterns (0, 3, ..., 120, one entry each
#   with headway 600 + pattern) make the hash set grow twice
# Needs the frequency_entries tool of a test build (its directory as $1) and
# the shared data directory ($VELKORA_TEST_DATA, default ../../../../../shared/data).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tool="$1/frequency_entries"
data=${VELKORA_TEST_DATA:-$here/../../../../../shared/data}
cp_jars=/usr/share/java/commons-math3-3.6.1.jar:/usr/share/java/trove4j-3.0.3.jar
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" -cp "$cp_jars" "$here/FrequencyOffsetsReplay.java"
replay() {  # name feed lat lon
  if [ "$2" = grown ]; then
    seq 0 3 120 | awk '{print $1, 0, 0, 600 + $1}' > "$classes/$1.entries"
  else
    "$tool" "$data/$2" > "$classes/$1.entries"
  fi
  java -cp "$cp_jars:$classes" FrequencyOffsetsReplay "$classes/$1.entries" 3 "$3" "$4" 0 1 12345 \
    > "$here/offsets-$1.txt"
}
replay atlanta atlanta/atlanta-blue-green-line.gtfs.zip 33.7537 -84.3901
replay beatty beatty/sample-feed.zip 36.9059 -116.7613
replay grown grown 33.75 -84.39
