// Dense matrices: loading and storing, arithmetic, the decompositions and what
// is built on them, the 4 by 4 transforms and the least-squares fit.
#include <kestral/matrix.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a matrix from nested lists. The first row fixes the column count, so the outer list must
// not be empty and no later row may be longer than the first. A shorter row would leave its
// remaining elements as the constructor set them.
vemtMatrix Rows(std::initializer_list<std::initializer_list<double>> rows)
{
    vemtMatrix m(static_cast<LONG>(rows.size()), static_cast<LONG>(rows.begin()->size()));
    LONG r = 0;
    for (const auto& row : rows) {
        LONG c = 0;
        for (double v : row)
            m(r, c++) = v;
        ++r;
    }
    return m;
}

// Flattens a matrix row by row from the top left, so a whole matrix can be compared with one
// literal. {{1, 2}, {3, 4}} becomes 1, 2, 3, 4.
std::vector<double> Elements(const vemtMatrix& m)
{
    std::vector<double> v(static_cast<std::size_t>(m.GetNumRows() * m.GetNumCols()));
    m.StoreElems(v.data(), VEMT_STORE_ROW_MAJOR, VEMT_ROWS_TOP_DOWN, VEMT_COLS_LEFT_TO_RIGHT);
    return v;
}

// Compares shape first, then each element. A failed ASSERT returns from this helper only, which
// keeps the loops from indexing outside b, but the calling test goes on. A tolerance of 0 demands
// exact equality.
void ExpectNear(const vemtMatrix& a, const vemtMatrix& b, double tolerance = 1e-9)
{
    ASSERT_EQ(a.GetNumRows(), b.GetNumRows());
    ASSERT_EQ(a.GetNumCols(), b.GetNumCols());
    for (LONG r = 0; r < a.GetNumRows(); ++r)
        for (LONG c = 0; c < a.GetNumCols(); ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tolerance) << "(" << r << ", " << c << ")";
}

vemtMatrix Identity(LONG n)
{
    vemtMatrix m(n, n);
    m.SetToIdentity();
    return m;
}

// --- shape, loading, storing ------------------------------------------------------------

TEST(MatrixShape, FlatArraysInEachTraversalOrder)
{
    const double values[] = {1, 2, 3, 4, 5, 6};
    // The sizes here are 3 columns and 2 rows, while the constructor that takes only sizes expects
    // rows first. The default traversal is row by row from the bottom, so 1, 2, 3 fills the lower
    // row.
    const vemtMatrix bottomUp(values, 3, 2); // columns first; the first array row is the last matrix row
    EXPECT_EQ(Elements(bottomUp), (std::vector<double>{4, 5, 6, 1, 2, 3}));

    vemtMatrix m(2, 3);
    m.SetMatrix(values, VEMT_STORE_COLUMN_MAJOR, VEMT_ROWS_TOP_DOWN, VEMT_COLS_LEFT_TO_RIGHT);
    // Read by columns, the array gives (1, 2), (3, 4) and (5, 6), hence the rows 1, 3, 5 and 2, 4,
    // 6. Going right to left puts (1, 2) in the last column instead.
    EXPECT_EQ(Elements(m), (std::vector<double>{1, 3, 5, 2, 4, 6}));
    m.SetMatrix(values, VEMT_STORE_COLUMN_MAJOR, VEMT_ROWS_TOP_DOWN, VEMT_COLS_RIGHT_TO_LEFT);
    EXPECT_EQ(Elements(m), (std::vector<double>{5, 3, 1, 6, 4, 2}));

    // Storing with the same traversal gives the array back, for every order.
    for (int format : {0, 1})
        for (int rows : {0, 1})
            for (int cols : {0, 1}) {
                // Eight combinations of format, row order and column order. Loading and storing
                // must visit the elements in the same sequence, whatever that sequence is.
                const vemtMatrix loaded(values, 3, 2, static_cast<vemtMatrixStoringFormat>(format),
                                        static_cast<vemtMatrixRowOrder>(rows),
                                        static_cast<vemtMatrixColumnOrder>(cols));
                double out[6] = {};
                loaded.StoreElems(out, static_cast<vemtMatrixStoringFormat>(format),
                                  static_cast<vemtMatrixRowOrder>(rows), static_cast<vemtMatrixColumnOrder>(cols));
                EXPECT_EQ(std::vector<double>(out, out + 6), std::vector<double>(values, values + 6));
            }

    const double row0[] = {1, 2}, row1[] = {3, 4};
    const double* rowPointers[] = {row0, row1};
    EXPECT_EQ(Elements(vemtMatrix(rowPointers, 2, 2)), (std::vector<double>{1, 2, 3, 4}));
    // A null destination is accepted; the call only has to return.
    m.StoreElems(nullptr, VEMT_STORE_ROW_MAJOR, VEMT_ROWS_TOP_DOWN, VEMT_COLS_LEFT_TO_RIGHT);
}

TEST(MatrixShape, ResizeZeroesOrEmpties)
{
    vemtMatrix m = Rows({{1, 2}, {3, 4}});
    // Resizing to the current size still clears the elements, so Resize cannot be used to keep
    // data.
    m.Resize(2, 2);
    EXPECT_TRUE(m.IsValid());
    EXPECT_EQ(Elements(m), (std::vector<double>{0, 0, 0, 0}));
    // One zero dimension empties the matrix, and both dimensions then read 0; the 5 is not kept. A
    // negative size has the same effect on validity.
    m.Resize(0, 5);
    EXPECT_TRUE(m.IsNotValid());
    EXPECT_EQ(m.GetNumRows(), 0);
    EXPECT_EQ(m.GetNumCols(), 0);
    m.SetSize(3, -1);
    EXPECT_TRUE(m.IsNotValid());
    // 2^29 elements and more are refused as an allocation failure.
    m.Resize(1 << 15, 1 << 14);
    // 2^15 rows by 2^14 columns is exactly 2^29 elements, the smallest count that is refused. The
    // matrix ends up empty and does not keep its former size.
    EXPECT_TRUE(m.IsNotValid());
    EXPECT_EQ(m.GetNumRows(), 0);
    EXPECT_FALSE(vemtMatrix().IsValid());
}

TEST(MatrixShape, DiagonalIdentityTraceMean)
{
    vemtMatrix m(2, 3);
    // On a matrix that is not square, the ones stop at the shorter side: here (0, 0) and (1, 1).
    m.SetToIdentity();
    EXPECT_EQ(Elements(m), (std::vector<double>{1, 0, 0, 0, 1, 0}));
    // Filling with 7 first shows that MakeDiag also clears everything off the diagonal.
    m.SetToConstant(7);
    const double diag[] = {2, 5, 99};
    m.MakeDiag(diag, 3); // reads min(rows, cols) values
    EXPECT_EQ(Elements(m), (std::vector<double>{2, 0, 0, 0, 5, 0}));
    double out[3] = {-1, -1, -1};
    m.GetDiag(out);
    // GetDiag writes min(rows, cols) values, so the third slot keeps its -1.
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{2, 5, -1}));
    EXPECT_EQ(m.Trace(), 7);
    // The mean is taken over all six elements, zeros included: (2 + 5) / 6. An empty matrix has no
    // mean and gives NaN.
    EXPECT_DOUBLE_EQ(m.Mean(), 7.0 / 6);
    EXPECT_TRUE(std::isnan(vemtMatrix().Mean()));
}

// --- arithmetic ------------------------------------------------------------------------

TEST(MatrixArithmetic, ProductsSumsAndTranspose)
{
    const vemtMatrix a = Rows({{1, 2, 3}, {4, 5, 6}});
    const vemtMatrix b = Rows({{1, 0}, {0, 1}, {1, 1}});
    // The first row is 1 + 3 = 4 and 2 + 3 = 5; the second is 4 + 6 = 10 and 5 + 6 = 11.
    EXPECT_EQ(Elements(a * b), (std::vector<double>{4, 5, 10, 11}));
    EXPECT_EQ(Elements(a.Transpose()), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(Elements(a + a), (std::vector<double>{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(Elements(a - a * 2.0), (std::vector<double>{-1, -2, -3, -4, -5, -6}));
    EXPECT_EQ(Elements(a / 2.0), (std::vector<double>{0.5, 1, 1.5, 2, 2.5, 3}));
    // The sum of elementwise products, 1 + 4 + 9 + 16 + 25 + 36.
    EXPECT_DOUBLE_EQ(a.InnerProduct(a), 91);

    // Shapes that do not agree give an empty matrix instead of reading past an operand.
    EXPECT_TRUE((a * a).IsNotValid());
    // Both operands have six elements, but 2 by 3 and 3 by 2 do not agree, so comparing element
    // counts would not be enough.
    EXPECT_TRUE((a + b).IsNotValid());
    EXPECT_TRUE((a - b).IsNotValid());
}

TEST(MatrixArithmetic, EqualityHasAFixedTolerance)
{
    const vemtMatrix a = Rows({{1, 2}, {3, 4}});
    vemtMatrix b(a);
    // The allowed difference lies between 5e-10 and 2e-9. The second value is set afresh from 4,
    // so the two offsets do not add up.
    b(1, 1) += 5e-10;
    EXPECT_TRUE(a == b);
    b(1, 1) = 4 + 2e-9;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
    // Different shapes compare unequal, even though the extra column holds only zeros.
    EXPECT_FALSE(a == Rows({{1, 2, 0}, {3, 4, 0}}));
}

TEST(MatrixArithmetic, PreAndPostMultiply)
{
    vemtMatrix m(4, 4);
    for (LONG r = 0; r < 4; ++r)
        for (LONG c = 0; c < 4; ++c)
            m(r, c) = r * 4 + c + 1;
    vemtMatrix t(4, 4);
    for (LONG r = 0; r < 4; ++r)
        for (LONG c = 0; c < 4; ++c)
            t(r, c) = (r == c) ? 2 : (r + c) % 3;
    // Separate products serve as the reference for the in-place versions. The order matters: the
    // top left element is 10 in m * t but 25 in t * m.
    const vemtMatrix mt = m * t, tm = t * m;
    vemtMatrix post(m), pre(m);
    // Both methods change the object and return a reference to it, so calls can be chained.
    EXPECT_EQ(&post.PostMultiply(t), &post);
    EXPECT_EQ(&pre.PreMultiply(t), &pre);
    // All values are small integers, which doubles represent exactly, so no tolerance is needed.
    ExpectNear(post, mt, 0);
    ExpectNear(pre, tm, 0);

    vemtMatrix small = Rows({{1, 2}, {3, 4}});
    // The permutation matrix swaps columns when multiplied on the right and rows when multiplied
    // on the left.
    small.PostMultiply(Rows({{0, 1}, {1, 0}}));
    EXPECT_EQ(Elements(small), (std::vector<double>{2, 1, 4, 3}));
    small.PreMultiply(Rows({{0, 1}, {1, 0}}));
    EXPECT_EQ(Elements(small), (std::vector<double>{4, 3, 2, 1}));
}

TEST(MatrixArithmetic, NormsAndCorrelation)
{
    const vemtMatrix a = Rows({{1, -2}, {3, 4}});
    // Absolute values are summed: the columns give 4 and 6, the rows 3 and 7, and the largest sum
    // is the norm. The squares add up to 30 for the Frobenius norm.
    EXPECT_DOUBLE_EQ(a.Norm(VEMT_NORM_COLUMN_SUM), 6);
    EXPECT_DOUBLE_EQ(a.Norm(VEMT_NORM_ROW_SUM), 7);
    EXPECT_DOUBLE_EQ(a.Norm(VEMT_NORM_FROBENIUS), std::sqrt(30.0));
    // A value outside the enumeration falls back to the Frobenius norm.
    EXPECT_DOUBLE_EQ(a.Norm(static_cast<vemtMatrixNorm>(42)), std::sqrt(30.0));
    // The largest singular value: the root of the larger eigenvalue 15 + √125 of AᵀA.
    EXPECT_NEAR(a.Norm(VEMT_NORM_SPECTRAL), std::sqrt(15 + std::sqrt(125.0)), 1e-12);
    // With no rows or columns there is no sum to take a maximum of, and the result is minus
    // infinity. The Frobenius norm, a root of a sum, gives 0 instead.
    EXPECT_EQ(vemtMatrix().Norm(VEMT_NORM_COLUMN_SUM), -kInf);
    EXPECT_EQ(vemtMatrix().Norm(VEMT_NORM_ROW_SUM), -kInf);
    EXPECT_EQ(vemtMatrix().Norm(VEMT_NORM_FROBENIUS), 0);

    EXPECT_NEAR(a.CorrelationCoefficient(a), 1, 1e-12);
    EXPECT_NEAR(a.CorrelationCoefficient(a * -1.0), -1, 1e-12);
    // Scaling by a positive factor and adding a constant leave the correlation at 1; a negative
    // factor turns it into -1.
    EXPECT_NEAR(a.CorrelationCoefficient(a * 3.0 + Rows({{5, 5}, {5, 5}})), 1, 1e-12);
}

// --- decompositions --------------------------------------------------------------------

void ExpectSvdReconstructs(const vemtMatrix& a)
{
    vemtMatrix U, W, V;
    ASSERT_EQ(a.ThinSVD(U, W, V), VEMT_STATUS_OK);
    const LONG n = a.GetNumCols();
    ASSERT_EQ(U.GetNumRows(), a.GetNumRows());
    ASSERT_EQ(U.GetNumCols(), n);
    ASSERT_EQ(W.GetNumRows(), n);
    ASSERT_EQ(V.GetNumRows(), n);
    for (LONG i = 0; i < n; ++i) {
        EXPECT_GE(W(i, i), 0);
        for (LONG j = 0; j < n; ++j)
            if (i != j) {
                EXPECT_EQ(W(i, j), 0);
            }
    }
    ExpectNear(U * W * V.Transpose(), a, 1e-12);
    // Only V is tested for orthonormal columns. When a has fewer rows than columns, U has more
    // columns than rows, and those cannot all be orthonormal.
    ExpectNear(V.Transpose() * V, Identity(n), 1e-12);
}

TEST(MatrixDecomposition, SingularValueDecompositionReconstructs)
{
    ExpectSvdReconstructs(Rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {-1, 0.5, 2}}));
    ExpectSvdReconstructs(Rows({{2, 0}, {0, 3}}));
    // Rank 1, so two of the three singular values are zero; the product must still give the matrix
    // back.
    ExpectSvdReconstructs(Rows({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}));
    ExpectSvdReconstructs(Rows({{1, 2, 3, 4, 5}, {0, 1, 0, 1, 0}, {3, -2, 1, 0, 2}})); // fewer rows than columns
    ExpectSvdReconstructs(Rows({{0, 0}, {0, 0}}));
    ExpectSvdReconstructs(Rows({{5}}));
}

TEST(MatrixDecomposition, NonFiniteInputFailsAndLeavesOutputsUntouched)
{
    const vemtMatrix bad = Rows({{1, std::nan("")}, {3, 4}});
    // Distinct one-element matrices make any write to an output visible, including a mere change
    // of shape.
    vemtMatrix U = Rows({{9}}), W = Rows({{8}}), V = Rows({{7}});
    EXPECT_EQ(bad.ThinSVD(U, W, V), VEMT_STATUS_FAILED);
    EXPECT_EQ(Elements(U), std::vector<double>{9});
    EXPECT_EQ(Elements(W), std::vector<double>{8});
    EXPECT_EQ(Elements(V), std::vector<double>{7});
    EXPECT_EQ(Rows({{kInf, 0}, {0, 1}}).ThinSVD(U, W, V), VEMT_STATUS_FAILED);
    // An empty matrix has nothing to decompose and counts as a failure, again without touching the
    // outputs.
    EXPECT_EQ(vemtMatrix().ThinSVD(U, W, V), VEMT_STATUS_FAILED);
    EXPECT_EQ(Elements(U), std::vector<double>{9});

    vemtMatrixCondition condition = VEMT_COND_WELL;
    // The methods built on the decomposition turn its failure into their own result: an empty
    // inverse marked singular, rank 0, an infinite spectral condition number and a NaN spectral
    // norm.
    EXPECT_TRUE(bad.Inverse(condition).IsNotValid());
    EXPECT_EQ(condition, VEMT_COND_SINGULAR);
    EXPECT_EQ(bad.Rank(), 0);
    EXPECT_EQ(bad.ConditionNumber(VEMT_NORM_SPECTRAL), kInf);
    EXPECT_TRUE(std::isnan(bad.Norm(VEMT_NORM_SPECTRAL)));
    vemtMatrix col = Rows({{1}}), row = Rows({{2}});
    // This method has no status to return, so a failure shows only in the unchanged outputs.
    bad.SeparateIntoTensorProduct(col, row);
    EXPECT_EQ(Elements(col), std::vector<double>{1});
    EXPECT_EQ(Elements(row), std::vector<double>{2});
    double number = 0;
    // The requested condition number is written on failure too, as infinity, so the caller does
    // not read a stale value.
    EXPECT_TRUE(bad.SolveSystem(Rows({{1}, {2}}), condition, true, VEMT_NORM_ROW_SUM, &number).IsNotValid());
    EXPECT_EQ(number, kInf);
}

TEST(MatrixDecomposition, SymmetricEigensolve)
{
    const vemtMatrix a = Rows({{4, 1, 2}, {1, 3, 0}, {2, 0, 5}});
    ASSERT_TRUE(a.IsSymmetric());
    vemtMatrix values, vectors;
    ASSERT_EQ(a.SymmetricEigensolve(values, vectors), VEMT_STATUS_OK);
    ASSERT_EQ(values.GetNumRows(), 3);
    ASSERT_EQ(values.GetNumCols(), 1);
    // The eigenvalues of a matrix add up to its trace, here 4 + 3 + 5 = 12. This holds without
    // assuming any order among them.
    EXPECT_NEAR(values(0, 0) + values(1, 0) + values(2, 0), a.Trace(), 1e-12);
    // Column k of vectors belongs to row k of values. Each pair must satisfy a * v = v * λ, and
    // each vector must have length 1.
    for (LONG k = 0; k < 3; ++k) {
        vemtMatrix v(3, 1);
        for (LONG i = 0; i < 3; ++i)
            v(i, 0) = vectors(i, k);
        ExpectNear(a * v, v * values(k, 0), 1e-10);
        EXPECT_NEAR(v.Norm(VEMT_NORM_FROBENIUS), 1, 1e-12);
    }
    ASSERT_EQ(Rows({{2, 1}, {1, 2}}).SymmetricEigensolve(values, vectors), VEMT_STATUS_OK);
    // The eigenvalues are 2 - 1 and 2 + 1. Taking the minimum and maximum keeps the test
    // independent of their order.
    EXPECT_NEAR(std::min(values(0, 0), values(1, 0)), 1, 1e-12);
    EXPECT_NEAR(std::max(values(0, 0), values(1, 0)), 3, 1e-12);

    // Only the part above the diagonal is read.
    ASSERT_EQ(Rows({{2, 1}, {-50, 2}}).SymmetricEigensolve(values, vectors), VEMT_STATUS_OK);
    // Still 3, as for the symmetric matrix. Taken with the -50, the matrix would have no real
    // eigenvalues, so callers must check the symmetry themselves.
    EXPECT_NEAR(std::max(values(0, 0), values(1, 0)), 3, 1e-12);
}

TEST(MatrixDecomposition, EigensolveFailures)
{
    // Not converging: the partial result is still written.
    vemtMatrix values = Rows({{9}}), vectors = Rows({{9}});
    EXPECT_EQ(Rows({{1, std::nan("")}, {std::nan(""), 1}}).SymmetricEigensolve(values, vectors), VEMT_STATUS_FAILED);
    // The one-element matrices were replaced by ones of the right size, unlike the outputs of a
    // failed ThinSVD. A caller must look at the status before using them.
    EXPECT_EQ(values.GetNumRows(), 2);
    EXPECT_EQ(vectors.GetNumCols(), 2);
    // Not square: nothing to solve, nothing written.
    vemtMatrix v2 = Rows({{9}}), e2 = Rows({{9}});
    EXPECT_EQ(Rows({{1, 2, 3}, {2, 1, 0}}).SymmetricEigensolve(v2, e2), VEMT_STATUS_FAILED);
    EXPECT_EQ(Elements(v2), std::vector<double>{9});
    EXPECT_EQ(Elements(e2), std::vector<double>{9});
}

TEST(MatrixDecomposition, InverseReportsTheCondition)
{
    vemtMatrixCondition condition = VEMT_COND_WELL;
    // A singular matrix still yields a usable result, the pseudo-inverse: 2 becomes 0.5 and the
    // zero singular value stays 0 instead of being inverted.
    vemtMatrix inv = Rows({{2, 0}, {0, 0}}).Inverse(condition);
    EXPECT_EQ(condition, VEMT_COND_SINGULAR);
    ExpectNear(inv, Rows({{0.5, 0}, {0, 0}}), 1e-15);
    // The small singular value is not zero, so the matrix is reported as ill conditioned and not
    // as singular. Its reciprocal, 1e7, would dominate the result, so it is treated as zero all
    // the same.
    inv = Rows({{2, 0}, {0, 1e-7}}).Inverse(condition);
    EXPECT_EQ(condition, VEMT_COND_ILL);
    ExpectNear(inv, Rows({{0.5, 0}, {0, 0}}), 1e-15);

    // The determinant is 9, well away from zero, so the inverse must work from both sides.
    const vemtMatrix a = Rows({{4, 7, 2}, {3, 6, 1}, {2, 5, 3}});
    inv = a.Inverse(condition);
    EXPECT_EQ(condition, VEMT_COND_WELL);
    ExpectNear(a * inv, Identity(3), 1e-12);
    ExpectNear(inv * a, Identity(3), 1e-12);

    // Fewer rows than columns: the minimum-norm right inverse.
    const vemtMatrix wide = Rows({{1, 2, 3}, {0, 1, 4}});
    inv = wide.Inverse(condition);
    EXPECT_EQ(inv.GetNumRows(), 3);
    EXPECT_EQ(inv.GetNumCols(), 2);
    // Only this side can give an identity: inv * wide is 3 by 3 but has rank 2 at most.
    ExpectNear(wide * inv, Identity(2), 1e-12);

    const vemtMatrix tall = Rows({{1, 0}, {1, 1}, {1, 2}});
    const vemtMatrix pinv = tall.PseudoInverse(condition);
    EXPECT_EQ(condition, VEMT_COND_WELL);
    // For a tall matrix of full column rank the pseudo-inverse is a left inverse, so the factors
    // stand the other way round.
    ExpectNear(pinv * tall, Identity(2), 1e-12);
}

TEST(MatrixDecomposition, ConditionNumbers)
{
    const vemtMatrix d = Rows({{1, 0}, {0, 4}});
    // The ratio of the largest to the smallest singular value, 4 / 1. The other two norms multiply
    // the norm of the matrix, 4, by that of its inverse, 1.
    EXPECT_NEAR(d.ConditionNumber(VEMT_NORM_SPECTRAL), 4, 1e-12);
    EXPECT_NEAR(d.ConditionNumber(VEMT_NORM_ROW_SUM), 4, 1e-12);
    EXPECT_NEAR(d.ConditionNumber(VEMT_NORM_COLUMN_SUM), 4, 1e-12);
    // A zero singular value makes the condition number infinite, whichever norm is asked for.
    EXPECT_EQ(Rows({{1, 0}, {0, 0}}).ConditionNumber(VEMT_NORM_SPECTRAL), kInf);
    EXPECT_EQ(Rows({{1, 0}, {0, 0}}).ConditionNumber(VEMT_NORM_FROBENIUS), kInf);
    const vemtMatrix a = Rows({{1, -2}, {3, 4}}); // inverse [[0.4, 0.2], [-0.3, 0.1]]
    // The largest row sum of the inverse is 0.4 + 0.2 = 0.6, its largest column sum 0.4 + 0.3 =
    // 0.7. Both products come to 4.2.
    EXPECT_NEAR(a.ConditionNumber(VEMT_NORM_ROW_SUM), 7 * 0.6, 1e-12);
    EXPECT_NEAR(a.ConditionNumber(VEMT_NORM_COLUMN_SUM), 6 * 0.7, 1e-12);
}

TEST(MatrixDecomposition, RankSeparabilityAndTheEpsilon)
{
    const vemtMatrix ones = Rows({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    // The singular values are 3, 0 and 0, so one lies above the epsilon. A matrix of rank one is
    // separable into a column times a row.
    EXPECT_EQ(ones.EffectiveRank(1e-6), 1);
    EXPECT_TRUE(ones.IsSeparable());
    vemtMatrix col, row;
    ones.SeparateIntoTensorProduct(col, row);
    ASSERT_EQ(col.GetNumRows(), 3);
    ASSERT_EQ(col.GetNumCols(), 1);
    ASSERT_EQ(row.GetNumRows(), 3);
    // Both factors come back as columns, so the second has to be transposed to rebuild the matrix.
    // How the scale is shared between them is left open; only the product is fixed.
    ExpectNear(col * row.Transpose(), ones, 1e-12);

    const vemtMatrix outer = Rows({{1}, {2}, {3}}) * Rows({{4, 5}});
    EXPECT_TRUE(outer.IsSeparable());
    outer.SeparateIntoTensorProduct(col, row);
    ExpectNear(col * row.Transpose(), outer, 1e-12);

    EXPECT_EQ(Rows({{1, 2}, {3, 4}}).Rank(), 2);
    EXPECT_EQ(Rows({{0, 0}, {0, 0}}).Rank(), 0);

    // Singular values 1 and 1e-4: separable only with a coarser epsilon. The
    // epsilon is not copied, and assignment keeps the target's.
    vemtMatrix nearly = Rows({{1, 0}, {0, 1e-4}});
    EXPECT_FALSE(nearly.IsSeparable());
    nearly.SetEpsilon(1e-3);
    EXPECT_TRUE(nearly.IsSeparable());
    // The copy starts with the default epsilon, so it gives a different answer from its source
    // although the elements are the same.
    EXPECT_FALSE(vemtMatrix(nearly).IsSeparable());
    vemtMatrix coarse;
    coarse.SetEpsilon(1e-3);
    // The target keeps the 1e-3 set before the assignment, which makes the same elements separable
    // here.
    coarse = Rows({{1, 0}, {0, 1e-4}});
    EXPECT_TRUE(coarse.IsSeparable());
}

TEST(MatrixDecomposition, OrthogonalAndSymmetric)
{
    const double c = std::cos(0.3), s = std::sin(0.3);
    EXPECT_TRUE(Rows({{c, -s}, {s, c}}).IsOrthogonal());
    // Perpendicular columns are not enough; they must also have length 1.
    EXPECT_FALSE(Rows({{2, 0}, {0, 1}}).IsOrthogonal());
    EXPECT_FALSE(Rows({{1, 0}, {0, 0}}).IsOrthogonal());
    // The rows are orthonormal, but a matrix that is not square is refused.
    EXPECT_FALSE(Rows({{1, 0, 0}, {0, 1, 0}}).IsOrthogonal());
    EXPECT_TRUE(Rows({{1, 2}, {2, 1}}).IsSymmetric());
    EXPECT_FALSE(Rows({{1, 2}, {3, 1}}).IsSymmetric());
    EXPECT_FALSE(Rows({{1, 2, 3}, {2, 1, 0}}).IsSymmetric());
}

TEST(MatrixDecomposition, SolveSystem)
{
    vemtMatrixCondition condition;
    double number = 0;
    const vemtMatrix a = Rows({{2, 1}, {1, 3}});
    const vemtMatrix x = a.SolveSystem(Rows({{3}, {5}}), condition, true, VEMT_NORM_SPECTRAL, &number);
    EXPECT_EQ(condition, VEMT_COND_WELL);
    // Check: 2 * 0.8 + 1.4 = 3 and 0.8 + 3 * 1.4 = 5.
    ExpectNear(x, Rows({{0.8}, {1.4}}), 1e-12);
    EXPECT_NEAR(number, a.ConditionNumber(VEMT_NORM_SPECTRAL), 1e-9);

    // Overdetermined: the least-squares line through (0, 1), (1, 3), (2, 5), (3, 7.5).
    const vemtMatrix design = Rows({{1, 0}, {1, 1}, {1, 2}, {1, 3}});
    // A condition number is never negative, so -1 shows whether the variable was written. The call
    // passes false, and the pointer must then be ignored although it is not null.
    number = -1;
    const vemtMatrix line =
        design.SolveSystem(Rows({{1}, {3}, {5}, {7.5}}), condition, false, VEMT_NORM_SPECTRAL, &number);
    EXPECT_EQ(number, -1); // not asked for
    // Intercept first, then slope, following the columns of design. Slope = (4 * 35.5 - 6 * 16.5)
    // / (4 * 14 - 36) = 43 / 20 = 2.15; intercept = (16.5 - 2.15 * 6) / 4 = 0.9.
    ExpectNear(line, Rows({{0.9}, {2.15}}), 1e-12);
}

// --- transforms and fitting --------------------------------------------------------------

TEST(Matrix3D, ElementaryTransformsMultiplyOnTheRight)
{
    vemtMatrix3D m;
    ExpectNear(m, Identity(4), 0);
    // A positive angle turns the x axis towards the y axis, as the first column (0, 1, 0, 0)
    // shows.
    ASSERT_EQ(m.RotateZAxis(std::numbers::pi / 2), VEMT_STATUS_OK);
    ExpectNear(m, Rows({{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}), 1e-15);

    // Scale, then rotate about x, then translate: applied right to left on a point.
    vemtMatrix3D t;
    // Each call multiplies on the right, so the transform called last acts first on a point.
    ASSERT_EQ(t.Translate(1, 2, 3), VEMT_STATUS_OK);
    ASSERT_EQ(t.RotateXAxis(std::numbers::pi / 2), VEMT_STATUS_OK);
    ASSERT_EQ(t.Scale(2, 2, 2), VEMT_STATUS_OK);
    const vemtMatrix p = t * Rows({{1}, {1}, {0}, {1}});
    // The point (1, 1, 0) is scaled to (2, 2, 0), rotated to (2, 0, 2) and moved to (3, 2, 5).
    ExpectNear(p, Rows({{3}, {2}, {5}, {1}}), 1e-12);

    vemtMatrix3D y;
    ASSERT_EQ(y.RotateYAxis(std::numbers::pi / 2), VEMT_STATUS_OK);
    ExpectNear(y * Rows({{0}, {0}, {1}, {1}}), Rows({{1}, {0}, {0}, {1}}), 1e-15);
}

TEST(Matrix3D, RefusesOtherShapes)
{
    vemtMatrix3D m;
    // Assignment accepts any shape, so an object of this type is not certain to be 4 by 4. The
    // transforms therefore check the size first and leave the elements alone when it is wrong.
    m = vemtMatrix(Rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    ASSERT_EQ(m.GetNumRows(), 3);
    EXPECT_EQ(m.Translate(1, 1, 1), VEMT_STATUS_FAILED);
    EXPECT_EQ(m.Scale(2, 2, 2), VEMT_STATUS_FAILED);
    EXPECT_EQ(m.RotateXAxis(1), VEMT_STATUS_FAILED);
    EXPECT_EQ(Elements(m), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The converting constructor is stricter than assignment: another shape gives an empty matrix.
    EXPECT_TRUE(vemtMatrix3D(Rows({{1, 2}, {3, 4}})).IsNotValid());
    const vemtMatrix3D copy(vemtMatrix(Identity(4) * 2.0));
    // The corner element is 2, so the constructor copies a 4 by 4 matrix as it is and does not
    // scale it back to 1.
    EXPECT_EQ(copy(3, 3), 2);
}

TEST(BiPolynomialFit, RecoversAnExactPolynomial)
{
    // z = 1 + 2x + 3y + 4xy at four distinct points.
    const double x[] = {0, 1, 0, 2}, y[] = {0, 0, 1, 3};
    double z[4];
    for (int i = 0; i < 4; ++i)
        z[i] = 1 + 2 * x[i] + 3 * y[i] + 4 * x[i] * y[i];
    double row0[2], row1[2];
    // The caller provides the storage: one pointer for each power of x, each to a row with room
    // for every power of y.
    double* coefficients[] = {row0, row1};
    vemtMatrixCondition condition;
    double number = 0;
    ASSERT_EQ(vemtFitBiPolynomial(z, x, y, 4, 2, 2, coefficients, condition, true, VEMT_NORM_SPECTRAL, &number),
              VEMT_STATUS_OK);
    EXPECT_EQ(condition, VEMT_COND_WELL);
    EXPECT_NEAR(row0[0], 1, 1e-12);
    // The row index is the power of x and the column index the power of y, so 3 belongs to y and
    // the 2 in row1[0] to x.
    EXPECT_NEAR(row0[1], 3, 1e-12);
    EXPECT_NEAR(row1[0], 2, 1e-12);
    EXPECT_NEAR(row1[1], 4, 1e-12);
    EXPECT_GT(number, 1);

    // Higher powers and more samples than unknowns: z = x⁴ − y² fitted in 5 by 3 terms.
    std::vector<double> xs, ys, zs;
    // Seven values of x times five of y give 35 samples for 15 coefficients. A fit up to x⁴ needs
    // at least five distinct x values, and one up to y² at least three distinct y values.
    for (int i = -3; i <= 3; ++i)
        for (int j = -2; j <= 2; ++j) {
            xs.push_back(i * 0.5);
            ys.push_back(j * 0.7);
            zs.push_back(std::pow(i * 0.5, 4) - std::pow(j * 0.7, 2));
        }
    double r[5][3];
    double* rows[] = {r[0], r[1], r[2], r[3], r[4]};
    ASSERT_EQ(vemtFitBiPolynomial(zs.data(), xs.data(), ys.data(), static_cast<LONG>(zs.size()), 5, 3, rows, condition,
                                  false, VEMT_NORM_SPECTRAL, nullptr),
              VEMT_STATUS_OK);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(r[i][j], (i == 4 && j == 0) ? 1 : (i == 0 && j == 2) ? -1 : 0, 1e-9) << i << "," << j;
}

TEST(BiPolynomialFit, BadInputLeavesTheCoefficients)
{
    const double v[] = {1, 2};
    double row[2] = {42, 42};
    double* coefficients[] = {row};
    vemtMatrixCondition condition = VEMT_COND_WELL;
    // A missing sample array is refused. The condition is set to singular as well, so it does not
    // keep the VEMT_COND_WELL it came in with.
    EXPECT_EQ(vemtFitBiPolynomial(v, v, nullptr, 2, 1, 1, coefficients, condition, false, VEMT_NORM_SPECTRAL, nullptr),
              VEMT_STATUS_FAILED);
    EXPECT_EQ(condition, VEMT_COND_SINGULAR);
    EXPECT_EQ(vemtFitBiPolynomial(v, v, v, 0, 1, 1, coefficients, condition, false, VEMT_NORM_SPECTRAL, nullptr),
              VEMT_STATUS_FAILED);
    // Passed as y with two terms in y, so the NaN enters the system through the first power.
    const double nan[] = {std::nan(""), 1};
    // A sample that is not a number makes the decomposition fail.
    EXPECT_EQ(vemtFitBiPolynomial(v, v, nan, 2, 1, 2, coefficients, condition, false, VEMT_NORM_SPECTRAL, nullptr),
              VEMT_STATUS_FAILED);
    // The outer array is valid, but the pointer to its only row is null, so each row pointer has
    // to be checked too.
    double* missing[] = {nullptr};
    EXPECT_EQ(vemtFitBiPolynomial(v, v, v, 2, 1, 1, missing, condition, false, VEMT_NORM_SPECTRAL, nullptr),
              VEMT_STATUS_FAILED);
    // No failed call wrote to the row: a caller may keep earlier coefficients there until a fit
    // succeeds.
    EXPECT_EQ(row[0], 42);
    EXPECT_EQ(row[1], 42);
}

} // namespace
