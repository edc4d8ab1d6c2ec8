// Reference values of the scenario number reader: Java 17's Float.valueOf on
// decimal texts (the reader refuses Java's hexadecimal forms, so none are
// listed). One line per text: the text's UTF-8 bytes in hex, then the float's
// IEEE bits in hex, or ERR when Java refuses the text.
//
//   javac -d /tmp/fr FloatReference.java && java -cp /tmp/fr FloatReference > floats.ref
// (Debian: openjdk-17-jdk-headless)
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

public class FloatReference {
  public static void main(String[] args) {
    List<String> texts = new ArrayList<>(List.of(
        "1.5", "  1.5  ", "\t1.5\n", "1.5f", "1.5F", "1.5d", "1.5D", "+1.5d", "-1.5",
        "1e3", "1E+3", "1000.", ".5", "-.5", "0", "-0", "+0", "007", "1e-3", "1E-3",
        "Infinity", "+Infinity", "-Infinity", "NaN", "-NaN", "+NaN",
        "inf", "nan", "infinity", "Infinityf", "NaNd", "1.5dd", "1e", "e5", ".", "-", "+", "",
        "1,5", "1 5", "1..5", "1.5.", "--1", "+-1", "1e+-3", "1e3.5", "0x10", "1.5e", "1.5ef",
        "f", ".f", "d", "1_000", "\u00a01.5", "1.5\u00a0", "\u0001 2 \u0020",
        "1e39", "-1e39", "1e-46", "-1e-46", "1e-45", "1.4e-45", "3.4028235e38", "3.4028236e38",
        "0.1", "0.2", "0.3", "16777217", "16777219", "33554435", "123456789012345678901234567890",
        // Exact ties between neighbouring floats: round to even.
        "1.000000059604644775390625", "1.000000178813934326171875",
        // Just above and below a tie, beyond double precision: one rounding only.
        "1.00000005960464477539062500000000001", "1.00000005960464477539062499999999999",
        "1.000000178813934326171874999999999", "1.000000178813934326171875000000001",
        // Half the largest float's spacing above it: the tie goes to infinity.
        "340282356779733661637539395458142568448", "340282356779733661637539395458142568447",
        "340282356779733661637539395458142568449",
        // Half the smallest subnormal: the tie goes to zero; above it, up.
        "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625e-46",
        "7.006492321624085354618647916449580656401309709382578858785341419448955413429303007433190941810607910156251e-46",
        "1.1754943508222875e-38", "1.1754942e-38", "1.17549435e-38",
        "0.000000000000000000000000000000000000000000000000000000000000000000001e69",
        "1e0000000000000000000000000000000003", "1e-99999999999", "1e99999999999", "0e99999999999",
        "00000000000000000000000000000000000000000000000000001.5"));
    Random r = new Random(7);
    for (int i = 0; i < 2000; i++) {
      StringBuilder s = new StringBuilder();
      if (r.nextInt(4) == 0) s.append('-');
      int digits = 1 + r.nextInt(i % 2 == 0 ? 9 : 40);
      int point = r.nextInt(digits + 2) - 1;
      for (int k = 0; k < digits; k++) {
        if (k == point) s.append('.');
        s.append((char) ('0' + r.nextInt(10)));
      }
      if (r.nextInt(3) != 0) s.append('e').append(r.nextInt(100) - 55);
      texts.add(s.toString());
    }
    StringBuilder out = new StringBuilder();
    for (String t : texts) {
      for (byte b : t.getBytes(StandardCharsets.UTF_8)) out.append(String.format("%02x", b & 0xff));
      if (t.isEmpty()) out.append("-");
      out.append(' ');
      try {
        out.append(String.format("%08x", Float.floatToRawIntBits(Float.valueOf(t))));
      } catch (NumberFormatException e) {
        out.append("ERR");
      }
      out.append('\n');
    }
    System.out.print(out);
  }
}
