// Replays the three orders that reach multi-criteria itineraries from Java
// libraries, on openjdk-17 and GNU Trove 3.0.3:
//
//   java.util.HashMap<String, Integer>: the candidate table, keyed by path
//     descriptions (route ids of 1 to 4 rides joined by "|", empty ids left
//     out), inserted with putIfAbsent in the order the merge meets them;
//   TIntHashSet (default: 23 slots, load factor 0.5): the merged departures
//     (ascending, as sampled) and the egress stops (in the order the egress
//     search first reaches them).
//
// The random lists come from java.util.Random(SEED), which the test replays.
// Prints, per kind, the orders of the first SHOWN lists in full and one
// FNV-1a digest over all COUNT lists:
//   <kind> <i>: <order>        order = the insertion indices (hashmap) or keys (trove) in iteration order
//   <kind> all <COUNT> <digest>
// The two fixed lists (the fixture's descriptions; nine route ids of one
// hash) come first as "fixed <i>: ..." lines.
//
// Usage: java -cp trove4j.jar:. McOrderReplay COUNT SHOWN SEED
import gnu.trove.iterator.TIntIterator;
import gnu.trove.set.hash.TIntHashSet;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Random;

public final class McOrderReplay {
  // Route ids of the random lists. "Aa" has the hash of "BB", which is left
  // out: lists that put more than 8 descriptions in one bucket of 64 or more
  // are refused by the planner (HashMap makes a tree of them), and the
  // overflow has its own test.
  static final String[] IDS = {
    "A", "B", "C", "10", "WALK", "", "Aa", "BBB", "\u00e9t\u00e9", "\u4e2d", "\ud83d\ude00",
    "x\ud83d\ude8c", "\ue000", "\uffff", "route 7", "\ud842\udfb7z"
  };

  static long fnv(long h, long v) {
    return (h ^ v) * 1099511628211L;
  }

  static String description(Random r) {
    int rides = 1 + r.nextInt(4);
    StringBuilder b = new StringBuilder();
    for (int k = 0; k < rides; ++k) {
      String id = IDS[r.nextInt(IDS.length)];
      if (id.isEmpty()) continue;
      if (b.length() > 0) b.append('|');
      b.append(id);
    }
    return b.toString();
  }

  static List<Integer> hashOrder(List<String> names) {
    HashMap<String, Integer> map = new HashMap<>();
    for (String n : names) map.putIfAbsent(n, map.size());
    List<Integer> out = new ArrayList<>();
    for (String k : map.keySet()) out.add(map.get(k));
    return out;
  }

  static List<Integer> troveOrder(int[] keys) {
    TIntHashSet set = new TIntHashSet();
    for (int k : keys) set.add(k);
    List<Integer> out = new ArrayList<>();
    for (TIntIterator it = set.iterator(); it.hasNext(); ) out.add(it.next());
    return out;
  }

  static String text(List<Integer> order) {
    StringBuilder b = new StringBuilder();
    for (int v : order) b.append(b.length() == 0 ? "" : " ").append(v);
    return b.toString();
  }

  static long digest(long h, List<Integer> order) {
    for (int v : order) h = fnv(h, v & 0xffffffffL);
    return fnv(h, 0x100000000L);
  }

  public static void main(String[] args) {
    int count = Integer.parseInt(args[0]);
    int shown = Integer.parseInt(args[1]);
    Random r = new Random(Long.parseLong(args[2]));
    PrintStream out = new PrintStream(System.out, false, StandardCharsets.UTF_8);

    List<String> fixture = List.of("WALK", "A", "B|A", "A|B", "BICYCLE", "CAR", "", "A|B|A", "B");
    out.print("fixed 0: " + text(hashOrder(fixture)) + "\n");
    List<String> colliding = new ArrayList<>();
    String[] halves = {"Aa", "BB"};
    for (int i = 0; i < 9; ++i) {
      StringBuilder b = new StringBuilder();
      for (int k = 3; k >= 0; --k) b.append(halves[(i >> k) & 1]);
      colliding.add(b.toString());
    }
    out.print("fixed 1: " + text(hashOrder(colliding)) + "\n");

    long h = 0xcbf29ce484222325L;
    for (int i = 0; i < count; ++i) {
      int n = 1 + r.nextInt(r.nextBoolean() ? 12 : 120);
      List<String> names = new ArrayList<>();
      for (int k = 0; k < n; ++k) names.add(description(r));
      List<Integer> order = hashOrder(names);
      if (i < shown) out.print("hashmap " + i + ": " + text(order) + "\n");
      h = digest(h, order);
    }
    out.print("hashmap all " + count + " " + Long.toUnsignedString(h, 16) + "\n");

    for (String kind : new String[] {"departures", "egress"}) {
      h = 0xcbf29ce484222325L;
      for (int i = 0; i < count; ++i) {
        int[] keys;
        if (kind.equals("departures")) {
          keys = new int[1 + r.nextInt(250)];
          int t = 28800 + r.nextInt(3600);
          for (int k = 0; k < keys.length; ++k) {
            keys[k] = t;
            t += 1 + r.nextInt(90);
          }
        } else {
          keys = new int[1 + r.nextInt(200)];
          int range = r.nextBoolean() ? 300 : 100000;
          for (int k = 0; k < keys.length; ++k) keys[k] = r.nextInt(range);  // repeats are added once
        }
        List<Integer> order = troveOrder(keys);
        if (i < shown) out.print(kind + " " + i + ": " + text(order) + "\n");
        h = digest(h, order);
      }
      out.print(kind + " all " + count + " " + Long.toUnsignedString(h, 16) + "\n");
    }
    out.flush();
  }
}
