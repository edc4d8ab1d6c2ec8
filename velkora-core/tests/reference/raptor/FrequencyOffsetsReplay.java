// Replays the random offsets of frequency entries that a range search draws,
// with the Java libraries whose behaviour the core reproduces: the seed from
// java.util.Objects.hash(seed, latitude, longitude) widened to a long, a
// commons-math3 MersenneTwister(long) drawing nextInt(headway_secs), and the
// patterns visited in the iteration order of a GNU Trove TIntHashSet (its
// default capacity) that received the patterns with frequency-based trips in
// ascending order.
//
// Usage: java -cp commons-math3.jar:trove4j.jar:. FrequencyOffsetsReplay \
//            ENTRIES DRAWS LAT LON SEED...
// ENTRIES holds "pattern trip entry headway_secs" lines (patterns ascending),
// as tests/tools/frequency_entries prints them. Prints, per seed:
//   S seed lat lon hash
// and, per draw and entry in draw order:
//   O seed draw pattern trip entry headway_secs offset
import gnu.trove.iterator.TIntIterator;
import gnu.trove.set.hash.TIntHashSet;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import org.apache.commons.math3.random.MersenneTwister;

public final class FrequencyOffsetsReplay {
  public static void main(String[] args) throws Exception {
    List<String> lines = Files.readAllLines(Path.of(args[0]));
    int draws = Integer.parseInt(args[1]);
    double lat = Double.parseDouble(args[2]);
    double lon = Double.parseDouble(args[3]);
    // pattern -> its entries (trip, entry, headway) in order
    Map<Integer, List<int[]>> entries = new LinkedHashMap<>();
    TIntHashSet set = new TIntHashSet();
    for (String line : lines) {
      if (line.isBlank()) continue;
      String[] f = line.trim().split(" ");
      int pattern = Integer.parseInt(f[0]);
      entries.computeIfAbsent(pattern, k -> new ArrayList<>())
          .add(new int[] {Integer.parseInt(f[1]), Integer.parseInt(f[2]), Integer.parseInt(f[3])});
      set.add(pattern);
    }
    List<Integer> order = new ArrayList<>();
    for (TIntIterator it = set.iterator(); it.hasNext(); ) order.add(it.next());
    StringBuilder out = new StringBuilder();
    for (int a = 4; a < args.length; ++a) {
      int seed = Integer.parseInt(args[a]);
      int hash = Objects.hash(seed, lat, lon);
      out.append("S ").append(seed).append(' ').append(lat).append(' ').append(lon).append(' ')
          .append(hash).append('\n');
      MersenneTwister mt = new MersenneTwister((long) hash);
      for (int d = 0; d < draws; ++d) {
        for (int p : order) {
          for (int[] e : entries.get(p)) {
            out.append("O ").append(seed).append(' ').append(d).append(' ').append(p).append(' ')
                .append(e[0]).append(' ').append(e[1]).append(' ').append(e[2]).append(' ')
                .append(mt.nextInt(e[2])).append('\n');
          }
        }
      }
    }
    System.out.print(out);
  }
}
