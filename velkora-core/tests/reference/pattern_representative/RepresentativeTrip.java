// Reference values for the representative trip of a transit pattern: the key
// that Java's new HashMap<>(4), given a pattern's trip_ids in order, returns
// first when iterated.
//
// Writes one pattern per line: the index (from 0) of that first key, then the
// trip_ids hex-encoded as UTF-8, all separated by blanks. Patterns are drawn
// from a fixed seed: sizes from 1 to 300; ids of GTFS shapes,
// plain numbers, printable ASCII, accented and CJK letters, characters
// outside the Basic Multilingual Plane, and sets of distinct ids with equal
// String.hashCode (built from the blocks "Aa" and "BB") up to eight per
// bucket. A pattern that puts nine keys in one bucket at any point of the
// insertion is left out: Java then grows or treeifies the table early.
// Run: ./make_reference.sh
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Random;

public class RepresentativeTrip {
  static final String[] LETTERS = {"é", "ü", "ß", "ø", "ł", "中", "文", "駅", "ا", "ש", "Ω", "ж"};
  static final int[] ASTRAL = {0x1F600, 0x1F68C, 0x10348, 0x20000, 0x1D11E};

  static String randomId(Random r) {
    StringBuilder b = new StringBuilder();
    switch (r.nextInt(6)) {
      case 0:
        return "t_" + r.nextInt(2000000) + "_b_" + r.nextInt(30000) + "_tn_" + r.nextInt(4);
      case 1:
        return Integer.toString(r.nextInt(1000000));
      case 2: {
        int n = 1 + r.nextInt(20);
        for (int i = 0; i < n; i++) b.append((char) (33 + r.nextInt(94)));
        return b.toString();
      }
      case 3: {
        int n = 1 + r.nextInt(10);
        for (int i = 0; i < n; i++)
          b.append(r.nextBoolean() ? LETTERS[r.nextInt(LETTERS.length)] : String.valueOf((char) ('a' + r.nextInt(26))));
        return b.toString();
      }
      case 4: {
        int n = 1 + r.nextInt(6);
        for (int i = 0; i < n; i++) {
          if (r.nextInt(3) == 0) b.appendCodePoint(ASTRAL[r.nextInt(ASTRAL.length)]);
          else b.append((char) ('A' + r.nextInt(26)));
        }
        return b.toString();
      }
      default:
        return "trip-" + r.nextInt(500);
    }
  }

  // Up to 2^blocks ids of one String.hashCode: "Aa" and "BB" hash alike.
  static List<String> colliding(Random r, String stem, int blocks, int count) {
    List<String> out = new ArrayList<>();
    for (int mask = 0; mask < (1 << blocks) && out.size() < count; mask++) {
      StringBuilder b = new StringBuilder(stem);
      for (int i = 0; i < blocks; i++) b.append((mask >> i & 1) == 0 ? "Aa" : "BB");
      out.add(b.toString());
    }
    return out;
  }

  static int spread(String s) {
    int h = s.hashCode();
    return h ^ (h >>> 16);
  }

  static boolean tooCrowded(List<String> ids) {
    for (int k = 1; k <= ids.size(); k++) {
      int cap = 4;
      while (k > cap / 4 * 3) cap *= 2;
      int[] count = new int[cap];
      for (int i = 0; i < k; i++)
        if (++count[spread(ids.get(i)) & (cap - 1)] >= 9) return true;
    }
    return false;
  }

  static String hex(String s) {
    StringBuilder b = new StringBuilder();
    for (byte x : s.getBytes(StandardCharsets.UTF_8)) b.append(String.format("%02x", x & 0xff));
    return b.toString();
  }

  public static void main(String[] args) {
    Random r = new Random(61360061L);
    StringBuilder out = new StringBuilder();
    out.append("# index of the first key of new HashMap<>(4), then the keys as hex UTF-8\n");
    int written = 0, skipped = 0;
    while (written < 500) {
      LinkedHashSet<String> set = new LinkedHashSet<>();
      int shape = r.nextInt(20);
      int n = shape < 8 ? 1 + r.nextInt(4) : shape < 19 ? 1 + r.nextInt(40) : 1 + r.nextInt(300);
      if (r.nextInt(8) == 0) set.addAll(colliding(r, "c" + r.nextInt(50), 3, 1 + r.nextInt(8)));
      while (set.size() < n) set.add(randomId(r));
      List<String> ids = new ArrayList<>(set);
      java.util.Collections.shuffle(ids, r);
      if (tooCrowded(ids)) {
        skipped++;
        continue;
      }
      HashMap<String, Integer> map = new HashMap<>(4);
      for (int i = 0; i < ids.size(); i++) map.put(ids.get(i), i);
      out.append(map.get(map.keySet().iterator().next()));
      for (String id : ids) out.append(' ').append(hex(id));
      out.append('\n');
      written++;
    }
    out.append("# ").append(skipped).append(" patterns left out for a crowded bucket\n");
    System.out.print(out);
  }
}
