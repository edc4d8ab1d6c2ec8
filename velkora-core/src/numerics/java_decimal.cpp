#include "numerics/java_decimal.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace velkora {

namespace {

constexpr int kExpShift = 52;
constexpr uint64_t kFractHob = uint64_t{1} << kExpShift;  // the implicit bit
constexpr uint64_t kSignifMask = kFractHob - 1;

// Binary exponents of the whole-number shortcut.
constexpr int kMaxSmallBinExp = 62;
constexpr int kMinSmallBinExp = -21;

constexpr auto kPow5 = [] {
  std::array<uint64_t, 27> t{};
  uint64_t v = 1;
  for (auto& e : t) e = v, v *= 5;
  return t;
}();

// Bits of 5^i, for the estimate of the operand sizes; 3 i beyond the table.
constexpr auto kPow5Bits = [] {
  std::array<int, 27> t{};
  for (size_t i = 0; i < t.size(); ++i) t[i] = std::bit_width(kPow5[i]);
  return t;
}();
int pow5_bits(int i) noexcept { return i < static_cast<int>(kPow5Bits.size()) ? kPow5Bits[i] : 3 * i; }

// Decimal digits that a whole number's binary precision cannot carry, per
// power of two beyond that precision: floor(p log10 2).
int insignificant_digits(int p2) noexcept {
  static constexpr int8_t kTable[] = {0,  0,  0,  0,  1,  1,  1,  2,  2,  2,  3,  3,  3,  3,  4,  4,
                                      4,  5,  5,  5,  6,  6,  6,  6,  7,  7,  7,  8,  8,  8,  9,  9,
                                      9,  9,  10, 10, 10, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 14,
                                      14, 14, 15, 15, 15, 15, 16, 16, 16, 17, 17, 17, 18, 18, 18, 19};
  return p2 > 1 && p2 < static_cast<int>(sizeof kTable) ? kTable[p2] : 0;
}

// floor(log10 of the value), possibly one too high, never too low; the
// terms are added in this order.
int estimate_decimal_exponent(uint64_t fract, int bin_exp) noexcept {
  const double f = std::bit_cast<double>(uint64_t{0x3FF0000000000000} | (fract & kSignifMask));
  const double d = (f - 1.5) * 0.289529654 + 0.176091259 + static_cast<double>(bin_exp) * 0.301029995663981;
  return static_cast<int>(std::floor(d));
}

// ---- exact integers of the arbitrary-precision tier ----

// Nonnegative integers of up to 40 32-bit words, little-endian: the largest
// operand (the scaled value of the smallest subnormal, 5^324 2^2, times ten
// for each of at most 20 digits) needs fewer than 30.
class BigNat {
 public:
  static constexpr int kWords = 40;

  explicit BigNat(uint64_t v) noexcept {
    w_[0] = static_cast<uint32_t>(v);
    w_[1] = static_cast<uint32_t>(v >> 32);
    n_ = w_[1] ? 2 : w_[0] ? 1 : 0;
  }
  // v 5^p5 2^p2.
  static BigNat scaled(uint64_t v, int p5, int p2) noexcept {
    BigNat b(v);
    for (; p5 >= 26; p5 -= 26) b.mul_small(kPow5[26]);
    if (p5 > 0) b.mul_small(kPow5[p5]);
    b.shift_left(p2);
    return b;
  }

  bool is_zero() const noexcept { return n_ == 0; }

  // *this *= f, f below 2^63.
  void mul_small(uint64_t f) noexcept {
    unsigned __int128 carry = 0;
    for (int i = 0; i < n_; ++i) {
      const unsigned __int128 t = static_cast<unsigned __int128>(w_[i]) * f + carry;
      w_[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    while (carry && n_ < kWords) {
      w_[n_++] = static_cast<uint32_t>(carry);
      carry >>= 32;
    }
  }

  void shift_left(int bits) noexcept {
    if (n_ == 0 || bits <= 0) return;
    const int words = bits / 32, rest = bits % 32;
    int top = std::min(n_ + words + 1, kWords);
    std::fill(w_ + n_, w_ + top, 0u);
    for (int i = top - 1; i >= 0; --i) {
      const int src = i - words;
      uint32_t v = 0;
      if (src >= 0 && src < n_) v = rest ? w_[src] << rest : w_[src];
      if (rest && src - 1 >= 0 && src - 1 < n_) v |= w_[src - 1] >> (32 - rest);
      w_[i] = v;
    }
    n_ = top;
    trim();
  }

  // *this += o.
  void add(const BigNat& o) noexcept {
    const int m = std::max(n_, o.n_);
    std::fill(w_ + n_, w_ + m, 0u);
    uint64_t carry = 0;
    for (int i = 0; i < m; ++i) {
      const uint64_t t = uint64_t{w_[i]} + (i < o.n_ ? o.w_[i] : 0u) + carry;
      w_[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    n_ = m;
    if (carry && n_ < kWords) w_[n_++] = 1;
  }

  // *this -= o, for o <= *this.
  void sub(const BigNat& o) noexcept {
    int64_t borrow = 0;
    for (int i = 0; i < n_; ++i) {
      int64_t t = int64_t{w_[i]} - (i < o.n_ ? int64_t{o.w_[i]} : 0) - borrow;
      borrow = t < 0;
      w_[i] = static_cast<uint32_t>(t + (borrow << 32));
    }
    trim();
  }

  // *this -= k o, for k o <= *this.
  void sub_multiple(const BigNat& o, uint32_t k) noexcept {
    uint64_t carry = 0;  // of k o
    int64_t borrow = 0;
    for (int i = 0; i < n_; ++i) {
      const uint64_t p = (i < o.n_ ? uint64_t{o.w_[i]} * k : 0) + carry;
      carry = p >> 32;
      int64_t t = int64_t{w_[i]} - static_cast<int64_t>(p & 0xFFFFFFFFu) - borrow;
      borrow = t < 0;
      w_[i] = static_cast<uint32_t>(t + (borrow << 32));
    }
    trim();
  }

  friend int compare(const BigNat& a, const BigNat& b) noexcept {
    if (a.n_ != b.n_) return a.n_ < b.n_ ? -1 : 1;
    for (int i = a.n_ - 1; i >= 0; --i)
      if (a.w_[i] != b.w_[i]) return a.w_[i] < b.w_[i] ? -1 : 1;
    return 0;
  }

  // The quotient digit floor(*this / s), leaving 10 (*this mod s). The
  // digit is first estimated from the leading words (never too high), then
  // corrected by at most a few subtractions.
  int quotient_digit(const BigNat& s) noexcept {
    int q = 0;
    if (s.n_ > 0 && n_ >= s.n_) {
      const int top = s.n_ - 1;
      auto word = [](const BigNat& x, int i) { return i >= 0 && i < x.n_ ? uint64_t{x.w_[i]} : 0; };
      const uint64_t s_lead = (word(s, top) << 32 | word(s, top - 1)) + 1;
      const unsigned __int128 b_lead = static_cast<unsigned __int128>(word(*this, top + 1)) << 64 |
                                       (word(*this, top) << 32 | word(*this, top - 1));
      const auto estimate = static_cast<uint64_t>(b_lead / s_lead);
      if (estimate > 0) {
        q = static_cast<int>(std::min<uint64_t>(estimate, 9));
        sub_multiple(s, static_cast<uint32_t>(q));
      }
    }
    while (compare(*this, s) >= 0) sub(s), ++q;
    mul_small(10);
    return q;
  }

 private:
  void trim() noexcept {
    while (n_ > 0 && w_[n_ - 1] == 0) --n_;
  }
  uint32_t w_[kWords] = {};
  int n_ = 0;
};

// a + b compared with c.
int compare_sum(const BigNat& a, const BigNat& b, const BigNat& c) noexcept {
  BigNat s = a;
  s.add(b);
  return compare(s, c);
}

// ---- the digit generator ----

class Generator {
 public:
  explicit Generator(JavaDecimal& d) : d_(d) {}

  void run(int bin_exp, uint64_t fract, int n_significant_bits) noexcept {
    const int tail_zeros = std::countr_zero(fract);
    const int n_fract_bits = kExpShift + 1 - tail_zeros;  // significant bits
    const int n_tiny_bits = std::max(0, n_fract_bits - bin_exp - 1);  // of them after the point
    if (bin_exp <= kMaxSmallBinExp && bin_exp >= kMinSmallBinExp && n_tiny_bits == 0) {
      // A whole number below 2^63: its own digits, less those its precision
      // cannot carry.
      const int insignificant =
          bin_exp > n_significant_bits ? insignificant_digits(bin_exp - n_significant_bits - 1) : 0;
      const uint64_t v = bin_exp >= kExpShift ? fract << (bin_exp - kExpShift) : fract >> (kExpShift - bin_exp);
      whole_digits(v, insignificant);
      return;
    }

    // value = (B / S) 10^dec_exp with 1 <= B / S < 10 when the estimate is
    // right (B / S < 1 when it is one too high), and M half a unit in the
    // last place scaled like B; each is kept as powers of 2 and 5.
    dec_exp_ = estimate_decimal_exponent(fract, bin_exp);
    const int b5 = std::max(0, -dec_exp_);
    int b2 = b5 + n_tiny_bits + bin_exp;
    const int s5 = std::max(0, dec_exp_);
    int s2 = s5 + n_tiny_bits;
    const int m5 = b5;
    int m2 = b2 - n_significant_bits;
    fract >>= tail_zeros;
    b2 -= n_fract_bits - 1;
    const int common2 = std::min(b2, s2);
    b2 -= common2;
    s2 -= common2;
    m2 -= common2;
    // Below a power of two the next double down is only half as far.
    if (n_fract_bits == 1) m2 -= 1;
    if (m2 < 0) {
      b2 -= m2;
      s2 -= m2;
      m2 = 0;
    }
    const int b_bits = n_fract_bits + b2 + pow5_bits(b5);
    const int ten_s_bits = s2 + 1 + pow5_bits(s5 + 1);
    // (The conversion has a 32-bit case too, for operands below 2^31; no
    // double reaches it: M >= 1 makes B at least 2^53 for normal values, and
    // subnormals carry 5^308 or more.)
    if (b_bits < 64 && ten_s_bits < 64) {
      d_.tier = DigitTier::Int64;
      fixed_width(fract, b5, b2, s5, s2, m5, m2);
    } else {
      d_.tier = DigitTier::Big;
      big(fract, b5, b2, s5, s2, m5, m2);
    }
    d_.exponent = dec_exp_ + 1;
    // The last digit is rounded by the stopping condition.
    if (high_) {
      if (low_) {
        if (low_digit_difference_ == 0) {
          if (d_.n > 0 && ((d_.digits[d_.n - 1] - '0') & 1)) round_up();  // a tie: to even
        } else if (low_digit_difference_ > 0) {
          round_up();
        }
      } else {
        round_up();
      }
    }
  }

 private:
  void push(int q) noexcept {
    if (d_.n < d_.digits.size()) d_.digits[d_.n++] = static_cast<char>('0' + q);
  }

  // After the first digit: a first quotient of 0 (the estimate was one too
  // high) is dropped unless it already meets the high test; outside decimal
  // exponents -3..7 the tests wait for a second digit.
  void after_first_digit(int q) noexcept {
    if (q == 0 && !high_) {
      --dec_exp_;
    } else {
      push(q);
    }
    if (dec_exp_ < -3 || dec_exp_ >= 8) high_ = low_ = false;
  }

  // The 64-bit tier, in the wrapping arithmetic of Java's long: the unit's
  // overflow is caught only when it turns negative, and the sum of remainder
  // and unit may wrap.
  void fixed_width(uint64_t fract, int b5, int b2, int s5, int s2, int m5, int m2) noexcept {
    using I = int64_t;
    using U = uint64_t;
    auto mul = [](I a, I b) { return static_cast<I>(static_cast<U>(a) * static_cast<U>(b)); };
    auto add = [](I a, I b) { return static_cast<I>(static_cast<U>(a) + static_cast<U>(b)); };
    auto shl = [](I a, int k) { return static_cast<I>(static_cast<U>(a) << k); };
    I b = shl(mul(static_cast<I>(fract), static_cast<I>(kPow5[b5])), b2);
    const I s = shl(static_cast<I>(kPow5[s5]), s2);
    I m = shl(static_cast<I>(kPow5[m5]), m2);
    const I tens = mul(s, 10);
    int q = static_cast<int>(b / s);
    b = mul(10, b % s);
    m = mul(m, 10);
    low_ = b < m;
    high_ = add(b, m) > tens;
    after_first_digit(q);
    while (!low_ && !high_ && d_.n < d_.digits.size()) {
      q = static_cast<int>(b / s);
      b = mul(10, b % s);
      m = mul(m, 10);
      if (m > 0) {
        low_ = b < m;
        high_ = add(b, m) > tens;
      } else {
        low_ = high_ = true;
      }
      push(q);
    }
    low_digit_difference_ = static_cast<int64_t>(static_cast<I>(shl(b, 1) - static_cast<U>(tens)));
    d_.exact = b == 0;
  }

  // The arbitrary-precision tier. Its high test also counts a remainder plus
  // unit that meets the digit's unit exactly (the other tiers need more), so
  // a value just below a short decimal can stop one digit earlier here.
  void big(uint64_t fract, int b5, int b2, int s5, int s2, int m5, int m2) noexcept {
    const BigNat s = BigNat::scaled(1, s5, s2);
    BigNat b = BigNat::scaled(fract, b5, b2);
    BigNat m = BigNat::scaled(1, m5 + 1, m2 + 1);  // ten times the unit
    const BigNat tens = BigNat::scaled(1, s5 + 1, s2 + 1);
    int q = b.quotient_digit(s);
    low_ = compare(b, m) < 0;
    high_ = compare_sum(b, m, tens) >= 0;
    after_first_digit(q);
    while (!low_ && !high_ && d_.n < d_.digits.size()) {
      q = b.quotient_digit(s);
      m.mul_small(10);
      low_ = compare(b, m) < 0;
      high_ = compare_sum(b, m, tens) >= 0;
      push(q);
    }
    low_digit_difference_ = 0;
    if (high_ && low_) low_digit_difference_ = compare_sum(b, b, tens);
    d_.exact = b.is_zero();
  }

  // Rounds the last digit up with carry; a carry out of the first digit
  // gives 1 and raises the exponent, and does not count as rounded up.
  void round_up() noexcept {
    if (d_.n == 0) return;
    int i = static_cast<int>(d_.n) - 1;
    char q = d_.digits[i];
    if (q == '9') {
      while (q == '9' && i > 0) {
        d_.digits[i] = '0';
        q = d_.digits[--i];
      }
      if (q == '9') {
        d_.exponent += 1;
        d_.digits[0] = '1';
        return;
      }
    }
    d_.digits[i] = static_cast<char>(q + 1);
    d_.rounded_up = true;
  }

  // The digits of the whole number v after dropping (and rounding half up
  // on) its `insignificant` low decimal digits; trailing zeros go.
  void whole_digits(uint64_t v, int insignificant) noexcept {
    int exp = 0;
    if (insignificant != 0) {
      const uint64_t pow10 = kPow5[insignificant] << insignificant;
      const uint64_t residue = v % pow10;
      v /= pow10;
      exp += insignificant;
      if (residue >= (pow10 >> 1)) ++v;
    }
    while (v % 10 == 0) v /= 10, ++exp;
    char buf[20];
    int k = 0;
    while (v != 0) buf[k++] = static_cast<char>('0' + v % 10), v /= 10;
    d_.n = static_cast<uint32_t>(k);
    for (int i = 0; i < k; ++i) d_.digits[i] = buf[k - 1 - i];
    d_.exponent = exp + k;
    d_.tier = DigitTier::Integer;
  }

  JavaDecimal& d_;
  int dec_exp_ = 0;
  bool low_ = false, high_ = false;
  int64_t low_digit_difference_ = 0;
};

// DigitList's half-even rule for the digit at `at` of dig[0..count).
bool should_round_up(const char* dig, int count, int at, bool rounded_up, bool exact) noexcept {
  if (at >= count) return false;
  if (dig[at] > '5') return true;
  if (dig[at] != '5') return false;
  if (at == count - 1) {
    // A 5 that ends the digits: below the tie when the conversion rounded
    // up, above it when the digits are not exact, else a true tie.
    if (rounded_up) return false;
    if (!exact) return true;
    return at > 0 && ((dig[at - 1] - '0') & 1) != 0;
  }
  for (int i = at + 1; i < count; ++i)
    if (dig[i] != '0') return true;
  return false;
}

}  // namespace

JavaDecimal java_decimal_digits(double x) noexcept {
  JavaDecimal d;
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  uint64_t fract = bits & kSignifMask;
  int bin_exp = static_cast<int>((bits >> kExpShift) & 0x7FF);
  int n_significant_bits;
  if (bin_exp == 0) {
    if (fract == 0) return d;  // zero: not the caller's to ask
    // Subnormal: normalise so that the top bit sits where the implicit one would.
    const int leading = std::countl_zero(fract);
    const int shift = leading - (63 - kExpShift);
    fract <<= shift;
    bin_exp = 1 - shift;
    n_significant_bits = 64 - leading;
  } else {
    fract |= kFractHob;
    n_significant_bits = kExpShift + 1;
  }
  bin_exp -= 1023;
  Generator(d).run(bin_exp, fract, n_significant_bits);
  return d;
}

char* put_ordinate(double x, char* p) noexcept {
  if (std::isnan(x)) return static_cast<char*>(std::memcpy(p, "NaN", 3)) + 3;
  if (std::signbit(x)) *p++ = '-';
  if (std::isinf(x)) return static_cast<char*>(std::memcpy(p, "Inf", 3)) + 3;
  if (x == 0) {
    *p++ = '0';
    return p;
  }
  const JavaDecimal d = java_decimal_digits(x);
  // The digits as DigitList reads them from Java's text of the double, whose
  // exponent form shows a single digit as "d.0": count them with that zero.
  char dig[22];
  std::memcpy(dig, d.digits.data(), d.n);
  int count = static_cast<int>(d.n);
  int at = d.exponent;  // digits before the point
  const bool exponent_form = !(at > 0 && at < 8) && !(at <= 0 && at > -3);
  if (exponent_form && count == 1) dig[count++] = '0';
  constexpr int kFraction = 16;
  if (-at > kFraction) {
    count = 0;
  } else if (-at == kFraction) {
    // Only the first digit can make the 16th fraction digit a 1.
    if (should_round_up(dig, count, 0, d.rounded_up, d.exact)) {
      dig[0] = '1';
      count = 1;
      ++at;
    } else {
      count = 0;
    }
  } else {
    while (count > 1 && dig[count - 1] == '0') --count;
    int keep = kFraction + at;
    if (keep < count) {
      if (should_round_up(dig, count, keep, d.rounded_up, d.exact)) {
        for (;;) {
          if (--keep < 0) {  // all nines
            dig[0] = '1';
            ++at;
            keep = 0;
            break;
          }
          if (++dig[keep] <= '9') break;
        }
        ++keep;
      }
      count = keep;
      while (count > 1 && dig[count - 1] == '0') --count;
    }
  }
  if (count == 0) {
    *p++ = '0';
    return p;
  }
  if (at <= 0) {
    *p++ = '0';
  } else {
    const int n = std::min(at, count);
    std::memcpy(p, dig, static_cast<size_t>(n));
    p += n;
    if (at > n) {
      std::memset(p, '0', static_cast<size_t>(at - n));
      p += at - n;
    }
  }
  const int whole = std::max(at, 0);
  if (count > whole) {
    *p++ = '.';
    if (at < 0) {
      std::memset(p, '0', static_cast<size_t>(-at));
      p += -at;
    }
    std::memcpy(p, dig + whole, static_cast<size_t>(count - whole));
    p += count - whole;
  }
  return p;
}

void format_ordinate(double x, std::string& out) {
  char buf[kMaxOrdinateText];
  out.append(buf, static_cast<size_t>(put_ordinate(x, buf) - buf));
}

}  // namespace velkora
