// Reading the committed Java reference values of the numerics tests
// (tests/reference/numerics/*.ref.gz, made by NumericsReference.java) and
// replaying their pseudo-random input streams.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "split_mix.hpp"

namespace velkora::testing {

// Path of tests/reference/numerics/<name>.
std::string numerics_reference_path(std::string_view name);

// The lines of a gzip-compressed text file, without '#' comments (a '#' and
// all after it) and blank lines. Records a test failure and returns nothing
// when the file cannot be read.
std::vector<std::string> read_reference_lines(const std::string& path);

// Whitespace-separated fields of a line.
std::vector<std::string> fields(std::string_view line);

double double_from_hex_bits(std::string_view hex);
// The bit pattern a comparison uses: every NaN as the one canonical NaN.
std::uint64_t canonical_bits(double v);

// The digest of the reference files: h = (h ^ v) * FNV prime, from the FNV
// offset, over 64-bit values.
inline constexpr std::uint64_t kDigestStart = 0xcbf29ce484222325ULL;
inline std::uint64_t digest_mix(std::uint64_t h, std::uint64_t v) {
  return (h ^ v) * 0x100000001b3ULL;
}

struct ReferenceCase {
  std::string fn;
  std::vector<double> in;
  double out;
};

struct ReferenceStream {
  std::string name;
  std::string fn;
  std::size_t count = 0;
  std::uint64_t seed = 0;
  std::size_t block = 0;
  std::vector<std::vector<std::string>> args;  // argument forms, one per argument
  std::uint64_t input_digest = 0;
  std::vector<std::uint64_t> block_digests;
};

struct FastMathReference {
  std::map<std::string, std::pair<std::size_t, std::uint64_t>> tables;  // name -> (count, digest)
  std::vector<ReferenceCase> cases;
  std::vector<ReferenceStream> streams;
};

FastMathReference load_fastmath_reference();

using NumericFn = std::function<double(const double* args)>;

// Compares a function with the explicit cases of `fn_name`; returns how many
// cases were checked (each mismatch is a test failure naming the input).
std::size_t check_reference_cases(const FastMathReference& ref, const std::string& fn_name,
                                  const NumericFn& f);

// Replays every stream of `fn_name` through `f` and compares the input digest
// and every block digest; returns how many values were checked. A mismatching
// block is a test failure naming the stream and the block, which
// `make_reference.sh --dump <stream> <block>` prints from Java.
std::size_t check_reference_streams(const FastMathReference& ref, const std::string& fn_name,
                                    const NumericFn& f);

}  // namespace velkora::testing
