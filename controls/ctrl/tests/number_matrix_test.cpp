// The number matrix: its grid of cells, their values by type and the change
// notifications it passes on.
#include <ctrl/number_matrix.h>

#include <tovaline_testing/offscreen_app.h>
#include <wickel/notify.h>

#include <platform/variant.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace number_matrix_test {

// Drives a number matrix through its counts, cell values and window messages, under a parent that
// records the notifications it gets. The tests set the row and column counts, look at the cell
// windows and their geometry, and write and read values as variants or doubles. For the
// notifications, a test sends a message as if it came from a cell and checks what the matrix
// passes on under its own id.
constexpr int kId = 77;

// The parent owns the matrix, and the matrix its cells, so resetting the parent in TearDown ends
// them all while the application still exists.
class NumberMatrixTest : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        parent = std::make_unique<QWidget>();
        KQCtlSetWindowProc(KQCtlWindowFromWidget(parent.get()),
                           [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                               if (message == KQCtlNotifyMessage())
                                   heard.emplace_back(static_cast<int>(wParam), static_cast<int>(lParam));
                               return 0;
                           });
        parent->resize(200, 200);
        matrix = new CKqNumberMatrix(parent.get(), kId);
        // A margin of 3 on each side leaves 100 of the 106 pixels for cells: one column is 100
        // wide, two are 50 each.
        matrix->setGeometry(0, 0, 106, 100);
    }
    void TearDown() override
    {
        parent.reset();
        OffscreenApplicationTest::TearDown();
    }
    // Every cell window the matrix holds.
    std::set<HWND> Cells() const
    {
        // A set counts a window found at two places once, so a size of rows times columns means
        // that the cells are all different.
        std::set<HWND> cells;
        int rows = 0;
        int cols = 0;
        matrix->GetNumRowCols(&rows, &cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                cells.insert(matrix->GetCell(r, c));
        return cells;
    }
    // Counts the widgets under the matrix whether or not GetCell reaches them, so cells left
    // behind by a shrink would show up here.
    int ChildCells() const
    {
        int count = 0;
        for (QObject* child : matrix->children())
            if (child->isWidgetType())
                ++count;
        return count;
    }

    std::unique_ptr<QWidget> parent;
    CKqNumberMatrix* matrix = nullptr;
    std::vector<std::pair<int, int>> heard;
};

TEST_F(NumberMatrixTest, NewMatrixHasOneCellAcrossTheClientArea)
{
    int rows = 0;
    int cols = 0;
    ASSERT_EQ(matrix->GetNumRowCols(&rows, &cols), S_OK);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 1);
    matrix->PositionControls();
    QWidget* cell = KQCtlWidgetFromWindow(matrix->GetCell(0, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->geometry(), QRect(3, 3, 100, 25));
    EXPECT_EQ(KQCtlGetDlgCtrlID(matrix->GetCell(0, 0)), CKqNumberMatrix::CellId);
}

TEST_F(NumberMatrixTest, ResizingKeepsExactlyRowsTimesColsCells)
{
    ASSERT_EQ(matrix->SetNumRowCols(2, 3), S_OK);
    // Column 2 exists in a grid of 2 by 3 but not in one of 3 by 2, so these two cells must go.
    // Cell (1, 1) lies in both grids and must remain the same window.
    const HWND gone0 = matrix->GetCell(0, 2);
    const HWND gone1 = matrix->GetCell(1, 2);
    const HWND kept = matrix->GetCell(1, 1);
    ASSERT_EQ(matrix->SetNumRowCols(3, 2), S_OK);
    EXPECT_EQ(Cells().size(), 6u);
    EXPECT_EQ(ChildCells(), 6);
    EXPECT_FALSE(KQCtlIsWindow(gone0));
    EXPECT_FALSE(KQCtlIsWindow(gone1));
    EXPECT_EQ(matrix->GetCell(1, 1), kept);
    EXPECT_EQ(matrix->GetCell(0, 2), nullptr);
    // (106 - 6) / 2 wide, 25 high a row.
    EXPECT_EQ(KQCtlWidgetFromWindow(matrix->GetCell(2, 1))->geometry(), QRect(53, 53, 50, 25));
}

TEST_F(NumberMatrixTest, SameCountsChangeNothing)
{
    matrix->SetNumRowCols(2, 2);
    QWidget* cell = KQCtlWidgetFromWindow(matrix->GetCell(1, 1));
    // Moved off its place by hand: if equal counts laid the grid out again, the cell would jump
    // back.
    cell->move(40, 40);
    EXPECT_EQ(matrix->SetNumRowCols(2, 2), S_OK);
    EXPECT_EQ(cell->pos(), QPoint(40, 40));
}

TEST_F(NumberMatrixTest, NegativeCountsAreRefused)
{
    matrix->SetNumRowCols(2, 2);
    EXPECT_EQ(matrix->SetNumRowCols(-1, 2), E_INVALIDARG);
    EXPECT_EQ(matrix->SetNumRowCols(1, -3), E_INVALIDARG);
    EXPECT_FALSE(matrix->SetNumRows(-1));
    // Still 2 by 2, so a refused call does not apply the valid count that came with the bad one.
    EXPECT_EQ(Cells().size(), 4u);
}

TEST_F(NumberMatrixTest, CellValuesAreConvertedByType)
{
    matrix->SetNumRowCols(2, 2);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 5;
    ASSERT_EQ(matrix->SetCellValue(1, 0, &v), S_OK);
    EXPECT_DOUBLE_EQ(matrix->GetValue(1, 0), 5.0);

    // An integer owns no memory, so v can change its type without being cleared first. The string
    // does own memory, and VariantClear frees it below.
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(L"not a number");
    EXPECT_EQ(matrix->SetCellValue(1, 0, &v), DISP_E_TYPEMISMATCH);
    VariantClear(&v);
    // The failed conversion must leave the earlier 5 in the cell.
    EXPECT_DOUBLE_EQ(matrix->GetValue(1, 0), 5.0);

    matrix->SetValue(0, 1, 7.6);
    VARIANT out;
    VariantInit(&out);
    // The type set on entry is the type asked for: 7.6 read as an integer is rounded to 8, not cut
    // to 7.
    out.vt = VT_I4;
    ASSERT_EQ(matrix->GetCellValue(0, 1, &out), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 8);

    VARIANT bad;
    VariantInit(&bad);
    // A number cannot become an object pointer, so this type must fail; the test does not fix the
    // error code.
    bad.vt = VT_DISPATCH;
    bad.pdispVal = nullptr;
    EXPECT_TRUE(FAILED(matrix->GetCellValue(0, 1, &bad)));
}

TEST_F(NumberMatrixTest, OutsideTheGridReadsZero)
{
    // The grid is 1 by 1, so this write is dropped; it neither fails loudly nor enlarges the grid.
    matrix->SetValue(5, 5, 3.0);
    EXPECT_DOUBLE_EQ(matrix->GetValue(5, 5), 0.0);
    EXPECT_DOUBLE_EQ(matrix->GetValue(-1, 0), 0.0);
    EXPECT_EQ(matrix->GetCell(0, 1), nullptr);
}

TEST_F(NumberMatrixTest, CellChangesReachTheParentAsTheMatrixs)
{
    matrix->SetNumRowCols(2, 2);
    // The test plays the cell here: the message carries the cell's id, and the parent must hear it
    // under the matrix's own id, 77.
    EXPECT_EQ(KQCtlSendMessage(matrix->Window(), KQCtlNotifyMessage(), CKqNumberMatrix::CellId, KQCTLN_CHANGED), 0);
    KQCtlSendMessage(matrix->Window(), KQCtlNotifyMessage(), CKqNumberMatrix::CellId, KQCTLN_BEGINSCRUB);
    // One entry only: the change was passed on and the start of a scrub was not.
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{kId, KQCTLN_CHANGED}}));
}

TEST_F(NumberMatrixTest, InterfaceSlots)
{
    void* face = nullptr;
    EXPECT_EQ(matrix->QueryInterface(IID_IKQControl, &face), S_OK);
    EXPECT_EQ(matrix->QueryInterface(IID_IKQNumberMatrix, &face), S_OK);
    HWND window = nullptr;
    EXPECT_EQ(matrix->GetWindow(&window), S_OK);
    EXPECT_EQ(window, matrix->Window());
    // Starts at 9 so that the 0 shows that the call clears the style even though it is not
    // implemented.
    DWORD style = 9;
    EXPECT_EQ(matrix->GetStyle(&style), E_NOTIMPL);
    EXPECT_EQ(style, 0u);
    EXPECT_EQ(matrix->SetRange(nullptr, nullptr), E_NOTIMPL);
}

} // namespace number_matrix_test
