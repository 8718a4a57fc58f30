#!/usr/bin/python3
"""Writes runway_truth.inc: the fixture airports and, for each case, where
the aircraft is against the runway it should be matched to, computed on the
WGS-84 ellipsoid with geographiclib's geodesics (Debian python3-geographiclib),
independently of the plugin's tangent plane.

A case's position is built as a pilot's touchdown is measured: from the
landing threshold (the runway's end moved the displaced length along the
geodesic to the far end), `along` metres along the centreline's geodesic,
then `side` metres at right angles (positive to the right looking along
the travel). The expected values are then measured back from that position
with geodesics again: the distance from the threshold, the offset from the
centreline, and what is left to the far end.

    /usr/bin/python3 tests/airports/runway_truth.py > tests/airports/runway_truth.inc
"""
import math
import os
from geographiclib.geodesic import Geodesic

G = Geodesic.WGS84
HERE = os.path.dirname(os.path.abspath(__file__))
TEST_FILE = "/work/shared/xplane/airports/test-airports-1200.dat"


def e7(x):
    return round(x * 1e7) / 1e7


def direct(lat, lon, az, s):
    g = G.Direct(lat, lon, az, s)
    return g["lat2"], g["lon2"]


# ---- the fixture: the test excerpt, and synthetic airports laid out by geodesics
with open(TEST_FILE) as f:
    excerpt = [l.rstrip("\n") for l in f if l.strip() and l.strip() != "99"]

runways = {}  # designator pair -> (airport, width, end A, end B, displaced A, displaced B, water)


def parse_excerpt():
    airport = None
    for line in excerpt:
        t = line.split()
        if t[0] == "1":
            airport = t[4]
        if t[0] == "100":
            a = (e7(float(t[9])), e7(float(t[10])))
            b = (e7(float(t[18])), e7(float(t[19])))
            runways[(t[8], t[17])] = (airport, float(t[1]), a, b, float(t[11]), float(t[20]), False)


parse_excerpt()
extra = []

# A runway crossing EDDL 05R/23L at its middle, 80 degrees to it.
_, _, a05r, b23l, _, _, _ = runways[("05R", "23L")]
inv = G.Inverse(a05r[0], a05r[1], b23l[0], b23l[1])
mid = direct(a05r[0], a05r[1], inv["azi1"], inv["s12"] / 2)
mid_az = G.Inverse(mid[0], mid[1], b23l[0], b23l[1])["azi1"]
cross_az = mid_az + 80.0
c1 = direct(mid[0], mid[1], cross_az + 180.0, 1000.0)
c2 = direct(mid[0], mid[1], cross_az, 1000.0)
c1, c2 = (e7(c1[0]), e7(c1[1])), (e7(c2[0]), e7(c2[1]))
runways[("14", "32")] = ("EDDL", 45.0, c1, c2, 0.0, 0.0, False)
# Among EDDL's rows: after its last runway, before KSFO's header.
crossing = ("100 45.00 1 0 0.25 0 0 0 14 %.7f %.7f 0.00 0.00 1 0 0 0 32 %.7f %.7f 0.00 0.00 1 0 0 0"
            % (c1[0], c1[1], c2[0], c2[1]))
ksfo = next(i for i, l in enumerate(excerpt) if l.split()[:1] == ["1"] and l.split()[4] == "KSFO")
excerpt.insert(ksfo, crossing)

# ZZNR: two runways along nearly the same line, the second 20 m to the side
# and 1500 m further on, overlapping for 1500 m: where both hold the aircraft,
# the nearer landing threshold wins.
base = (e7(47.0), e7(11.0))
n1 = direct(base[0], base[1], 90.0, 3000.0)
s2 = direct(*direct(base[0], base[1], 90.0, 1500.0), 180.0, 20.0)
n2 = direct(s2[0], s2[1], 90.0, 3000.0)
n1, s2, n2 = (e7(n1[0]), e7(n1[1])), (e7(s2[0]), e7(s2[1])), (e7(n2[0]), e7(n2[1]))
runways[("09", "27")] = ("ZZNR", 45.0, base, n1, 0.0, 0.0, False)
runways[("09X", "27X")] = ("ZZNR", 45.0, s2, n2, 0.0, 0.0, False)
extra += [
    "1 1900 0 0 ZZNR Overlapping strips",
    "100 45.00 1 0 0.25 0 0 0 09 %.7f %.7f 0.00 0.00 1 0 0 0 27 %.7f %.7f 0.00 0.00 1 0 0 0"
    % (base[0], base[1], n1[0], n1[1]),
    "100 45.00 1 0 0.25 0 0 0 09X %.7f %.7f 0.00 0.00 1 0 0 0 27X %.7f %.7f 0.00 0.00 1 0 0 0"
    % (s2[0], s2[1], n2[0], n2[1]),
]

# NFAM: a runway across the antimeridian, west end at 179.99 E.
w = (e7(-16.69), e7(179.99))
e = direct(w[0], w[1], 80.0, 2200.0)
e = (e7(e[0]), e7(e[1]))
runways[("08", "26")] = ("NFAM", 30.0, w, e, 0.0, 0.0, False)
extra += [
    "1 20 0 0 NFAM Across the date line",
    "100 30.00 1 0 0.25 0 0 0 08 %.7f %.7f 0.00 0.00 1 0 0 0 26 %.7f %.7f 0.00 0.00 1 0 0 0"
    % (w[0], w[1], e[0], e[1]),
]

# WLAK: a seaplane base with one water runway, and a helipad (no runway).
s = (e7(60.1), e7(-149.4))
n = direct(s[0], s[1], 10.0, 1500.0)
n = (e7(n[0]), e7(n[1]))
runways[("01", "19")] = ("WLAK", 100.0, s, n, 0.0, 0.0, True)
extra += [
    "16 100 0 0 WLAK Lake base",
    "1302 icao_code PAWL",
    "101 100.00 1 01 %.7f %.7f 19 %.7f %.7f" % (s[0], s[1], n[0], n[1]),
    "102 H1 60.1020000 -149.4010000 0.00 20.00 20.00 1 0 0 0.25 0",
]


def measure(key, end, lat, lon):
    airport, width, a, b, da, db, water = runways[key]
    (p, q, disp) = (a, b, da) if end == 0 else (b, a, db)
    inv = G.Inverse(p[0], p[1], q[0], q[1])
    t = direct(p[0], p[1], inv["azi1"], disp)
    tq = G.Inverse(t[0], t[1], q[0], q[1])
    tp = G.Inverse(t[0], t[1], lat, lon)
    rel = math.radians(tp["azi1"] - tq["azi1"])
    along = tp["s12"] * math.cos(rel)
    side = tp["s12"] * math.sin(rel)
    remaining = tq["s12"] - along
    return along, side, remaining, tq["azi1"] % 360.0


def place(key, end, along, side):
    airport, width, a, b, da, db, water = runways[key]
    (p, q, disp) = (a, b, da) if end == 0 else (b, a, db)
    inv = G.Inverse(p[0], p[1], q[0], q[1])
    t = direct(p[0], p[1], inv["azi1"], disp)
    az = G.Inverse(t[0], t[1], q[0], q[1])["azi1"]
    on = direct(t[0], t[1], az, along)
    az_on = G.Inverse(on[0], on[1], q[0], q[1])["azi1"] if along < tq_len(key, end) else az
    return direct(on[0], on[1], az_on + 90.0, side), az


def tq_len(key, end):
    airport, width, a, b, da, db, water = runways[key]
    return G.Inverse(a[0], a[1], b[0], b[1])["s12"] - (da if end == 0 else db)


ICAO = {"EDDL": "EDDL", "KSFO": "KSFO", "ZZNR": "ZZNR", "NFAM": "NFAM", "WLAK": "PAWL"}
cases = []


def case(name, key, end, along, side, track_off=0.0, expect=True, expect_key=None, expect_end=None):
    (lat, lon), az = place(key, end, along, side)
    track = (az + track_off) % 360.0
    if expect:
        k = expect_key or key
        en = end if expect_end is None else expect_end
        d, c, r, _ = measure(k, en, lat, lon)
        cases.append((name, lat, lon, track, ICAO[runways[k][0]], k[en], d, c, r))
    else:
        cases.append((name, lat, lon, track, None, None, 0, 0, 0))


A, B = ("05R", "23L"), ("10L", "28R")
case("EDDL 05R 500 m past, 3 m right", A, 0, 500.0, 3.0)
case("EDDL 23L 400 m past, 5 m left", A, 1, 400.0, -5.0)
case("EDDL 05R in the displaced area", A, 0, -100.0, 0.0)
case("EDDL 05R 5 m before the pavement", A, 0, -305.0, 1.0)
case("EDDL 05R 15 m before the pavement", A, 0, -315.0, 1.0, expect=False)
case("EDDL 23L 5 m beyond the far end", A, 1, 2704.0, 0.0)
case("EDDL 05R 32 m right (inside the margin)", A, 0, 1200.0, 32.0)
case("EDDL 05R 34 m left (off the side)", A, 0, 1200.0, -34.0, expect=False)
case("EDDL 05R track 29 degrees off", A, 0, 800.0, 0.0, track_off=29.0)
case("EDDL 05R track 31 degrees off", A, 0, 800.0, 0.0, track_off=31.0, expect=False)
case("EDDL 05R track 29 degrees off the other way", A, 0, 800.0, 0.0, track_off=-29.0)
case("EDDL crossing: along 05R", ("05R", "23L"), 0, 1199.0, 0.0)
case("EDDL crossing: along 14", ("14", "32"), 0, 1000.0, 2.0)
case("EDDL crossing: along 32", ("14", "32"), 1, 1000.0, -2.0)
case("KSFO 28R at the displaced threshold", B, 1, 0.0, 0.5)
case("KSFO 10L 1000 m past, 10 m left", B, 0, 1000.0, -10.0)
case("KSFO 28L beside 28R (parallel)", ("10R", "28L"), 1, 600.0, 1.5)
case("KSFO 10R beside 10L (parallel)", ("10R", "28L"), 0, 600.0, -1.5)
case("ZZNR both hold it: the nearer threshold (09X)", ("09X", "27X"), 0, 200.0, 12.0)
case("ZZNR both hold it the other way: 27", ("09", "27"), 1, 1200.0, 8.0)
case("ZZNR only the first", ("09", "27"), 0, 600.0, 0.0)
case("NFAM 08 east of the antimeridian", ("08", "26"), 0, 1500.0, 2.0)
case("NFAM 08 west of it", ("08", "26"), 0, 400.0, -2.0)
case("NFAM 26 across it", ("08", "26"), 1, 1900.0, 4.0)
case("WLAK water runway 19", ("01", "19"), 1, 700.0, -20.0)
case("WLAK water runway, off the lane", ("01", "19"), 1, 700.0, -61.0, expect=False)

lines = ["I", "1200 Version - runway truth fixture"] + excerpt[2:] + extra + ["99"]
print("// Written by runway_truth.py from geographiclib's geodesics; do not edit.")
print("constexpr const char* kTruthFile =")
for l in lines:
    print('    "%s\\n"' % l)
print(";")
print("const TruthCase kTruthCases[] = {")
for (name, lat, lon, track, icao, rwy, d, c, r) in cases:
    if icao is None:
        print('    {"%s", %.10f, %.10f, %.6f, nullptr, nullptr, 0, 0, 0},' % (name, lat, lon, track))
    else:
        print('    {"%s", %.10f, %.10f, %.6f, "%s", "%s", %.4f, %.4f, %.4f},'
              % (name, lat, lon, track, icao, rwy, d, c, r))
print("};")
