#include <glaver/mouse_moves.h>

#include <cmath>

CVWPoint2d vwScaleMouseMove(const CVWPoint2d& from, const CVWPoint2d& to)
{
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    const double l = std::sqrt(dx * dx + dy * dy);
    if (l == 0 || l > 50)
        return to;
    double k = 0.5;
    if (l > 20) {
        // The moved distance k·l runs from 10 at 20 units to 50 at 50 units.
        k = (((0.14444444444444443 - 0.0012962962962962963 * l) * l - 3.7222222222222223) * l + 1000.0 / 27) / l;
    }
    return CVWPoint2d(from.x() + dx * k, from.y() + dy * k);
}
