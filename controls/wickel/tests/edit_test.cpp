// The edit: number entry (plain, relative, expressions), commits and their
// notifications, rounding, snapping, steps by key, wheel and drag, the path
// character filter and the Ctrl+Shift click.
#include "wickel_test_support.h"

#include <wickel/edit.h>
#include <wickel/module.h>

#include <corbel/simple_parser.h>

#include <corbel/media_paths.h>

#include <platform/gdi.h>
#include <platform/inproc.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QWheelEvent>

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace wickel_test;

// A parser that knows a few expressions by heart.
class ParserDouble final : public ISimpleParser {
public:
    // Keyed by the exact text the edit passes on, so a stray blank or operator left in it makes
    // Evaluate fail.
    std::map<std::wstring, double> answers;
    std::wstring text;
    int resets = 0;

    // A successful query adds a reference that the caller must release; an unknown interface gives
    // null and adds none.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_ISimpleParser) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ISimpleParser*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The object is created with one reference, the test's, and deletes itself when the count
    // reaches zero. It therefore has to live on the heap.
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP SetText(IUnknown*, const wchar_t* t, LONG length) override
    {
        // The text is taken by its length and not up to a terminator; a null pointer empties it.
        text = t ? std::wstring(t, static_cast<std::size_t>(length)) : std::wstring();
        return S_OK;
    }
    // Looks up the text stored by the last SetText. On failure the caller's value is left
    // untouched.
    STDMETHODIMP Evaluate(VARIANT* value) override
    {
        auto it = answers.find(text);
        if (it == answers.end())
            return E_FAIL;
        value->vt = VT_R8;
        value->dblVal = it->second;
        return S_OK;
    }
    STDMETHODIMP ResetSuppliers() override
    {
        ++resets;
        return S_OK;
    }
    STDMETHODIMP Reset() override { return E_NOTIMPL; }
    STDMETHODIMP GetToken(BSTR*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetTokenText(wchar_t*, LONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP MatchText(const wchar_t*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP MatchOneOf(const wchar_t* const*, LONG*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP MatchChar(wchar_t, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Skip() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved1(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP HasMoreTokens() override { return E_NOTIMPL; }
    STDMETHODIMP PushPosition() override { return E_NOTIMPL; }
    STDMETHODIMP PopPosition() override { return E_NOTIMPL; }
    STDMETHODIMP GetErrorLocation(tagParserErrorInfo*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP EvaluateOperand(VARIANT*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ParseItems(IUnknown*, BYTE*, const tagParserItem*) override { return E_NOTIMPL; }
    STDMETHODIMP InitItems(BYTE*, const tagParserItem*) override { return E_NOTIMPL; }
    STDMETHODIMP ClearItems(BYTE*, const tagParserItem*) override { return E_NOTIMPL; }
    STDMETHODIMP ReportError(LONG, LONG, const wchar_t*) override { return E_NOTIMPL; }
    // Unlike their neighbours, SetFlags and AddSupplier answer S_OK, though they do nothing, so a
    // caller that sets the parser up with them is not turned away.
    STDMETHODIMP SetFlags(LONG, LONG) override { return S_OK; }
    STDMETHODIMP AddSupplier(IUnknown*) override { return S_OK; }
    STDMETHODIMP RemoveSupplier(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSite(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSite(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateSymbolTable(IParserSymTable**) override { return E_NOTIMPL; }
    STDMETHODIMP GetSymbolTable(IParserSymTable**) override { return E_NOTIMPL; }
    STDMETHODIMP SetSymbolTable(IParserSymTable*) override { return E_NOTIMPL; }

private:
    ULONG refs = 1;
};

// The fixture creates one edit with id 7 and feeds it through its inner QLineEdit. Events are
// sent, not posted, so their effect is complete when a helper returns and can be checked at once.
class EditTest : public ControlTest {
protected:
    HWND MakeEdit(LPCWSTR text)
    {
        HWND window = Make(text, 7, L"kqneweditctrl");
        // The class name passed to Make decides the control's type, and this cast relies on it.
        // The control is owned by its window, not by the fixture.
        m_edit = static_cast<CKqEdit*>(Control(window));
        return window;
    }
    QLineEdit* Line() const { return m_edit->LineEdit(); }
    void Key(int key, Qt::KeyboardModifiers keys = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, keys, text);
        QApplication::sendEvent(Line(), &press);
    }
    // Key code 0 is enough here, because the line edit inserts the event's text and not its key.
    void Type(const QString& text)
    {
        for (const QChar c : text)
            Key(0, Qt::NoModifier, QString(c));
    }
    // Types an entry and commits it with Enter.
    void Enter(const QString& text)
    {
        // Selecting everything and deleting it first means that an empty entry commits an empty
        // field and not the old text.
        Line()->selectAll();
        Key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
        Type(text);
        Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    }
    void Mouse(QEvent::Type type, QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // A move reports no changed button but keeps the left one held, which is what makes a
        // series of moves a drag.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(p), QPointF(p), button, buttons, keys);
        QApplication::sendEvent(Line(), &event);
    }
    // Asks the base class's GetValue explicitly, bypassing any override. A value that is not a
    // double comes back as -12345, so a wrong type fails the comparison.
    double Value()
    {
        VARIANT v;
        VariantInit(&v);
        m_edit->CKqBase::GetValue(&v);
        return v.vt == VT_R8 ? v.dblVal : -12345.0;
    }
    void SetValue(double value)
    {
        VARIANT v = Var(value);
        m_edit->SetValue(&v);
    }
    void SetRange(double low, double high)
    {
        VARIANT a = Var(low);
        VARIANT b = Var(high);
        m_edit->SetRange(&a, &b);
    }
    // The notifications without the hover ones.
    std::vector<LPARAM> Codes() const
    {
        std::vector<LPARAM> codes;
        for (LPARAM code : NotifyCodes())
            if (code != KQCTLN_HOVERENTER && code != KQCTLN_HOVERLEAVE)
                codes.push_back(code);
        return codes;
    }
    std::wstring Shown() const { return Line()->text().toStdWString(); }

    CKqEdit* m_edit = nullptr;
};

TEST_F(EditTest, RelativeEntriesCommitOnceEachAndReportTheirOperand)
{
    MakeEdit(L";numeric=1");
    // Each entry is applied to a value of 100, with a trailing operator making it relative: "4/"
    // gives 100 / 4 = 25. The kind joins the low bit for "relative" with one bit per operator, so
    // + is 0x10 | 0x01 = 0x11. An absolute number is 0x02, and an empty field commits 0.
    struct Case {
        const char* entry;
        double expected;
        DWORD kind;
        double operand;
    } cases[] = {
        {"10+", 110, 0x11, 10}, {"10-", 90, 0x21, 10}, {"2*", 200, 0x41, 2},
        {"4/", 25, 0x81, 4},    {"", 0, 0x02, 0},      {"7.5", 7.5, 0x02, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Set again for each case, since the relative entries build on the value before them, and
        // before the log is cleared so that only the entry's own notification is counted.
        SetValue(100);
        m_messages.clear();
        Enter(QString::fromLatin1(c.entry));
        EXPECT_DOUBLE_EQ(Value(), c.expected);
        EXPECT_EQ(NotifyCodes(), std::vector<LPARAM>{KQCTLN_CHANGED});
        VARIANT operand;
        VariantInit(&operand);
        DWORD kind = 0;
        auto* input = static_cast<IKQEditInput*>(KQCtlQueryControl(m_edit->GetCtlWindow(), IID_IKQEditInput));
        ASSERT_NE(input, nullptr);
        input->GetLastInput(&operand, nullptr, &kind);
        EXPECT_EQ(kind, c.kind);
        ASSERT_EQ(operand.vt, VT_R8);
        // A relative entry reports the number typed, such as 10 for "10+", while an absolute one
        // reports the resulting value.
        EXPECT_DOUBLE_EQ(operand.dblVal, (c.kind & 1) ? c.operand : c.expected);
    }
}

TEST_F(EditTest, RefusedEntriesKeepTheValueSilently)
{
    // "0/" would divide 42 by zero, so it is refused like text that is no number. Refusal restores
    // the shown text, beeps once and notifies nobody.
    MakeEdit(L";numeric=1");
    // No parser class is registered here: only numbers are understood.
    for (const char* entry : {"0/", "abc", "1+2"}) {
        SCOPED_TRACE(entry);
        SetValue(42);
        m_messages.clear();
        // The beep count runs on from test to test, so the difference is compared.
        const unsigned beeps = KQCtlBeepCount();
        Enter(QString::fromLatin1(entry));
        EXPECT_DOUBLE_EQ(Value(), 42);
        EXPECT_EQ(Shown(), L"42");
        EXPECT_TRUE(NotifyCodes().empty());
        EXPECT_EQ(KQCtlBeepCount(), beeps + 1);
    }
}

TEST_F(EditTest, ExpressionsGoThroughTheParser)
{
    MakeEdit(L";numeric=1");
    auto* made = new ParserDouble; // the edit keeps a reference
    // The test holds the reference from `new` and the edit takes its own. The Release at the end
    // of the test gives up only the test's share.
    ParserDouble& parser = *made;
    parser.answers[L"(1+2)*3"] = 9;
    auto* input = static_cast<IKQEditInput*>(KQCtlQueryControl(m_edit->GetCtlWindow(), IID_IKQEditInput));
    ASSERT_EQ(input->SetParser(&parser), S_OK);
    // Taking the parser away with null is refused, and the first one stays in use, as the
    // evaluation below shows.
    EXPECT_EQ(input->SetParser(nullptr), E_FAIL);
    SetValue(1);
    m_messages.clear();
    Enter(QStringLiteral("(1+2)*3"));
    EXPECT_DOUBLE_EQ(Value(), 9);
    EXPECT_EQ(NotifyCodes(), std::vector<LPARAM>{KQCTLN_CHANGED});
    EXPECT_GE(parser.resets, 1);
    BSTR text = nullptr;
    DWORD kind = 0;
    // The operand may be skipped by passing null. The returned string belongs to the caller, who
    // frees it.
    input->GetLastInput(nullptr, &text, &kind);
    EXPECT_EQ(kind, KQEDIN_EXPRESSION);
    EXPECT_STREQ(text, L"(1+2)*3");
    SysFreeString(text);
    // An expression followed by an operator is relative to the value.
    Enter(QStringLiteral("(1+2)*3+"));
    // The trailing + is cut off before the parser is asked, because the double knows only
    // "(1+2)*3". That gives 9, added to the current 9.
    EXPECT_DOUBLE_EQ(Value(), 18);
    // One the parser cannot evaluate is refused.
    Enter(QStringLiteral("nonsense"));
    EXPECT_DOUBLE_EQ(Value(), 18);
    ISimpleParser* held = nullptr;
    // GetParser hands out a counted reference, which is released below.
    EXPECT_EQ(input->GetParser(&held), S_OK);
    EXPECT_EQ(held, &parser);
    held->Release();
    parser.Release();
}

TEST_F(EditTest, RoundingRangeAndDisplay)
{
    MakeEdit(L";numeric=1;decimals=2");
    SetRange(0, 100);
    // The double nearest to 1.005 lies slightly under it, so simple rounding of the binary value
    // would give 1.00. The edit has to round as the decimal text reads.
    Enter(QStringLiteral("1.005"));
    EXPECT_DOUBLE_EQ(Value(), 1.01);
    EXPECT_EQ(Shown(), L"1.01");
    // Out of range: clamped, one notification, a beep.
    m_messages.clear();
    const unsigned beeps = KQCtlBeepCount();
    Enter(QStringLiteral("150"));
    EXPECT_DOUBLE_EQ(Value(), 100);
    EXPECT_EQ(NotifyCodes(), std::vector<LPARAM>{KQCTLN_CHANGED});
    EXPECT_EQ(KQCtlBeepCount(), beeps + 1);
    // Trailing zeros go unless kept; the sign shows in front of positives.
    SetValue(2.5);
    EXPECT_EQ(Shown(), L"2.5");
    // The first argument names the style bits to change and the second gives their new state. With
    // two decimals kept and the sign on, 3 is shown as "+3.00".
    m_edit->SetCtlStyle(KQEDS_KEEPZEROS | KQEDS_SIGN, KQEDS_KEEPZEROS | KQEDS_SIGN);
    SetValue(3);
    EXPECT_EQ(Shown(), L"+3.00");
}

// Snapping goes up to the next multiple, also below zero: with an interval of 1, 2.5 becomes 3 and
// -2.5 becomes -2. With 0.5, -1.2 is -2.4 intervals, which goes up to -2 and so to -1.0. The
// returned flag tells whether the stored value changed.
TEST_F(EditTest, SetValueReportsOnlyRealChangesAndSnapsUp)
{
    MakeEdit(L";numeric=1;snap=1");
    VARIANT v = Var(2.5);
    EXPECT_TRUE(m_edit->SetValue(&v));
    EXPECT_DOUBLE_EQ(Value(), 3);
    VARIANT same = Var(3);
    EXPECT_FALSE(m_edit->SetValue(&same));
    VARIANT negative = Var(-2.5);
    EXPECT_TRUE(m_edit->SetValue(&negative));
    EXPECT_DOUBLE_EQ(Value(), -2); // the next interval up, not -1
    m_edit->m_dSnap = 0.5;
    VARIANT fine = Var(-1.2);
    m_edit->SetValue(&fine);
    EXPECT_DOUBLE_EQ(Value(), -1.0);
}

TEST_F(EditTest, StepsFollowTheRange)
{
    // Three decimals are needed, or the smallest step of 0.001 would be rounded away.
    MakeEdit(L";numeric=1;decimals=3");
    // Equal bounds stand for an unlimited range, where the plain step is 1. With the range 0 to 1
    // it is a hundredth of the range, and Shift and Ctrl make it ten times smaller or larger. A
    // major step other than 0 takes the place of the plain step, and Ctrl multiplies it by ten: 5
    // becomes 50.
    struct Case {
        double low, high, major;
        Qt::KeyboardModifiers keys;
        double delta;
    } cases[] = {
        {0, 0, 0, Qt::ShiftModifier, 0.1},   {0, 0, 0, Qt::NoModifier, 1},       {0, 0, 0, Qt::ControlModifier, 10},
        {0, 1, 0, Qt::ShiftModifier, 0.001}, {0, 1, 0, Qt::NoModifier, 0.01},    {0, 1, 0, Qt::ControlModifier, 0.1},
        {0, 0, 5, Qt::NoModifier, 5},        {0, 0, 5, Qt::ControlModifier, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        if (c.low == c.high)
            SetRange(-1.7976931348623157e308, 1.7976931348623157e308);
        else
            SetRange(c.low, c.high);
        m_edit->m_dMajor = c.major;
        SetValue(0.5);
        m_messages.clear();
        Key(Qt::Key_BracketRight, c.keys, QStringLiteral("]"));
        EXPECT_NEAR(Value(), 0.5 + c.delta, 1e-9);
        EXPECT_EQ(NotifyCodes(), std::vector<LPARAM>{KQCTLN_CHANGED});
        // A step by key is recorded just like a typed "10+", as a relative addition.
        EXPECT_EQ(m_edit->GetLastInputKind(), 0x11u);
    }
    // The wheel steps without being a keyboard step.
    SetRange(0, 100);
    // The last case left a major step of 5, which would otherwise decide the wheel's step as well.
    m_edit->m_dMajor = 0;
    SetValue(50);
    // An angle of 120 is one notch of a common wheel. With the range 0 to 100 it moves the value
    // by a hundredth of it, from 50 to 51.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Line(), &wheel);
    EXPECT_DOUBLE_EQ(Value(), 51);
    EXPECT_EQ(m_edit->GetLastInputKind(), KQEDIN_NUMBER);
    // Ctrl+Home and Ctrl+End go to the bounds.
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Value(), 100);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Value(), 0);
}

TEST_F(EditTest, PathEditsDropCharactersNoPathMayHold)
{
    MakeEdit(L";file=1");
    const unsigned beeps = KQCtlBeepCount();
    Type(QStringLiteral("a?b<c>d*e|f\"g:\\h"));
    EXPECT_EQ(Shown(), L"abcdefg:\\h");
    // Six characters are dropped, ? < > * | and the quote, each with its own beep. The colon and
    // the backslash stay because a path may hold them.
    EXPECT_EQ(KQCtlBeepCount(), beeps + 6);
    // Without a path, the backslash, the colon and the slash are refused too, while several files
    // allow the quote that was dropped before.
    m_edit->m_bNoPath = TRUE;
    m_edit->m_bMultifile = TRUE;
    Line()->clear();
    Type(QStringLiteral("x\\y:z/\""));
    EXPECT_EQ(Shown(), L"xyz\"");
}

TEST_F(EditTest, CtrlShiftClickSendsItsNotification)
{
    MakeEdit(L";numeric=1");
    m_edit->SetCtlStyle(KQEDS_CTRLSHIFTCLICK, KQEDS_CTRLSHIFTCLICK);
    SetValue(4);
    m_messages.clear();
    // The press alone sends the notification; no release is needed.
    Mouse(QEvent::MouseButtonPress, QPoint(5, 5), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(NotifyCodes(), std::vector<LPARAM>{KQCTLN_EDITCTRLSHIFTCLICK});
}

TEST_F(EditTest, DragScrubsOnlyOutsideTheControlEveryFourthMove)
{
    HWND window = MakeEdit(L";numeric=1");
    SetRange(0, 100);
    SetValue(10);
    m_messages.clear();
    std::vector<Message> commands;
    // Collects the command messages, which the test checks apart from the control's own
    // notifications, and answers 0 to everything.
    m_handler = [&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == KQ_WM_COMMAND)
            commands.push_back({window, message, wParam, 0});
        return message == KQCtlNotifyMessage() ? 0 : 0;
    };
    Mouse(QEvent::MouseButtonPress, QPoint(5, 5));
    // Inside the control grown by 85 x 25 pixels nothing scrubs.
    for (int x = 10; x <= 140; x += 10)
        Mouse(QEvent::MouseMove, QPoint(x, 5));
    EXPECT_TRUE(Codes().empty());
    EXPECT_DOUBLE_EQ(Value(), 10);
    // The first move outside opens the scrub but does not change the value yet.
    Mouse(QEvent::MouseMove, QPoint(150, 5));
    EXPECT_EQ(Codes(), std::vector<LPARAM>{KQCTLN_BEGINSCRUB});
    // Moves of less than 5 pixels do not count; of the rest every fourth steps.
    Mouse(QEvent::MouseMove, QPoint(152, 5));
    // 152 lies only 2 pixels from 150 and does not count. The eight moves from 160 to 230 do, so
    // the fourth and the eighth step the value, from 10 to 12.
    for (int i = 1; i <= 8; ++i)
        Mouse(QEvent::MouseMove, QPoint(150 + 10 * i, 5));
    EXPECT_DOUBLE_EQ(Value(), 12);
    Mouse(QEvent::MouseButtonRelease, QPoint(230, 5));
    // Steps during the scrub are not reported one by one; a single change follows after the scrub
    // has ended.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_ENDSCRUB, KQCTLN_CHANGED}));
    ASSERT_EQ(commands.size(), 1u);
    // The high word carries the notification code and the low word the control's id, 7.
    EXPECT_EQ(commands[0].wParam, (static_cast<WPARAM>(KQ_EN_CHANGE) << 16) | 7u);
}

TEST_F(EditTest, TextModeCommitsChangedTextAndExportsRefuseOtherWindows)
{
    HWND window = MakeEdit(L"start");
    EXPECT_EQ(m_edit->GetValueType(), VT_BSTR);
    m_messages.clear();
    Enter(QStringLiteral("next"));
    VARIANT v;
    VariantInit(&v);
    m_edit->GetValue(&v);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_STREQ(v.bstrVal, L"next");
    VariantClear(&v);
    EXPECT_EQ(NotifyCodes(), std::vector<LPARAM>{KQCTLN_CHANGED});
    // The same text again is no change.
    Enter(QStringLiteral("next"));
    // The log was not cleared in between, so the one entry is still that of the first commit.
    EXPECT_EQ(NotifyCodes().size(), 1u);
    EXPECT_FALSE(KQCtl_EditIsNumeric(window));
    // The dialog's window is no edit and is refused, while an edit accepts a step call with null
    // values.
    EXPECT_EQ(KQCtl_EditSetMask(m_dialogWindow, L"x"), E_NOINTERFACE);
    EXPECT_EQ(KQCtl_EditSetStep(window, nullptr, nullptr), S_OK);
}

} // namespace

#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using namespace wickel_test;

TEST_F(EditTest, PathEditsBrowseWithoutMovingTheProcessFolder)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The long name shows whether the path is cut short anywhere on its way into the field.
    const QString chosen = scratch.filePath(QStringLiteral("a-rather-long-clip-name.dpx"));
    {
        // The inner scope closes the file before the dialog looks for it.
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A file dialog may change the process's current folder, which would break relative paths
    // elsewhere, so it is compared after the browse.
    const QString before = QDir::currentPath();
    MakeEdit(L";file=1;filefilter=Pictures|*.dpx");
    ASSERT_NE(m_edit->BrowseButton(), nullptr);
    // The right margin: a pixel narrower than the left one, plus the button.
    EXPECT_EQ(Line()->textMargins().right(), Line()->textMargins().left() - 1 + 40);
    // The folder of this text is where the dialog must open, even though old.dpx itself does not
    // exist.
    Line()->setText(scratch.filePath(QStringLiteral("old.dpx")));
    // No system browser is registered: the toolkit's dialog asks.
    m_messages.clear();
    // Armed before OnBrowse, since that call returns only after the dialog has closed.
    tovaline_test::WhenModalShown<QFileDialog>([&](QFileDialog& dialog) {
        // Canonical paths are compared because the scratch folder may be reached through a
        // symbolic link.
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(scratch.path()).canonicalPath());
        // The dialog writes a selected name into its name field only while that field has
        // no focus, which it may or may not have taken yet once shown.
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->clearFocus();
        dialog.selectFile(chosen);
        // QFileDialog makes accept protected. Through the QDialog base it can be called, and the
        // virtual call still runs the file dialog's version.
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_TRUE(m_edit->OnBrowse());
    EXPECT_EQ(QDir::currentPath(), before);
    VARIANT v;
    VariantInit(&v);
    m_edit->GetValue(&v);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(QString::fromWCharArray(v.bstrVal), chosen); // the whole path, nothing cut off
    VariantClear(&v);
    EXPECT_EQ(NotifyCodes(), std::vector<LPARAM>{KQCTLN_CHANGED});
    // A cancelled browse leaves the field as it was.
    tovaline_test::WhenModalShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(m_edit->OnBrowse());
    EXPECT_EQ(Line()->text(), chosen);
    // "nobrowser" takes the button and its margin away.
    VARIANT yes = VarI4(1);
    m_edit->SetCtlProperty(L"nobrowser", -1, &yes);
    EXPECT_EQ(m_edit->BrowseButton(), nullptr);
    // The 40 pixels reserved for the button are gone, and only the left margin less one pixel
    // remains.
    EXPECT_EQ(Line()->textMargins().right(), Line()->textMargins().left() - 1);
}

TEST_F(EditTest, FolderEditsKeepOnlyTheNameWithNoPath)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(QDir(scratch.path()).mkdir(QStringLiteral("Reel 7")));
    const QString folder = scratch.filePath(QStringLiteral("Reel 7"));
    MakeEdit(L";folder=1;nopath=1");
    tovaline_test::WhenModalShown<QFileDialog>([&](QFileDialog& dialog) {
        // The field is empty and names no folder, so the dialog is taken to the scratch folder by
        // hand.
        dialog.setDirectory(scratch.path());
        // The dialog writes a selected name into its name field only while that field has
        // no focus, which it may or may not have taken yet once shown.
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->clearFocus();
        dialog.selectFile(folder);
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_TRUE(m_edit->OnBrowse());
    // The dialog was given the whole path; "nopath" leaves just the last part of it.
    EXPECT_EQ(Line()->text(), QStringLiteral("Reel 7"));
}

} // namespace

namespace {

using namespace wickel_test;

TEST_F(EditTest, NarrowEditsGoIntoSmallModeAndBack)
{
    MakeEdit(L";file=1");
    // OnSize is called directly so that no window has to be shown. At a width of 20 the edit
    // switches to the toolkit's look and gives up its margins.
    m_edit->OnSize(20, 22);
    EXPECT_TRUE(m_edit->m_bSmall);
    EXPECT_EQ(m_edit->GetCtlStyle() & KQCTLS_NOUI, KQCTLS_NOUI);
    EXPECT_EQ(Line()->textMargins().left(), 0);
    m_edit->OnSize(120, 22);
    EXPECT_FALSE(m_edit->m_bSmall);
    EXPECT_EQ(m_edit->GetCtlStyle() & KQCTLS_NOUI, 0u);
    EXPECT_EQ(Line()->textMargins().left(), 2);
    // The button is 40 wide and sits at the right end: 120 - 40 = 80.
    EXPECT_EQ(m_edit->BrowseButton()->geometry().left(), 80);
    // An edit with its own background never goes small.
    m_edit->SetCtlStyle(KQEDS_OWNBACKGROUND, KQEDS_OWNBACKGROUND);
    // The width that made the edit small before has no such effect now.
    m_edit->OnSize(20, 22);
    EXPECT_FALSE(m_edit->m_bSmall);
}

// How many pixels of the left half are clearly red (channel 0) or blue (2).
int Tinted(const QImage& image, int channel)
{
    // A pixel counts when its channel exceeds green by more than 80. The text colour (255, 40, 40)
    // does, with 255 against 120, while the nearly grey field colours (54, 51, 51) and (116, 113,
    // 112) do not.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            if ((channel == 0 ? c.red() : c.blue()) > c.green() + 80)
                ++count;
        }
    return count;
}

TEST_F(EditTest, TheFieldIsDrawnFromTheSharedSkinWithFillOverlayAndText)
{
    HWND window = MakeEdit(L"");
    auto* face = static_cast<IKQEdit*>(KQCtlQueryControl(window, IID_IKQEdit));
    ASSERT_NE(face, nullptr);
    QWidget* widget = KQCtlWidgetFromWindow(window);
    widget->resize(80, 30);
    m_edit->OnSize(80, 30);                          // a hidden widget hears of its size only when shown
    EXPECT_EQ(widget->height(), KQEDIT_SKIN_HEIGHT); // a skinned edit is as high as its skin
    // Draws the widget afresh on each call, so a sample reflects the state set just before it.
    auto at = [widget](int x, int y) { return widget->grab().toImage().pixelColor(x, y); };
    EXPECT_EQ(at(40, 11), QColor(54, 51, 51));
    EXPECT_EQ(m_edit->GetSkinLockRect().right, 80);
    // The toolkit writes an enabled edit's text over the field, in the control's colour.
    face->SetTextColors(RGB(255, 40, 40), RGB(40, 40, 255));
    Line()->setText(QStringLiteral("8888"));
    // The first text colour, red, belongs to the enabled edit and the second, blue, to the
    // disabled one. Checking both channels shows that the other colour is absent.
    EXPECT_GT(Tinted(widget->grab().toImage(), 0), 0);
    EXPECT_EQ(Tinted(widget->grab().toImage(), 2), 0);
    // A disabled one shows the other state and draws its text itself.
    widget->setEnabled(false);
    EXPECT_EQ(at(70, 11), QColor(116, 113, 112));
    EXPECT_GT(Tinted(widget->grab().toImage(), 2), 0);
    EXPECT_EQ(Tinted(widget->grab().toImage(), 0), 0);
    // The text goes first, so that the samples at (40, 11) hit the bare field and not a digit.
    Line()->clear();
    widget->setEnabled(true);
    face->SetFillColors(RGB(0, 0, 200), RGB(0, 200, 0));
    EXPECT_EQ(at(40, 11), QColor(0, 0, 200));
    // The overlay lies over the fill; while disabled only when asked to.
    std::vector<std::uint32_t> green(80 * 22, 0x0000C000u);
    // The pixels are 0x0000C000: green 0xC0 = 192 with an alpha byte of 0. The overlay is still
    // expected to show fully, so alpha is not applied.
    HBITMAP overlay = CreateBitmap(80, 22, 1, 32, green.data());
    face->SetOverlayBitmap(overlay, 0);
    EXPECT_EQ(at(40, 11), QColor(0, 192, 0));
    face->SetFillColors(RGB(255, 0, 0), 0); // no fill
    widget->setEnabled(false);
    EXPECT_EQ(at(40, 11), QColor(116, 113, 112));
    // The flag 1 is what lets the overlay show on a disabled edit too; with 0 the disabled skin
    // appeared just above.
    face->SetOverlayBitmap(overlay, 1);
    EXPECT_EQ(at(40, 11), QColor(0, 192, 0));
    // The overlay is taken off before its bitmap is deleted, so the edit is not left holding a
    // dead handle.
    face->SetOverlayBitmap(nullptr, 0);
    DeleteObject(overlay);
    widget->setEnabled(true);
    // In "noui" mode the toolkit's own look is back.
    m_edit->SetCtlStyle(KQCTLS_NOUI, KQCTLS_NOUI);
    EXPECT_TRUE(Line()->hasFrame());
    EXPECT_NE(at(40, 11), QColor(54, 51, 51));
}

TEST_F(EditTest, ASeeThroughEditShowsItsParentBehindTheText)
{
    QPalette palette = m_dialog->palette();
    // A colour that the skin does not use, so finding it inside the edit proves that the dialog
    // shows through.
    palette.setColor(QPalette::Window, QColor(10, 120, 200));
    m_dialog->setPalette(palette);
    HWND window = MakeEdit(L"");
    m_edit->SetCtlStyle(KQEDS_OWNBACKGROUND | KQEDS_SEETHROUGH, KQEDS_OWNBACKGROUND | KQEDS_SEETHROUGH);
    QWidget* widget = KQCtlWidgetFromWindow(window);
    EXPECT_EQ(widget->grab().toImage().pixelColor(30, 10), QColor(10, 120, 200));
    // Its own background alone draws no skin either.
    m_edit->SetCtlStyle(KQEDS_SEETHROUGH, 0);
    EXPECT_NE(widget->grab().toImage().pixelColor(30, 10), QColor(54, 51, 51));
}

// The system's file browser, as the test server module serves it.
class BrowserDouble final : public IKQModalBrowser {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQModalBrowser)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQModalBrowser*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Counts without deleting, since the double is a member of the fixture. The test reads the
    // count to see whether the edit gave its reference back.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP BrowseOpen(wchar_t* fileName, wchar_t* folder, ULONG fileLength, ULONG folderLength) override
    {
        // The buffers carry the start values in and the answer out, so the incoming text is kept
        // before it is overwritten.
        nameIn = fileName;
        folderIn = folder;
        if (answer == S_OK) {
            std::wcsncpy(fileName, answerName.c_str(), fileLength - 1);
            // wcsncpy writes no terminator when the source fills the space, so the last character
            // is set by hand. The lengths count characters.
            fileName[fileLength - 1] = L'\0';
            std::wcsncpy(folder, answerFolder.c_str(), folderLength - 1);
            folder[folderLength - 1] = L'\0';
        }
        return answer;
    }
    STDMETHODIMP BrowseSave(wchar_t*, wchar_t*, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetTitle(const wchar_t* text) override
    {
        title = text;
        return S_OK;
    }
    STDMETHODIMP SetFilter(const wchar_t* extension) override
    {
        filter = extension;
        return S_OK;
    }
    STDMETHODIMP AddEntry(ULONG, LONG, const wchar_t*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetFirstEntryId(ULONG, LONG*) override { return E_FAIL; }
    HRESULT answer = S_OK;
    std::wstring answerName, answerFolder, nameIn, folderIn, title, filter;
    ULONG refs = 1;
};

// The creator is a plain function pointer without a context argument, so the current double has to
// be reachable globally. It is null outside a running test.
BrowserDouble* g_browser = nullptr;

// Serves the browser's class and refuses others, or all of them while no double is set.
// QueryInterface adds the reference the caller receives.
HRESULT MakeBrowser(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (clsid != CLSID_KQModalBrowser || !g_browser)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_browser->QueryInterface(riid, ppv);
}

using Creator = HRESULT (*)(REFCLSID, REFIID, void**);

// The browser's class names the test server module in a scratch registry.
class BrowsingEditTest : public EditTest {
protected:
    // The order matters: the old registry path is remembered before the scratch one replaces it,
    // and the class is entered once the scratch registry is in force, so the real one is not
    // touched.
    void SetUp() override
    {
        EditTest::SetUp();
        m_folder = tovaline_test::MakeTempFolder("wickel-browse");
        m_registry = platform::RegistryPath();
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        const std::wstring server = platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so");
        // Kept loaded until TearDown, because the creator set through its exported function has to
        // stay in place while the edit browses.
        m_server = LoadLibraryW(server.c_str());
        ASSERT_NE(m_server, nullptr);
        platform::ProcAs<void (*)(Creator)>(m_server, "pendra_test_set_effect_creator")(&MakeBrowser);
        wchar_t clsid[40];
        StringFromGUID2(CLSID_KQModalBrowser, clsid, 40);
        // The default value of a class's InprocServer32 key names the module that serves it.
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32",
                                         nullptr, server);
        g_browser = &m_browser;
    }
    // Takes the set-up apart backwards. The creator is withdrawn before the module is freed, and
    // the registry path is restored before the folder with the scratch registry is deleted.
    void TearDown() override
    {
        g_browser = nullptr;
        // Null when loading failed, in which case SetUp stopped there.
        if (m_server) {
            platform::ProcAs<void (*)(Creator)>(m_server, "pendra_test_set_effect_creator")(nullptr);
            FreeLibrary(m_server);
        }
        platform::SetRegistryPath(m_registry);
        std::filesystem::remove_all(m_folder);
        EditTest::TearDown();
    }
    BrowserDouble m_browser;
    std::filesystem::path m_folder;
    std::wstring m_registry;
    HMODULE m_server = nullptr;
};

TEST_F(BrowsingEditTest, TheSystemsBrowserStartsInTheTextsFolderAndGivesTheWholePath)
{
    const QString before = QDir::currentPath();
    MakeEdit(L";file=1;filefilter=Pictures|*.dpx");
    Line()->setText(QStringLiteral("/media/in/old.dpx"));
    m_browser.answerName = L"a-rather-long-clip-name.dpx";
    m_browser.answerFolder = L"/media/out";
    m_messages.clear();
    EXPECT_TRUE(m_edit->OnBrowse());
    EXPECT_EQ(m_browser.title, L"Select File");
    // The filter from the edit's options arrives with a closing bar added.
    EXPECT_EQ(m_browser.filter, L"Pictures|*.dpx|");
    EXPECT_EQ(m_browser.nameIn, L"old.dpx");
    // The text is split after its last slash: the folder keeps the slash, and the rest is the
    // proposed name.
    EXPECT_EQ(m_browser.folderIn, L"/media/in/");
    EXPECT_EQ(QDir::currentPath(), before);
    // The answered folder has no slash at its end, so the edit puts one in when joining the two.
    EXPECT_EQ(Shown(), L"/media/out/a-rather-long-clip-name.dpx");
    EXPECT_EQ(NotifyCodes(), std::vector<LPARAM>{KQCTLN_CHANGED});
    EXPECT_EQ(m_browser.refs, 1u); // the edit let the browser go
    // A browser that is cancelled changes nothing.
    m_browser.answer = S_FALSE;
    m_messages.clear();
    // S_FALSE is a success code as well, so the edit must tell it apart from S_OK; a mere check
    // for failure would take a cancelled browse as an answer.
    EXPECT_FALSE(m_edit->OnBrowse());
    EXPECT_EQ(Shown(), L"/media/out/a-rather-long-clip-name.dpx");
    EXPECT_TRUE(NotifyCodes().empty());
}

} // namespace
