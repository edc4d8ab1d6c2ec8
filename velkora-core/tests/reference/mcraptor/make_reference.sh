#!/bin/sh
# Regenerates sampler.txt, the replay of the multi-criteria search's
# departure sampler for the cases of sampler-cases.txt, from the Java library
# that defines the draws (Debian: openjdk-17-jdk-headless,
# libcommons-math3-java). The "tight" case (300 draws in 600 s) runs the
# whole 10^6 attempts and takes a few seconds.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
jars=/usr/share/java/commons-math3-3.6.1.jar
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -d "$classes" -cp "$jars" "$here/SamplerReplay.java"
java -cp "$jars:$classes" SamplerReplay "$here/sampler-cases.txt" > "$here/sampler.txt"
