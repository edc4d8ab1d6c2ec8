// Reference texts of WKT ordinates, computed by JTS 1.19 (Debian's
// libjts-java) on OpenJDK 17: OrdinateFormat.create(16), the formatter that
// WKTWriter uses for a floating precision model (16 fraction digits, half to
// even, no exponent), and WKTWriter itself on two-point lines. Beside each
// text it records the digits of the JDK's binary-to-decimal conversion
// (jdk.internal.math.FloatingDecimal, the conversion behind DecimalFormat and
// Double.toString) with its two flags, so that the digit generator can be
// compared before the fixed-point rounding hides its digits. Deterministic:
// fixed seeds.
//
//   ./make_reference.sh   (writes ordinates.ref.gz)
//
// Records (doubles as the 16 hex digits of their IEEE bits):
//   V bits text digits E exact rounded_up
//       text: OrdinateFormat.create(16).format; digits: FloatingDecimal's
//       digits d1..dn (value = 0.d1..dn x 10^E), "-" with E, exact and
//       rounded_up 0 for NaN, infinities and zeros; exact and rounded_up are
//       0 or 1
//   W n x1 y1 .. xn yn text
//       WKTWriter.write of the line through the n points (n is 0 or 2); the
//       text runs to the end of the line
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

import jdk.internal.math.FloatingDecimal;
import org.locationtech.jts.geom.Coordinate;
import org.locationtech.jts.geom.GeometryFactory;
import org.locationtech.jts.io.OrdinateFormat;
import org.locationtech.jts.io.WKTWriter;

public class OrdinateReference {
  static final StringBuilder out = new StringBuilder();
  static final OrdinateFormat format = OrdinateFormat.create(16);
  static final List<Double> values = new ArrayList<>();

  static String h(double v) {
    return String.format("%016x", Double.doubleToRawLongBits(v));
  }

  static void add(double v) {
    values.add(v);
  }

  // v with its two neighbours.
  static void addAround(double v) {
    add(v);
    add(Math.nextUp(v));
    add(Math.nextDown(v));
  }

  static void value(double v) {
    String digits = "-";
    int e = 0, exact = 0, up = 0;
    if (!Double.isNaN(v) && !Double.isInfinite(v) && v != 0) {
      FloatingDecimal.BinaryToASCIIConverter c = FloatingDecimal.getBinaryToASCIIConverter(v);
      char[] buf = new char[32];
      int n = c.getDigits(buf);
      digits = new String(buf, 0, n);
      e = c.getDecimalExponent();
      exact = c.decimalDigitsExact() ? 1 : 0;
      up = c.digitsRoundedUp() ? 1 : 0;
    }
    out.append("V ").append(h(v)).append(' ').append(format.format(v)).append(' ').append(digits)
        .append(' ').append(e).append(' ').append(exact).append(' ').append(up).append('\n');
  }

  static String digitString(Random r, int n) {
    StringBuilder s = new StringBuilder();
    for (int i = 0; i < n; i++) s.append((char) ('0' + r.nextInt(10)));
    return s.toString();
  }

  public static void main(String[] args) {
    // The worked examples and the special values.
    double[] examples = {1.5, 100, 0.1 + 0.2, 1.0 / 3, -0.0, 0.0, 1e-20, -1e-20, 1e21, 0.000123,
        1e-16, -46.6333094, 3.5, 45, 1, 2, 3, 4, 4e-17, 9e-17, -4e-17, -9e-17, 5e-17, 0.12345678901234568,
        1e23, 2e23, Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY,
        Double.MIN_VALUE, -Double.MIN_VALUE, Double.MAX_VALUE, -Double.MAX_VALUE, Double.MIN_NORMAL,
        Math.nextDown(Double.MIN_NORMAL), 0.5, 0.25, 0.1, 0.2, 0.3, 0.7, 9.5, 99.5, 1e7, 1e8,
        9999999.5, 0.001, 0.0001, 123456789.125, -180, 180, -90, 90, 179.9999999, -179.9999999};
    for (double v : examples) add(v);
    for (long bits : new long[] {0x7ff8000000000000L, 0xfff8000000000000L, 0x7ff0000000000001L,
             0xfff0000000000001L, 0x7fffffffffffffffL, 0x8000000000000000L})
      add(Double.longBitsToDouble(bits));

    // Random bit patterns.
    Random r = new Random(20240601L);
    for (int i = 0; i < 20000; i++) add(Double.longBitsToDouble(r.nextLong()));

    // Longitudes and latitudes with 7 decimals, as the street layer's fixed
    // point gives them (value / 1e7), and free coordinates with all 53 bits.
    for (int i = 0; i < 15000; i++) add((Math.floorMod(r.nextLong(), 3600000001L) - 1800000000L) / 1e7);
    for (int i = 0; i < 15000; i++) add((r.nextInt(1800000001) - 900000000) / 1e7);
    for (int i = 0; i < 5000; i++) add(-180 + 360 * r.nextDouble());
    for (int i = 0; i < 5000; i++) add(-90 + 180 * r.nextDouble());
    // Short coordinates that users type.
    for (int i = 0; i < 2000; i++) add((r.nextInt(3600001) - 1800000) / 1e4);

    // Powers of ten and their neighbours.
    for (int k = -25; k <= 25; k++) addAround(Double.parseDouble("1e" + k));
    // Between 1e-17 and 1e-16: uniform and log-uniform.
    for (int i = 0; i < 2500; i++) add(1e-17 + 9e-17 * r.nextDouble());
    for (int i = 0; i < 2500; i++) add(Math.pow(10, -17 + r.nextDouble()));

    // Halfway cases at the 16th fraction digit: decimals with a 5 in the 17th
    // fraction place (and with more digits after it), and their neighbours.
    for (int i = 0; i < 6000; i++) {
      int lead = r.nextInt(17);  // leading zeros after the point
      String frac = "0".repeat(Math.min(lead, 16)) + digitString(r, Math.max(0, 16 - lead));
      frac = frac.substring(0, 16) + "5" + (r.nextInt(3) == 0 ? digitString(r, 1 + r.nextInt(3)) : "");
      String whole = r.nextInt(4) == 0 ? String.valueOf(r.nextInt(10)) : "0";
      double v = Double.parseDouble(whole + "." + frac);
      addAround(r.nextBoolean() ? v : -v);
    }

    // Integers: around 2^53, 2^62, 2^63, 2^64; random integers of every size.
    for (int k = -300; k <= 300; k++) add(9007199254740992.0 + 2.0 * k);
    for (int k = -300; k <= 300; k++) add(9007199254740992.0 + k);
    for (int p = 52; p <= 66; p++) addAround(Math.scalb(1.0, p));
    for (int i = 0; i < 3000; i++) {
      double v = Math.floor(Math.scalb(1.0 + r.nextDouble(), r.nextInt(64)));
      add(r.nextInt(4) == 0 ? -v : v);
    }

    // Neighbours of short decimals over a wide range: ties and near-ties of
    // the digit generator's stopping tests.
    for (int i = 0; i < 3000; i++) {
      String s = (1 + r.nextInt(9)) + digitString(r, r.nextInt(3)) + "e" + (r.nextInt(81) - 40);
      addAround(Double.parseDouble(s));
    }

    // Both neighbours of midpoints between doubles that are short decimals
    // (c 5^j 2^k with c 5^j odd and 54 bits long): the remainder plus half a
    // unit meets the digit's unit exactly, in the 64-bit and the
    // arbitrary-precision arithmetic.
    for (int j = 15; j <= 23; j++) {
      long p5 = 1;
      for (int t = 0; t < j; t++) p5 *= 5;
      long cLow = ((1L << 53) + p5 - 1) / p5, cHigh = ((1L << 54) - 1) / p5;
      for (int t = 0; t < 20; t++) {
        long c = cLow + (long) (r.nextDouble() * (cHigh - cLow + 1));
        if (c % 2 == 0) c = c + 1 <= cHigh ? c + 1 : c - 1;
        if (c % 5 == 0 || c < cLow || c > cHigh) continue;
        long odd = c * p5, a = odd >> 1;
        for (int k = -j; k <= 80; k += 1 + r.nextInt(6)) {
          add(Math.scalb((double) a, k + 1));
          add(Math.scalb((double) (a + 1), k + 1));
        }
      }
    }

    // Few significant bits: the 32-bit tier.
    for (int i = 0; i < 2000; i++) add(Math.scalb((double) (1 + r.nextInt(1 << 12)), -r.nextInt(30)));
    // Subnormals.
    for (int i = 0; i < 1000; i++) add(Double.longBitsToDouble(r.nextLong() >>> 12));
    for (int p = 0; p < 52; p++) add(Double.longBitsToDouble(1L << p));

    for (double v : values) value(v);

    // Lines through consecutive values; WKTWriter must write the same
    // ordinates as OrdinateFormat.create(16).
    GeometryFactory gf = new GeometryFactory();
    WKTWriter writer = new WKTWriter();
    out.append("W 0 ").append(writer.write(gf.createLineString(new Coordinate[0]))).append('\n');
    int lines = 0;
    for (int i = 0; i + 3 < values.size() && lines < 12000; i += 4, lines++) {
      double x1 = values.get(i), y1 = values.get(i + 1), x2 = values.get(i + 2), y2 = values.get(i + 3);
      String wkt = writer.write(gf.createLineString(
          new Coordinate[] {new Coordinate(x1, y1), new Coordinate(x2, y2)}));
      String expected = "LINESTRING (" + format.format(x1) + " " + format.format(y1) + ", "
          + format.format(x2) + " " + format.format(y2) + ")";
      if (!wkt.equals(expected)) throw new IllegalStateException(wkt + " != " + expected);
      out.append("W 2 ").append(h(x1)).append(' ').append(h(y1)).append(' ').append(h(x2))
          .append(' ').append(h(y2)).append(' ').append(wkt).append('\n');
    }
    System.out.print(out);
  }
}
