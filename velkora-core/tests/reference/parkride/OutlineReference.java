// Reference counts of the connectors that a street polyline gets from a car
// park outline, computed by JTS 1.19 (Debian's libjts-java): the points of
// line.intersection(outline), plus two per connected group of the shared
// stretches. Lines and outlines are random simple polylines on a small
// integer grid (so that crossings at vertices and shared stretches are
// frequent and every coordinate is exact); outlines are closed rings or open
// polylines. Deterministic: fixed seed.
//
//   javac -cp /usr/share/java/jts-core.jar OutlineReference.java
//   java -cp /usr/share/java/jts-core.jar:. OutlineReference | gzip -9n > outline.ref.gz
//
// No segment has length 0 (the count of a degenerate segment is not what
// JTS gives). Records, one per line:
//   C n x0 y0 ... x(n-1) y(n-1) m u0 v0 ... u(m-1) v(m-1) count
// (the line's n points, the outline's m points, the count).
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;

import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.Geometry;
import org.locationtech.jts.geom.GeometryFactory;
import org.locationtech.jts.geom.LineString;
import org.locationtech.jts.geom.Point;

public class OutlineReference {
  static final GeometryFactory GF = new GeometryFactory();

  static Coordinate[] randomLine(Random r, int n, int size) {
    List<Coordinate> c = new ArrayList<>();
    while (c.size() < n) {
      Coordinate p = new Coordinate(r.nextInt(size), r.nextInt(size));
      if (!c.isEmpty() && c.get(c.size() - 1).equals2D(p)) continue;
      c.add(p);
    }
    return c.toArray(new Coordinate[0]);
  }

  // The ring through c, or null when its closing side would have length 0.
  static Coordinate[] closed(Coordinate[] c) {
    if (c[c.length - 1].equals2D(c[0])) return null;
    Coordinate[] d = new Coordinate[c.length + 1];
    System.arraycopy(c, 0, d, 0, c.length);
    d[c.length] = new Coordinate(c[0]);
    return d;
  }

  static int find(int[] parent, int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }

  static int count(Geometry g) {
    List<Coordinate[]> lines = new ArrayList<>();
    int points = 0;
    for (int i = 0; i < g.getNumGeometries(); ++i) {
      Geometry part = g.getGeometryN(i);
      if (part.isEmpty()) continue;
      if (part instanceof Point) ++points;
      else if (part instanceof LineString) lines.add(part.getCoordinates());
      else throw new IllegalStateException("unexpected " + part.getGeometryType());
    }
    // Groups of shared stretches: pieces joined at common end points.
    Map<String, Integer> ends = new HashMap<>();
    int[] parent = new int[lines.size()];
    for (int i = 0; i < lines.size(); ++i) parent[i] = i;
    for (int i = 0; i < lines.size(); ++i) {
      Coordinate[] l = lines.get(i);
      for (Coordinate e : new Coordinate[] {l[0], l[l.length - 1]}) {
        String key = e.x + " " + e.y;
        Integer j = ends.putIfAbsent(key, i);
        if (j != null) parent[find(parent, i)] = find(parent, j);
      }
    }
    int groups = 0;
    for (int i = 0; i < lines.size(); ++i) if (find(parent, i) == i) ++groups;
    return points + 2 * groups;
  }

  static String text(Coordinate[] c) {
    StringBuilder b = new StringBuilder().append(c.length);
    for (Coordinate p : c) b.append(' ').append((int) p.x).append(' ').append((int) p.y);
    return b.toString();
  }

  public static void main(String[] args) {
    Random r = new Random(20240601L);
    int written = 0;
    while (written < 3000) {
      int size = 3 + r.nextInt(5);
      Coordinate[] line = randomLine(r, 2 + r.nextInt(3), size);
      Coordinate[] outline = r.nextInt(10) < 7 ? closed(randomLine(r, 3 + r.nextInt(3), size))
                                               : randomLine(r, 2 + r.nextInt(4), size);
      if (outline == null) continue;
      LineString a = GF.createLineString(line), b = GF.createLineString(outline);
      if (!a.isSimple() || !b.isSimple()) continue;
      System.out.println("C " + text(line) + " " + text(outline) + " " + count(a.intersection(b)));
      ++written;
    }
  }
}
