// java.net.URL's verdict on the texts of make_cases.py (hex-encoded UTF-8,
// then the rule's verdict and a note, tab-separated, on stdin). Prints each
// line with a fourth column: "pass" when new URL(text) accepts the text,
// "fail" when it throws MalformedURLException.
// Run: javac -d /tmp JavaUrl.java && python3 make_cases.py | java -cp /tmp JavaUrl > cases.tsv
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.net.MalformedURLException;
import java.net.URL;
import java.nio.charset.StandardCharsets;

public class JavaUrl {
  public static void main(String[] args) throws Exception {
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    StringBuilder out = new StringBuilder();
    String line;
    while ((line = in.readLine()) != null) {
      String hex = line.substring(0, line.indexOf('\t'));
      byte[] b = new byte[hex.length() / 2];
      for (int i = 0; i < b.length; i++) b[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
      String t = new String(b, StandardCharsets.UTF_8);
      String verdict;
      try {
        new URL(t);
        verdict = "pass";
      } catch (MalformedURLException e) {
        verdict = "fail";
      }
      String[] cols = line.split("\t", -1);
      out.append(cols[0]).append('\t').append(cols[1]).append('\t').append(cols[2]).append('\t')
          .append(verdict).append('\n');
    }
    System.out.print(out);
  }
}
