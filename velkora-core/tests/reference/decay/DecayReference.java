// Reference weights and horizons of the five decay functions, computed with
// commons-math3's FastMath.exp (Debian libcommons-math3-java 3.6.1).
//
// For every decay below and every cutoff of 0 to 120 minutes it prints
//   H kind int_value real_value cutoff_minutes horizon digest
// where digest is the 64-bit FNV-style mix h = (h ^ bits) * 0x100000001b3,
// from 0xcbf29ce484222325, over the raw bits of the weights of t = 0 to
// 14,400 s in order; and for a few times at cutoff 30 minutes the weight
// itself:
//   V kind int_value real_value cutoff_seconds t bits
// Usage: java -cp commons-math3.jar:. DecayReference
import org.apache.commons.math3.util.FastMath;

public final class DecayReference {
  static final double MINUS_LN2 = -0.6931471805599453;
  static final double SQRT3 = 1.7320508075688772;
  static final double PI = 3.141592653589793;

  final int kind;
  final int intValue;
  final double realValue;
  final double[] linearTable;
  final int linearWidth;
  final int linearHalf;
  final double sdSeconds;

  DecayReference(int kind, int intValue, double realValue) {
    this.kind = kind;
    this.intValue = intValue;
    this.realValue = realValue;
    if (kind == 3) {
      linearWidth = intValue * 60;
      linearHalf = linearWidth / 2;
      linearTable = new double[linearWidth];
      for (int i = 0; i < linearWidth; i++) linearTable[i] = 1.0 - (i + 0.5) / linearWidth;
    } else {
      linearWidth = 0;
      linearHalf = 0;
      linearTable = new double[0];
    }
    sdSeconds = kind == 4 ? realValue * 60 : 0;
  }

  double weight(int c, int t) {
    switch (kind) {
      case 0:
        return t < c ? 1.0 : 0.0;
      case 1: {
        if (t <= 0) return 1.0;
        if (t > 7199) return 0.0;
        double q = MINUS_LN2 / c;
        return FastMath.exp(t * q);
      }
      case 2:
        if (t <= 0) return 1.0;
        if (t > 7199) return 0.0;
        return FastMath.exp(t * (-realValue));
      case 3: {
        int i = linearHalf - c + t;
        if (i < 0) return 1.0;
        if (i >= linearWidth) return 0.0;
        return linearTable[i];
      }
      default: {
        double s = sdSeconds * SQRT3;
        return (FastMath.exp((-c) * PI / s) + 1) / (FastMath.exp((t - c) * PI / s) + 1);
      }
    }
  }

  int horizon(int c) {
    if (kind == 0) return c;
    if (kind == 3) return c + linearHalf;
    int lo = 0, hi = 14400;
    while (lo < hi) {
      int mid = (lo + hi) >>> 1;
      if (weight(c, mid) < 0.001) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }

  String head() {
    return kind + " " + intValue + " " + Double.toHexString(realValue);
  }

  public static void main(String[] args) {
    DecayReference[] decays = {
      new DecayReference(0, 0, 0), new DecayReference(1, 0, 0),
      new DecayReference(2, 0, 0.5), new DecayReference(3, 0, 0),
      new DecayReference(3, 10, 10), new DecayReference(3, 59, 59),
      new DecayReference(4, 0, 1), new DecayReference(4, 10, 10),
      new DecayReference(4, 119, 119.99),
    };
    int[] samples = {-5, 0, 1, 59, 1499, 1500, 1799, 1800, 2099, 2100, 3600, 7199, 7200, 14400};
    StringBuilder out = new StringBuilder();
    for (DecayReference f : decays) {
      for (int minutes = 0; minutes <= 120; minutes++) {
        int c = minutes * 60;
        long h = 0xcbf29ce484222325L;
        for (int t = 0; t <= 14400; t++)
          h = (h ^ Double.doubleToRawLongBits(f.weight(c, t))) * 0x100000001b3L;
        out.append("H ").append(f.head()).append(' ').append(minutes).append(' ')
            .append(f.horizon(c)).append(' ').append(Long.toHexString(h)).append('\n');
      }
      for (int t : samples)
        out.append("V ").append(f.head()).append(" 1800 ").append(t).append(' ')
            .append(Long.toHexString(Double.doubleToRawLongBits(f.weight(1800, t)))).append('\n');
    }
    System.out.print(out);
  }
}
