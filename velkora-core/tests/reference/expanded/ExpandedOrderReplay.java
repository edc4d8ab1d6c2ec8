// Replays two orders that the expanded matrices take from Java libraries:
//
//   compare: java.lang.String.compareTo (openjdk-17) on random route ids,
//            with characters from ASCII to above U+FFFF (surrogate pairs).
//            Prints "a<TAB>b<TAB>sign" lines, sign -1, 0 or 1, UTF-8.
//   egress:  the iteration order of a GNU Trove 3 TIntHashSet made with its
//            default capacity (23 slots, load factor 0.5) that received a
//            destination's egress stops in ascending order, for random stop
//            sets of 1 to 40 stops (sets above 11 stops make it grow).
//            Prints "stops... ; order..." lines.
//
// Usage: java -cp trove4j.jar:. ExpandedOrderReplay compare|egress COUNT SEED
import gnu.trove.iterator.TIntIterator;
import gnu.trove.set.hash.TIntHashSet;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.Random;
import java.util.TreeSet;

public final class ExpandedOrderReplay {
  // Code points drawn for route ids: ASCII, Latin, Greek, CJK, both sides of
  // the surrogate block, the private use area, fullwidth forms and
  // supplementary characters (emoji, CJK extension B, the last code point).
  static final int[] POINTS = {
    '0', '1', '2', '7', '9', 'A', 'B', 'Z', 'a', 'b', 'z', '-', '_', ' ', '.', '|',
    0x00E9, 0x00DF, 0x03A9, 0x4E2D, 0x6587, 0xD7FF, 0xE000, 0xF8FF, 0xFB01, 0xFF21,
    0xFFFD, 0xFFFF, 0x10000, 0x10400, 0x1F600, 0x1F68C, 0x20BB7, 0x10FFFF
  };

  static String randomId(Random r, int maxLen) {
    StringBuilder b = new StringBuilder();
    int n = r.nextInt(maxLen + 1);
    for (int i = 0; i < n; ++i) b.appendCodePoint(POINTS[r.nextInt(POINTS.length)]);
    return b.toString();
  }

  // b made from a: equal, a prefix, one more character, or one character changed.
  static String related(Random r, String a) {
    int[] cps = a.codePoints().toArray();
    switch (r.nextInt(4)) {
      case 0: return a;
      case 1: {
        int k = cps.length == 0 ? 0 : r.nextInt(cps.length);
        return new String(cps, 0, k);
      }
      case 2: return a + new String(Character.toChars(POINTS[r.nextInt(POINTS.length)]));
      default: {
        if (cps.length == 0) return randomId(r, 3);
        cps[r.nextInt(cps.length)] = POINTS[r.nextInt(POINTS.length)];
        return new String(cps, 0, cps.length);
      }
    }
  }

  public static void main(String[] args) throws Exception {
    int count = Integer.parseInt(args[1]);
    Random r = new Random(Long.parseLong(args[2]));
    PrintStream out = new PrintStream(System.out, false, StandardCharsets.UTF_8);
    if (args[0].equals("compare")) {
      for (int i = 0; i < count; ++i) {
        String a = randomId(r, 6);
        String b = r.nextBoolean() ? related(r, a) : randomId(r, 6);
        out.print(a + "\t" + b + "\t" + Integer.signum(a.compareTo(b)) + "\n");
      }
    } else {
      for (int i = 0; i < count; ++i) {
        int n = 1 + r.nextInt(40);
        int range = r.nextBoolean() ? 100 : 100000;
        TreeSet<Integer> stops = new TreeSet<>();
        while (stops.size() < n) stops.add(r.nextInt(range));
        TIntHashSet set = new TIntHashSet();
        StringBuilder line = new StringBuilder();
        for (int s : stops) {
          set.add(s);
          line.append(s).append(' ');
        }
        line.append(';');
        for (TIntIterator it = set.iterator(); it.hasNext(); ) line.append(' ').append(it.next());
        out.print(line + "\n");
      }
    }
    out.flush();
  }
}
