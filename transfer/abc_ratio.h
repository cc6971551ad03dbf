// Exact fractions for the ABC reader: lengths in whole notes, times in
// milliseconds. A result too large to hold marks itself (and all that
// follows from it) as bad.
#pragma once

#include <cstdint>

namespace abc {

struct Ratio {
    __int128 n = 0, d = 1;
    bool bad = false;
};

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
    if (d == 0 || bad) return {0, 1, true};
    const __int128 g = gcd128(n, d);
    Ratio r{divide(n, g), divide(d, g), false};
    if (r.n > RATIO_LIMIT || -r.n > RATIO_LIMIT || r.d > RATIO_LIMIT) r = {0, 1, true};
    return r;
}

// x * y, or false when it does not fit.
inline bool times(__int128 x, __int128 y, __int128& out) { return !__builtin_mul_overflow(x, y, &out); }

inline bool is_zero(Ratio a) { return a.n == 0 && a.d == 1 && !a.bad; }

inline Ratio operator+(Ratio a, Ratio b) {
    // Plus nothing, as times from the start of a tempo are.
    if (is_zero(b)) return a;
    if (is_zero(a)) return b;
    __int128 x = 0, y = 0, d = 1, n = 0;
    if (!times(a.n, b.d, x) || !times(b.n, a.d, y) || !times(a.d, b.d, d) || __builtin_add_overflow(x, y, &n))
        return {0, 1, true};
    return make(n, d, a.bad || b.bad);
}
inline Ratio operator-(Ratio a, Ratio b) { return a + Ratio{-b.n, b.d, b.bad}; }
inline Ratio operator*(Ratio a, Ratio b) {
    // Times one, as most notes are times their broken rhythm's share.
    if (b.n == 1 && b.d == 1 && !b.bad) return a;
    // Crosswise first, so that the products stay as small as the result.
    const __int128 g1 = gcd128(a.n, b.d), g2 = gcd128(b.n, a.d);
    __int128 n = 0, d = 1;
    if (!times(divide(a.n, g1), divide(b.n, g2), n) || !times(divide(a.d, g2), divide(b.d, g1), d)) return {0, 1, true};
    return make(n, d, a.bad || b.bad);
}
inline Ratio operator/(Ratio a, Ratio b) {
    if (b.n == 0) return {0, 1, true};
    return a * Ratio{b.n < 0 ? -b.d : b.d, b.n < 0 ? -b.n : b.n, b.bad};
}
inline bool operator<(Ratio a, Ratio b) { return (a - b).n < 0; }
inline Ratio whole(__int128 n) { return {n, 1}; }

}  // namespace abc
