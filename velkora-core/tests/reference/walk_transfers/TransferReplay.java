// Replays the choice of walking transfers with GNU Trove 3.0.3's TIntHashSet
// (Debian libtrove3-java): reads the replay input (stop vertices, the
// patterns of every stop, the walk tables of chosen stops; format in
// tests/support/transfer_replay.hpp) from stdin and prints, per chosen stop,
// "transfers AREA STOP N t1 d1 .. tN dN".
//
// The rules: all stop vertices (-1 of unlinked stops included) go into one
// TIntHashSet sized for the number of stops; its iteration order, -1 left
// out, gives each stop vertex a position. For a stop, the walk-table entries
// within 1,000,000 mm at stop vertices, sorted by (position, distance), add
// their stops to a fresh default TIntHashSet; in its iteration order the
// reached stops (the stop itself left out) give each pattern its nearest
// stop (the first met wins a tie); those stops, in that order, are the
// transfers.
import gnu.trove.iterator.TIntIterator;
import gnu.trove.set.hash.TIntHashSet;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;

public class TransferReplay {
  public static void main(String[] args) throws Exception {
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in, "UTF-8"));
    StringBuilder out = new StringBuilder();
    String area = null;
    int[] stopVertex = null;
    int[][] patternsOfStop = null;
    int patterns = 0;
    int[] positionOfVertex = null;
    int[] stopAtPosition = null;
    String line;
    while ((line = in.readLine()) != null) {
      String[] f = line.trim().split(" ");
      switch (f[0]) {
        case "area":
          area = f[1];
          int n = Integer.parseInt(f[3]);
          patterns = Integer.parseInt(f[5]);
          stopVertex = new int[n];
          patternsOfStop = new int[n][];
          break;
        case "vertices": {
          for (int i = 0; i < stopVertex.length; i++) stopVertex[i] = Integer.parseInt(f[i + 1]);
          TIntHashSet all = new TIntHashSet(stopVertex.length);
          HashMap<Integer, Integer> stopOf = new HashMap<>();
          for (int i = 0; i < stopVertex.length; i++) {
            all.add(stopVertex[i]);
            stopOf.put(stopVertex[i], i);
          }
          List<Integer> order = new ArrayList<>();
          for (TIntIterator it = all.iterator(); it.hasNext();) {
            int v = it.next();
            if (v != -1) order.add(v);
          }
          int largest = 0;
          for (int v : order) largest = Math.max(largest, v);
          positionOfVertex = new int[largest + 1];
          Arrays.fill(positionOfVertex, -1);
          stopAtPosition = new int[order.size()];
          for (int j = 0; j < order.size(); j++) {
            positionOfVertex[order.get(j)] = j;
            stopAtPosition[j] = stopOf.get(order.get(j));
          }
          break;
        }
        case "pattern_list": {
          int s = Integer.parseInt(f[1]);
          int k = Integer.parseInt(f[2]);
          patternsOfStop[s] = new int[k];
          for (int i = 0; i < k; i++) patternsOfStop[s][i] = Integer.parseInt(f[3 + i]);
          break;
        }
        case "table": {
          int s = Integer.parseInt(f[1]);
          int m = Integer.parseInt(f[2]);
          List<long[]> candidates = new ArrayList<>();
          for (int i = 0; i < m; i++) {
            int v = Integer.parseInt(f[3 + 2 * i]);
            int d = Integer.parseInt(f[4 + 2 * i]);
            if (d > 1000000 || v > positionOfVertex.length - 1) continue;
            int position = positionOfVertex[v];
            if (position != -1) candidates.add(new long[] {position, d});
          }
          candidates.sort((a, b) -> a[0] != b[0] ? Long.compare(a[0], b[0]) : Long.compare(a[1], b[1]));
          int unset = Integer.MAX_VALUE;
          int[] distanceToStop = new int[stopVertex.length];
          Arrays.fill(distanceToStop, unset);
          TIntHashSet reachedSet = new TIntHashSet();
          for (long[] c : candidates) {
            int t = stopAtPosition[(int) c[0]];
            reachedSet.add(t);
            distanceToStop[t] = (int) c[1];
          }
          distanceToStop[s] = unset;
          List<Integer> reached = new ArrayList<>();
          for (TIntIterator it = reachedSet.iterator(); it.hasNext();) {
            int t = it.next();
            if (distanceToStop[t] != unset) reached.add(t);
          }
          int[] best = new int[patterns];
          Arrays.fill(best, -1);
          for (int t : reached)
            for (int p : patternsOfStop[t]) {
              if (best[p] == -1 || distanceToStop[t] < distanceToStop[best[p]]) best[p] = t;
            }
          boolean[] kept = new boolean[stopVertex.length];
          for (int p = 0; p < patterns; p++)
            if (best[p] != -1) kept[best[p]] = true;
          StringBuilder list = new StringBuilder();
          int count = 0;
          for (int t : reached)
            if (kept[t]) {
              list.append(' ').append(t).append(' ').append(distanceToStop[t]);
              count++;
            }
          out.append("transfers ").append(area).append(' ').append(s).append(' ').append(count).append(list)
              .append('\n');
          break;
        }
        default:
          throw new IllegalArgumentException("unknown line: " + f[0]);
      }
    }
    System.out.print(out);
  }
}
