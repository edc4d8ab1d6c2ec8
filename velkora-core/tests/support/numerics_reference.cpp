/*
 * Parses stored reference values and compares a numeric function with them bit for bit. Loading
 * sorts the lines into tables, explicit cases and stream descriptions. A case brings its own
 * arguments and result, while a stream has its arguments drawn again from a seed and its results
 * compared as one digest per block. All arguments of a stream share one generator, so the order of
 * draws must stay as it is or every later input changes.
 */
#include "numerics_reference.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <sstream>


namespace velkora::testing {

std::string numerics_reference_path(std::string_view name) {
  // tests/fixtures and tests/reference are siblings.
  std::string tests = VELKORA_FIXTURES;
  // Cuts the last path component, so ".../tests/fixtures" becomes ".../tests". The path must not
  // end in a slash, or just that slash would go.
  tests.resize(tests.rfind('/'));
  return tests + "/reference/numerics/" + std::string(name);
}

std::vector<std::string> read_reference_lines(const std::string& path) {
  std::vector<std::string> lines;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return lines;
  }
  std::string all;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  if (n < 0) ADD_FAILURE() << "cannot read " << path;
  gzclose(f);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    // A last line without a newline runs to the end of the text; start then passes all.size() and
    // the loop ends.
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    start = end + 1;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> fields(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Takes the digits as the raw 64 bits, so no decimal rounding comes in: 3ff0000000000000 is
// exactly 1.0, and infinities, NaNs and -0.0 can be written too.
double double_from_hex_bits(std::string_view hex) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(std::string(hex), nullptr, 16)));
}

// 0.0 and -0.0 keep different patterns, so a wrong sign of zero counts as a mismatch.
std::uint64_t canonical_bits(double v) {
  return std::isnan(v) ? 0x7ff8000000000000ULL : std::bit_cast<std::uint64_t>(v);
}

// Line order matters: arg, inputs and blocks lines belong to the latest stream line, and before
// the first stream they are reported as unknown.
FastMathReference load_fastmath_reference() {
  FastMathReference ref;
  const auto lines = read_reference_lines(numerics_reference_path("fastmath.ref.gz"));
  ReferenceStream* current = nullptr;
  for (const auto& line : lines) {
    const auto f = fields(line);
    if (f[0] == "table") {
      ref.tables[f[1]] = {std::stoul(f[2]), std::stoull(f[3], nullptr, 16)};
    } else if (f[0] == "case") {
      ReferenceCase c;
      c.fn = f[1];
      // Stops one field short, as the last field is the expected result: "case f x y r" gives the
      // inputs x and y.
      for (std::size_t i = 2; i + 1 < f.size(); i++) c.in.push_back(double_from_hex_bits(f[i]));
      c.out = double_from_hex_bits(f.back());
      ref.cases.push_back(std::move(c));
    } else if (f[0] == "stream") {
      ReferenceStream s;
      s.name = f[1];
      s.fn = f[2];
      s.count = std::stoul(f[3]);
      s.seed = std::stoull(f[4]);
      s.block = std::stoul(f[5]);
      ref.streams.push_back(std::move(s));
      // Taken anew after each push_back, which may move the elements; the pointer stays valid
      // until the next stream is added.
      current = &ref.streams.back();
    } else if (f[0] == "arg" && current) {
      current->args.emplace_back(f.begin() + 1, f.end());
    } else if (f[0] == "inputs" && current) {
      current->input_digest = std::stoull(f[1], nullptr, 16);
    } else if (f[0] == "blocks" && current) {
      // Appends, so the digests of a long stream may be spread over several blocks lines.
      for (std::size_t i = 1; i < f.size(); i++) current->block_digests.push_back(std::stoull(f[i], nullptr, 16));
    } else {
      ADD_FAILURE() << "unknown reference line: " << line;
    }
  }
  return ref;
}

namespace {

std::string describe(const std::vector<double>& in) {
  std::ostringstream s;
  s.precision(17);
  for (std::size_t i = 0; i < in.size(); i++) s << (i ? ", " : "") << in[i];
  return s.str();
}

// One argument of a stream, parsed once from its form; draw() is
// NumericsReference.Arg.draw.
struct ArgDraw {
  // A "bits" form has no operands and keeps this default. An unknown form is reported and then
  // draws as bits too.
  enum Kind { kUniform, kNear, kBits, kLogmag } kind = kBits;
  double lo = 0, hi = 0;
  std::size_t k = 0;
  std::int64_t emin = 0, emax = 0;
  bool is_signed = false;

  explicit ArgDraw(const std::vector<std::string>& form) {
    const std::string& name = form[0];
    if (name == "uniform") {
      kind = kUniform;
      lo = double_from_hex_bits(form[1]);
      hi = double_from_hex_bits(form[2]);
    } else if (name == "near") {
      kind = kNear;
      k = std::stoul(form[1]);
      lo = double_from_hex_bits(form[2]);
      hi = double_from_hex_bits(form[3]);
    } else if (name == "logmag") {
      kind = kLogmag;
      emin = std::stoll(form[1]);
      emax = std::stoll(form[2]);
      is_signed = form[3] == "1";
    } else if (name != "bits") {
      ADD_FAILURE() << "unknown argument form " << name;
    }
  }

  double draw(SplitMix64& r, const std::vector<double>& args) const {
    switch (kind) {
      case kUniform: return lo + (hi - lo) * r.unit();
      // args[k] must already be drawn for this input, so k has to be below this argument's own
      // position; otherwise the previous input's value would be used. The offset is summed first,
      // since another grouping could round differently and change the digests.
      case kNear: return args[k] + (lo + (hi - lo) * r.unit());
      case kBits: return std::bit_cast<double>(r.next());
      case kLogmag: {
        const std::uint64_t v = r.next();
        const std::uint64_t mant = v & 0xFFFFFFFFFFFFFULL;
        // Folds the 11 bits above the mantissa into emin..emax: with -2 and 2 there are 5
        // exponents, so a field of 7 gives 7 % 5 = 2 and e = 0.
        const std::int64_t e =
            emin + static_cast<std::int64_t>(((v >> 52) & 0x7FF) % static_cast<std::uint64_t>(emax - emin + 1));
        const std::uint64_t sign = is_signed ? (v >> 63) << 63 : 0;
        // Adds the exponent bias of 1023, so e = 0 with an empty mantissa is 1.0 or -1.0. For e
        // from -1022 to 1023 the result is a normal number.
        return std::bit_cast<double>(sign | static_cast<std::uint64_t>(e + 1023) << 52 | mant);
      }
    }
    return 0;
  }
};

}  // namespace

std::size_t check_reference_cases(const FastMathReference& ref, const std::string& fn_name,
                                  const NumericFn& f) {
  std::size_t checked = 0;
  int reported = 0;
  for (const auto& c : ref.cases) {
    if (c.fn != fn_name) continue;
    ++checked;
    const double got = f(c.in.data());
    // Reports at most 20 mismatches per call, while checked goes on counting. A name without cases
    // returns 0, which the caller can test for.
    if (canonical_bits(got) != canonical_bits(c.out) && reported++ < 20) {
      ADD_FAILURE() << std::hexfloat << fn_name << "(" << describe(c.in) << ") = " << got
                    << ", reference " << c.out;
    }
  }
  return checked;
}

std::size_t check_reference_streams(const FastMathReference& ref, const std::string& fn_name,
                                    const NumericFn& f) {
  std::size_t checked = 0;
  for (const auto& s : ref.streams) {
    if (s.fn != fn_name) continue;
    SplitMix64 r(s.seed);
    const std::vector<ArgDraw> args(s.args.begin(), s.args.end());
    std::vector<double> in(s.args.size());
    // The input digest runs over the whole stream, apart from the block digests, so a fault in the
    // replayed arguments can be told from one in f.
    std::uint64_t inputs = kDigestStart;
    std::uint64_t block = kDigestStart;
    std::size_t b = 0;
    int reported = 0;
    for (std::size_t i = 0; i < s.count; i++) {
      for (std::size_t a = 0; a < in.size(); a++) {
        in[a] = args[a].draw(r, in);
        inputs = digest_mix(inputs, canonical_bits(in[a]));
      }
      block = digest_mix(block, canonical_bits(f(in.data())));
      // Closes a block when it is full or the stream ends: count 10 with blocks of 4 closes at i =
      // 3, 7 and 9, the last holding 2 values. s.block must not be 0.
      if ((i + 1) % s.block == 0 || i + 1 == s.count) {
        if (b >= s.block_digests.size() || block != s.block_digests[b]) {
          if (reported++ < 5) {
            ADD_FAILURE() << "stream " << s.name << ": block " << b << " (inputs " << b * s.block
                          << " .. " << i << ") differs from the reference";
          }
        }
        // Each block starts afresh, so one wrong value spoils the digest of its own block and not
        // those after it.
        block = kDigestStart;
        ++b;
      }
    }
    EXPECT_EQ(inputs, s.input_digest) << "stream " << s.name << ": inputs are not the reference's";
    EXPECT_EQ(b, s.block_digests.size()) << "stream " << s.name;
    checked += s.count;
  }
  return checked;
}

}  // namespace velkora::testing
