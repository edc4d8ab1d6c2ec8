// The work of BM_cut_shape_at_stops (bench/core/ride_geometry.cpp) in JTS
// 1.19, for side-by-side figures: a winding 5,000-point shape and 100 stops
// spread along it; per ride, the shape scaled by the cosine of its first
// latitude, LocationIndexedLine.project of every stop on it, then
// extractLine of the 99 hops on the shape itself.
//
//   javac -d /tmp/jtsb -cp /usr/share/java/jts-core.jar bench/core/JtsShapeCutBench.java
//   java -cp /usr/share/java/jts-core.jar:/tmp/jtsb JtsShapeCutBench
import java.util.Random;

import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.GeometryFactory;
import org.locationtech.jts.linearref.LinearLocation;
import org.locationtech.jts.linearref.LocationIndexedLine;

public class JtsShapeCutBench {
  static final GeometryFactory gf = new GeometryFactory();
  static final int POINTS = 5000, STOPS = 100;

  public static void main(String[] args) {
    Random rng = new Random(7);
    double[][] shape = new double[POINTS][2];
    double lon = -122.68, lat = 45.52, heading = 0.5;
    for (int i = 0; i < POINTS; i++) {
      shape[i][0] = lon;
      shape[i][1] = lat;
      heading += -0.3 + 0.6 * rng.nextDouble();
      lon += 0.00025 * Math.cos(heading);
      lat += 0.00018 * Math.sin(heading);
    }
    double[][] stops = new double[STOPS][2];
    for (int k = 0; k < STOPS; k++) {
      int at = k * (POINTS - 1) / (STOPS - 1);
      stops[k][0] = shape[at][0] + 0.00003 * (2 * rng.nextDouble() - 1);
      stops[k][1] = shape[at][1] + 0.00003 * (2 * rng.nextDouble() - 1);
    }
    long sink = 0;
    double[] t = new double[9];
    for (int round = 0; round < 12; round++) {
      int reps = 200;
      long start = System.nanoTime();
      for (int r = 0; r < reps; r++) sink += ride(shape, stops);
      double us = (System.nanoTime() - start) / 1e3 / reps;
      if (round >= 3) t[round - 3] = us;
    }
    java.util.Arrays.sort(t);
    System.out.printf("JTS project 100 stops + extractLine 99 hops on 5,000 points: %.1f us per ride (median of 9), %d%n",
        t[4], sink % 10);
  }

  static long ride(double[][] shape, double[][] stops) {
    double c = Math.abs(StrictMath.cos(shape[0][1] * 0.017453292519943295));
    Coordinate[] raw = new Coordinate[shape.length], scaled = new Coordinate[shape.length];
    for (int i = 0; i < shape.length; i++) {
      raw[i] = new Coordinate(shape[i][0], shape[i][1]);
      scaled[i] = new Coordinate(shape[i][0] / c, shape[i][1]);
    }
    LocationIndexedLine onScaled = new LocationIndexedLine(gf.createLineString(scaled));
    LocationIndexedLine onShape = new LocationIndexedLine(gf.createLineString(raw));
    LinearLocation[] at = new LinearLocation[stops.length];
    for (int k = 0; k < stops.length; k++) {
      LinearLocation l = onScaled.project(new Coordinate(stops[k][0] / c, stops[k][1]));
      at[k] = new LinearLocation(l.getSegmentIndex(), (double) (float) l.getSegmentFraction());
    }
    long n = 0;
    for (int k = 0; k + 1 < stops.length; k++) {
      Geometry g = at[k + 1].compareTo(at[k]) < 0 ? onShape.extractLine(at[k + 1], at[k]).reverse()
                                                  : onShape.extractLine(at[k], at[k + 1]);
      n += g.getNumPoints();
    }
    return n;
  }
}
