#!/bin/sh
# Regenerates strictmath.txt.gz from java.lang.StrictMath (openjdk-17).
set -e
cd "$(dirname "$0")"
java StrictMathReference.java | gzip -9 -n > strictmath.txt.gz
