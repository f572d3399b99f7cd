// Dense matrices of doubles: element access, loading and storing in several
// traversal orders, arithmetic, norms, singular value and symmetric eigen
// decompositions, and on top of them inverse, pseudo-inverse, rank,
// separability, condition numbers, correlation and linear systems. Value
// classes: nothing throws; a matrix without storage is "not valid".
#pragma once

#include <kestral/maths_status.h>
#include <platform/wintypes.h>

#include <memory>

enum vemtMatrixCondition : int {
    VEMT_COND_WELL = 0,
    VEMT_COND_ILL = 1,      // a singular value is very small but not zero
    VEMT_COND_SINGULAR = 2, // a singular value is exactly zero
};

// Any value other than the first three selects the Frobenius norm.
enum vemtMatrixNorm : int {
    VEMT_NORM_COLUMN_SUM = 0,
    VEMT_NORM_SPECTRAL = 1,
    VEMT_NORM_ROW_SUM = 2,
    VEMT_NORM_FROBENIUS = 3,
};

// For these three, any value other than 0 means the second choice.
enum vemtMatrixStoringFormat : int { VEMT_STORE_ROW_MAJOR = 0, VEMT_STORE_COLUMN_MAJOR = 1 };
enum vemtMatrixRowOrder : int { VEMT_ROWS_TOP_DOWN = 0, VEMT_ROWS_BOTTOM_UP = 1 };
enum vemtMatrixColumnOrder : int { VEMT_COLS_LEFT_TO_RIGHT = 0, VEMT_COLS_RIGHT_TO_LEFT = 1 };

class vemtMatrix {
public:
    // Owned element storage, row after row.
    class vemta2dElems {
    public:
        vemta2dElems() = default;
        ~vemta2dElems();
        vemta2dElems(const vemta2dElems&) = delete;
        vemta2dElems& operator=(const vemta2dElems&) = delete;

        // No bounds check, as for any element access on the hot path.
        double& operator()(LONG row, LONG col);
        double operator()(LONG row, LONG col) const;
        BOOL bIsValid() const { return m_elems != nullptr; }
        // Contents undefined; false (and nothing held) when the memory cannot
        // be had or the count reaches 2^29 elements.
        bool Alloc(LONG rows, LONG cols);
        void Free();

    private:
        std::unique_ptr<double[]> m_elems;
        LONG m_cols = 0; // the row stride
        LONG m_rows = 0;
    };

    // How a flat array maps onto the matrix: the k-th value of outer pass j is
    // element (firstRow + k·rowInner + j·rowOuter, firstCol + k·colInner + j·colOuter).
    struct ArrayTraversalParameters {
        LONG outerCount;
        LONG innerCount;
        LONG firstRow;
        LONG rowInner;
        LONG rowOuter;
        LONG firstCol;
        LONG colInner;
        LONG colOuter;
    };

    vemtMatrix(); // 0 by 0, not valid
    vemtMatrix(LONG rows, LONG cols);
    vemtMatrix(const double* const* rowPointers, LONG rows, LONG cols);
    // Note the order: columns first. The array holds the rows bottom-up.
    vemtMatrix(const double* values, LONG cols, LONG rows);
    vemtMatrix(const double* values, LONG cols, LONG rows, vemtMatrixStoringFormat format, vemtMatrixRowOrder rowOrder,
               vemtMatrixColumnOrder columnOrder);
    vemtMatrix(const vemtMatrix& other); // epsilon is not copied
    virtual ~vemtMatrix();
    vemtMatrix& operator=(const vemtMatrix& other); // the target keeps its epsilon

    // Every element 0 afterwards; a count of 0 or less leaves the matrix empty.
    void Resize(LONG rows, LONG cols);
    void SetSize(LONG rows, LONG cols) { Resize(rows, cols); }
    bool IsValid() const { return m_valid; }
    bool IsNotValid() const { return !m_valid; }
    LONG GetNumRows() const { return m_rows; }
    LONG GetNumCols() const { return m_cols; }
    void SetEpsilon(double epsilon) { m_epsilon = epsilon; }
    double& operator()(LONG row, LONG col) { return m_elems(row, col); }
    double operator()(LONG row, LONG col) const { return m_elems(row, col); }
    bool IsSquare() const { return m_rows == m_cols; }

    ArrayTraversalParameters GetArrayTraversalParameters(vemtMatrixStoringFormat format, vemtMatrixRowOrder rowOrder,
                                                         vemtMatrixColumnOrder columnOrder) const;
    // Loads every element from the array (nothing when the matrix is not valid).
    void SetMatrix(const double* values, vemtMatrixStoringFormat format, vemtMatrixRowOrder rowOrder,
                   vemtMatrixColumnOrder columnOrder);
    // Writes every element to the array (nothing when it is null).
    void StoreElems(double* out, vemtMatrixStoringFormat format, vemtMatrixRowOrder rowOrder,
                    vemtMatrixColumnOrder columnOrder) const;

    void SetToConstant(double x);
    void SetToZero();
    void SetToIdentity(); // 1 where row equals column, for any shape
    // Reads min(rows, cols) values; every other element becomes 0.
    void MakeDiag(const double* values, LONG count);
    void GetDiag(double* out) const; // writes min(rows, cols) values
    double Trace() const;
    double Mean() const;
    void OutputToDebug() const {}

    // Shapes must agree (columns of this with rows of b; equal shapes for + and
    // −); operands that do not agree give an empty matrix rather than reading
    // past an operand.
    vemtMatrix operator*(const vemtMatrix& b) const;
    vemtMatrix operator*(double x) const;
    vemtMatrix operator/(double x) const;
    vemtMatrix operator+(const vemtMatrix& b) const;
    vemtMatrix operator-(const vemtMatrix& b) const;
    vemtMatrix Transpose() const;
    double InnerProduct(const vemtMatrix& b) const; // trace(bᵀ·a)
    // Same object, or same shape with every element within 1e-9.
    bool operator==(const vemtMatrix& b) const;
    vemtMatrix& PreMultiply(const vemtMatrix& b);  // this = b · this
    vemtMatrix& PostMultiply(const vemtMatrix& b); // this = this · b

    // A = U·W·Vᵀ for this m by n matrix: U m by n, W n by n diagonal (values
    // ≥ 0, in no order), V n by n. Outputs untouched on failure.
    vemtStatus ThinSVD(vemtMatrix& U, vemtMatrix& W, vemtMatrix& V) const;
    LONG EffectiveRank(double tolerance) const;
    LONG Rank() const { return EffectiveRank(0.0); }
    bool IsSeparable() const;
    // A ≈ col · rowᵀ from the largest singular value; outputs untouched when
    // the decomposition fails.
    void SeparateIntoTensorProduct(vemtMatrix& col, vemtMatrix& row) const;
    bool IsSymmetric() const;
    // Jacobi method on the part above the diagonal; column k of vectors
    // belongs to value k. Written also when the method does not converge.
    vemtStatus SymmetricEigensolve(vemtMatrix& values, vemtMatrix& vectors) const;
    // V·W⁺·Uᵀ with very small singular values dropped; an empty matrix (and
    // VEMT_COND_SINGULAR) when the decomposition fails.
    vemtMatrix Inverse(vemtMatrixCondition& condition) const;
    vemtMatrix PseudoInverse(vemtMatrixCondition& condition) const;
    double Norm(vemtMatrixNorm type) const;
    double ConditionNumber(vemtMatrixNorm type) const;
    double CorrelationCoefficient(const vemtMatrix& b) const;
    bool IsOrthogonal() const;
    vemtMatrix SolveSystem(const vemtMatrix& b, vemtMatrixCondition& condition, bool computeCondition,
                           vemtMatrixNorm normType, double* conditionNumber) const;

protected:
    static double Sign(double a, double b);
    static double Square(double x) { return x * x; }
    static double Pythagoras(double a, double b);
    bool IsVerySmall(double x) const { return -m_epsilon < x && x < m_epsilon; }
    bool IsAlmostEqual(double a, double b) const { return IsVerySmall(a - b); }
    static void JacobiRotate(vemta2dElems& a, LONG i, LONG j, LONG k, LONG l, double s, double tau);
    void LoadArray(const double* values, const ArrayTraversalParameters& p);
    void StoreArray(double* out, const ArrayTraversalParameters& p) const;
    // Stores indexed from 1; a is replaced by U.
    static vemtStatus ThinSVDUnitOffsetInPlace(vemta2dElems& a, LONG m, LONG n, double* w, vemta2dElems& v);
    static vemtStatus DestructiveJacobiUnitOffset(vemta2dElems& a, double* d, vemta2dElems& v, LONG n);

private:
    // The singular values only; false when the decomposition fails.
    bool SingularValues(vemtMatrix& W) const;

    vemta2dElems m_elems;
    LONG m_rows = 0;
    LONG m_cols = 0;
    bool m_valid = false;
    double m_epsilon = 1e-6;
};

// A 4 by 4 homogeneous transform for column vectors (translation in the
// fourth column, angles in radians).
class vemtMatrix3D : public vemtMatrix {
public:
    vemtMatrix3D(); // identity
    // A copy of a 4 by 4 source; any other shape gives an empty matrix.
    vemtMatrix3D(const vemtMatrix& other);
    vemtMatrix3D(const vemtMatrix3D& other);
    ~vemtMatrix3D() override;
    vemtMatrix3D& operator=(const vemtMatrix3D& other);
    vemtMatrix3D& operator=(const vemtMatrix& other);

    // Each multiplies on the right by the elementary transform; a matrix that
    // is not 4 by 4 is left unchanged and VEMT_STATUS_FAILED returned.
    vemtStatus Translate(double x, double y, double z);
    vemtStatus Scale(double x, double y, double z);
    vemtStatus RotateXAxis(double angle);
    vemtStatus RotateYAxis(double angle);
    vemtStatus RotateZAxis(double angle);

private:
    bool Is4x4() const { return IsValid() && GetNumRows() == 4 && GetNumCols() == 4; }
};

// Least-squares fit of z ≈ Σ coefficients[i][j]·x^i·y^j (i < nx, j < ny) to
// count samples; the caller passes nx row pointers of ny doubles each.
// VEMT_STATUS_FAILED (coefficients untouched, condition VEMT_COND_SINGULAR)
// for missing arrays, counts below 1 or a failed decomposition.
vemtStatus vemtFitBiPolynomial(const double* z, const double* x, const double* y, LONG count, LONG nx, LONG ny,
                               double** coefficients, vemtMatrixCondition& condition, bool computeCondition,
                               vemtMatrixNorm normType, double* conditionNumber);
