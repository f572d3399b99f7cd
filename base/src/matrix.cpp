#include <kestral/matrix.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr long long kMaxElements = 1LL << 29;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A zeroed work vector, or null when the memory cannot be had.
std::unique_ptr<double[]> WorkVector(LONG count)
{
    try {
        return std::make_unique<double[]>(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

// --- element store -------------------------------------------------------------

vemtMatrix::vemta2dElems::~vemta2dElems()
{
    Free();
}

double& vemtMatrix::vemta2dElems::operator()(LONG row, LONG col)
{
    assert(row >= 0 && row < m_rows && col >= 0 && col < m_cols);
    return m_elems[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + static_cast<std::size_t>(col)];
}

double vemtMatrix::vemta2dElems::operator()(LONG row, LONG col) const
{
    assert(row >= 0 && row < m_rows && col >= 0 && col < m_cols);
    return m_elems[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + static_cast<std::size_t>(col)];
}

bool vemtMatrix::vemta2dElems::Alloc(LONG rows, LONG cols)
{
    Free();
    if (rows <= 0 || cols <= 0)
        return false;
    const long long count = static_cast<long long>(rows) * cols;
    if (count >= kMaxElements)
        return false;
    try {
        m_elems = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_rows = rows;
    m_cols = cols;
    return true;
}

void vemtMatrix::vemta2dElems::Free()
{
    m_elems.reset();
    m_rows = 0;
    m_cols = 0;
}

// --- construction and shape ----------------------------------------------------

vemtMatrix::vemtMatrix() = default;

vemtMatrix::vemtMatrix(LONG rows, LONG cols)
{
    Resize(rows, cols);
}

vemtMatrix::vemtMatrix(const double* const* rowPointers, LONG rows, LONG cols)
{
    Resize(rows, cols);
    if (!m_valid || !rowPointers)
        return;
    for (LONG r = 0; r < m_rows; ++r)
        if (rowPointers[r])
            for (LONG c = 0; c < m_cols; ++c)
                m_elems(r, c) = rowPointers[r][c];
}

vemtMatrix::vemtMatrix(const double* values, LONG cols, LONG rows)
    : vemtMatrix(values, cols, rows, VEMT_STORE_ROW_MAJOR, VEMT_ROWS_BOTTOM_UP, VEMT_COLS_LEFT_TO_RIGHT)
{
}

vemtMatrix::vemtMatrix(const double* values, LONG cols, LONG rows, vemtMatrixStoringFormat format,
                       vemtMatrixRowOrder rowOrder, vemtMatrixColumnOrder columnOrder)
{
    Resize(rows, cols);
    SetMatrix(values, format, rowOrder, columnOrder);
}

vemtMatrix::vemtMatrix(const vemtMatrix& other)
{
    *this = other;
}

vemtMatrix::~vemtMatrix() = default;

vemtMatrix& vemtMatrix::operator=(const vemtMatrix& other)
{
    if (this == &other)
        return *this;
    Resize(other.m_rows, other.m_cols);
    if (m_valid)
        for (LONG r = 0; r < m_rows; ++r)
            for (LONG c = 0; c < m_cols; ++c)
                m_elems(r, c) = other.m_elems(r, c);
    return *this;
}

void vemtMatrix::Resize(LONG rows, LONG cols)
{
    if (rows <= 0 || cols <= 0) {
        m_elems.Free();
        m_rows = m_cols = 0;
        m_valid = false;
        return;
    }
    if (!(m_valid && rows == m_rows && cols == m_cols)) {
        if (!m_elems.Alloc(rows, cols)) {
            m_rows = m_cols = 0;
            m_valid = false;
            return;
        }
        m_rows = rows;
        m_cols = cols;
        m_valid = true;
    }
    SetToZero();
}

vemtMatrix::ArrayTraversalParameters vemtMatrix::GetArrayTraversalParameters(vemtMatrixStoringFormat format,
                                                                             vemtMatrixRowOrder rowOrder,
                                                                             vemtMatrixColumnOrder columnOrder) const
{
    ArrayTraversalParameters p{};
    if (format == VEMT_STORE_ROW_MAJOR) {
        p.outerCount = m_rows;
        p.innerCount = m_cols;
        p.rowOuter = 1;
        p.colInner = 1;
    } else {
        p.outerCount = m_cols;
        p.innerCount = m_rows;
        p.rowInner = 1;
        p.colOuter = 1;
    }
    if (rowOrder != VEMT_ROWS_TOP_DOWN) {
        p.firstRow = m_rows - 1;
        p.rowInner = -p.rowInner;
        p.rowOuter = -p.rowOuter;
    }
    if (columnOrder != VEMT_COLS_LEFT_TO_RIGHT) {
        p.firstCol = m_cols - 1;
        p.colInner = -p.colInner;
        p.colOuter = -p.colOuter;
    }
    return p;
}

void vemtMatrix::LoadArray(const double* values, const ArrayTraversalParameters& p)
{
    std::size_t index = 0;
    for (LONG j = 0; j < p.outerCount; ++j)
        for (LONG k = 0; k < p.innerCount; ++k)
            m_elems(p.firstRow + k * p.rowInner + j * p.rowOuter, p.firstCol + k * p.colInner + j * p.colOuter) =
                values[index++];
}

void vemtMatrix::StoreArray(double* out, const ArrayTraversalParameters& p) const
{
    std::size_t index = 0;
    for (LONG j = 0; j < p.outerCount; ++j)
        for (LONG k = 0; k < p.innerCount; ++k)
            out[index++] =
                m_elems(p.firstRow + k * p.rowInner + j * p.rowOuter, p.firstCol + k * p.colInner + j * p.colOuter);
}

void vemtMatrix::SetMatrix(const double* values, vemtMatrixStoringFormat format, vemtMatrixRowOrder rowOrder,
                           vemtMatrixColumnOrder columnOrder)
{
    if (!m_valid || !values)
        return;
    LoadArray(values, GetArrayTraversalParameters(format, rowOrder, columnOrder));
}

void vemtMatrix::StoreElems(double* out, vemtMatrixStoringFormat format, vemtMatrixRowOrder rowOrder,
                            vemtMatrixColumnOrder columnOrder) const
{
    if (!out || !m_valid)
        return;
    StoreArray(out, GetArrayTraversalParameters(format, rowOrder, columnOrder));
}

void vemtMatrix::SetToConstant(double x)
{
    for (LONG r = 0; r < m_rows; ++r)
        for (LONG c = 0; c < m_cols; ++c)
            m_elems(r, c) = x;
}

void vemtMatrix::SetToZero()
{
    SetToConstant(0.0);
}

void vemtMatrix::SetToIdentity()
{
    for (LONG r = 0; r < m_rows; ++r)
        for (LONG c = 0; c < m_cols; ++c)
            m_elems(r, c) = r == c ? 1.0 : 0.0;
}

void vemtMatrix::MakeDiag(const double* values, LONG /*count: the shape says how many are read*/)
{
    if (!values)
        return;
    SetToZero();
    const LONG n = std::min(m_rows, m_cols);
    for (LONG i = 0; i < n; ++i)
        m_elems(i, i) = values[i];
}

void vemtMatrix::GetDiag(double* out) const
{
    if (!out)
        return;
    const LONG n = std::min(m_rows, m_cols);
    for (LONG i = 0; i < n; ++i)
        out[i] = m_elems(i, i);
}

double vemtMatrix::Trace() const
{
    double sum = 0;
    const LONG n = std::min(m_rows, m_cols);
    for (LONG i = 0; i < n; ++i)
        sum += m_elems(i, i);
    return sum;
}

double vemtMatrix::Mean() const
{
    double sum = 0;
    for (LONG r = 0; r < m_rows; ++r)
        for (LONG c = 0; c < m_cols; ++c)
            sum += m_elems(r, c);
    return sum / (static_cast<double>(m_rows) * m_cols);
}

// --- arithmetic --------------------------------------------------------------

vemtMatrix vemtMatrix::operator*(const vemtMatrix& b) const
{
    if (m_cols != b.m_rows)
        return {};
    vemtMatrix r(m_rows, b.m_cols);
    if (!r.m_valid)
        return r;
    for (LONG i = 0; i < m_rows; ++i)
        for (LONG j = 0; j < b.m_cols; ++j) {
            double sum = 0;
            for (LONG k = 0; k < m_cols; ++k)
                sum += m_elems(i, k) * b.m_elems(k, j);
            r.m_elems(i, j) = sum;
        }
    return r;
}

vemtMatrix vemtMatrix::operator*(double x) const
{
    vemtMatrix r(*this);
    for (LONG i = 0; i < m_rows; ++i)
        for (LONG j = 0; j < m_cols; ++j)
            r.m_elems(i, j) *= x;
    return r;
}

vemtMatrix vemtMatrix::operator/(double x) const
{
    return *this * (1.0 / x);
}

vemtMatrix vemtMatrix::operator+(const vemtMatrix& b) const
{
    if (m_rows != b.m_rows || m_cols != b.m_cols)
        return {};
    vemtMatrix r(*this);
    for (LONG i = 0; i < m_rows; ++i)
        for (LONG j = 0; j < m_cols; ++j)
            r.m_elems(i, j) += b.m_elems(i, j);
    return r;
}

vemtMatrix vemtMatrix::operator-(const vemtMatrix& b) const
{
    if (m_rows != b.m_rows || m_cols != b.m_cols)
        return {};
    vemtMatrix r(*this);
    for (LONG i = 0; i < m_rows; ++i)
        for (LONG j = 0; j < m_cols; ++j)
            r.m_elems(i, j) -= b.m_elems(i, j);
    return r;
}

vemtMatrix vemtMatrix::Transpose() const
{
    vemtMatrix r(m_cols, m_rows);
    for (LONG i = 0; i < m_rows; ++i)
        for (LONG j = 0; j < m_cols; ++j)
            r.m_elems(j, i) = m_elems(i, j);
    return r;
}

double vemtMatrix::InnerProduct(const vemtMatrix& b) const
{
    // trace(bᵀ·a): column j of b against column j of a, over the columns both have.
    if (m_rows != b.m_rows)
        return 0.0;
    double sum = 0;
    const LONG n = std::min(m_cols, b.m_cols);
    for (LONG j = 0; j < n; ++j)
        for (LONG i = 0; i < m_rows; ++i)
            sum += b.m_elems(i, j) * m_elems(i, j);
    return sum;
}

bool vemtMatrix::operator==(const vemtMatrix& b) const
{
    if (this == &b)
        return true;
    if (m_rows != b.m_rows || m_cols != b.m_cols)
        return false;
    for (LONG i = 0; i < m_rows; ++i)
        for (LONG j = 0; j < m_cols; ++j)
            if (!(std::fabs(m_elems(i, j) - b.m_elems(i, j)) < 1e-9))
                return false;
    return true;
}

namespace {

// The sixteen products of two 4 by 4 matrices, column after column.
void Product4x4(const vemtMatrix& a, const vemtMatrix& b, double out[16])
{
    for (LONG c = 0; c < 4; ++c)
        for (LONG r = 0; r < 4; ++r)
            out[c * 4 + r] = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c) + a(r, 3) * b(3, c);
}

bool Is4x4(const vemtMatrix& m)
{
    return m.IsValid() && m.GetNumRows() == 4 && m.GetNumCols() == 4;
}

} // namespace

vemtMatrix& vemtMatrix::PreMultiply(const vemtMatrix& b)
{
    if (Is4x4(*this) && Is4x4(b)) {
        double p[16];
        Product4x4(b, *this, p);
        SetMatrix(p, VEMT_STORE_COLUMN_MAJOR, VEMT_ROWS_TOP_DOWN, VEMT_COLS_LEFT_TO_RIGHT);
    } else {
        *this = b * *this;
    }
    return *this;
}

vemtMatrix& vemtMatrix::PostMultiply(const vemtMatrix& b)
{
    if (Is4x4(*this) && Is4x4(b)) {
        double p[16];
        Product4x4(*this, b, p);
        SetMatrix(p, VEMT_STORE_COLUMN_MAJOR, VEMT_ROWS_TOP_DOWN, VEMT_COLS_LEFT_TO_RIGHT);
    } else {
        *this = *this * b;
    }
    return *this;
}

// --- helpers -------------------------------------------------------------------

double vemtMatrix::Sign(double a, double b)
{
    return b >= 0 ? std::fabs(a) : -std::fabs(a);
}

double vemtMatrix::Pythagoras(double a, double b)
{
    const double absa = std::fabs(a), absb = std::fabs(b);
    if (absb < absa)
        return absa * std::sqrt(1.0 + Square(absb / absa));
    if (absb == 0)
        return 0.0;
    return absb * std::sqrt(1.0 + Square(absa / absb));
}

void vemtMatrix::JacobiRotate(vemta2dElems& a, LONG i, LONG j, LONG k, LONG l, double s, double tau)
{
    const double g = a(i, j), h = a(k, l);
    a(i, j) = g - s * (h + g * tau);
    a(k, l) = h + s * (g - h * tau);
}

// --- decompositions -----------------------------------------------------------

// Golub–Reinsch: Householder reduction to bidiagonal form, accumulation of the
// transformations, then implicit shifted QR on the bidiagonal.
vemtStatus vemtMatrix::ThinSVDUnitOffsetInPlace(vemta2dElems& a, LONG m, LONG n, double* w, vemta2dElems& v)
{
    // A value that is not finite can never pass the convergence tests and
    // would walk the split search below the first index.
    for (LONG i = 1; i <= m; ++i)
        for (LONG j = 1; j <= n; ++j)
            if (!std::isfinite(a(i, j)))
                return VEMT_STATUS_FAILED;

    std::unique_ptr<double[]> rv1Store = WorkVector(n + 1);
    if (!rv1Store)
        return VEMT_STATUS_FAILED;
    double* rv1 = rv1Store.get();
    w[0] = 0;

    double g = 0, scale = 0, anorm = 0, s = 0, f = 0, h = 0, c = 0, x = 0, y = 0, z = 0;
    LONG l = 1, nm = 0;

    for (LONG i = 1; i <= n; ++i) {
        l = i + 1;
        rv1[i] = scale * g;
        g = s = scale = 0;
        if (i <= m) {
            for (LONG k = i; k <= m; ++k)
                scale += std::fabs(a(k, i));
            if (scale != 0) {
                for (LONG k = i; k <= m; ++k) {
                    a(k, i) /= scale;
                    s += a(k, i) * a(k, i);
                }
                f = a(i, i);
                g = -Sign(std::sqrt(s), f);
                h = f * g - s;
                a(i, i) = f - g;
                for (LONG j = l; j <= n; ++j) {
                    s = 0;
                    for (LONG k = i; k <= m; ++k)
                        s += a(k, i) * a(k, j);
                    f = s / h;
                    for (LONG k = i; k <= m; ++k)
                        a(k, j) += f * a(k, i);
                }
                for (LONG k = i; k <= m; ++k)
                    a(k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0;
        if (i <= m && i != n) {
            for (LONG k = l; k <= n; ++k)
                scale += std::fabs(a(i, k));
            if (scale != 0) {
                for (LONG k = l; k <= n; ++k) {
                    a(i, k) /= scale;
                    s += a(i, k) * a(i, k);
                }
                f = a(i, l);
                g = -Sign(std::sqrt(s), f);
                h = f * g - s;
                a(i, l) = f - g;
                for (LONG k = l; k <= n; ++k)
                    rv1[k] = a(i, k) / h;
                for (LONG j = l; j <= m; ++j) {
                    s = 0;
                    for (LONG k = l; k <= n; ++k)
                        s += a(j, k) * a(i, k);
                    for (LONG k = l; k <= n; ++k)
                        a(j, k) += s * rv1[k];
                }
                for (LONG k = l; k <= n; ++k)
                    a(i, k) *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }

    // Right-hand transformations.
    for (LONG i = n; i >= 1; --i) {
        if (i < n) {
            if (g != 0) {
                for (LONG j = l; j <= n; ++j)
                    v(j, i) = (a(i, j) / a(i, l)) / g; // double division avoids underflow
                for (LONG j = l; j <= n; ++j) {
                    s = 0;
                    for (LONG k = l; k <= n; ++k)
                        s += a(i, k) * v(k, j);
                    for (LONG k = l; k <= n; ++k)
                        v(k, j) += s * v(k, i);
                }
            }
            for (LONG j = l; j <= n; ++j)
                v(i, j) = v(j, i) = 0;
        }
        v(i, i) = 1;
        g = rv1[i];
        l = i;
    }

    // Left-hand transformations.
    for (LONG i = std::min(m, n); i >= 1; --i) {
        l = i + 1;
        g = w[i];
        for (LONG j = l; j <= n; ++j)
            a(i, j) = 0;
        if (g != 0) {
            g = 1.0 / g;
            for (LONG j = l; j <= n; ++j) {
                s = 0;
                for (LONG k = l; k <= m; ++k)
                    s += a(k, i) * a(k, j);
                f = (s / a(i, i)) * g;
                for (LONG k = i; k <= m; ++k)
                    a(k, j) += f * a(k, i);
            }
            for (LONG j = i; j <= m; ++j)
                a(j, i) *= g;
        } else {
            for (LONG j = i; j <= m; ++j)
                a(j, i) = 0;
        }
        a(i, i) += 1;
    }

    // Diagonalisation of the bidiagonal form.
    for (LONG k = n; k >= 1; --k) {
        for (int its = 1; its <= 30; ++its) {
            bool flag = true;
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                if (std::fabs(rv1[l]) + anorm == anorm) {
                    flag = false;
                    break;
                }
                if (std::fabs(w[nm]) + anorm == anorm)
                    break;
            }
            if (l < 1) // rv1[1] is 0, so only a broken invariant gets here
                return VEMT_STATUS_FAILED;
            if (flag) {
                // Cancel rv1[l] when w[l - 1] is negligible.
                c = 0;
                s = 1;
                for (LONG i = l; i <= k; ++i) {
                    f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm)
                        break;
                    g = w[i];
                    h = Pythagoras(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (LONG j = 1; j <= m; ++j) {
                        y = a(j, nm);
                        z = a(j, i);
                        a(j, nm) = y * c + z * s;
                        a(j, i) = z * c - y * s;
                    }
                }
            }
            z = w[k];
            if (l == k) { // converged: make the singular value non-negative
                if (z < 0) {
                    w[k] = -z;
                    for (LONG j = 1; j <= n; ++j)
                        v(j, k) = -v(j, k);
                }
                break;
            }
            if (its == 30)
                return VEMT_STATUS_FAILED;
            // Shift from the bottom 2 by 2 minor.
            x = w[l];
            nm = k - 1;
            y = w[nm];
            g = rv1[nm];
            h = rv1[k];
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = Pythagoras(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + Sign(g, f))) - h)) / x;
            // Next QR transformation.
            c = s = 1;
            for (LONG j = l; j <= nm; ++j) {
                const LONG i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = Pythagoras(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (LONG jj = 1; jj <= n; ++jj) {
                    x = v(jj, j);
                    z = v(jj, i);
                    v(jj, j) = x * c + z * s;
                    v(jj, i) = z * c - x * s;
                }
                z = Pythagoras(f, h);
                w[j] = z;
                if (z != 0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (LONG jj = 1; jj <= m; ++jj) {
                    y = a(jj, j);
                    z = a(jj, i);
                    a(jj, j) = y * c + z * s;
                    a(jj, i) = z * c - y * s;
                }
            }
            rv1[l] = 0;
            rv1[k] = f;
            w[k] = x;
        }
    }
    return VEMT_STATUS_OK;
}

vemtStatus vemtMatrix::ThinSVD(vemtMatrix& U, vemtMatrix& W, vemtMatrix& V) const
{
    if (!m_valid)
        return VEMT_STATUS_FAILED;
    const LONG m = m_rows, n = m_cols;
    vemta2dElems a, v;
    std::unique_ptr<double[]> w = WorkVector(n + 1);
    if (!w || !a.Alloc(m + 1, n + 1) || !v.Alloc(n + 1, n + 1))
        return VEMT_STATUS_FAILED;
    for (LONG i = 0; i < m; ++i)
        for (LONG j = 0; j < n; ++j)
            a(i + 1, j + 1) = m_elems(i, j);
    if (ThinSVDUnitOffsetInPlace(a, m, n, w.get(), v) != VEMT_STATUS_OK)
        return VEMT_STATUS_FAILED;

    vemtMatrix u(m, n), wm(n, n), vm(n, n);
    if (!u.m_valid || !wm.m_valid || !vm.m_valid)
        return VEMT_STATUS_FAILED;
    for (LONG i = 0; i < m; ++i)
        for (LONG j = 0; j < n; ++j)
            u.m_elems(i, j) = a(i + 1, j + 1);
    for (LONG i = 0; i < n; ++i) {
        wm.m_elems(i, i) = w[i + 1];
        for (LONG j = 0; j < n; ++j)
            vm.m_elems(i, j) = v(i + 1, j + 1);
    }
    U = u;
    W = wm;
    V = vm;
    return VEMT_STATUS_OK;
}

bool vemtMatrix::SingularValues(vemtMatrix& W) const
{
    vemtMatrix U, V;
    return ThinSVD(U, W, V) == VEMT_STATUS_OK;
}

LONG vemtMatrix::EffectiveRank(double tolerance) const
{
    vemtMatrix W;
    if (!SingularValues(W))
        return 0;
    LONG rank = 0;
    for (LONG i = 0; i < W.m_rows; ++i)
        if (std::fabs(W.m_elems(i, i)) > tolerance)
            ++rank;
    return rank;
}

bool vemtMatrix::IsSeparable() const
{
    return EffectiveRank(m_epsilon) == 1;
}

void vemtMatrix::SeparateIntoTensorProduct(vemtMatrix& col, vemtMatrix& row) const
{
    vemtMatrix U, W, V;
    if (ThinSVD(U, W, V) != VEMT_STATUS_OK)
        return;
    LONG k = 0;
    for (LONG i = 1; i < W.m_rows; ++i)
        if (W.m_elems(i, i) > W.m_elems(k, k))
            k = i;
    const double s = std::sqrt(W.m_elems(k, k));
    vemtMatrix c(m_rows, 1), r(m_cols, 1);
    if (!c.m_valid || !r.m_valid)
        return;
    for (LONG i = 0; i < m_rows; ++i)
        c.m_elems(i, 0) = s * U.m_elems(i, k);
    for (LONG j = 0; j < m_cols; ++j)
        r.m_elems(j, 0) = s * V.m_elems(j, k);
    col = c;
    row = r;
}

bool vemtMatrix::IsSymmetric() const
{
    return IsSquare() && *this == Transpose();
}

vemtStatus vemtMatrix::DestructiveJacobiUnitOffset(vemta2dElems& a, double* d, vemta2dElems& v, LONG n)
{
    std::unique_ptr<double[]> bStore = WorkVector(n + 1), zStore = WorkVector(n + 1);
    if (!bStore || !zStore)
        return VEMT_STATUS_FAILED;
    double* b = bStore.get();
    double* z = zStore.get();
    for (LONG p = 1; p <= n; ++p) {
        for (LONG q = 1; q <= n; ++q)
            v(p, q) = 0;
        v(p, p) = 1;
        b[p] = d[p] = a(p, p);
        z[p] = 0;
    }
    for (int sweep = 1; sweep <= 50; ++sweep) {
        double sm = 0;
        for (LONG p = 1; p <= n - 1; ++p)
            for (LONG q = p + 1; q <= n; ++q)
                sm += std::fabs(a(p, q));
        if (sm == 0)
            return VEMT_STATUS_OK;
        const double tresh = sweep < 4 ? 0.2 * sm / (static_cast<double>(n) * n) : 0.0;
        for (LONG p = 1; p <= n - 1; ++p) {
            for (LONG q = p + 1; q <= n; ++q) {
                const double g = 100.0 * std::fabs(a(p, q));
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a(p, q) = 0;
                } else if (std::fabs(a(p, q)) > tresh) {
                    double h = d[q] - d[p];
                    double t;
                    if (std::fabs(h) + g == std::fabs(h)) {
                        t = a(p, q) / h;
                    } else {
                        const double theta = 0.5 * h / a(p, q);
                        t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                        if (theta < 0)
                            t = -t;
                    }
                    const double c = 1.0 / std::sqrt(1 + t * t);
                    const double s = t * c;
                    const double tau = s / (1.0 + c);
                    h = t * a(p, q);
                    z[p] -= h;
                    z[q] += h;
                    d[p] -= h;
                    d[q] += h;
                    a(p, q) = 0;
                    for (LONG j = 1; j <= p - 1; ++j)
                        JacobiRotate(a, j, p, j, q, s, tau);
                    for (LONG j = p + 1; j <= q - 1; ++j)
                        JacobiRotate(a, p, j, j, q, s, tau);
                    for (LONG j = q + 1; j <= n; ++j)
                        JacobiRotate(a, p, j, q, j, s, tau);
                    for (LONG j = 1; j <= n; ++j)
                        JacobiRotate(v, j, p, j, q, s, tau);
                }
            }
        }
        for (LONG p = 1; p <= n; ++p) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0;
        }
    }
    return VEMT_STATUS_FAILED;
}

vemtStatus vemtMatrix::SymmetricEigensolve(vemtMatrix& values, vemtMatrix& vectors) const
{
    // Only a square matrix has the part above the diagonal the method reads.
    if (!m_valid || !IsSquare())
        return VEMT_STATUS_FAILED;
    const LONG n = m_rows;
    vemta2dElems a, v;
    std::unique_ptr<double[]> d = WorkVector(n + 1);
    if (!d || !a.Alloc(n + 1, n + 1) || !v.Alloc(n + 1, n + 1))
        return VEMT_STATUS_FAILED;
    for (LONG i = 0; i < n; ++i)
        for (LONG j = 0; j < n; ++j)
            a(i + 1, j + 1) = m_elems(i, j);
    const vemtStatus status = DestructiveJacobiUnitOffset(a, d.get(), v, n);

    values.Resize(n, 1);
    vectors.Resize(n, n);
    if (values.m_valid && vectors.m_valid)
        for (LONG i = 0; i < n; ++i) {
            values.m_elems(i, 0) = d[i + 1];
            for (LONG j = 0; j < n; ++j)
                vectors.m_elems(i, j) = v(i + 1, j + 1);
        }
    return status;
}

vemtMatrix vemtMatrix::Inverse(vemtMatrixCondition& condition) const
{
    vemtMatrix U, W, V;
    if (ThinSVD(U, W, V) != VEMT_STATUS_OK) {
        condition = VEMT_COND_SINGULAR;
        return {};
    }
    const LONG n = m_cols, m = m_rows;
    condition = VEMT_COND_WELL;
    std::unique_ptr<double[]> wInv = WorkVector(n);
    if (!wInv) {
        condition = VEMT_COND_SINGULAR;
        return {};
    }
    for (LONG k = 0; k < n; ++k) {
        const double w = W.m_elems(k, k);
        if (w == 0)
            condition = VEMT_COND_SINGULAR;
        else if (IsVerySmall(w) && condition != VEMT_COND_SINGULAR)
            condition = VEMT_COND_ILL;
        wInv[k] = IsVerySmall(w) ? 0.0 : 1.0 / w;
    }
    vemtMatrix r(n, m);
    if (!r.m_valid) {
        condition = VEMT_COND_SINGULAR;
        return {};
    }
    for (LONG i = 0; i < n; ++i)
        for (LONG j = 0; j < m; ++j) {
            double sum = 0;
            for (LONG k = 0; k < n; ++k)
                sum += V.m_elems(i, k) * wInv[k] * U.m_elems(j, k);
            r.m_elems(i, j) = sum;
        }
    return r;
}

vemtMatrix vemtMatrix::PseudoInverse(vemtMatrixCondition& condition) const
{
    const vemtMatrix t = Transpose();
    const vemtMatrix inner = (t * *this).Inverse(condition);
    if (inner.IsNotValid())
        return {};
    return inner * t;
}

double vemtMatrix::Norm(vemtMatrixNorm type) const
{
    switch (type) {
    case VEMT_NORM_COLUMN_SUM: {
        double best = -kInfinity;
        for (LONG c = 0; c < m_cols; ++c) {
            double sum = 0;
            for (LONG r = 0; r < m_rows; ++r)
                sum += std::fabs(m_elems(r, c));
            best = std::max(best, sum);
        }
        return best;
    }
    case VEMT_NORM_SPECTRAL: {
        vemtMatrix W;
        if (!SingularValues(W))
            return std::numeric_limits<double>::quiet_NaN();
        double best = -kInfinity;
        for (LONG i = 0; i < W.m_rows; ++i)
            best = std::max(best, W.m_elems(i, i));
        return best;
    }
    case VEMT_NORM_ROW_SUM: {
        double best = -kInfinity;
        for (LONG r = 0; r < m_rows; ++r) {
            double sum = 0;
            for (LONG c = 0; c < m_cols; ++c)
                sum += std::fabs(m_elems(r, c));
            best = std::max(best, sum);
        }
        return best;
    }
    default: {
        double sum = 0;
        for (LONG r = 0; r < m_rows; ++r)
            for (LONG c = 0; c < m_cols; ++c)
                sum += m_elems(r, c) * m_elems(r, c);
        return std::sqrt(sum);
    }
    }
}

double vemtMatrix::ConditionNumber(vemtMatrixNorm type) const
{
    if (type == VEMT_NORM_SPECTRAL) {
        vemtMatrix W;
        if (!SingularValues(W) || W.m_rows == 0)
            return kInfinity;
        double largest = W.m_elems(0, 0), smallest = W.m_elems(0, 0);
        for (LONG i = 1; i < W.m_rows; ++i) {
            largest = std::max(largest, W.m_elems(i, i));
            smallest = std::min(smallest, W.m_elems(i, i));
        }
        return smallest == 0 ? kInfinity : largest / smallest;
    }
    vemtMatrixCondition condition;
    const vemtMatrix inverse = Inverse(condition);
    if (condition == VEMT_COND_SINGULAR)
        return kInfinity;
    return Norm(type) * inverse.Norm(type);
}

double vemtMatrix::CorrelationCoefficient(const vemtMatrix& b) const
{
    vemtMatrix a0(*this), b0(b);
    const double ma = Mean(), mb = b.Mean();
    for (LONG r = 0; r < a0.m_rows; ++r)
        for (LONG c = 0; c < a0.m_cols; ++c)
            a0.m_elems(r, c) -= ma;
    for (LONG r = 0; r < b0.m_rows; ++r)
        for (LONG c = 0; c < b0.m_cols; ++c)
            b0.m_elems(r, c) -= mb;
    return a0.InnerProduct(b0) / (a0.Norm(VEMT_NORM_FROBENIUS) * b0.Norm(VEMT_NORM_FROBENIUS));
}

bool vemtMatrix::IsOrthogonal() const
{
    if (!IsSquare() || !m_valid)
        return false;
    vemtMatrixCondition condition;
    const vemtMatrix inverse = Inverse(condition);
    return condition != VEMT_COND_SINGULAR && Transpose() == inverse;
}

vemtMatrix vemtMatrix::SolveSystem(const vemtMatrix& b, vemtMatrixCondition& condition, bool computeCondition,
                                   vemtMatrixNorm normType, double* conditionNumber) const
{
    const vemtMatrix inverse = IsSquare() ? Inverse(condition) : PseudoInverse(condition);
    if (computeCondition && conditionNumber)
        *conditionNumber = inverse.IsValid() ? inverse.ConditionNumber(normType) : kInfinity;
    if (inverse.IsNotValid())
        return {};
    return inverse * b;
}

// --- 4 by 4 transforms ------------------------------------------------------------

vemtMatrix3D::vemtMatrix3D() : vemtMatrix(4, 4)
{
    SetToIdentity();
}

vemtMatrix3D::vemtMatrix3D(const vemtMatrix& other)
{
    if (other.IsValid() && other.GetNumRows() == 4 && other.GetNumCols() == 4)
        vemtMatrix::operator=(other);
}

vemtMatrix3D::vemtMatrix3D(const vemtMatrix3D& other) : vemtMatrix(other)
{
}
vemtMatrix3D::~vemtMatrix3D() = default;

vemtMatrix3D& vemtMatrix3D::operator=(const vemtMatrix3D& other)
{
    vemtMatrix::operator=(other);
    return *this;
}

vemtMatrix3D& vemtMatrix3D::operator=(const vemtMatrix& other)
{
    vemtMatrix::operator=(other);
    return *this;
}

vemtStatus vemtMatrix3D::Translate(double x, double y, double z)
{
    if (!Is4x4())
        return VEMT_STATUS_FAILED;
    vemtMatrix& m = *this;
    for (LONG r = 0; r < 4; ++r)
        m(r, 3) = m(r, 0) * x + m(r, 1) * y + m(r, 2) * z + m(r, 3);
    return VEMT_STATUS_OK;
}

vemtStatus vemtMatrix3D::Scale(double x, double y, double z)
{
    if (!Is4x4())
        return VEMT_STATUS_FAILED;
    vemtMatrix& m = *this;
    for (LONG r = 0; r < 4; ++r) {
        m(r, 0) *= x;
        m(r, 1) *= y;
        m(r, 2) *= z;
    }
    return VEMT_STATUS_OK;
}

namespace {

// Columns p and q of every row become (c·p + s·q, −s·p + c·q): the product
// with a rotation in the plane of those two axes.
void RotateColumns(vemtMatrix& m, LONG p, LONG q, double c, double s)
{
    for (LONG r = 0; r < 4; ++r) {
        const double a = m(r, p), b = m(r, q);
        m(r, p) = c * a + s * b;
        m(r, q) = -s * a + c * b;
    }
}

} // namespace

vemtStatus vemtMatrix3D::RotateXAxis(double angle)
{
    if (!Is4x4())
        return VEMT_STATUS_FAILED;
    RotateColumns(*this, 1, 2, std::cos(angle), std::sin(angle));
    return VEMT_STATUS_OK;
}

vemtStatus vemtMatrix3D::RotateYAxis(double angle)
{
    if (!Is4x4())
        return VEMT_STATUS_FAILED;
    RotateColumns(*this, 0, 2, std::cos(angle), -std::sin(angle));
    return VEMT_STATUS_OK;
}

vemtStatus vemtMatrix3D::RotateZAxis(double angle)
{
    if (!Is4x4())
        return VEMT_STATUS_FAILED;
    RotateColumns(*this, 0, 1, std::cos(angle), std::sin(angle));
    return VEMT_STATUS_OK;
}

// --- least-squares fit ------------------------------------------------------------

namespace {

double Power(double base, LONG exponent)
{
    switch (exponent) {
    case 0: return 1.0;
    case 1: return base;
    case 2: return base * base;
    case 3: return base * base * base;
    default: return std::pow(base, static_cast<double>(exponent));
    }
}

} // namespace

vemtStatus vemtFitBiPolynomial(const double* z, const double* x, const double* y, LONG count, LONG nx, LONG ny,
                               double** coefficients, vemtMatrixCondition& condition, bool computeCondition,
                               vemtMatrixNorm normType, double* conditionNumber)
{
    condition = VEMT_COND_SINGULAR;
    if (!z || !x || !y || !coefficients || count < 1 || nx < 1 || ny < 1 ||
        static_cast<long long>(nx) * ny >= kMaxElements)
        return VEMT_STATUS_FAILED;
    for (LONG i = 0; i < nx; ++i)
        if (!coefficients[i])
            return VEMT_STATUS_FAILED;
    vemtMatrix rhs(count, 1), design(count, nx * ny);
    if (rhs.IsNotValid() || design.IsNotValid())
        return VEMT_STATUS_FAILED;
    for (LONG s = 0; s < count; ++s) {
        rhs(s, 0) = z[s];
        for (LONG i = 0; i < nx; ++i)
            for (LONG j = 0; j < ny; ++j)
                design(s, i * ny + j) = Power(x[s], i) * Power(y[s], j);
    }
    const vemtMatrix solution = design.SolveSystem(rhs, condition, computeCondition, normType, conditionNumber);
    if (solution.IsNotValid())
        return VEMT_STATUS_FAILED;
    for (LONG i = 0; i < nx; ++i)
        for (LONG j = 0; j < ny; ++j)
            coefficients[i][j] = solution(i * ny + j, 0);
    return VEMT_STATUS_OK;
}
