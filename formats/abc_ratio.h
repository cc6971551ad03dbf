// Exact fractions for the ABC reader: lengths in whole notes, times in
// milliseconds. A result too large to hold marks itself (and all that
// follows from it) as bad: a denominator of 0.
#pragma once

#include <cstdint>

namespace abc {

struct Ratio {
    __int128 n = 0, d = 1;
    bool bad() const { return d == 0; }
};

constexpr Ratio BAD{0, 0};
constexpr __int128 RATIO_LIMIT = static_cast<__int128>(1) << 96;

// Whether x fits in 64 bits, where division is many times faster.
inline bool small(__int128 x) { return x >= INT64_MIN && x <= INT64_MAX; }

// x / y, truncated, as for any __int128.
inline __int128 divide(__int128 x, __int128 y) {
    if (small(x) && small(y) && !(x == INT64_MIN && y == -1)) return static_cast<int64_t>(x) / static_cast<int64_t>(y);
    return x / y;
}

// The greatest common divisor of |a| and b >= 0; 1 for none.
inline __int128 gcd128(__int128 a, __int128 b) {
    if (a < 0) a = -a;
    while (b != 0) {
        if (a <= UINT64_MAX && b <= UINT64_MAX) {
            uint64_t x = static_cast<uint64_t>(a), y = static_cast<uint64_t>(b);
            while (y != 0) {
                const uint64_t t = x % y;
                x = y;
                y = t;
            }
            a = x;
            break;
        }
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    return a == 0 ? 1 : a;
}

inline Ratio make(__int128 n, __int128 d, bool bad = false) {
    if (d < 0) n = -n, d = -d;
    if (d == 0 || bad) return BAD;
    const __int128 g = gcd128(n, d);
    Ratio r{divide(n, g), divide(d, g)};
    if (r.n > RATIO_LIMIT || -r.n > RATIO_LIMIT || r.d > RATIO_LIMIT) r = BAD;
    return r;
}

// Whether a's and b's numbers are all below 2^31, so that their products
// fit in 64 bits.
inline bool fits31(const Ratio& a, const Ratio& b) {
    constexpr __int128 L = static_cast<__int128>(1) << 31;
    return a.n < L && -a.n < L && a.d < L && b.n < L && -b.n < L && b.d < L;
}

// x * y, or false when it does not fit.
inline bool times(__int128 x, __int128 y, __int128& out) { return !__builtin_mul_overflow(x, y, &out); }

inline bool is_zero(const Ratio& a) { return a.n == 0 && a.d == 1; }

inline Ratio operator+(const Ratio& a, const Ratio& b) {
    // Plus nothing, as times from the start of a tempo are.
    if (is_zero(b)) return a;
    if (is_zero(a)) return b;
    if (a.bad() || b.bad()) return BAD;
    if (fits31(a, b)) {
        const int64_t an = static_cast<int64_t>(a.n), ad = static_cast<int64_t>(a.d);
        const int64_t bn = static_cast<int64_t>(b.n), bd = static_cast<int64_t>(b.d);
        return make(an * bd + bn * ad, ad * bd);
    }
    __int128 x = 0, y = 0, d = 1, n = 0;
    if (!times(a.n, b.d, x) || !times(b.n, a.d, y) || !times(a.d, b.d, d) || __builtin_add_overflow(x, y, &n))
        return BAD;
    return make(n, d);
}
inline Ratio operator-(const Ratio& a, const Ratio& b) { return a + Ratio{-b.n, b.d}; }
inline Ratio operator*(const Ratio& a, const Ratio& b) {
    // Times one, as most notes are times their broken rhythm's share.
    if (b.n == 1 && b.d == 1) return a;
    if (a.bad() || b.bad()) return BAD;
    // Crosswise first, so that the products stay as small as the result.
    if (fits31(a, b)) {
        const int64_t g1 = static_cast<int64_t>(gcd128(a.n, b.d)), g2 = static_cast<int64_t>(gcd128(b.n, a.d));
        const int64_t an = static_cast<int64_t>(a.n), ad = static_cast<int64_t>(a.d);
        const int64_t bn = static_cast<int64_t>(b.n), bd = static_cast<int64_t>(b.d);
        return make((an / g1) * (bn / g2), (ad / g2) * (bd / g1));
    }
    const __int128 g1 = gcd128(a.n, b.d), g2 = gcd128(b.n, a.d);
    __int128 n = 0, d = 1;
    if (!times(divide(a.n, g1), divide(b.n, g2), n) || !times(divide(a.d, g2), divide(b.d, g1), d)) return BAD;
    return make(n, d);
}
inline Ratio operator/(const Ratio& a, const Ratio& b) {
    if (b.n == 0 || b.bad()) return BAD;
    return a * Ratio{b.n < 0 ? -b.d : b.d, b.n < 0 ? -b.n : b.n};
}
inline bool operator<(const Ratio& a, const Ratio& b) { return (a - b).n < 0; }
inline Ratio whole(__int128 n) { return {n, 1}; }

}  // namespace abc
