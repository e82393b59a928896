#pragma once
// Fixed-point money: a 64-bit integer counting ten-thousandths.
// Every rounding (from double, multiplication, division) rounds half to even.
// Results that do not fit raise EConvertError; division by zero raises EConvertError.

#include <compare>
#include <cstdint>

namespace dorvik {

struct Currency {
  static constexpr std::int64_t kScale = 10000;

  constexpr Currency() = default;

  static constexpr Currency FromRaw(std::int64_t raw) {
    Currency c;
    c.raw_ = raw;
    return c;
  }
  // Raises EConvertError when the whole value does not fit.
  static Currency FromInt(std::int64_t value);
  // Rounded half to even to four decimals. Raises EConvertError for NaN, infinities and values
  // beyond the range (about +/-922,337,203,685,477).
  static Currency FromDouble(double value);

  constexpr std::int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / kScale; }

  friend constexpr auto operator<=>(Currency a, Currency b) = default;
  friend constexpr bool operator==(Currency a, Currency b) = default;

  Currency operator-() const;
  friend Currency operator+(Currency a, Currency b);
  friend Currency operator-(Currency a, Currency b);
  friend Currency operator*(Currency a, Currency b);
  friend Currency operator*(Currency a, std::int64_t b);
  friend Currency operator*(std::int64_t a, Currency b) { return b * a; }
  friend Currency operator/(Currency a, Currency b);
  friend Currency operator/(Currency a, std::int64_t b);
  Currency& operator+=(Currency b) { return *this = *this + b; }
  Currency& operator-=(Currency b) { return *this = *this - b; }
  Currency& operator*=(Currency b) { return *this = *this * b; }
  Currency& operator/=(Currency b) { return *this = *this / b; }

 private:
  std::int64_t raw_ = 0;
};

// Rounds a double to the nearest integer, ties to the even neighbour.
double RoundHalfEven(double value);

}  // namespace dorvik
