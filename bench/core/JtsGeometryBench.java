// The work of bench/core/scenario_geometry.cpp in JTS 1.19, for side-by-side
// figures: Orientation.index on random and near-collinear triples,
// RayCrossingCounter on a 256-point ring, IsValidOp on a holed circle, and
// STRtree(10) build and query over the same kind of envelopes.
//
//   javac -d /tmp/jtsb -cp /usr/share/java/jts-core.jar bench/core/JtsGeometryBench.java
//   java -cp /usr/share/java/jts-core.jar:/tmp/jtsb JtsGeometryBench
import java.util.List;
import java.util.Random;

import org.locationtech.jts.algorithm.Orientation;
import org.locationtech.jts.algorithm.RayCrossingCounter;
import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.Envelope;
import org.locationtech.jts.geom.GeometryFactory;
import org.locationtech.jts.geom.LinearRing;
import org.locationtech.jts.geom.Polygon;
import org.locationtech.jts.index.strtree.STRtree;
import org.locationtech.jts.operation.valid.IsValidOp;

public class JtsGeometryBench {
  interface Work {
    long run(int reps);
  }

  // Median of 7 timed rounds after 3 warm-up rounds, in ns per repetition.
  static double time(Work w, int reps) {
    double[] t = new double[7];
    long sink = 0;
    for (int i = 0; i < 3; i++) sink += w.run(reps);
    for (int i = 0; i < t.length; i++) {
      long t0 = System.nanoTime();
      sink += w.run(reps);
      t[i] = (System.nanoTime() - t0) / (double) reps;
    }
    java.util.Arrays.sort(t);
    if (sink == 42) System.out.print("");
    return t[t.length / 2];
  }

  static Coordinate[] triples(boolean nearCollinear, int n) {
    Random r = new Random(42);
    Coordinate[] c = new Coordinate[3 * n];
    for (int i = 0; i < n; i++) {
      Coordinate a = new Coordinate(-122.7 + 0.3 * r.nextDouble(), 45.4 + 0.3 * r.nextDouble());
      Coordinate b = new Coordinate(-122.7 + 0.3 * r.nextDouble(), 45.4 + 0.3 * r.nextDouble());
      Coordinate p = new Coordinate(-122.7 + 0.3 * r.nextDouble(), 45.4 + 0.3 * r.nextDouble());
      if (nearCollinear) {
        double t = 3 * r.nextDouble() - 1;
        p = new Coordinate(Math.nextDown(a.x + t * (b.x - a.x)), a.y + t * (b.y - a.y));
      }
      c[3 * i] = a;
      c[3 * i + 1] = b;
      c[3 * i + 2] = p;
    }
    return c;
  }

  static Coordinate[] circle(double r, int n) {
    Coordinate[] c = new Coordinate[n + 1];
    for (int k = 0; k < n; k++) {
      double a = 2 * Math.PI * k / n;
      c[k] = new Coordinate(-122.65 + r * Math.cos(a), 45.52 + r * Math.sin(a));
    }
    c[n] = new Coordinate(c[0]);
    return c;
  }

  static Envelope[] envelopes(long seed, int n, double minSize, double maxSize) {
    Random r = new Random(seed);
    Envelope[] e = new Envelope[n];
    for (int i = 0; i < n; i++) {
      double x = -122.85 + 0.4 * r.nextDouble(), y = 45.35 + 0.4 * r.nextDouble();
      e[i] = new Envelope(x, x + minSize + (maxSize - minSize) * r.nextDouble(), y,
                          y + minSize + (maxSize - minSize) * r.nextDouble());
    }
    return e;
  }

  static STRtree tree(Envelope[] env) {
    STRtree t = new STRtree(10);
    for (int i = 0; i < env.length; i++) t.insert(env[i], i);
    t.build();
    return t;
  }

  public static void main(String[] args) {
    for (boolean near : new boolean[] {false, true}) {
      Coordinate[] c = triples(near, 4096);
      double ns = time(reps -> {
        long s = 0;
        for (int i = 0, j = 0; i < reps; i++, j = (j + 3) % c.length) s += Orientation.index(c[j], c[j + 1], c[j + 2]);
        return s;
      }, 2_000_000);
      System.out.printf("orientation %-16s %8.1f ns%n", near ? "near-collinear" : "random", ns);
    }
    Coordinate[] ring = circle(0.01, 256);
    Random r = new Random(7);
    Coordinate[] probes = new Coordinate[1024];
    for (int i = 0; i < probes.length; i++)
      probes[i] = new Coordinate(-122.65 + 0.024 * r.nextDouble() - 0.012, 45.52 + 0.024 * r.nextDouble() - 0.012);
    System.out.printf("locate in ring of 256   %8.1f ns%n", time(reps -> {
      long s = 0;
      for (int i = 0; i < reps; i++) s += RayCrossingCounter.locatePointInRing(probes[i & 1023], ring);
      return s;
    }, 200_000));
    GeometryFactory gf = new GeometryFactory();
    for (int n : new int[] {100, 10000, 100000}) {
      Polygon p = gf.createPolygon(gf.createLinearRing(circle(0.01, n)),
                                   new LinearRing[] {gf.createLinearRing(circle(0.005, n / 2))});
      System.out.printf("IsValidOp, %6d points %10.3f ms%n", n + n / 2,
                        time(reps -> new IsValidOp(p).isValid() ? 1 : 0, 1) / 1e6);
    }
    for (int n : new int[] {1000, 100000}) {
      Envelope[] env = envelopes(11, n, 0.0025, 0.025);
      System.out.printf("STRtree build, %6d     %10.1f us%n", n, time(reps -> tree(env).size(), 1) / 1e3);
    }
    Envelope[] edges = envelopes(13, 1 << 16, 0, 0.0025);
    for (int n : new int[] {1000, 10000}) {
      STRtree t = tree(envelopes(11, n, 0.0025, 0.025));
      System.out.printf("STRtree query, %6d     %8.1f ns%n", n, time(reps -> {
        long s = 0;
        for (int i = 0; i < reps; i++) s += t.query(edges[i & (edges.length - 1)]).size();
        return s;
      }, 200_000));
    }
  }
}
