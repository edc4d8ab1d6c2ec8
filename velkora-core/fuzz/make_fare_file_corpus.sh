#!/usr/bin/env bash
# Seeds for fare_file_fuzz in velkora-core/fuzz/corpus/fare_file (git-ignored):
# the five members of a small valid file in the target's form (a flag byte,
# then the members joined by 0x1E bytes), the same in Latin-1, the valid file
# as an archive, and single members with the dialect's corner cases.
#   make_fare_file_corpus.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/fare_file
mkdir -p "$out"
python3 - "$out" <<'PY'
import io, os, sys, zipfile
out = sys.argv[1]
members = [
    b"setting,value\r\nmax_discounted_transfers,1\r\ntransfer_time_allowance,120\r\nfare_cap,Inf\r\n",
    b"type,unlimited_transfers,allow_same_route_transfer,use_route_fare,fare\r\nA,TRUE,F,false,2.5\r\n\"B, b\",T,T,T,1e-5\r\n",
    b"first_leg,second_leg,fare\r\nA,\"B, b\",3\r\nNA,,NaN\r\n",
    b"agency_id,agency_name,route_id,route_short_name,route_long_name,mode,route_fare,fare_type\r\n"
    b"ag,\"Caf\xc3\xa9 \"\"x\"\"\",r1, 1 ,\"a\r\nb\",BUS,1.5,A\r\nag,N,r2\r\n",
    b"setting,value\r\noutput_file,\r\ntrip_info,MODE\r\n",
]
def write(name, data):
    open(os.path.join(out, name), "wb").write(data)
write("members-utf8", b"\x00" + b"\x1e".join(members))
write("members-latin1", b"\x01" + b"\x1e".join(m.replace(b"\xc3\xa9", b"\xe9") for m in members))
z = io.BytesIO()
names = ["global_settings.csv", "fares_per_type.csv", "fares_per_transfer.csv", "fares_per_route.csv", "debug_settings.csv"]
with zipfile.ZipFile(z, "w", zipfile.ZIP_DEFLATED) as f:
    for n, m in zip(names, members):
        f.writestr("rules/" + n if n.startswith("fares_per_type") else n, m)
write("archive", b"\x02" + z.getvalue())
for i, m in enumerate([b"\xef\xbb\xbfa,b\n\"x\"y, \"q\"\"\" \n\n\r\n  \xc2\xa0\"z\",\"open",
                       b"a\r\r\n\"\"\n,\n\"a\"\"b\"c\"d\"\n", b"\xff\xfe\xc3(,\xe2\x82\n"]):
    write("dialect-%d" % i, b"\x00" + m)
PY
echo "seeds in $out"
