// The grid control through IKQGridControl and through the engine widget's
// mouse, keyboard, clipboard, editors and painting, on the offscreen platform.
#include "grid/kq_grid.h"

#include "wickel_test_support.h"

#include <wickel/grid.h>
#include <wickel/image_list.h>
#include <wickel/notify.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>

namespace {

using wickel_test::ControlTest;

// Records what an advised control reports, as pairs of code and value. It lives on the test's
// stack, so the reference counts are constants and nothing deletes it; it has to be unadvised
// before it goes out of scope.
class CompSink final : public IKQCtlNotifyComp {
public:
    // The output is cleared first, so a refused interface leaves null and not a stale pointer. No
    // AddRef is needed on success because the count is a constant.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQCtlNotifyComp)
            return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnCtlNotifyComp(UINT, LPARAM value, IKQControl*, UINT code) override
    {
        calls.emplace_back(code, value);
        return S_OK;
    }
    std::vector<std::pair<UINT, LPARAM>> calls;
};

// Starts from a zeroed record with the size filled in, because SetCellInfo turns down a record of
// another size. The mask says which fields count; a field set without its bit is ignored.
KQGRIDITEM Item(WORD type, DWORD mask)
{
    KQGRIDITEM item{};
    item.size = sizeof(KQGRIDITEM);
    item.type = type;
    item.mask = mask;
    VariantInit(&item.value);
    return item;
}

// Two ways of counting are used side by side. The face, SetText and Text take user indices, where
// -1 is the header; the engine, Centre and Click take grid indices, where the headers are row 0
// and column 0. In the default style user (2, 3) is therefore grid (3, 4).
class GridTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        m_dialog->resize(400, 300);
        m_window = Make(L"Corner", 7, L"KQGrid");
        ASSERT_NE(m_window, nullptr);
        // A fixed size keeps the cells that the tests click inside the visible area.
        KQCtlWidgetFromWindow(m_window)->resize(300, 200);
        // This pointer is borrowed: the fixture does not release it. A test that goes on using it
        // after the dialog is gone has to take its own reference first.
        m_grid = static_cast<IKQGridControl*>(KQCtlQueryControl(m_window, IID_IKQGridControl));
        ASSERT_NE(m_grid, nullptr);
        m_engine = static_cast<CKQGrid*>(Control(m_window))->Engine();
        m_dialog->show();
    }
    // Fills user rows 0..rows-1 and columns 0..cols-1 with "r,c" texts.
    void Fill(int rows, int cols)
    {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                SetText(r, c, (std::to_wstring(r) + L"," + std::to_wstring(c)).c_str());
    }
    // An ASSERT that fails here ends this helper and not the calling test. The mask holds the
    // value bit alone, so alignment, state and data of an existing cell survive.
    void SetText(int row, int col, const wchar_t* text)
    {
        // The record owns the string until VariantClear; the grid has to keep its own text, as the
        // tests read it back later.
        KQGRIDITEM item = Item(KQGRID_TEXT, KQGIF_VALUE);
        item.value.vt = VT_BSTR;
        item.value.bstrVal = SysAllocString(text);
        ASSERT_EQ(m_grid->SetCellInfo(row, col, &item), S_OK);
        VariantClear(&item.value);
    }
    std::wstring Text(int row, int col)
    {
        BSTR text = nullptr;
        if (m_grid->GetCellText(row, col, &text) != S_OK)
            return L"<none>";
        std::wstring out(text);
        SysFreeString(text);
        return out;
    }
    // The centre of a grid cell in the engine's coordinates.
    QPoint Centre(int row, int col)
    {
        RECT rect{};
        // The result is a rectangle in the widget's coordinates, so it depends on scrolling and on
        // the current widths and heights; a point kept from before a resize may lie in another
        // cell.
        m_engine->GetCellRect(row, col, &rect);
        return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // A release names the left button but reports none as held, as Qt does. A move carries no
        // button at all, so it acts as hovering; a test that needs a drag has to build its own
        // event.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(m_engine->mapToGlobal(at)), button,
                          type == QEvent::MouseMove ? Qt::MouseButtons() : buttons, mods);
        QApplication::sendEvent(m_engine, &event);
    }
    void Click(int row, int col, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The centre is worked out again for the release, so that it still lands on the cell if
        // the press scrolled the grid.
        Mouse(QEvent::MouseButtonPress, Centre(row, col), mods);
        Mouse(QEvent::MouseButtonRelease, Centre(row, col), mods);
    }
    // Sends the press without a release. Typing needs the text argument as well as the key code,
    // whereas shortcuts and arrows work without it.
    static void Key(QWidget* to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(to, &event);
    }
    // Null while no editor is open, which makes the qobject_casts in the tests null too. The
    // widget belongs to one editing session, so ask again after an editor has closed.
    QWidget* EditorWidget() const { return m_engine->Editor() ? m_engine->Editor()->Widget() : nullptr; }
    HWND m_window = nullptr;
    IKQGridControl* m_grid = nullptr;
    CGridCtrl* m_engine = nullptr;
    // Holds (code, row, column) and is filled by the tests that install a handler, not by the
    // fixture.
    std::vector<std::tuple<int, int, int>> m_recorded;
};

// Steps share one grid, whose size grows along the way: 1 x 1 at first, 2 x 2 after the first text
// and 7 x 5 after user cell (5, 3). The counts include the headers.
TEST_F(GridTest, UserIndicesGrowthAndRecordChecks)
{
    int rows = -1, cols = -1;
    m_grid->GetGridSize(&rows, &cols);
    // A new grid consists of the corner cell alone, which takes the window's text.
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 1);
    EXPECT_EQ(m_engine->GetDisplayText(0, 0), L"Corner");
    SetText(0, 0, L"first");
    EXPECT_EQ(m_engine->GetDisplayText(1, 1), L"first");

    // A new window text with both headers goes into the corner cell.
    Control(m_window)->OnSetText(L"Names");
    EXPECT_EQ(m_engine->GetDisplayText(0, 0), L"Names");
    EXPECT_EQ(m_engine->GetCellFormat(0, 0) & 0x40000, 0x40000u);

    KQGRIDITEM bad = Item(KQGRID_TEXT, KQGIF_VALUE);
    bad.size = sizeof(KQGRIDITEM) - 8;
    EXPECT_EQ(m_grid->SetCellInfo(9, 9, &bad), E_FAIL);
    m_grid->GetGridSize(&rows, &cols);
    // The short record asked for user row 9. The grid still has 2 rows, so the record is checked
    // before the grid grows.
    EXPECT_EQ(rows, 2);
    // User row -1 is the header row; -2 is nothing.
    EXPECT_EQ(m_grid->SetCellInfo(-2, 0, &bad), E_INVALIDARG);
    EXPECT_EQ(m_grid->SetCellInfo(0, 0, nullptr), E_POINTER);

    KQGRIDITEM item = Item(KQGRID_TEXT, 0);
    EXPECT_EQ(m_grid->SetCellInfo(5, 3, &item), S_OK);
    // User (5, 3) is grid (6, 4), the last cell of a grid with 7 rows and 5 columns.
    EXPECT_EQ(m_engine->GetCellFormat(6, 4), 0x8040u);
    m_grid->GetGridSize(&rows, &cols);
    EXPECT_EQ(rows, 7);
    EXPECT_EQ(cols, 5);
    EXPECT_EQ(m_grid->SetGridSize(-1, 2), E_INVALIDARG);
    // Both arguments are bad: user row 7 is grid row 8, beyond the last. The index is judged
    // first; the next call has a good index and so reports the null pointer.
    EXPECT_EQ(m_grid->GetCellText(7, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_grid->GetCellText(0, 0, nullptr), E_POINTER);

    // The mask is honoured: a value alone keeps alignment and read-only.
    KQGRIDITEM styled = Item(KQGRID_TEXT, KQGIF_ALIGNMENT | KQGIF_STATE | KQGIF_DATA);
    styled.alignment = KQGA_RIGHT;
    styled.state = KQGST_READONLY;
    styled.data = 77;
    ASSERT_EQ(m_grid->SetCellInfo(1, 1, &styled), S_OK);
    SetText(1, 1, L"12");
    KQGRIDITEM out = Item(0, KQGIF_ALIGNMENT | KQGIF_STATE | KQGIF_DATA | KQGIF_VALUE);
    // On a read the caller chooses the type by setting vt beforehand; here the text "12" has to
    // come back as the integer 12.
    out.value.vt = VT_I4;
    ASSERT_EQ(m_grid->GetCellInfo(&out, 1, 1), S_OK);
    EXPECT_EQ(out.alignment, KQGA_RIGHT);
    EXPECT_EQ(m_engine->GetCellFormat(2, 2), 0x8040u | DT_RIGHT | 0x28u);
    EXPECT_EQ(out.state, KQGST_READONLY);
    // The text was written after these fields, with the value bit alone in the mask, and they are
    // still there.
    EXPECT_EQ(out.data, 77u);
    EXPECT_EQ(out.value.lVal, 12);
    // A text that does not convert is reported.
    SetText(1, 1, L"twelve");
    out.value.vt = VT_I4;
    EXPECT_TRUE(FAILED(m_grid->GetCellInfo(&out, 1, 1)));
    EXPECT_EQ(m_grid->GetCellInfo(nullptr, 1, 1), E_POINTER);

    // Header row only: grid rows 1..4 and columns 0..2 come back as 0..3 and 0..2.
    m_grid->SetGridStyle(KQGS_HEADERROW | KQGS_SELECTION);
    // With no header column the grid and user columns are equal, and only the rows shift by one.
    m_engine->SetSelectionRange(1, 0, 4, 2);
    int r0, c0, r1, c1;
    m_grid->GetSelection(&r0, &c0, &r1, &c1);
    EXPECT_EQ((std::vector<int>{r0, c0, r1, c1}), (std::vector<int>{0, 0, 3, 2}));
    m_grid->SetGridStyle(KQGS_DEFAULT);
    // Back in the default style, setting and reading both use user indices, so the same four
    // numbers come back.
    EXPECT_EQ(m_grid->SetSelection(0, 1, 2, 2), S_OK);
    m_grid->GetSelection(&r0, &c0, &r1, &c1);
    EXPECT_EQ((std::vector<int>{r0, c0, r1, c1}), (std::vector<int>{0, 1, 2, 2}));
    EXPECT_EQ(m_grid->SetSelection(-2, 0, 0, 0), E_INVALIDARG);
    // Grid indices: column 0 is the header column itself.
    EXPECT_EQ(m_grid->DeleteColumn(0), S_OK);
    m_grid->GetGridSize(&rows, &cols);
    // From 5 columns to 4. DeleteColumn and DeleteRow count the headers, unlike AddColumn and
    // AddRow.
    EXPECT_EQ(cols, 4);
    // A row that is not there gives S_FALSE, which SUCCEEDED() accepts; a caller who cares has to
    // compare the code itself.
    EXPECT_EQ(m_grid->DeleteRow(40), S_FALSE);
}

// The style decides where a title goes and what a size of -1 means, so the same calls are repeated
// under three styles. User column 2 is grid column 3 while a header column exists.
TEST_F(GridTest, RowsAndColumnsWithTitles)
{
    // With a header row a column's title goes into the header cell.
    ASSERT_EQ(m_grid->AddColumn(2, L"Title", 55), S_OK);
    EXPECT_EQ(m_engine->GetDisplayText(0, 3), L"Title");
    EXPECT_EQ(m_engine->GetColumnWidth(3), 55);
    ASSERT_EQ(m_grid->AddRow(1, L"Second", -1), S_OK);
    EXPECT_EQ(m_engine->GetDisplayText(2, 0), L"Second");
    const int fitted = m_engine->GetRowHeight(2);
    EXPECT_GT(fitted, 0);
    // Without a header column the title is not stored: a -1 height is the default row height.
    m_grid->SetGridStyle(KQGS_HEADERROW);
    // Gives row 1 an odd height first, so the default height found afterwards belongs to the added
    // row and is not a leftover.
    m_engine->SetRowHeight(1, 5);
    ASSERT_EQ(m_grid->AddRow(0, L"gone", -1), S_OK);
    EXPECT_EQ(m_engine->GetRowHeight(1), m_engine->GetDefaultRowHeight());
    // Without a header row a -1 width is the title's measured width.
    m_grid->SetGridStyle(0);
    ASSERT_EQ(m_grid->AddColumn(1, L"A much longer title", -1), S_OK);
    EXPECT_EQ(m_engine->GetColumnWidth(1), m_engine->MeasureText(L"A much longer title", false).cx);
    // Guards the line above, which would also hold if the measured width were the same for any
    // text.
    EXPECT_GT(m_engine->GetColumnWidth(1), m_engine->MeasureText(L"A", false).cx);
    m_grid->SetGridStyle(KQGS_DEFAULT);
    EXPECT_EQ(m_grid->FitAllCells(), S_OK);
    EXPECT_EQ(m_engine->GetColumnWidth(3), static_cast<int>(m_engine->GetCellExtent(0, 3).cx));
}

TEST_F(GridTest, AFaceKeptBeyondTheWindowAnswersWithoutCells)
{
    SetText(0, 0, L"kept");
    // This reference keeps the face alive when the dialog takes the window down; the Release at
    // the end gives it back. m_engine must not be touched after the reset.
    m_grid->AddRef();
    m_dialog.reset();
    BSTR text = nullptr;
    // With no cells left a read finds its index out of range, while a write fails because the grid
    // can no longer grow to hold the cell.
    EXPECT_EQ(m_grid->GetCellText(0, 0, &text), E_INVALIDARG);
    KQGRIDITEM item = Item(KQGRID_TEXT, 0);
    EXPECT_EQ(m_grid->SetCellInfo(0, 0, &item), E_FAIL);
    m_grid->Release();
}

// The first part writes the same cell three times: "0" is clear, "7" counts as marked since it is
// not zero, and "yes" is no number, so the cell is clear and keeps its text.
TEST_F(GridTest, ChecksAndChoiceLists)
{
    struct Case {
        const wchar_t* value;
        HRESULT marked;
        const wchar_t* text;
    } cases[] = {{L"0", S_FALSE, L""}, {L"7", S_OK, L"\u00FC"}, {L"yes", S_FALSE, L"yes"}};
    for (const Case& c : cases) {
        KQGRIDITEM item = Item(KQGRID_CHECK, KQGIF_VALUE);
        item.value.vt = VT_BSTR;
        item.value.bstrVal = SysAllocString(c.value);
        ASSERT_EQ(m_grid->SetCellInfo(0, 0, &item), S_OK);
        VariantClear(&item.value);
        // Marked is S_OK and clear is S_FALSE. Both count as success, so the exact code has to be
        // compared.
        EXPECT_EQ(m_grid->GetCellCheck(0, 0), c.marked) << c.value;
        EXPECT_EQ(Text(0, 0), c.text);
        EXPECT_EQ(m_engine->GetCellFormat(1, 1), 0x29u);
    }
    // A bad state changes nothing: a text cell stays a text cell.
    SetText(1, 0, L"plain");
    EXPECT_EQ(m_grid->SetCellCheck(1, 0, 3), E_INVALIDARG);
    EXPECT_EQ(m_engine->GetCellType(2, 1), GVIT_TEXT);
    EXPECT_EQ(Text(1, 0), L"plain");
    // State 2 toggles. The text cell becomes a check cell counted as clear and turns marked; the
    // same call again clears it.
    EXPECT_EQ(m_grid->SetCellCheck(1, 0, 2), S_OK);
    EXPECT_EQ(m_grid->GetCellCheck(1, 0), S_OK);
    EXPECT_EQ(m_grid->SetCellCheck(1, 0, 2), S_OK);
    EXPECT_EQ(m_grid->GetCellCheck(1, 0), S_FALSE);

    LPCWSTR good[] = {L"red", L"green", L"blue"};
    ASSERT_EQ(m_grid->SetChoiceList(5, good, 3), S_OK);
    LPCWSTR holed[] = {L"one", nullptr, L"three"};
    // A list with a null entry is refused as a whole. The three colours stay under key 5, as
    // "blue" is still found below.
    EXPECT_EQ(m_grid->SetChoiceList(5, holed, 3), E_POINTER);
    EXPECT_EQ(m_grid->SetChoiceList(5, nullptr, 3), E_POINTER);
    KQGRIDITEM list = Item(KQGRID_LIST, KQGIF_VALUE);
    list.value.vt = VT_I4;
    // A list cell's value packs the list's key in the high word and the option's index in the low
    // one: 5 x 65536 + 2 is option 2 of list 5, "blue".
    list.value.lVal = 5 * 65536 + 2;
    ASSERT_EQ(m_grid->SetCellInfo(2, 0, &list), S_OK);
    EXPECT_EQ(Text(2, 0), L"blue");
    KQGRIDITEM out = Item(0, KQGIF_VALUE);
    out.value.vt = VT_I4;
    ASSERT_EQ(m_grid->GetCellInfo(&out, 2, 0), S_OK);
    // Read as an integer, the cell gives back the packed number and not the option's text.
    EXPECT_EQ(out.value.lVal, 5 * 65536 + 2);
    list.value.lVal = 6 * 65536;
    ASSERT_EQ(m_grid->SetCellInfo(3, 0, &list), S_OK);
    // Setting a key without a list succeeds; the missing list shows up when the text is asked for.
    EXPECT_EQ(Text(3, 0), kGridBadValue);
}

// One click is followed along two paths: the notification record with its row and column, and the
// compound message that packs both into one number. The second half hears a change through an
// advised sink.
TEST_F(GridTest, NotificationsCarryUserIndices)
{
    m_handler = [this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == KQ_WM_NOTIFY && wParam == 1) {
            // The record is reached through a pointer in the message, so its fields are copied at
            // once and not kept by address.
            const auto* note = reinterpret_cast<const KQGRIDNOTIFY*>(lParam);
            EXPECT_EQ(note->hwndFrom, m_window);
            EXPECT_EQ(note->idFrom, 7u);
            m_recorded.emplace_back(note->code, note->row, note->column);
        }
        return 0; // KQCTLNOTIFY unanswered: KQCTLNOTIFYCOMP follows
    };
    Fill(4, 4);
    Click(3, 4); // user (2, 3)
    EXPECT_EQ(m_recorded.back(), std::make_tuple(GVN_CLICK, 2, 3));
    LPARAM comp = 0;
    // Runs to the end without stopping, so the last compound message wins, the one that belongs to
    // the click.
    for (const auto& m : m_messages)
        if (m.message == KQCtlNotifyCompMessage())
            comp = m.lParam;
    EXPECT_EQ(KQCtlNotifyCompCode(comp), 14u);
    // The row is in the high word and the column in the low one: 2 x 65536 + 3.
    EXPECT_EQ(KQCtlNotifyCompValue(comp), 0x00020003);

    CompSink sink;
    ASSERT_TRUE(KQCtlAdvise(m_window, &sink));
    KQCtlSetProp(m_dialogWindow, L"KQCTLNOTIFY", nullptr);
    // State 0 turns the text cell into a clear check cell, which gives the click something to
    // toggle.
    m_grid->SetCellCheck(1, 0, 0);
    Click(2, 1); // a click on a check cell toggles it
    // Stops here if nothing was heard, since back() on an empty vector is undefined.
    ASSERT_FALSE(sink.calls.empty());
    EXPECT_EQ(sink.calls.back(), std::make_pair(UINT(KQCTLN_CHANGED), LPARAM(0x00010000)));
    EXPECT_EQ(m_grid->GetCellCheck(1, 0), S_OK);
    EXPECT_EQ(m_recorded.back(), std::make_tuple(GVN_ITEMCHANGED, 1, 0));
    // The sink is a local variable, so the grid has to let go of it before the test ends.
    KQCtlUnadvise(m_window);
}

// The clicks build on one another, because selection, focus and open editor carry over from one to
// the next.
TEST_F(GridTest, MouseSelectsAndOpensEditors)
{
    m_handler = [this](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message == KQ_WM_NOTIFY) {
            const auto* note = reinterpret_cast<const KQGRIDNOTIFY*>(lParam);
            m_recorded.emplace_back(note->code, note->row, note->column);
        }
        return 1;
    };
    Fill(4, 4);
    int r0, c0, r1, c1;
    // A header click selects the column's rows and reports 121 with the new focus.
    Click(0, 3);
    m_grid->GetSelection(&r0, &c0, &r1, &c1);
    // Grid column 3 is user column 2, and the rows run from 0 to 3 without the header. The focus
    // goes to the column's first data cell.
    EXPECT_EQ((std::vector<int>{r0, c0, r1, c1}), (std::vector<int>{0, 2, 3, 2}));
    EXPECT_EQ(m_engine->GetFocusCell(), (CCellID{1, 3}));
    EXPECT_EQ(m_recorded.back(), std::make_tuple(GVN_SELECTCOLUMNS, 0, 2));
    // Shift extends from the focus cell; Ctrl keeps what was selected.
    Click(2, 2);
    Click(3, 3, Qt::ShiftModifier);
    m_grid->GetSelection(&r0, &c0, &r1, &c1);
    EXPECT_EQ((std::vector<int>{r0, c0, r1, c1}), (std::vector<int>{1, 1, 2, 2}));
    Click(4, 4, Qt::ControlModifier);
    m_grid->GetSelection(&r0, &c0, &r1, &c1);
    // With separate parts selected, GetSelection gives the rectangle around them. It takes in
    // cells that are not selected themselves, such as grid (2, 4), tested next.
    EXPECT_EQ((std::vector<int>{r0, c0, r1, c1}), (std::vector<int>{1, 1, 3, 3}));
    EXPECT_EQ(m_engine->GetCellState(2, 4) & GVIS_SELECTED, 0u);
    // A press on the focus cell opens its editor with the caret after the text.
    Click(4, 4);
    // The Ctrl click above left the focus on this cell, so one more click is enough to open the
    // editor.
    auto* edit = qobject_cast<QLineEdit*>(EditorWidget());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("3,3"));
    EXPECT_EQ(edit->cursorPosition(), 3);
    EXPECT_EQ(m_recorded.back(), std::make_tuple(GVN_CLICK, 3, 3));
    // Opened by a click, arrows move the caret instead of leaving.
    Key(edit, Qt::Key_Left);
    EXPECT_EQ(EditorWidget(), edit);
    EXPECT_EQ(edit->cursorPosition(), 2);
    Key(edit, Qt::Key_Escape);
    // The editor is gone after Escape, so the edit pointer must not be used below. The end is
    // reported for a cancelled edit too.
    EXPECT_EQ(m_engine->Editor(), nullptr);
    EXPECT_EQ(m_recorded.back(), std::make_tuple(GVN_ENDLABELEDIT, 3, 3));
    // A double click on a column divider fits the column to its widest text.
    m_engine->OnHScroll(SB_LEFT); // editing the last column scrolled right
    // Five pixels are narrower than any of the texts, so fitting has to change the width.
    m_engine->SetColumnWidth(1, 5);
    RECT rect{};
    m_engine->GetCellRect(0, 1, &rect);
    const QPoint divider(rect.right, 5);
    Mouse(QEvent::MouseMove, divider);
    // The cursor shape proves that the point hits the divider. Without that the double click would
    // land in a cell and the width check would fail for another reason.
    ASSERT_EQ(m_engine->cursor().shape(), Qt::SizeHorCursor) << divider.x();
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(divider), QPointF(m_engine->mapToGlobal(divider)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_engine, &twice);
    int widest = 0;
    // Starts at row 0, because the header's text counts for the width as well.
    for (int r = 0; r < m_engine->GetRowCount(); ++r)
        widest = std::max<int>(widest, m_engine->GetCellExtent(r, 1).cx);
    EXPECT_EQ(m_engine->GetColumnWidth(1), widest);
}

// The order goes by character code, with capitals first: "B", "a", "b". Ignoring case would put
// "a" in front. A second click on the same header turns the order round.
TEST_F(GridTest, HeaderClickSortsInRowListMode)
{
    m_grid->SetGridStyle(KQGS_DEFAULT | KQGS_ROWLIST | KQGS_SORTONCLICK);
    SetText(0, 0, L"b");
    SetText(1, 0, L"B");
    SetText(2, 0, L"a");
    Click(0, 1);
    EXPECT_EQ((std::vector<std::wstring>{Text(0, 0), Text(1, 0), Text(2, 0)}),
              (std::vector<std::wstring>{L"B", L"a", L"b"}));
    Click(0, 1);
    EXPECT_EQ((std::vector<std::wstring>{Text(0, 0), Text(1, 0), Text(2, 0)}),
              (std::vector<std::wstring>{L"b", L"a", L"B"}));
    // A click on a cell selects its whole row.
    Fill(3, 2);
    Click(2, 2);
    int r0, c0, r1, c1;
    m_grid->GetSelection(&r0, &c0, &r1, &c1);
    // Fill leaves the user columns 0 and 1, so the whole row is the range from (1, 0) to (1, 1).
    EXPECT_EQ((std::vector<int>{r0, c0, r1, c1}), (std::vector<int>{1, 0, 1, 1}));
}

// Selections go through the face in user indices, while the focus cell, where pasting starts, is
// set in grid indices: focus (3, 3) is user (2, 2).
TEST_F(GridTest, ClipboardCopiesAndPastesUnicode)
{
    SetText(0, 0, L"A");
    SetText(0, 1, L"B\u00E9");
    SetText(1, 0, L"C");
    SetText(1, 1, L"");
    // Makes the grid large enough for the block pasted at user (2, 2), which reaches (3, 3).
    SetText(3, 3, L"");
    m_grid->SetSelection(0, 0, 1, 1);
    m_engine->SetFocusCell(1, 1);
    Key(m_engine, Qt::Key_C, Qt::ControlModifier);
    // Tabs part the fields and a line feed parts the rows, with none after the last. The empty
    // cell is copied as one space.
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromWCharArray(L"A\tB\u00E9\nC\t "));

    m_engine->SetFocusCell(3, 3);
    Key(m_engine, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(2, 2), L"A");
    EXPECT_EQ(Text(2, 3), L"B\u00E9");
    EXPECT_EQ(Text(3, 2), L"C");
    // The space that stood for the empty cell must not arrive as a text of one blank.
    EXPECT_EQ(Text(3, 3), L"");

    // Commas stay in their field; an empty field keeps its column.
    QApplication::clipboard()->setText(QStringLiteral("1,5\t\tx"));
    // Puts a text where the empty field will land, so the check shows that an empty field
    // overwrites and is not skipped.
    SetText(0, 1, L"was");
    m_engine->SetFocusCell(1, 1);
    Key(m_engine, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ((std::vector<std::wstring>{Text(0, 0), Text(0, 1), Text(0, 2)}),
              (std::vector<std::wstring>{L"1,5", L"", L"x"}));

    // Editing off refuses; cut empties the selection.
    m_grid->SetGridStyle(KQGS_DEFAULT | KQGS_READONLY);
    m_engine->SetFocusCell(1, 1);
    QApplication::clipboard()->setText(QStringLiteral("no"));
    Key(m_engine, Qt::Key_V, Qt::ControlModifier);
    // The shortcut is still delivered to the grid; the read-only style makes the paste leave the
    // cell as it was.
    EXPECT_EQ(Text(0, 0), L"1,5");
    m_grid->SetGridStyle(KQGS_DEFAULT);
    // Narrows the selection to one cell, because cut empties whatever is selected.
    m_grid->SetSelection(0, 0, 0, 0);
    m_engine->SetFocusCell(1, 1);
    Key(m_engine, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1,5"));
    EXPECT_EQ(Text(0, 0), L"");
}

// The way an editor opens sets its starting text: a typed character replaces the old text,
// Backspace takes one off, and Return keeps it. The pointer is fetched again after each close, as
// each opening makes a new editor.
TEST_F(GridTest, TypingEditsAndKeysEndTheEditor)
{
    Fill(3, 3);
    m_engine->SetFocusCell(1, 1);
    Key(m_engine, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    auto* edit = qobject_cast<QLineEdit*>(EditorWidget());
    ASSERT_NE(edit, nullptr);
    // The cell held "0,0", so an editor that added to the text would show "0,0x".
    EXPECT_EQ(edit->text(), QStringLiteral("x"));
    Key(edit, Qt::Key_Return);
    EXPECT_EQ(Text(0, 0), L"x");
    EXPECT_EQ(m_engine->Editor(), nullptr);
    EXPECT_EQ(NotifyCodes().back(), KQCTLN_CHANGED);

    // Backspace opens with the last character gone; Escape puts the start text back.
    Key(m_engine, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    edit = qobject_cast<QLineEdit*>(EditorWidget());
    ASSERT_NE(edit, nullptr);
    // The cell holds "x" from the step before, and taking off its last character leaves nothing.
    EXPECT_EQ(edit->text(), QStringLiteral(""));
    Key(edit, Qt::Key_Escape);
    // Nothing of the shortened text reaches the cell, although the editor already showed it.
    EXPECT_EQ(Text(0, 0), L"x");

    // Return opens with the caret after the text; Ctrl+Right goes on in the
    // neighbour cell with its text selected.
    Key(m_engine, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    edit = qobject_cast<QLineEdit*>(EditorWidget());
    ASSERT_NE(edit, nullptr);
    edit->insert(QStringLiteral("y"));
    // Without Ctrl the arrow could just move the caret, so the modifier is needed to leave the
    // cell; the edit is stored on the way out.
    Key(edit, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Text(0, 0), L"xy");
    EXPECT_EQ(m_engine->GetFocusCell(), (CCellID{1, 2}));
    edit = qobject_cast<QLineEdit*>(EditorWidget());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("0,1"));
    Key(edit, Qt::Key_Tab);
    EXPECT_EQ(m_engine->Editor(), nullptr);
    // Tab closed an editor whose text was not changed, and the cell reads the same as before.
    EXPECT_EQ(Text(0, 1), L"0,1");

    // Check cells and read-only cells open no editor.
    m_grid->SetCellCheck(2, 2, 1);
    // Grid (3, 3) is the check cell at user (2, 2). The typed character would open an editor on a
    // text cell.
    m_engine->SetFocusCell(3, 3);
    Key(m_engine, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    EXPECT_EQ(m_engine->Editor(), nullptr);
}

// A list cell stores the number of an option and lets the user pick, while a choice cell stores a
// text and lets the user type. The editors differ accordingly: a fixed combo box and an editable
// one.
TEST_F(GridTest, ListAndChoiceEditors)
{
    LPCWSTR options[] = {L"zero", L"one", L"two", L"three"};
    ASSERT_EQ(m_grid->SetChoiceList(2, options, 4), S_OK);
    KQGRIDITEM list = Item(KQGRID_LIST, KQGIF_VALUE);
    list.value.vt = VT_I4;
    // Option 1 of list 2, so the editor has to open on index 1, "one".
    list.value.lVal = 2 * 65536 + 1;
    ASSERT_EQ(m_grid->SetCellInfo(0, 0, &list), S_OK);
    m_engine->SetFocusCell(1, 1);
    Key(m_engine, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    auto* combo = qobject_cast<QComboBox*>(EditorWidget());
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->maxVisibleItems(), 4);
    const QFontMetrics metrics(m_engine->GridQFont());
    // A lower bound and not an exact width, as the style may add its own frame. It leaves room for
    // the longest option, a scroll bar and two blanks.
    EXPECT_GE(combo->width(), metrics.horizontalAdvance(QStringLiteral("three")) +
                                  combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                                  2 * metrics.horizontalAdvance(QLatin1Char(' ')));
    // Changes the editor alone; the cell takes the new option when Return ends the edit.
    combo->setCurrentIndex(3);
    Key(combo, Qt::Key_Return);
    int number = 0;
    ASSERT_TRUE(m_engine->GetListValue(1, 1, &number));
    // The key 2 is kept in the high word and the index goes from 1 to 3, so the number is 131075.
    EXPECT_EQ(number, 2 * 65536 + 3);
    EXPECT_EQ(Text(0, 0), L"three");

    // A key without a list opens nothing.
    list.value.lVal = 9 * 65536;
    ASSERT_EQ(m_grid->SetCellInfo(0, 1, &list), S_OK);
    m_engine->SetFocusCell(1, 2);
    Key(m_engine, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // The list editor would have no options to offer for key 9.
    EXPECT_EQ(m_engine->Editor(), nullptr);

    // A choice cell takes a text that is no option.
    LPCWSTR choices[] = {L"alpha", L"beta"};
    m_grid->SetChoiceList(-1, choices, 2);
    // An empty mask still sets the cell's type, and the type alone makes the editor an editable
    // combo box.
    KQGRIDITEM choice = Item(KQGRID_CHOICE, 0);
    ASSERT_EQ(m_grid->SetCellInfo(1, 0, &choice), S_OK);
    m_engine->SetFocusCell(2, 1);
    Key(m_engine, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    combo = qobject_cast<QComboBox*>(EditorWidget());
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->currentText(), QStringLiteral("g"));
    // Typing in an editable combo box happens in its line edit, so the key goes there and not to
    // the box.
    Key(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(Text(1, 0), L"g");
}

// With rows of 24 and columns of 40 pixels, grid cell (r, c) starts at x 40 c and y 24 r. User (1,
// 0) is grid (2, 1) and so starts at (40, 48). The pixel positions below are written as such a
// start plus an offset.
TEST_F(GridTest, PaintsCellsSelectionChecksAndLines)
{
    // The size counts the headers, so the user rows and columns go from 0 to 2.
    m_grid->SetGridSize(4, 4);
    for (int i = 0; i < 4; ++i) {
        m_engine->SetRowHeight(i, 24);
        m_engine->SetColumnWidth(i, 40);
    }
    m_grid->SetCellCheck(0, 0, 1);
    m_grid->SetCellCheck(0, 1, 0);
    m_grid->SetSelection(1, 0, 1, 0);
    KQGRIDITEM coloured = Item(KQGRID_TEXT, KQGIF_BACKCOLOR);
    coloured.backColor = RGB(0, 0, 128);
    m_grid->SetCellInfo(2, 2, &coloured);
    // Taken before the focus moves and kept, because the header test further down compares against
    // it.
    const QImage image = m_engine->Render();
    const QColor base = KQGridColor(m_engine->m_backColor);
    const QColor highlight = m_engine->palette().color(QPalette::Highlight);
    // User (1, 0) is selected; user (2, 2) has its own colour; the area beyond
    // the last column is the empty colour.
    EXPECT_EQ(image.pixelColor(40 + 20, 48 + 12), highlight);
    EXPECT_EQ(image.pixelColor(120 + 20, 72 + 5), QColor(0, 0, 128));
    // Four columns of 40 end at x 160, so 200 is past the last one.
    EXPECT_EQ(image.pixelColor(200, 10), KQGridColor(m_engine->m_emptyColor));
    // Grid lines: black at the last pixel of each scrolled column and row.
    EXPECT_EQ(image.pixelColor(79, 30), QColor(Qt::black));
    // A line is on the last pixel of its cell: column 1 ends at 2 x 40 - 1 = 79 and row 1 at 2 x
    // 24 - 1 = 47.
    EXPECT_EQ(image.pixelColor(60, 47), QColor(Qt::black));
    // The marked check cell shows its glyph; the clear one is plain.
    auto inked = [&](int left, int top) {
        // Counts pixels that differ from the cell's background. The loops stay clear of the outer
        // pixels, where the grid lines would be counted as ink.
        int count = 0;
        for (int y = top + 1; y < top + 22; ++y)
            for (int x = left + 1; x < left + 38; ++x)
                count += image.pixelColor(x, y) != base;
        return count;
    };
    // A low limit, because the number of pixels in the glyph depends on the font.
    EXPECT_GT(inked(40, 24), 5);
    EXPECT_EQ(inked(80, 24), 0);

    // The focus cell shows a black frame, not the selection colour.
    m_engine->SetFocusCell(2, 1);
    const QImage focused = m_engine->Render();
    EXPECT_EQ(focused.pixelColor(40, 48 + 10), QColor(Qt::black));
    // This is the cell that was painted in the highlight colour at the same point above; the focus
    // takes precedence over the selection.
    EXPECT_EQ(focused.pixelColor(40 + 20, 48 + 12), base);
    // The focus column's header stands out with a raised edge; the others keep
    // their thin light and dark border.
    const QPalette& colours = m_engine->palette();
    // Column 1 has the focus now and its header ends at x 79; column 2 ends at 119 and keeps the
    // usual edge. The earlier image shows that 79 had that edge as well.
    EXPECT_EQ(focused.pixel(79, 12), colours.color(QPalette::Mid).rgb());
    EXPECT_EQ(focused.pixel(119, 12), colours.color(QPalette::Shadow).rgb());
    EXPECT_EQ(image.pixel(79, 12), colours.color(QPalette::Shadow).rgb());

    // A cell's image is drawn at its left edge, the text after it.
    CKqImageList images;
    QImage red(6, 6, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    images.Create(1, &red, nullptr);
    // The grid is given the address of a local list, so it is taken away again with
    // SetImageList(nullptr) before the list goes out of scope.
    ASSERT_EQ(m_grid->SetImageList(&images), S_OK);
    KQGRIDITEM pictured = Item(KQGRID_TEXT, KQGIF_IMAGE);
    pictured.image = 0;
    m_grid->SetCellInfo(2, 0, &pictured);
    const int margin = m_engine->GetCellMargin();
    // User (2, 0) is grid (3, 1), starting at (40, 72). Two pixels beyond the margin are well
    // inside the 6 x 6 picture.
    EXPECT_EQ(m_engine->Render().pixelColor(40 + margin + 2, 72 + 2), QColor(255, 0, 0));
    // The cell has no text, so the picture's 6 pixels and the margins make up the whole width.
    EXPECT_EQ(m_engine->GetCellExtent(3, 1).cx, 4 * margin + 6);
    m_grid->SetImageList(nullptr);
    EXPECT_EQ(m_engine->Render().pixelColor(40 + margin + 2, 72 + 2), base);

    // A palette change moves the default colours, not a cell's own.
    QPalette palette = m_engine->palette();
    palette.setColor(QPalette::Base, QColor(10, 200, 10));
    m_engine->setPalette(palette);
    const QImage recoloured = m_engine->Render();
    // Grid (3, 2) has no colour of its own, so it takes the new base colour, while its neighbour
    // on the right stays dark blue.
    EXPECT_EQ(recoloured.pixelColor(80 + 20, 72 + 12), QColor(10, 200, 10));
    EXPECT_EQ(recoloured.pixelColor(120 + 20, 72 + 5), QColor(0, 0, 128));

    // Without cells only the empty area is painted.
    m_grid->DeleteAllCells();
    const QImage empty = m_engine->Render();
    EXPECT_EQ(empty.pixelColor(0, 0), KQGridColor(m_engine->m_emptyColor));
    // The far corner is tested too, since leftover cells or lines would not have to show at the
    // first pixel.
    EXPECT_EQ(empty.pixelColor(empty.width() - 1, empty.height() - 1), KQGridColor(m_engine->m_emptyColor));
}

// A column's new width is measured from its left edge to the point of release, not by the distance
// dragged. Column 1 starts at 40, so a release at 100 gives 60, although the mouse moved just 18
// pixels.
TEST_F(GridTest, DividerDragResizesAColumnAndARow)
{
    m_grid->SetGridSize(4, 4);
    for (int i = 0; i < 4; ++i) {
        m_engine->SetRowHeight(i, 24);
        m_engine->SetColumnWidth(i, 40);
    }
    // Two pixels right of the divider between columns 1 and 2 in the header row.
    Mouse(QEvent::MouseMove, QPoint(82, 10));
    EXPECT_EQ(m_engine->cursor().shape(), Qt::SizeHorCursor);
    Mouse(QEvent::MouseButtonPress, QPoint(82, 10));
    // While dragging, a tracking line follows the mouse.
    QMouseEvent drag(QEvent::MouseMove, QPointF(95, 10), QPointF(m_engine->mapToGlobal(QPoint(95, 10))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_engine, &drag);
    const QImage tracking = m_engine->grab().toImage();
    // grab() paints the widget as it stands on screen with the line at x 95, while Render gives
    // the cells without it; the difference is the line.
    EXPECT_NE(tracking.pixelColor(95, 60), m_engine->Render().pixelColor(95, 60));
    Mouse(QEvent::MouseButtonRelease, QPoint(100, 10));
    EXPECT_EQ(m_engine->GetColumnWidth(1), 60);
    // The next column is pushed along and keeps its width instead of giving up the space.
    EXPECT_EQ(m_engine->GetColumnWidth(2), 40);
    // Near the left edge of column 0: no divider.
    Mouse(QEvent::MouseMove, QPoint(2, 10));
    EXPECT_EQ(m_engine->cursor().shape(), Qt::ArrowCursor);
    // A row divider in the header column.
    Mouse(QEvent::MouseMove, QPoint(10, 47));
    Mouse(QEvent::MouseButtonPress, QPoint(10, 47));
    Mouse(QEvent::MouseButtonRelease, QPoint(10, 60));
    // Row 1 starts at y 24, so the release at 60 gives 60 - 24 = 36.
    EXPECT_EQ(m_engine->GetRowHeight(1), 36);
}

} // namespace
