/*
 * Reduces a world size to a whole-number ratio: 4:3 and 16:9 are matched within a tolerance first,
 * and other sizes are rounded and divided by their greatest common divisor.
 */
#include <ovt/aspect_ratio.h>

#include <cmath>
#include <cstdlib>

void OvtGetAspectRatioFromWorldSize(double sizeX, double sizeY, int& numerator, int& denominator)
{
    const double r = sizeX / sizeY;
    if (std::fabs(r - 4.0 / 3.0) <= 0.005) {
        numerator = 4;
        denominator = 3;
        return;
    }
    if (std::fabs(r - 16.0 / 9.0) <= 0.005) {
        numerator = 16;
        denominator = 9;
        return;
    }
    // A size beyond the integer range has no ratio worth naming; it is clamped rather than overflowed.
    auto whole = [](double v) {
        // NaN is unequal to itself; it counts as 0 because rounding it has no defined result.
        if (!(v == v))
            return 0L;
        if (v > 2147483647.0)
            return 2147483647L;
        if (v < -2147483647.0)
            return -2147483647L;
        return std::lround(v);
    };
    long x = whole(sizeX);
    long y = whole(sizeY);
    long a = std::labs(x);
    long b = std::labs(y);
    while (b != 0) {
        const long t = a % b;
        a = b;
        b = t;
    }
    // A zero side keeps the divisor at 1, so 0 by 5 stays 0:5; 720 by 576 has the divisor 144 and
    // gives 5:4.
    const long divisor = (x == 0 || y == 0 || a == 0) ? 1 : a;
    numerator = static_cast<int>(x / divisor);
    denominator = static_cast<int>(y / divisor);
}
