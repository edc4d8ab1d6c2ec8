// Reference values of the ride geometry, computed by JTS 1.19 (Debian's
// libjts-java) on openjdk-17: stops located on a GTFS shape scaled by the
// cosine of its first latitude (StrictMath.cos, the fdlibm cosine), and the
// shape cut between consecutive stop locations. Writes whitespace-separated
// records to standard output; doubles as the 16 hex digits of their IEEE bits.
// Deterministic: fixed seeds.
//
//   javac -cp /usr/share/java/jts-core.jar ShapeCutReference.java
//   java -cp /usr/share/java/jts-core.jar:. ShapeCutReference | gzip -9n > shape_cuts.ref.gz
//
// Records, one case after the other:
//   C id n x0 y0 .. x(n-1) y(n-1) c     a shape (longitude, latitude) and the
//                                       scale c = |StrictMath.cos(y0 * pi/180)|
//   P id lon lat seg frac               a stop and LocationIndexedLine.project of
//                                       (lon / c, lat) on the scaled shape
//   X id i k x0 y0 .. x(k-1) y(k-1)     extractLine on the shape from the location
//                                       of stop i to that of stop i + 1, each made
//                                       from (seg, (double) (float) frac); a cut
//                                       whose end comes first is made the other way
//                                       round and reversed. k = 0: an empty line.
import java.util.Random;

import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.GeometryFactory;
import org.locationtech.jts.geom.LineString;
import org.locationtech.jts.linearref.LinearLocation;
import org.locationtech.jts.linearref.LocationIndexedLine;

public class ShapeCutReference {
  static final StringBuilder out = new StringBuilder();
  static final GeometryFactory gf = new GeometryFactory();

  static String h(double v) {
    return String.format("%016x", Double.doubleToRawLongBits(v));
  }

  static void emitCase(int id, double[][] shape, double[][] stops) {
    final int n = shape.length;
    final double c = Math.abs(StrictMath.cos(shape[0][1] * 0.017453292519943295));
    StringBuilder s = new StringBuilder("C " + id + " " + n);
    Coordinate[] raw = new Coordinate[n];
    Coordinate[] scaled = new Coordinate[n];
    for (int i = 0; i < n; i++) {
      s.append(' ').append(h(shape[i][0])).append(' ').append(h(shape[i][1]));
      raw[i] = new Coordinate(shape[i][0], shape[i][1]);
      scaled[i] = new Coordinate(shape[i][0] / c, shape[i][1]);
    }
    s.append(' ').append(h(c));
    out.append(s).append('\n');
    LocationIndexedLine onScaled = new LocationIndexedLine(gf.createLineString(scaled));
    LocationIndexedLine onShape = new LocationIndexedLine(gf.createLineString(raw));
    LinearLocation[] at = new LinearLocation[stops.length];
    for (int i = 0; i < stops.length; i++) {
      LinearLocation l = onScaled.project(new Coordinate(stops[i][0] / c, stops[i][1]));
      out.append("P ").append(id).append(' ').append(h(stops[i][0])).append(' ').append(h(stops[i][1]))
          .append(' ').append(l.getSegmentIndex()).append(' ').append(h(l.getSegmentFraction())).append('\n');
      at[i] = new LinearLocation(l.getSegmentIndex(), (double) (float) l.getSegmentFraction());
    }
    for (int i = 0; i + 1 < stops.length; i++) {
      Geometry g = onShape.extractLine(at[i], at[i + 1]);
      Coordinate[] pts = g.getCoordinates();
      StringBuilder x = new StringBuilder("X " + id + " " + i + " " + pts.length);
      for (Coordinate p : pts) x.append(' ').append(h(p.x)).append(' ').append(h(p.y));
      out.append(x).append('\n');
    }
  }

  // A shape of n points from (lon, lat) with random steps of up to `step`
  // degrees, and stops near it (some on its points, some on its segments,
  // some far off).
  static void randomCase(int id, Random r, double lat, int n, double step) {
    double[][] shape = new double[n][2];
    double lon = -180 + 360 * r.nextDouble();
    for (int i = 0; i < n; i++) {
      shape[i][0] = lon;
      shape[i][1] = lat;
      if (r.nextInt(12) != 0) {  // now and then a repeated point
        lon += step * (2 * r.nextDouble() - 1);
        lat += step * (2 * r.nextDouble() - 1);
      }
      if (lat > 89) lat = 89;
      if (lat < -89) lat = -89;
    }
    int m = 1 + r.nextInt(12);
    double[][] stops = new double[m][2];
    for (int j = 0; j < m; j++) {
      int k = r.nextInt(n);
      int kind = r.nextInt(4);
      if (kind == 0) {  // exactly a shape point
        stops[j] = shape[k].clone();
      } else if (kind == 1 && k + 1 < n) {  // on a segment, then nudged
        double f = r.nextDouble();
        stops[j][0] = shape[k][0] + (shape[k + 1][0] - shape[k][0]) * f;
        stops[j][1] = shape[k][1] + (shape[k + 1][1] - shape[k][1]) * f;
      } else if (kind == 2) {  // far from the shape
        stops[j][0] = shape[k][0] + 20 * step * (2 * r.nextDouble() - 1);
        stops[j][1] = shape[k][1] + 20 * step * (2 * r.nextDouble() - 1);
      } else {  // near a point
        stops[j][0] = shape[k][0] + step * 0.3 * (2 * r.nextDouble() - 1);
        stops[j][1] = shape[k][1] + step * 0.3 * (2 * r.nextDouble() - 1);
      }
    }
    emitCase(id, shape, stops);
  }

  public static void main(String[] args) {
    int id = 0;
    // Hand cases: a stop on the end point of segment 0 (location (1, 0)), two
    // stops on one segment, a stop before the one before it, the same stop
    // twice, stops beyond both ends, latitude 70 where the scale moves stops.
    emitCase(id++, new double[][] {{7.0, 45.0}, {7.01, 45.0}, {7.02, 45.01}, {7.03, 45.01}},
        new double[][] {{7.0, 45.0}, {7.01, 45.0}, {7.013, 45.001}, {7.017, 45.006}, {7.011, 45.002},
                        {7.011, 45.002}, {7.05, 45.02}, {6.9, 44.9}});
    emitCase(id++, new double[][] {{20.0, 70.0}, {20.02, 70.0}, {20.02, 70.005}, {20.04, 70.005}},
        new double[][] {{20.0, 70.0}, {20.012, 70.0028}, {20.011, 70.0022}, {20.03, 70.004}, {20.04, 70.005}});
    Random r = new Random(36);
    for (int i = 0; i < 300; i++) {
      double lat = (i % 10 == 0) ? 70.0 : -75 + 150 * r.nextDouble();
      int n = 2 + r.nextInt(30);
      double step = (i % 3 == 0) ? 1e-4 : (i % 3 == 1) ? 3e-3 : 0.05;
      randomCase(id++, r, lat, n, step);
    }
    System.out.print(out);
  }
}
