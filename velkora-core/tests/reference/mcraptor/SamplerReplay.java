// Replays the departure-time sampler of the multi-criteria search with the
// Java libraries whose behaviour the core reproduces: the seed from
// java.util.Objects.hash (31 x Objects.hash(seed, lat, lon) + 1 with a seed,
// Objects.hash(lat, lon) without), a commons-math3 MersenneTwister(long) and
// its nextInt(int).
//
// Usage: java -cp commons-math3.jar:. SamplerReplay CASES
// CASES holds lines "name window_start window_end draws lat lon seed", seed
// being an integer or "none". Prints per case
//   C name hash
//   T name i time          (the sampled times in order), or
//   F name attempts        (no sample of exactly `draws` times in 10^6 attempts)
//   N name value           (five nextInt(1000) draws taken after the sampler)
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;
import org.apache.commons.math3.random.MersenneTwister;

public final class SamplerReplay {
  public static void main(String[] args) throws Exception {
    StringBuilder out = new StringBuilder();
    for (String line : Files.readAllLines(Path.of(args[0]))) {
      if (line.isBlank()) continue;
      String[] f = line.trim().split(" ");
      String name = f[0];
      int start = Integer.parseInt(f[1]);
      int end = Integer.parseInt(f[2]);
      int n = Integer.parseInt(f[3]);
      double lat = Double.parseDouble(f[4]);
      double lon = Double.parseDouble(f[5]);
      int hash = f[6].equals("none") ? Objects.hash(lat, lon)
                                     : 31 * Objects.hash(Integer.parseInt(f[6]), lat, lon) + 1;
      out.append("C ").append(name).append(' ').append(hash).append('\n');
      MersenneTwister mt = new MersenneTwister((long) hash);
      int step = (end - start) / n;
      List<Integer> times = null;
      int attempts = 0;
      for (; attempts < 1000000; ++attempts) {
        List<Integer> t = new ArrayList<>();
        int x = start + mt.nextInt(step);
        while (x < end) {
          t.add(x);
          x = x + step / 2 + mt.nextInt(step);
        }
        if (t.size() == n) {
          times = t;
          break;
        }
      }
      if (times == null) {
        out.append("F ").append(name).append(' ').append(attempts).append('\n');
      } else {
        for (int i = 0; i < times.size(); ++i)
          out.append("T ").append(name).append(' ').append(i).append(' ').append(times.get(i)).append('\n');
      }
      for (int i = 0; i < 5; ++i) out.append("N ").append(name).append(' ').append(mt.nextInt(1000)).append('\n');
    }
    System.out.print(out);
  }
}
