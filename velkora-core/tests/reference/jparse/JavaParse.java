// Reference values of Java's Integer.parseInt and Double.parseDouble for the
// texts that make_inputs.py prints (hex-encoded UTF-8, one per line, on stdin). Prints, per line:
// the hex text, a tab, the int ("none" when refused), a tab, and the double's
// raw bits as 16 hex digits ("none" when refused).
// Run: javac -d /tmp JavaParse.java && python3 make_inputs.py | java -cp /tmp JavaParse > expected.tsv
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;

public class JavaParse {
  public static void main(String[] args) throws Exception {
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.US_ASCII));
    StringBuilder out = new StringBuilder();
    String line;
    while ((line = in.readLine()) != null) {
      byte[] b = new byte[line.length() / 2];
      for (int i = 0; i < b.length; i++) b[i] = (byte) Integer.parseInt(line.substring(2 * i, 2 * i + 2), 16);
      String t = new String(b, StandardCharsets.UTF_8);
      String iv, dv;
      try {
        iv = Integer.toString(Integer.parseInt(t));
      } catch (NumberFormatException e) {
        iv = "none";
      }
      try {
        dv = String.format("%016x", Double.doubleToRawLongBits(Double.parseDouble(t)));
      } catch (NumberFormatException e) {
        dv = "none";
      }
      out.append(line).append('\t').append(iv).append('\t').append(dv).append('\n');
    }
    System.out.print(out);
  }
}
