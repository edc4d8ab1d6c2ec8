// The orders in which java.util.HashMap (openjdk-17) iterates the fare types
// and the transfer pairs of a fare structure set up from a network: the type
// names enter a HashMap in route order, then a + "&" + b for every type a and
// every type b in the map's order (a null name reads "null", as Java's string
// concatenation writes it) enter a second one.
//
// Input (args[0]): lines "case<TAB>name<TAB>name...", \N for a null name,
// '#' comments. Output (args[1]): per case "case<TAB>types<TAB>..." and
// "case<TAB>pairs<TAB>...", in the maps' iteration orders.
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.List;

public class SetupOrder {
  public static void main(String[] args) throws IOException {
    List<String> lines = Files.readAllLines(Paths.get(args[0]), StandardCharsets.UTF_8);
    try (PrintWriter out = new PrintWriter(new OutputStreamWriter(new FileOutputStream(args[1]), StandardCharsets.UTF_8))) {
      for (String line : lines) {
        if (line.isEmpty() || line.startsWith("#")) continue;
        String[] f = line.split("\t", -1);
        HashMap<String, Boolean> types = new HashMap<>();
        for (int i = 1; i < f.length; i++) types.putIfAbsent(f[i].equals("\\N") ? null : f[i], Boolean.TRUE);
        HashMap<String, Boolean> pairs = new HashMap<>();
        for (String a : types.keySet())
          for (String b : types.keySet()) pairs.putIfAbsent(a + "&" + b, Boolean.TRUE);
        StringBuilder t = new StringBuilder(f[0]).append("\ttypes");
        for (String name : types.keySet()) t.append('\t').append(name == null ? "\\N" : name);
        StringBuilder p = new StringBuilder(f[0]).append("\tpairs");
        for (String pair : pairs.keySet()) p.append('\t').append(pair);
        out.print(t.append('\n'));
        out.print(p.append('\n'));
      }
    }
  }
}
