#!/usr/bin/env bash
# Seeds for pbf_fuzz in velkora-core/fuzz/corpus/pbf (git-ignored): the shared
# OSM files, raw-blob variants, small extracts, and every Blob message and
# inflated block of those files as inputs of their own.
#   make_pbf_corpus.sh [SHARED_DATA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=${1:-$here/../../../shared/data}
out=$here/corpus/pbf
mkdir -p "$out"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
n=0
for f in $(find "$data" -name '*.pbf' | sort); do
  n=$((n + 1))
  cp "$f" "$out/file-$n.pbf"
  osmium cat --no-progress -O "$f" -o "$out/raw-$n.pbf" -f pbf,pbf_compression=none
  # A small extract around the middle of the file's box, raw and compressed.
  bbox=$(osmium fileinfo -e -g data.bbox "$f" | tr -d '()')
  IFS=, read -r x0 y0 x1 y1 <<<"$bbox"
  mid=$(python3 -c "x=($x0+$x1)/2; y=($y0+$y1)/2; print(f'{x-0.002},{y-0.002},{x+0.002},{y+0.002}')")
  osmium sort --no-progress -O "$f" -o "$tmp/sorted.osm.pbf"
  osmium extract --no-progress -O -b "$mid" "$tmp/sorted.osm.pbf" -o "$tmp/small.osm.pbf" -s simple \
    || continue  # files with repeated ids cannot be extracted
  osmium cat --no-progress -O "$tmp/small.osm.pbf" -o "$out/small-raw-$n.pbf" -f pbf,pbf_compression=none
  osmium cat --no-progress -O "$tmp/small.osm.pbf" -o "$out/small-plain-$n.pbf" -f pbf,pbf_dense_nodes=false
done
# Blob messages and inflated blocks of the small files, one per input.
python3 - "$out" <<'PY'
import os, sys, zlib
out = sys.argv[1]
def fields(b):
    i = 0
    while i < len(b):
        k = 0; s = 0
        while True:
            c = b[i]; i += 1; k |= (c & 0x7F) << s; s += 7
            if c < 0x80: break
        wt = k & 7
        if wt == 0:
            v = 0; s = 0
            while True:
                c = b[i]; i += 1; v |= (c & 0x7F) << s; s += 7
                if c < 0x80: break
            yield k >> 3, v
        elif wt == 2:
            n = 0; s = 0
            while True:
                c = b[i]; i += 1; n |= (c & 0x7F) << s; s += 7
                if c < 0x80: break
            yield k >> 3, b[i:i + n]; i += n
for name in sorted(os.listdir(out)):
    if not name.startswith("small-"): continue
    data = open(os.path.join(out, name), "rb").read()
    off = 0; k = 0
    while off < len(data):
        hl = int.from_bytes(data[off:off + 4], "big")
        h = dict(fields(data[off + 4:off + 4 + hl]))
        blob = data[off + 4 + hl:off + 4 + hl + h[3]]
        off += 4 + hl + h[3]
        k += 1
        open(os.path.join(out, f"blob-{name}-{k}"), "wb").write(blob)
        b = dict(fields(blob))
        block = b.get(1) or (zlib.decompress(b[3]) if 3 in b else b"")
        open(os.path.join(out, f"block-{name}-{k}"), "wb").write(block)
PY
ls "$out" | wc -l
