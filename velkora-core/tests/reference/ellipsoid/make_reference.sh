#!/bin/sh
# Ellipsoid distances by PROJ's geod (Debian proj-bin; Karney's geodesics on
# WGS 84), in metres with 6 decimals, of 10^4 pseudo-random pairs of points
# that the test draws again from the same SplitMix64 stream (seed 23):
# pair k takes four unit draws u1..u4; lat1 = -89.9 + 179.8 u1,
# lon1 = -180 + 360 u2; for even k, lat2 = lat1 + (u3 - 0.5) clamped to
# +-89.99 and lon2 = lon1 + (u4 - 0.5) (about stop spacing); for odd k,
# lat2 = -89.9 + 179.8 u3 and lon2 = -180 + 360 u4, and the pair is drawn
# again while it is nearly antipodal (|lat1 + lat2| < 5 and the longitudes
# within 10 degrees of opposite), where Vincenty's iteration need not converge.
# Output: one distance per line, pair order.  Run: sh make_reference.sh
set -eu
cd "$(dirname "$0")"
python3 - <<'PY' > pairs.txt
M = (1 << 64) - 1
state = 23
def unit():
    global state
    state = (state + 0x9E3779B97F4A7C15) & M
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
    z ^= z >> 31
    return (z >> 11) * 2.0 ** -53
for k in range(10000):
    while True:
        u1, u2, u3, u4 = unit(), unit(), unit(), unit()
        lat1, lon1 = -89.9 + 179.8 * u1, -180 + 360 * u2
        if k % 2 == 0:
            lat2 = max(-89.99, min(89.99, lat1 + (u3 - 0.5)))
            lon2 = lon1 + (u4 - 0.5)
            break
        lat2, lon2 = -89.9 + 179.8 * u3, -180 + 360 * u4
        d = abs(lon2 - lon1)
        if not (abs(lat1 + lat2) < 5 and abs(d - 180) < 10):
            break
    print("%.17g %.17g %.17g %.17g" % (lat1, lon1, lat2, lon2))
PY
geod -I +ellps=WGS84 -F %.6f pairs.txt | awk '{print $3}' | gzip -9n > geod.ref.gz
rm pairs.txt
