// Prints the reference values that the core's numerics tests compare against,
// computed by the Java libraries whose behaviour the core reproduces:
//   fastmath.ref  commons-math3 3.6.1 FastMath (exp, sin, cos, asin, toRadians,
//                 and x^2 / haversine composed from FastMath's private log and exp)
//   jcompat.ref   GNU Trove 3.0.3 TIntHashSet, commons-math3 MersenneTwister,
//                 java.util.HashMap and String.hashCode
//
// Two kinds of record:
//   case   explicit inputs and output, as raw 64-bit patterns in hex
//   stream a pseudo-random input stream (SplitMix64 from a seed, drawn by the
//          argument forms given in the file) and, per block of outputs, a
//          64-bit FNV-style digest of their bit patterns (NaN canonical)
// The C++ test regenerates each stream from its argument forms and compares every
// block digest, so a single differing bit among 10^6 outputs is caught.
//
// Usage: java -cp commons-math3.jar:trove4j.jar:. NumericsReference <out dir>
//        java ... NumericsReference --dump <stream name> <block>
//            prints the inputs and outputs of one block, to find a mismatch.
import gnu.trove.iterator.TIntIterator;
import gnu.trove.set.hash.TIntHashSet;
import java.io.PrintWriter;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import org.apache.commons.math3.random.MersenneTwister;
import org.apache.commons.math3.util.FastMath;

public final class NumericsReference {
  // ------------------------------------------------------------------ oracles

  private static final Method EXP3;
  private static final Method LOG2;

  static {
    try {
      EXP3 = FastMath.class.getDeclaredMethod("exp", double.class, double.class, double[].class);
      EXP3.setAccessible(true);
      LOG2 = FastMath.class.getDeclaredMethod("log", double.class, double[].class);
      LOG2.setAccessible(true);
    } catch (ReflectiveOperationException e) {
      throw new ExceptionInInitializerError(e);
    }
  }

  static double exp3(double x, double extra) {
    try {
      return (Double) EXP3.invoke(null, x, extra, null);
    } catch (ReflectiveOperationException e) {
      throw new IllegalStateException(e);
    }
  }

  static double log2(double x, double[] hiPrec) {
    try {
      return (Double) LOG2.invoke(null, x, hiPrec);
    } catch (ReflectiveOperationException e) {
      throw new IllegalStateException(e);
    }
  }

  // x^2 the way FastMath.pow(x, y) computes a general y through log and exp
  // (3.6.1 takes an integer-power path for y = 2.0, which rounds differently).
  // Special values: NaN -> NaN, +-0 -> +0, +-inf -> +inf; x < 0 as -x.
  static double pow2(double x) {
    if (Double.isNaN(x)) return Double.NaN;
    if (x == 0) return 0.0;
    if (Double.isInfinite(x)) return Double.POSITIVE_INFINITY;
    if (x < 0) x = -x;
    final double[] lns = new double[2];
    final double lores = log2(x, lns);
    if (Double.isInfinite(lores)) return lores;
    double lna = lns[0];
    double lnb = lns[1];
    final double tmp1 = lna * 1073741824.0;
    final double tmp2 = (lna + tmp1) - tmp1;
    lnb += lna - tmp2;
    lna = tmp2;
    final double ya = 2.0;
    final double yb = 0.0;
    final double aa = lna * ya;
    final double ab = lna * yb + lnb * ya + lnb * yb;
    lna = aa + ab;
    lnb = -(lna - aa - ab);
    double z = 1.0 / 120.0;
    z = z * lnb + (1.0 / 24.0);
    z = z * lnb + (1.0 / 6.0);
    z = z * lnb + 0.5;
    z = z * lnb + 1.0;
    z *= lnb;
    return exp3(lna, z);
  }

  // Haversine on a sphere of diameter 12,734,900 m from FastMath's building blocks.
  static double distance(double lat1, double lon1, double lat2, double lon2) {
    final double p1 = FastMath.toRadians(lat1);
    final double l1 = FastMath.toRadians(lon1);
    final double p2 = FastMath.toRadians(lat2);
    final double l2 = FastMath.toRadians(lon2);
    final double h = (FastMath.cos(p2) * FastMath.cos(p1)) * pow2(FastMath.sin((l2 - l1) * 0.5))
        + pow2(FastMath.sin((p2 - p1) * 0.5));
    if (!(h >= 0)) return Double.NaN;
    return FastMath.asin(Math.sqrt(h)) * 12734900.0;
  }

  interface Fn {
    double apply(double[] a);
  }

  static final String[] FN_NAMES = {"to_radians", "sin", "cos", "asin", "exp", "exp_extra", "pow2",
                                    "distance"};
  static final int[] FN_ARITY = {1, 1, 1, 1, 1, 2, 1, 4};

  static Fn fn(String name) {
    switch (name) {
      case "to_radians": return a -> FastMath.toRadians(a[0]);
      case "sin":
        return a -> {
          if (Math.abs(a[0]) > 3294198.0) throw new IllegalArgumentException("sin beyond Cody-Waite");
          return FastMath.sin(a[0]);
        };
      case "cos":
        return a -> {
          if (Math.abs(a[0]) > 3294198.0) throw new IllegalArgumentException("cos beyond Cody-Waite");
          return FastMath.cos(a[0]);
        };
      case "asin": return a -> FastMath.asin(a[0]);
      case "exp": return a -> FastMath.exp(a[0]);
      case "exp_extra": return a -> exp3(a[0], a[1]);
      case "pow2": return a -> pow2(a[0]);
      case "distance": return a -> distance(a[0], a[1], a[2], a[3]);
      default: throw new IllegalArgumentException(name);
    }
  }

  static int arity(String name) {
    for (int i = 0; i < FN_NAMES.length; i++) {
      if (FN_NAMES[i].equals(name)) return FN_ARITY[i];
    }
    throw new IllegalArgumentException(name);
  }

  // ---------------------------------------------------------- input streams

  static final class SplitMix64 {
    long state;

    SplitMix64(long seed) {
      state = seed;
    }

    long next() {
      long z = (state += 0x9E3779B97F4A7C15L);
      z = (z ^ (z >>> 30)) * 0xBF58476D1CE4E5B9L;
      z = (z ^ (z >>> 27)) * 0x94D049BB133111EBL;
      return z ^ (z >>> 31);
    }

    // Uniform in [0, 1) with 53 random bits.
    double unit() {
      return (next() >>> 11) * 0x1.0p-53;
    }
  }

  // One argument of a stream, as written in the file:
  //   uniform LO HI        LO + (HI - LO) * u, u uniform in [0, 1)
  //   logmag EMIN EMAX S   (-1)^s * 2^e * 1.m with e uniform in [EMIN, EMAX],
  //                        m 52 random bits, s random when S = 1 else 0
  //   bits                 a random 64-bit pattern (NaN, inf, subnormals too)
  //   near K LO HI         argument K (0-based) + LO + (HI - LO) * u
  static final class Arg {
    final String kind;
    final double lo, hi;
    final int emin, emax, signed, k;

    Arg(String kind, double lo, double hi, int emin, int emax, int signed, int k) {
      this.kind = kind;
      this.lo = lo;
      this.hi = hi;
      this.emin = emin;
      this.emax = emax;
      this.signed = signed;
      this.k = k;
    }

    static Arg uniform(double lo, double hi) {
      return new Arg("uniform", lo, hi, 0, 0, 0, 0);
    }

    static Arg logmag(int emin, int emax, boolean signed) {
      return new Arg("logmag", 0, 0, emin, emax, signed ? 1 : 0, 0);
    }

    static Arg bits() {
      return new Arg("bits", 0, 0, 0, 0, 0, 0);
    }

    static Arg near(int k, double lo, double hi) {
      return new Arg("near", lo, hi, 0, 0, 0, k);
    }

    double draw(SplitMix64 r, double[] args) {
      switch (kind) {
        case "uniform": return lo + (hi - lo) * r.unit();
        case "near": return args[k] + (lo + (hi - lo) * r.unit());
        case "bits": return Double.longBitsToDouble(r.next());
        case "logmag": {
          final long v = r.next();
          final long mant = v & 0xFFFFFFFFFFFFFL;
          final long e = emin + Long.remainderUnsigned(v >>> 52 & 0x7FF, emax - emin + 1);
          final long sign = signed == 1 ? (v >>> 63) << 63 : 0;
          return Double.longBitsToDouble(sign | (e + 1023) << 52 | mant);
        }
        default: throw new IllegalStateException(kind);
      }
    }

    String form() {
      switch (kind) {
        case "uniform": return "uniform " + hex(lo) + " " + hex(hi);
        case "near": return "near " + k + " " + hex(lo) + " " + hex(hi);
        case "bits": return "bits";
        case "logmag": return "logmag " + emin + " " + emax + " " + signed;
        default: throw new IllegalStateException(kind);
      }
    }
  }

  static final class Stream {
    final String name, fn;
    final int count;
    final long seed;
    final Arg[] args;

    Stream(String name, String fn, int count, long seed, Arg... args) {
      this.name = name;
      this.fn = fn;
      this.count = count;
      this.seed = seed;
      this.args = args;
      if (args.length != arity(fn)) throw new IllegalArgumentException(name + ": arity");
    }
  }

  static final int BLOCK = 1 << 16;
  static final int MILLION = 1000000;
  static final double HALF_PI = Math.PI / 2;

  static List<Stream> streams() {
    List<Stream> s = new ArrayList<>();
    s.add(new Stream("to_radians_degrees", "to_radians", MILLION, 101, Arg.uniform(-400, 400)));
    s.add(new Stream("to_radians_magnitudes", "to_radians", MILLION, 102, Arg.logmag(-1022, 1023, true)));
    s.add(new Stream("to_radians_bits", "to_radians", MILLION, 103, Arg.bits()));
    for (String f : new String[] {"sin", "cos"}) {
      s.add(new Stream(f + "_turn", f, MILLION, 201, Arg.uniform(-7, 7)));
      s.add(new Stream(f + "_quarter", f, MILLION, 202, Arg.uniform(0, HALF_PI)));
      s.add(new Stream(f + "_wide", f, MILLION, 203, Arg.uniform(-3294198, 3294198)));
      s.add(new Stream(f + "_magnitudes", f, MILLION, 204, Arg.logmag(-1022, 20, true)));
    }
    s.add(new Stream("asin_unit", "asin", MILLION, 301, Arg.uniform(-1, 1)));
    s.add(new Stream("asin_near_one", "asin", MILLION, 302, Arg.uniform(0.999, 1)));
    s.add(new Stream("asin_small", "asin", MILLION, 303, Arg.logmag(-1022, -1, true)));
    s.add(new Stream("exp_range", "exp", MILLION, 401, Arg.uniform(-750, 750)));
    s.add(new Stream("exp_unit", "exp", MILLION, 402, Arg.uniform(-1, 1)));
    s.add(new Stream("exp_magnitudes", "exp", MILLION, 403, Arg.logmag(-1022, 10, true)));
    s.add(new Stream("exp_overflow", "exp", MILLION, 404, Arg.uniform(709, 710)));
    s.add(new Stream("exp_underflow", "exp", MILLION, 405, Arg.uniform(-748, -708)));
    s.add(new Stream("exp_extra_tiny", "exp_extra", MILLION, 501, Arg.uniform(-746, 710),
                     Arg.logmag(-80, -20, true)));
    s.add(new Stream("exp_extra_unit", "exp_extra", MILLION, 502, Arg.uniform(-20, 20),
                     Arg.uniform(-1, 1)));
    s.add(new Stream("pow2_magnitudes", "pow2", MILLION, 601, Arg.logmag(-1022, 1023, true)));
    s.add(new Stream("pow2_unit", "pow2", MILLION, 602, Arg.uniform(-1, 1)));
    s.add(new Stream("pow2_small", "pow2", MILLION, 603, Arg.logmag(-40, 0, true)));
    s.add(new Stream("pow2_bits", "pow2", MILLION, 604, Arg.bits()));
    // Street edges and stop links: points a few metres to a few kilometres apart.
    s.add(new Stream("distance_local", "distance", MILLION, 701, Arg.uniform(-85, 85),
                     Arg.uniform(-180, 180), Arg.near(0, -0.05, 0.05), Arg.near(1, -0.05, 0.05)));
    s.add(new Stream("distance_metres", "distance", MILLION, 702, Arg.uniform(-85, 85),
                     Arg.uniform(-180, 180), Arg.near(0, -1e-4, 1e-4), Arg.near(1, -1e-4, 1e-4)));
    s.add(new Stream("distance_global", "distance", MILLION, 703, Arg.uniform(-90, 90),
                     Arg.uniform(-180, 180), Arg.uniform(-90, 90), Arg.uniform(-180, 180)));
    return s;
  }

  // ------------------------------------------------------------ explicit cases

  static double up(double x) {
    return Math.nextUp(x);
  }

  static double down(double x) {
    return Math.nextDown(x);
  }

  static final double[] SPECIAL = {0.0, -0.0, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY,
                                   Double.NaN, Double.MIN_VALUE, -Double.MIN_VALUE,
                                   Double.MIN_NORMAL, -Double.MIN_NORMAL, down(Double.MIN_NORMAL),
                                   -down(Double.MIN_NORMAL), Double.MAX_VALUE, -Double.MAX_VALUE,
                                   1.0, -1.0, 0.5, 2.0, 1e-300, -1e-300, 1e300, -1e300};

  static List<double[]> cases(String fn) {
    List<double[]> c = new ArrayList<>();
    switch (fn) {
      case "to_radians":
        for (double x : SPECIAL) c.add(new double[] {x});
        for (double x : new double[] {90, 180, 360, -180, -90, 45.5, 33.7489954, -84.3879824, 1e-7,
                                      0x1.0p-1030, 1.7976931348623157E306}) {
          c.add(new double[] {x});
        }
        break;
      case "sin":
      case "cos":
        for (double x : SPECIAL) {
          if (!(Math.abs(x) > 3294198.0)) c.add(new double[] {x});
        }
        for (int k = 1; k <= 64; k++) {
          final double m = k * HALF_PI;
          for (double x : new double[] {m, up(m), down(m), -m, -up(m), -down(m)}) c.add(new double[] {x});
        }
        for (double m : new double[] {1e5 * HALF_PI, 1048575 * HALF_PI, 2097151 * HALF_PI,
                                      2097152 * HALF_PI, 3294198.0, down(3294198.0), 3294197.5}) {
          for (double x : new double[] {m, up(m), down(m), -m}) {
            if (Math.abs(x) <= 3294198.0) c.add(new double[] {x});
          }
        }
        // Table boundaries of the k/8 lookup.
        for (int j = 0; j <= 13; j++) {
          final double b = (2 * j + 1) / 16.0;
          for (double x : new double[] {b, up(b), down(b), j / 8.0}) c.add(new double[] {x});
        }
        break;
      case "asin":
        for (double x : SPECIAL) c.add(new double[] {x});
        for (double x : new double[] {down(1.0), -down(1.0), up(-1.0), 0.7071067811865476, 1e-8, 0.999999,
                                      1.5, -1.5, 0.0625, 0.1875}) {
          c.add(new double[] {x});
        }
        break;
      case "exp":
        for (double x : SPECIAL) c.add(new double[] {x});
        for (int k = -750; k <= 750; k++) c.add(new double[] {k});
        for (double x : new double[] {709.782712893384, up(709.782712893384), 709.78, 709.79, 709.9,
                                      down(710.0), 710.0, up(710.0), -708.0, -708.5, -709.0, down(-709.0),
                                      up(-709.0), -709.5, up(-710.0), -710.0, -745.0, -745.1332191019411,
                                      -745.2, -746.0, up(-746.0), down(-746.0), -746.5, up(-747.0),
                                      -747.0, down(-747.0), 1.0 / 1024, down(1.0 / 1024), -1.0 / 1024,
                                      1e-10, -1e-10, 0.6931471805599453}) {
          c.add(new double[] {x});
        }
        break;
      case "exp_extra":
        // Not on (-747, -746]: there 3.6.1 returns 0 before looking at extra,
        // while the core tests the truncated magnitude and rescales; both
        // give 0 for every extra that pow produces (checked by the C++
        // test), but not for a NaN or infinite extra.
        for (double x : new double[] {0.0, 1.0, -1.0, 2.302585092994046, 709.7, down(710.0), -708.9,
                                      -709.5, -745.0, -745.9, -747.5, Double.NaN}) {
          for (double e : new double[] {1e-17, -1e-17, 1e-300, 0.5, -0.5, Double.NaN,
                                        Double.POSITIVE_INFINITY, -0.0}) {
            c.add(new double[] {x, e});
          }
        }
        break;
      case "pow2": {
        for (double x : SPECIAL) c.add(new double[] {x});
        for (double x : new double[] {1.3407807929942596E154, up(1.3407807929942596E154), 1.4916681462400413e-154,
                                      1e-162, 0x1.0p-538, 0x1.0p-537, 0x1.0p-1074 * 3, 1.01, 0.99, 3.0, 10.0,
                                      0.1, 1e-5, 123456.789}) {
          c.add(new double[] {x});
          c.add(new double[] {-x});
        }
        // Inputs where the logarithm-and-exponential square is not x * x and
        // not FastMath.pow(x, 2.0)'s integer-power result.
        SplitMix64 r = new SplitMix64(0x5eed);
        int found = 0;
        while (found < 40) {
          final double x = -1 + 2 * r.unit();
          final double p = pow2(x);
          if (p != x * x && p != FastMath.pow(x, 2.0)) {
            c.add(new double[] {x});
            found++;
          }
        }
        break;
      }
      case "distance": {
        final double[][] pts = {
            {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}, {33.7489954, -84.3879824, 33.7489954, -84.3879824},
            {33.7489954, -84.3879824, 33.7490954, -84.3878824},
            {33.7490954, -84.3878824, 33.7489954, -84.3879824},
            {90, 0, -90, 0}, {0, 0, 0, 180}, {0, 0, 0, -180}, {0, 0, 1e-9, 180}, {0, 179.9, 0, -179.9},
            {51.5, -0.1, 40.7, -74.0}, {0, 0, 1e-7, 0}, {0, 0, 0, 1e-7}, {-33.9, 151.2, 35.7, 139.7},
            {Double.NaN, 0, 0, 0}, {0, Double.NaN, 0, 0}, {0, 0, Double.NaN, 0}, {0, 0, 0, Double.NaN},
            {0, 0, 0, Double.POSITIVE_INFINITY}, {89.9999999, 0, 89.9999999, 180},
            {-0.0, -0.0, 0.0, 0.0}, {45, 45, 45.0000001, 45.0000001}};
        for (double[] p : pts) c.add(p);
        break;
      }
      default: throw new IllegalArgumentException(fn);
    }
    return c;
  }

  // ------------------------------------------------------------------ output

  static String hex(double v) {
    return String.format("%016x", Double.doubleToRawLongBits(v));
  }

  static long canonical(double v) {
    return Double.doubleToLongBits(v);  // one bit pattern for every NaN
  }

  static final long FNV_OFFSET = 0xcbf29ce484222325L;
  static final long FNV_PRIME = 0x100000001b3L;

  static long mix(long h, long v) {
    return (h ^ v) * FNV_PRIME;
  }

  static void writeFastMath(Path out) throws Exception {
    try (PrintWriter w = new PrintWriter(Files.newBufferedWriter(out, StandardCharsets.UTF_8))) {
      w.println("# FastMath reference values: commons-math3 3.6.1 on openjdk-17.");
      w.println("# Generated by tests/reference/numerics/NumericsReference.java; do not edit.");
      w.println("# table NAME COUNT DIGEST");
      w.println("# case FN IN... OUT  (raw bits in hex; decimal after '#')");
      w.println("# stream NAME FN COUNT SEED BLOCK / arg FORM / inputs DIGEST / blocks DIGEST...");
      tableDigests(w);
      for (String f : FN_NAMES) {
        final Fn fn = fn(f);
        for (double[] in : cases(f)) {
          final double out2 = fn.apply(in);
          StringBuilder sb = new StringBuilder("case " + f);
          StringBuilder dec = new StringBuilder();
          for (double x : in) {
            sb.append(' ').append(hex(x));
            dec.append(' ').append(x);
          }
          sb.append(' ').append(hex(out2)).append("  #").append(dec).append(" ->").append(' ').append(out2);
          w.println(sb);
        }
      }
      for (Stream s : streams()) {
        final Fn fn = fn(s.fn);
        w.printf("stream %s %s %d %d %d%n", s.name, s.fn, s.count, s.seed, BLOCK);
        for (Arg a : s.args) w.println("arg " + a.form());
        SplitMix64 r = new SplitMix64(s.seed);
        long inputs = FNV_OFFSET;
        long block = FNV_OFFSET;
        StringBuilder blocks = new StringBuilder("blocks");
        final double[] in = new double[s.args.length];
        for (int i = 0; i < s.count; i++) {
          for (int a = 0; a < in.length; a++) {
            in[a] = s.args[a].draw(r, in);
            inputs = mix(inputs, canonical(in[a]));
          }
          block = mix(block, canonical(fn.apply(in)));
          if ((i + 1) % BLOCK == 0 || i + 1 == s.count) {
            blocks.append(String.format(" %016x", block));
            block = FNV_OFFSET;
          }
        }
        w.printf("inputs %016x%n", inputs);
        w.println(blocks);
      }
    }
  }

  static void tableDigests(PrintWriter w) throws Exception {
    final String fm = "org.apache.commons.math3.util.FastMath";
    final String[][] tables = {
        {fm + "$ExpIntTable", "EXP_INT_TABLE_A"}, {fm + "$ExpIntTable", "EXP_INT_TABLE_B"},
        {fm + "$ExpFracTable", "EXP_FRAC_TABLE_A"}, {fm + "$ExpFracTable", "EXP_FRAC_TABLE_B"},
        {fm + "$lnMant", "LN_MANT"}, {fm, "LN_HI_PREC_COEF"}, {fm, "SINE_TABLE_A"},
        {fm, "SINE_TABLE_B"}, {fm, "COSINE_TABLE_A"}, {fm, "COSINE_TABLE_B"},
        {fm, "TANGENT_TABLE_A"}, {fm, "TANGENT_TABLE_B"}, {fm, "EIGHTHS"}};
    for (String[] t : tables) {
      Field f = Class.forName(t[0]).getDeclaredField(t[1]);
      f.setAccessible(true);
      Object v = f.get(null);
      long h = FNV_OFFSET;
      int n = 0;
      if (v instanceof double[]) {
        for (double d : (double[]) v) {
          h = mix(h, canonical(d));
          n++;
        }
      } else {
        for (double[] p : (double[][]) v) {
          for (double d : p) {
            h = mix(h, canonical(d));
            n++;
          }
        }
      }
      w.printf("table %s %d %016x%n", t[1], n, h);
    }
  }

  static void dump(String name, int blockIndex) {
    for (Stream s : streams()) {
      if (!s.name.equals(name)) continue;
      final Fn fn = fn(s.fn);
      SplitMix64 r = new SplitMix64(s.seed);
      final double[] in = new double[s.args.length];
      for (int i = 0; i < s.count; i++) {
        for (int a = 0; a < in.length; a++) in[a] = s.args[a].draw(r, in);
        if (i / BLOCK == blockIndex) {
          StringBuilder sb = new StringBuilder(Integer.toString(i));
          for (double x : in) sb.append(' ').append(hex(x));
          final double o = fn.apply(in);
          sb.append(' ').append(hex(o)).append("  # ").append(o);
          System.out.println(sb);
        }
      }
      return;
    }
    throw new IllegalArgumentException("no stream " + name);
  }

  // ------------------------------------------------------------------ jcompat

  static String utf8Hex(String s) {
    if (s == null) return "-";
    StringBuilder sb = new StringBuilder();
    for (byte b : s.getBytes(StandardCharsets.UTF_8)) sb.append(String.format("%02x", b & 0xFF));
    return sb.length() == 0 ? "=" : sb.toString();  // "=" is the empty name
  }

  static int troveInt(TIntHashSet set, String field) throws Exception {
    Field f = gnu.trove.impl.hash.THash.class.getDeclaredField(field);
    f.setAccessible(true);
    return (Integer) f.get(set);
  }

  static String troveState(TIntHashSet s) throws Exception {
    return s.size() + " " + s.capacity() + " " + troveInt(s, "_free") + " " + troveInt(s, "_maxSize");
  }

  // Keys of a Trove sequence: `range` gives lo, lo+1, ...; `random` gives
  // lo + (SplitMix64 unsigned mod (hi - lo + 1)).
  static int[] troveKeys(String gen, int count, long seed, long lo, long hi) {
    int[] k = new int[count];
    SplitMix64 r = new SplitMix64(seed);
    for (int i = 0; i < count; i++) {
      k[i] = gen.equals("range") ? (int) (lo + i) : (int) (lo + Long.remainderUnsigned(r.next(), hi - lo + 1));
    }
    return k;
  }

  static void writeJcompat(Path out) throws Exception {
    try (PrintWriter w = new PrintWriter(Files.newBufferedWriter(out, StandardCharsets.UTF_8))) {
      w.println("# Reference values of GNU Trove 3.0.3 TIntHashSet, commons-math3 3.6.1 MersenneTwister,");
      w.println("# java.util.HashMap and String.hashCode on openjdk-17.");
      w.println("# Generated by tests/reference/numerics/NumericsReference.java; do not edit.");
      w.println("# trove_capacity EXPECTED SIZE CAPACITY FREE MAX_SIZE");
      w.println("# trove NAME EXPECTED(-1 default) GEN COUNT SEED LO HI / state ... / growth SIZE:CAPACITY...");
      w.println("#   / order DIGEST [KEYS...]");
      w.println("# mt SEED BOUND COUNT DRAWS... | mt_digest SEED BOUND COUNT DIGEST");
      w.println("# hash UTF8HEX HASH | hashmap NAME COUNT / names UTF8HEX... / order INDICES...");

      // Capacities of new sets.
      List<Integer> expected = new ArrayList<>();
      for (int n = 0; n <= 1200; n++) expected.add(n);
      for (int n : new int[] {5000, 65536, 100000, 1000000, 8388607, 8388608, 8388609, 16777215,
                              16777216, 16777217, 16777219, 20000001, 23723600}) {
        expected.add(n);
      }
      for (int n : expected) {
        TIntHashSet s = new TIntHashSet(n);
        w.println("trove_capacity " + n + " " + troveState(s));
      }

      Object[][] seqs = {
          {"default_0_9", -1, "range", 10, 0L, 0L, 0L},
          {"default_0_11", -1, "range", 12, 0L, 0L, 0L},
          {"negative_range", -1, "range", 300, 0L, -150L, 0L},
          {"small_random", -1, "random", 60, 11L, 0L, 100L},
          {"dense_random", -1, "random", 3000, 12L, 0L, 4000L},
          {"stops_random", 100, "random", 5000, 13L, 0L, 200000L},
          {"full_range_random", -1, "random", 20000, 14L, -2147483648L, 2147483647L},
          {"presized_random", 20000, "random", 20000, 15L, -2147483648L, 2147483647L},
          {"growth_range", -1, "range", 200000, 0L, 0L, 0L},
          {"large_random", 0, "random", 1000000, 16L, 0L, 50000000L},
          {"extremes", 3, "random", 40, 17L, 2147483600L, 2147483647L},
      };
      for (Object[] q : seqs) {
        final String name = (String) q[0];
        final int exp = (Integer) q[1];
        final String gen = (String) q[2];
        final int count = (Integer) q[3];
        final long seed = (Long) q[4], lo = (Long) q[5], hi = (Long) q[6];
        TIntHashSet s = exp < 0 ? new TIntHashSet() : new TIntHashSet(exp);
        StringBuilder growth = new StringBuilder("growth");
        int cap = s.capacity();
        for (int k : troveKeys(gen, count, seed, lo, hi)) {
          s.add(k);
          if (s.capacity() != cap) {
            cap = s.capacity();
            growth.append(' ').append(s.size()).append(':').append(cap);
          }
        }
        w.printf("trove %s %d %s %d %d %d %d%n", name, exp, gen, count, seed, lo, hi);
        w.println("state " + troveState(s));
        w.println(growth);
        long h = FNV_OFFSET;
        StringBuilder keys = new StringBuilder();
        for (TIntIterator it = s.iterator(); it.hasNext();) {
          final int k = it.next();
          h = mix(h, k);
          if (s.size() <= 400) keys.append(' ').append(k);
        }
        w.printf("order %016x%s%n", h, keys);
      }

      // Mersenne Twister draws.
      final long[] seeds = {0L, 1L, 42L, -1L, Long.MIN_VALUE, 1L << 32, 0x123456789ABCDEFL,
                            20240101L * 1000003L};
      final int[] bounds = {1000, 1, 2, 3, 60, 1024, 1800, 1 << 30, 1500000000, Integer.MAX_VALUE};
      for (long seed : seeds) {
        for (int bound : bounds) {
          MersenneTwister mt = new MersenneTwister(seed);
          StringBuilder sb = new StringBuilder(String.format("mt %d %d %d", seed, bound, 700));
          for (int i = 0; i < 700; i++) sb.append(' ').append(mt.nextInt(bound));
          w.println(sb);
        }
      }
      for (long seed : new long[] {0L, 7L, -123456789L}) {
        for (int bound : new int[] {1000, 1 << 20, 1500000000}) {
          MersenneTwister mt = new MersenneTwister(seed);
          long h = FNV_OFFSET;
          for (int i = 0; i < MILLION; i++) h = mix(h, mt.nextInt(bound));
          w.printf("mt_digest %d %d %d %016x%n", seed, bound, MILLION, h);
        }
      }

      // String hashes.
      final String[] texts = {"", "a", "Aa", "BB", "AaAa", "BBBB", "hello world", "Zone 1", "BUS",
                              "S\u00e3o Paulo", "\u00df\u00e9\u00e8", "\u20ac", "\uffff",
                              new String(Character.toChars(0x1F68C)) + " bus",
                              new String(Character.toChars(0x10000)), new String(Character.toChars(0x10FFFF)),
                              "fare_zone_\u4e2d\u6587", "polygenelubricants"};
      for (String t : texts) w.printf("hash %s %d%n", utf8Hex(t), t.hashCode());

      // HashMap key orders.
      List<Object[]> maps = new ArrayList<>();
      SplitMix64 r = new SplitMix64(99);
      for (int n : new int[] {1, 2, 5, 12, 13, 24, 25, 48, 49, 100, 200, 777, 3000}) {
        String[] names = new String[n];
        for (int i = 0; i < n; i++) names[i] = randomName(r);
        maps.add(new Object[] {"random_" + n, names});
      }
      maps.add(new Object[] {"fare_types", new String[] {"regular", "express", "night", "airport",
                                                         "day_pass", "student", "senior", "regular",
                                                         "transfer", "\u00e9lite", ""}});
      maps.add(new Object[] {"with_absent", new String[] {"b", null, "a", "c", null, "zz", "q"}});
      maps.add(new Object[] {"same_hash_8", sameHash(8)});
      maps.add(new Object[] {"same_hash_9", sameHash(9)});
      maps.add(new Object[] {"same_hash_10", sameHash(10)});
      String[] dup = new String[40];
      for (int i = 0; i < 40; i++) dup[i] = "n" + (i % 17);
      maps.add(new Object[] {"duplicates", dup});
      for (Object[] m : maps) {
        final String[] names = (String[]) m[1];
        HashMap<String, Integer> map = new HashMap<>();
        for (String nm : names) map.putIfAbsent(nm, map.size());
        StringBuilder sb = new StringBuilder("names");
        for (String nm : names) sb.append(' ').append(utf8Hex(nm));
        StringBuilder order = new StringBuilder("order");
        for (String k : map.keySet()) order.append(' ').append(map.get(k));
        w.printf("hashmap %s %d%n", m[0], names.length);
        w.println(sb);
        w.println(order);
      }
    }
  }

  static String randomName(SplitMix64 r) {
    final String alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_- \u00e9\u00fc\u4e2d";
    final int len = 1 + (int) Long.remainderUnsigned(r.next(), 12);
    StringBuilder sb = new StringBuilder();
    for (int i = 0; i < len; i++) sb.append(alphabet.charAt((int) Long.remainderUnsigned(r.next(), alphabet.length())));
    if (Long.remainderUnsigned(r.next(), 10) == 0) sb.appendCodePoint(0x1F687);
    return sb.toString();
  }

  // n distinct names with one String.hashCode: words over the blocks "Aa" and "BB".
  static String[] sameHash(int n) {
    String[] out = new String[n];
    for (int i = 0; i < n; i++) {
      StringBuilder sb = new StringBuilder();
      for (int b = 3; b >= 0; b--) sb.append(((i >> b) & 1) == 0 ? "Aa" : "BB");
      out[i] = sb.toString();
    }
    return out;
  }

  public static void main(String[] args) throws Exception {
    Locale.setDefault(Locale.ROOT);
    if (args.length == 3 && args[0].equals("--dump")) {
      dump(args[1], Integer.parseInt(args[2]));
      return;
    }
    if (args.length != 1) {
      System.err.println("usage: NumericsReference <out dir> | --dump <stream> <block>");
      System.exit(2);
    }
    final Path dir = Path.of(args[0]);
    writeFastMath(dir.resolve("fastmath.ref"));
    writeJcompat(dir.resolve("jcompat.ref"));
  }
}
