// Reference values of the scenario geometry, computed by JTS 1.19 (Debian's
// libjts-java): orientation of near-collinear triples, point location in
// rings, segment intersection, STR-tree query order and the discrete Hausdorff
// distance. Writes whitespace-separated records to standard output; doubles
// are written as the 16 hex digits of their IEEE bits so that they read back
// exactly. Deterministic: fixed seeds.
//
//   javac -cp /usr/share/java/jts-core.jar JtsReference.java
//   java -cp /usr/share/java/jts-core.jar:. JtsReference | gzip -9n > jts.ref.gz
//
// Records:
//   O ax ay bx by cx cy jts exact naive      orientation (jts: Orientation.index;
//                                            exact: BigDecimal sign; naive: sign of
//                                            the plain double determinant)
//   R id n x0 y0 ... x(n-1) y(n-1)           a closed ring
//   L id px py loc                           RayCrossingCounter location of p in
//                                            ring id: 1 inside, 0 on, -1 outside
//   S p1x p1y p2x p2y q1x q1y q2x q2y hit    RobustLineIntersector.hasIntersection
//   T id n                                   an STR-tree (node capacity 10) of n inputs
//   E id i present minx maxx miny maxy      input i (absent inputs are not inserted)
//   Q id minx maxx miny maxy k i1 .. ik      query result, in STRtree's order
//   V k (n x0 y0 ..)*k valid                 IsValidOp of a polygon of k rings
//   H na nb a.. b.. d                        DiscreteHausdorffDistance of two lines
import java.math.BigDecimal;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

import org.locationtech.jts.algorithm.Orientation;
import org.locationtech.jts.algorithm.RayCrossingCounter;
import org.locationtech.jts.algorithm.RobustLineIntersector;
import org.locationtech.jts.algorithm.distance.DiscreteHausdorffDistance;
import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.Envelope;
import org.locationtech.jts.geom.GeometryFactory;
import org.locationtech.jts.geom.LineString;
import org.locationtech.jts.geom.Location;
import org.locationtech.jts.index.strtree.STRtree;

public class JtsReference {
  static final StringBuilder out = new StringBuilder();
  static final GeometryFactory gf = new GeometryFactory();

  static String h(double v) {
    return String.format("%016x", Double.doubleToRawLongBits(v));
  }

  static void rec(Object... parts) {
    for (int i = 0; i < parts.length; i++) {
      if (i > 0) out.append(' ');
      Object p = parts[i];
      out.append(p instanceof Double ? h((Double) p) : p.toString());
    }
    out.append('\n');
  }

  static double perturb(double v, int ulps) {
    for (; ulps > 0; ulps--) v = Math.nextUp(v);
    for (; ulps < 0; ulps++) v = Math.nextDown(v);
    return v;
  }

  // ---- orientation --------------------------------------------------------

  static int exactSign(Coordinate a, Coordinate b, Coordinate c) {
    BigDecimal adx = new BigDecimal(a.x).subtract(new BigDecimal(c.x));
    BigDecimal bdy = new BigDecimal(b.y).subtract(new BigDecimal(c.y));
    BigDecimal ady = new BigDecimal(a.y).subtract(new BigDecimal(c.y));
    BigDecimal bdx = new BigDecimal(b.x).subtract(new BigDecimal(c.x));
    return adx.multiply(bdy).subtract(ady.multiply(bdx)).signum();
  }

  static int naiveSign(Coordinate a, Coordinate b, Coordinate c) {
    double d = (a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x);
    return d > 0 ? 1 : d < 0 ? -1 : 0;
  }

  static void orientation(Coordinate a, Coordinate b, Coordinate c) {
    rec("O", a.x, a.y, b.x, b.y, c.x, c.y, Orientation.index(a, b, c), exactSign(a, b, c),
        naiveSign(a, b, c));
  }

  static void orientations() {
    Random r = new Random(1);
    for (int i = 0; i < 3000; i++) {
      // Longitude and latitude at city scale, continental scale, and small
      // offsets around zero, where many more bits of the products cancel.
      int mode = i % 3;
      double ox = mode == 0 ? -122.7 : mode == 1 ? -60.0 : 0.0;
      double oy = mode == 0 ? 45.5 : mode == 1 ? 10.0 : 0.0;
      double span = mode == 0 ? 0.3 : mode == 1 ? 120.0 : 1e-3;
      Coordinate a = new Coordinate(ox + r.nextDouble() * span, oy + r.nextDouble() * span);
      Coordinate b = new Coordinate(ox + r.nextDouble() * span, oy + r.nextDouble() * span);
      double t = r.nextDouble() * 3 - 1;
      Coordinate c = new Coordinate(perturb(a.x + t * (b.x - a.x), r.nextInt(5) - 2),
                                    perturb(a.y + t * (b.y - a.y), r.nextInt(5) - 2));
      orientation(a, b, c);
    }
    // Exactly collinear points with large integer coordinates (exact in
    // double), as they are and one unit in the last place off the line.
    for (int i = 0; i < 300; i++) {
      long ax = r.nextInt(1 << 30) * 1024L, ay = r.nextInt(1 << 30) * 1024L;
      long dx = r.nextInt(1 << 20) - (1 << 19), dy = r.nextInt(1 << 20) - (1 << 19);
      long s = r.nextInt(64) - 16, u = r.nextInt(64) - 16;
      Coordinate a = new Coordinate(ax, ay);
      Coordinate b = new Coordinate(ax + s * dx, ay + s * dy);
      Coordinate c = new Coordinate(ax + u * dx, ay + u * dy);
      if (i % 2 == 1) c = new Coordinate(perturb(c.x, r.nextInt(3) - 1), perturb(c.y, r.nextInt(3) - 1));
      orientation(a, b, c);
    }
    // The third point equal to one of the others, and plain random triples.
    for (int i = 0; i < 200; i++) {
      Coordinate a = new Coordinate(r.nextDouble() * 360 - 180, r.nextDouble() * 180 - 90);
      Coordinate b = new Coordinate(r.nextDouble() * 360 - 180, r.nextDouble() * 180 - 90);
      Coordinate c = new Coordinate(r.nextDouble() * 360 - 180, r.nextDouble() * 180 - 90);
      orientation(a, b, i % 2 == 0 ? new Coordinate(a) : new Coordinate(b));
      orientation(a, b, c);
    }
  }

  // ---- rings ------------------------------------------------------------------

  static int ringId = 0;

  static int loc(Coordinate p, Coordinate[] ring) {
    int l = RayCrossingCounter.locatePointInRing(p, ring);
    return l == Location.INTERIOR ? 1 : l == Location.BOUNDARY ? 0 : -1;
  }

  static void ring(Coordinate[] ring, List<Coordinate> points) {
    int id = ringId++;
    List<Object> parts = new ArrayList<>();
    parts.add("R");
    parts.add(id);
    parts.add(ring.length);
    for (Coordinate c : ring) {
      parts.add(c.x);
      parts.add(c.y);
    }
    rec(parts.toArray());
    for (Coordinate p : points) rec("L", id, p.x, p.y, loc(p, ring));
  }

  static void rings() {
    Random r = new Random(2);
    // Star-shaped rings in either orientation: their vertices, points level
    // with a vertex, near-boundary and random points.
    for (int i = 0; i < 60; i++) {
      int n = 3 + r.nextInt(12);
      double cx = -122.6 + r.nextDouble() * 0.1, cy = 45.5 + r.nextDouble() * 0.1;
      double[] ang = new double[n];
      for (int k = 0; k < n; k++) ang[k] = r.nextDouble() * 2 * Math.PI;
      java.util.Arrays.sort(ang);
      Coordinate[] ring = new Coordinate[n + 1];
      for (int k = 0; k < n; k++) {
        int kk = i % 2 == 0 ? k : n - 1 - k;
        double rad = 0.01 + r.nextDouble() * 0.03;
        ring[k] = new Coordinate(cx + rad * Math.cos(ang[kk]), cy + rad * Math.sin(ang[kk]));
      }
      ring[n] = new Coordinate(ring[0]);
      List<Coordinate> pts = new ArrayList<>();
      for (int k = 0; k < n; k++) {
        pts.add(new Coordinate(ring[k]));
        pts.add(new Coordinate(cx + (r.nextDouble() - 0.5) * 0.1, ring[k].y));
        double t = r.nextDouble();
        Coordinate a = ring[k], b = ring[k + 1];
        pts.add(new Coordinate(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
      }
      for (int k = 0; k < 20; k++)
        pts.add(new Coordinate(cx + (r.nextDouble() - 0.5) * 0.1, cy + (r.nextDouble() - 0.5) * 0.1));
      ring(ring, pts);
    }
    // Rectilinear rings on an integer grid, probed on the half-integer grid:
    // horizontal segments, points on edges and vertices, rays through vertices.
    for (int i = 0; i < 30; i++) {
      // A staircase polygon: up the left, steps down to the right.
      int steps = 1 + r.nextInt(5);
      List<Coordinate> c = new ArrayList<>();
      int x = 0, y = 0;
      c.add(new Coordinate(0, 0));
      int w = steps * 2;
      c.add(new Coordinate(w, 0));
      int top = steps * 2;
      // Right side descending staircase from (w, 0) going up-left.
      x = w;
      y = 0;
      for (int s = 0; s < steps; s++) {
        y += 1 + r.nextInt(2);
        c.add(new Coordinate(x, y));
        x -= 1 + r.nextInt(2);
        c.add(new Coordinate(x, y));
      }
      c.add(new Coordinate(x, top + 1));
      c.add(new Coordinate(0, top + 1));
      c.add(new Coordinate(0, 0));
      Coordinate[] ring = c.toArray(new Coordinate[0]);
      if (i % 2 == 1) {
        for (int k = 0; k < ring.length / 2; k++) {
          Coordinate t = ring[k];
          ring[k] = ring[ring.length - 1 - k];
          ring[ring.length - 1 - k] = t;
        }
      }
      List<Coordinate> pts = new ArrayList<>();
      for (double px = -1; px <= w + 1; px += 0.5)
        for (double py = -1; py <= top + 2; py += 0.5) pts.add(new Coordinate(px, py));
      ring(ring, pts);
    }
  }

  // ---- segments -----------------------------------------------------------------

  static void segment(Coordinate p1, Coordinate p2, Coordinate q1, Coordinate q2) {
    RobustLineIntersector li = new RobustLineIntersector();
    li.computeIntersection(p1, p2, q1, q2);
    rec("S", p1.x, p1.y, p2.x, p2.y, q1.x, q1.y, q2.x, q2.y, li.hasIntersection() ? 1 : 0);
  }

  static void segments() {
    Random r = new Random(3);
    // A small integer grid: shared end points, collinear overlaps and gaps,
    // T-junctions and degenerate (point) segments.
    for (int i = 0; i < 3000; i++) {
      Coordinate[] c = new Coordinate[4];
      for (int k = 0; k < 4; k++) c[k] = new Coordinate(r.nextInt(4), r.nextInt(4));
      segment(c[0], c[1], c[2], c[3]);
    }
    // Near-touching: q1 on or next to the segment p, at city coordinates.
    for (int i = 0; i < 1000; i++) {
      Coordinate p1 = new Coordinate(-122.7 + r.nextDouble() * 0.1, 45.5 + r.nextDouble() * 0.1);
      Coordinate p2 = new Coordinate(-122.7 + r.nextDouble() * 0.1, 45.5 + r.nextDouble() * 0.1);
      double t = r.nextDouble() * 1.2 - 0.1;
      Coordinate q1 = new Coordinate(perturb(p1.x + t * (p2.x - p1.x), r.nextInt(3) - 1),
                                     perturb(p1.y + t * (p2.y - p1.y), r.nextInt(3) - 1));
      Coordinate q2 = new Coordinate(-122.7 + r.nextDouble() * 0.1, 45.5 + r.nextDouble() * 0.1);
      segment(p1, p2, q1, q2);
    }
  }

  // ---- STR-tree -------------------------------------------------------------------

  static void tree(int id, int n, Random r, boolean grid) {
    rec("T", id, n);
    STRtree t = new STRtree(10);
    Envelope[] env = new Envelope[n];
    for (int i = 0; i < n; i++) {
      boolean present = r.nextInt(10) != 0;
      double x0, y0, w, hgt;
      if (grid) {
        // Coarse coordinates: many equal centres in x and in y.
        x0 = r.nextInt(8);
        y0 = r.nextInt(8);
        w = r.nextInt(3);
        hgt = r.nextInt(3);
      } else {
        x0 = -122.7 + r.nextDouble() * 0.3;
        y0 = 45.4 + r.nextDouble() * 0.3;
        w = r.nextDouble() * 0.02;
        hgt = r.nextDouble() * 0.02;
      }
      env[i] = new Envelope(x0, x0 + w, y0, y0 + hgt);
      rec("E", id, i, present ? 1 : 0, env[i].getMinX(), env[i].getMaxX(), env[i].getMinY(),
          env[i].getMaxY());
      if (present) t.insert(env[i], Integer.valueOf(i));
    }
    List<Envelope> queries = new ArrayList<>();
    for (int q = 0; q < 25; q++) {
      if (grid) {
        double x0 = r.nextInt(10) - 1, y0 = r.nextInt(10) - 1;
        queries.add(new Envelope(x0, x0 + r.nextInt(4), y0, y0 + r.nextInt(4)));
      } else {
        double x0 = -122.7 + r.nextDouble() * 0.3, y0 = 45.4 + r.nextDouble() * 0.3;
        queries.add(new Envelope(x0, x0 + r.nextDouble() * 0.05, y0, y0 + r.nextDouble() * 0.05));
      }
    }
    queries.add(grid ? new Envelope(-1, 20, -1, 20) : new Envelope(-180, 180, -90, 90));
    for (Envelope q : queries) {
      List<?> res = t.query(q);
      List<Object> parts = new ArrayList<>();
      parts.add("Q");
      parts.add(id);
      parts.add(q.getMinX());
      parts.add(q.getMaxX());
      parts.add(q.getMinY());
      parts.add(q.getMaxY());
      parts.add(res.size());
      for (Object o : res) parts.add(o);
      rec(parts.toArray());
    }
  }

  static void trees() {
    Random r = new Random(4);
    int[] sizes = {1, 2, 3, 9, 10, 11, 12, 19, 20, 21, 55, 99, 100, 101, 111, 250, 999, 1001};
    int id = 0;
    for (int n : sizes) {
      tree(id++, n, r, true);
      tree(id++, n, r, false);
    }
    tree(id++, 5000, r, true);
  }

  // ---- polygon validity ---------------------------------------------------------------

  // Random rings: a shell of 4 to 8 vertices in random order (often crossing
  // itself), sometimes with one hole. Random coordinates almost never touch,
  // so JTS's IsValidOp agrees with the stricter scenario test on these.
  static void validities() {
    Random r = new Random(6);
    for (int i = 0; i < 400; i++) {
      List<Coordinate[]> rings = new ArrayList<>();
      int n = 3 + r.nextInt(6);
      Coordinate[] shell = new Coordinate[n + 1];
      for (int k = 0; k < n; k++) shell[k] = new Coordinate(r.nextDouble(), r.nextDouble());
      shell[n] = new Coordinate(shell[0]);
      rings.add(shell);
      if (i % 3 == 0) {
        int m = 3 + r.nextInt(3);
        Coordinate[] hole = new Coordinate[m + 1];
        double cx = r.nextDouble(), cy = r.nextDouble(), rad = 0.05 + r.nextDouble() * 0.2;
        for (int k = 0; k < m; k++) {
          double a = 2 * Math.PI * k / m;
          hole[k] = new Coordinate(cx + rad * Math.cos(a), cy + rad * Math.sin(a));
        }
        hole[m] = new Coordinate(hole[0]);
        rings.add(hole);
      }
      org.locationtech.jts.geom.LinearRing[] holes = new org.locationtech.jts.geom.LinearRing[rings.size() - 1];
      for (int k = 1; k < rings.size(); k++) holes[k - 1] = gf.createLinearRing(rings.get(k));
      boolean valid = new org.locationtech.jts.operation.valid.IsValidOp(
          gf.createPolygon(gf.createLinearRing(shell), holes)).isValid();
      List<Object> parts = new ArrayList<>();
      parts.add("V");
      parts.add(rings.size());
      for (Coordinate[] ring : rings) {
        parts.add(ring.length);
        for (Coordinate c : ring) {
          parts.add(c.x);
          parts.add(c.y);
        }
      }
      parts.add(valid ? 1 : 0);
      rec(parts.toArray());
    }
  }

  // ---- discrete Hausdorff distance ----------------------------------------------------

  static Coordinate[] line(Random r, int n) {
    Coordinate[] c = new Coordinate[n];
    for (int k = 0; k < n; k++) {
      if (k > 0 && r.nextInt(8) == 0) c[k] = new Coordinate(c[k - 1]);  // repeated point
      else c[k] = new Coordinate(-122.7 + r.nextDouble() * 0.01, 45.5 + r.nextDouble() * 0.01);
    }
    return c;
  }

  static void hausdorff(Coordinate[] a, Coordinate[] b) {
    LineString la = gf.createLineString(a), lb = gf.createLineString(b);
    List<Object> parts = new ArrayList<>();
    parts.add("H");
    parts.add(a.length);
    parts.add(b.length);
    for (Coordinate c : a) {
      parts.add(c.x);
      parts.add(c.y);
    }
    for (Coordinate c : b) {
      parts.add(c.x);
      parts.add(c.y);
    }
    parts.add(DiscreteHausdorffDistance.distance(la, lb));
    rec(parts.toArray());
  }

  static void hausdorffs() {
    Random r = new Random(5);
    for (int i = 0; i < 1500; i++) {
      Coordinate[] a = line(r, 2 + r.nextInt(5));
      Coordinate[] b;
      switch (i % 5) {
        case 0: b = a.clone(); break;  // identical
        case 1: {  // reversed
          b = new Coordinate[a.length];
          for (int k = 0; k < a.length; k++) b[k] = new Coordinate(a[a.length - 1 - k]);
          break;
        }
        case 2: {  // the same line through one more point on a segment
          b = new Coordinate[a.length + 1];
          b[0] = a[0];
          double t = r.nextDouble();
          b[1] = new Coordinate(a[0].x + t * (a[1].x - a[0].x), a[0].y + t * (a[1].y - a[0].y));
          for (int k = 1; k < a.length; k++) b[k + 1] = a[k];
          break;
        }
        default: b = line(r, 2 + r.nextInt(5));
      }
      hausdorff(a, b);
    }
  }

  public static void main(String[] args) {
    orientations();
    rings();
    segments();
    trees();
    validities();
    hausdorffs();
    System.out.print(out);
  }
}
