// The expression property page, offscreen: editing, validation, applying
// with undo, marking a reported line and removing inputs as one step.
#include "undo_test_support.h"

#include "expressions/expression_page.h"
#include "expressions/text_expression.h"

#include <corbel/animation_curves.h>
#include <corbel/base_child.h>
#include <corbel/expression_links.h>
#include <corbel/node_queries.h>
#include <corbel/running_mode.h>
#include <rask/fcurve.h>
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/selection_doubles.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QGroupBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeWidget>

#include <memory>

// Drives a text expression's property page on Qt's offscreen platform and checks both the widgets
// and the expression behind them. The fixture makes one expression, registers a fake application
// selection, gives the expression to the page and activates it. Tests then press buttons, edit
// text or call the page directly, and read back the controls or the expression's own text and
// inputs. Edits live in the page's editor until they are applied, so the two texts are often
// compared. Undo works on the manager that SetUp starts recording on. Teardown closes the page
// first and destroys the application late, because widgets need a living QApplication.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

using platform::ComPtr;

// A namespace of the file's own, so that the module's names it uses
// unqualified stay out of the files compiled after it in one unit.
namespace expression_page_cases {

using namespace dovrik;

// The page with its drags taken over: a started drag is noted, not run.
class DraggingPage final : public CKQTextExpressionPPG {
public:
    // Texts of the started drags, oldest first. A refused drag must add nothing, so tests check
    // the size as well as the content.
    std::vector<QString> dragged;

protected:
    // Really running a QDrag would wait for a drop that no test supplies. The text is copied out
    // because the drag is only borrowed for the call.
    void RunDrag(QDrag& drag) override { dragged.push_back(drag.mimeData()->text()); }
};

// The application's selection: a provider whose hierarchy knows one object,
// and an editor that notes what it is asked to select.
class FakeSelection final : public tovaline_test::SelectionProviderDefaults,
                            public tovaline_test::SelectionHierarchyDefaults,
                            public IKQSelectionEditor {
public:
    // One object answers for three interfaces, and each cast picks the matching base. IUnknown
    // shares the provider's branch so that it gives the same pointer each time, which COM identity
    // comparisons depend on. An unknown interface leaves the caller's pointer null and adds no
    // reference.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQSelectionProvider)
            *out = static_cast<IKQSelectionProvider*>(this);
        else if (iid == IID_IKQSelectionHierarchy)
            *out = static_cast<IKQSelectionHierarchy*>(this);
        else if (iid == IID_IKQSelectionEditor)
            *out = static_cast<IKQSelectionEditor*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero deletes nothing: the object is a plain member of the fixture and lives as long
    // as the fixture does.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // Hands out the known object as its own entry, with a reference that the caller must release.
    // Identity is tested with KQIsSameObject because the caller may hold a different interface of
    // the same object. A miss is S_FALSE, which still passes SUCCEEDED, so the null entry is what
    // tells it apart.
    STDMETHODIMP FindEntry(IUnknown* object, IUnknown** entry, const GUID*) override
    {
        *entry = nullptr;
        if (!known || KQIsSameObject(object, known) != S_OK)
            return S_FALSE;
        *entry = known;
        known->AddRef();
        return S_OK;
    }
    // Keeps the bare pointers of the latest call, replacing those of an earlier one. The casts
    // only relabel them and no reference is taken, so they may be used only while the test itself
    // holds the objects.
    STDMETHODIMP Select(ULONG count, IKQSelectionIdentifier** ids) override
    {
        selected.assign(reinterpret_cast<IUnknown**>(ids), reinterpret_cast<IUnknown**>(ids) + count);
        return S_OK;
    }
    STDMETHODIMP Navigate(IKQSelectionIdentifier*, const GUID*, const GUID*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ClearSelection() override { return S_OK; }

    IUnknown* known = nullptr; // not counted: the test holds it
    std::vector<IUnknown*> selected;
    std::atomic<ULONG> refs{1};
};

class ExpressionPage : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        // Qt picks its platform plugin while QApplication is constructed, so this has to be set
        // before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps referring to argc and argv after its constructor returns. Static
        // storage keeps them valid for its whole life, where locals of SetUp would be gone when
        // the test body runs.
        static int argc = 1;
        static char name[] = "dovrik_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        m_manager = QueryUndoManager();
        StartRecording();
        ComPtr<IClassFactory> factory;
        // Asking the module's entry point for the factory directly means the class need not be
        // registered anywhere.
        ASSERT_EQ(DllGetClassObject(CLSID_KQTextExpression, IID_IClassFactory, factory.put_void()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQPropertyExpression, m_expression.put_void()), S_OK);
        // The fixture holds this reference and gives it back in TearDown, after the global
        // registration has been replaced by null. The double points at m_selection, a member that
        // outlives it.
        m_selectionManager = new tovaline_test::SelectionManagerDouble(&m_selection);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQGeneric*>(m_selectionManager)),
                  S_OK);
        // The pointer is raw, and its first reference is released by hand in TearDown. The
        // expression is handed over before Activate, which makes the window; a page with objects
        // but no activation has no editor, as one of the tests shows.
        m_page = new DraggingPage();
        IUnknown* objects[] = {m_expression.get()};
        ASSERT_EQ(m_page->SetObjects(1, objects), S_OK);
        const RECT rect{0, 0, 400, 300};
        ASSERT_EQ(m_page->Activate(nullptr, &rect, FALSE), S_OK);
    }
    void TearDown() override
    {
        // The page goes first, while the expression, the selection manager and the application it
        // works with still exist. In the test that closes the page itself this is a second
        // Deactivate. The recorded undo steps are cleared before the expression is shut down, and
        // the application is destroyed only after the page has been released.
        m_page->Deactivate();
        m_page->SetObjects(0, nullptr);
        m_page->Release();
        KQSetGenericObject(CLSID_KQSelectionManager, FALSE, nullptr);
        m_selectionManager->Release();
        m_manager->Clear();
        static_cast<CKQTextExpression*>(m_expression.get())->Shutdown();
        m_expression.reset();
        m_manager.reset();
        KQContentSetContent(nullptr);
        m_app.reset();
        UndoTest::TearDown();
    }
    // Reads what the expression stores, not what the editor shows, so an unapplied edit does not
    // appear here. The string belongs to the caller and is freed after copying; a null one counts
    // as empty text.
    std::wstring Text()
    {
        BSTR text = nullptr;
        m_expression->GetExpressionText(&text);
        std::wstring result = text ? text : L"";
        SysFreeString(text);
        return result;
    }
    bool Enabled(int id) { return m_page->Button(id)->isEnabled(); }
    std::wstring Status() { return m_page->StatusWindow()->toPlainText().toStdWString(); }

    // A curve source connected to the first input, the list refreshed.
    ComPtr<IKQVarDoubleToDouble2> ConnectCurve()
    {
        ComPtr<IKQVarDoubleToDouble2> source;
        EXPECT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, source.put_void()), S_OK);
        source->CreateStdCurve(4, FSK_Linear, nullptr);
        EXPECT_EQ(KQExpressionConnectInput(m_expression.get(), L"Input1", source.get()), S_OK);
        // The connection was made straight on the expression and not through the page, so the list
        // is brought up to date by hand.
        m_page->RefreshInputs();
        return source;
    }
    // The screen point at the middle of a row of the inputs list.
    QPoint RowPoint(int row)
    {
        QTreeWidget* list = m_page->InputsList();
        // visualItemRect gives viewport coordinates, so the viewport must do the mapping. Mapping
        // through the list itself would miss the header's height and land too high.
        return list->viewport()->mapToGlobal(list->visualItemRect(list->topLevelItem(row)).center());
    }
    // Folds the name and the result code into one comparable string. A found row gives its plain
    // name, while any result but S_OK gives the code in brackets, so S_FALSE would read "(1)" and
    // cannot be taken for a name.
    std::wstring NameAt(QPoint at)
    {
        wchar_t name[32] = {};
        const HRESULT hr = m_page->GetInputNameAtPoint(at.x(), at.y(), name, 32);
        return hr == S_OK ? name : L"(" + std::to_wstring(hr) + L")";
    }

    std::unique_ptr<QApplication> m_app;
    ComPtr<IKqUndoManager> m_manager;
    ComPtr<IKQPropertyExpression> m_expression;
    FakeSelection m_selection;
    tovaline_test::SelectionManagerDouble* m_selectionManager = nullptr;
    DraggingPage* m_page = nullptr;
};

TEST_F(ExpressionPage, TypingMarksThePageModified)
{
    CKQExpressionEdit* editor = m_page->Editor();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Input1"));
    EXPECT_FALSE(Enabled(CKQTextExpressionPPG::kApply));
    EXPECT_EQ(m_page->ExpressionBox()->title(), QStringLiteral("Expression"));
    // insertPlainText writes at the cursor. From the start of the text it would give " * 2Input1"
    // instead of "Input1 * 2".
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral(" * 2"));
    for (int id : {CKQTextExpressionPPG::kRevert, CKQTextExpressionPPG::kValidate, CKQTextExpressionPPG::kApply})
        EXPECT_TRUE(Enabled(id));
    EXPECT_EQ(m_page->ExpressionBox()->title(), QStringLiteral("Expression (modified)"));
    EXPECT_EQ(m_page->IsPageDirty(), S_OK);
    // Putting the stored text back by hand clears the modified state without a revert or an apply.
    // The state thus follows from comparing the texts, not from whether an edit took place.
    editor->SetText(QStringLiteral("Input1"));
    EXPECT_FALSE(Enabled(CKQTextExpressionPPG::kApply));
    EXPECT_EQ(m_page->ExpressionBox()->title(), QStringLiteral("Expression"));
}

TEST_F(ExpressionPage, ValidatesWithoutApplyingAndAppliesWithUndo)
{
    CKQExpressionEdit* editor = m_page->Editor();
    editor->SetText(QString());
    EXPECT_EQ(m_page->ValidateExpression(), E_FAIL);
    EXPECT_EQ(Status(), L"Error: Empty expression text.");
    QTextCursor probe(m_page->StatusWindow()->document());
    // charFormat() describes the character before the cursor, so position 1 reads the colour of
    // the message's first character.
    probe.setPosition(1);
    EXPECT_EQ(probe.charFormat().foreground().color(), QColor(0x80, 0, 0));
    EXPECT_EQ(Text(), L"Input1");

    editor->SetText(QStringLiteral("Input1 * 3"));
    m_page->Button(CKQTextExpressionPPG::kApply)->click();
    EXPECT_EQ(Text(), L"Input1 * 3");
    EXPECT_FALSE(m_page->IsModified());
    // Undo acts on the expression, not on the editor. The editor check below holds only if the
    // page takes up a text change that it did not start itself.
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(Text(), L"Input1");
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Input1"));
}

TEST_F(ExpressionPage, APageWithoutItsWindowNeitherChecksNorAppliesAnything)
{
    // A page whose window was never made has no editor to take the text from.
    auto* idle = new DraggingPage();
    // Giving the page an expression succeeds even without a window, so the two failures below come
    // from the missing editor and not from a missing object.
    IUnknown* objects[] = {m_expression.get()};
    ASSERT_EQ(idle->SetObjects(1, objects), S_OK);
    const std::wstring before = Text();
    EXPECT_EQ(idle->ValidateExpression(), E_FAIL);
    EXPECT_EQ(idle->ApplyExpression(), E_FAIL);
    EXPECT_EQ(Text(), before);
    idle->SetObjects(0, nullptr);
    idle->Release();
}

TEST_F(ExpressionPage, DoubleClickedMessageMarksItsLine)
{
    CKQExpressionEdit* editor = m_page->Editor();
    // Two numbers with no operator between them cannot form one expression, so the error falls on
    // the second line. Counting the line break, the 2 is the third character of the whole text,
    // which fits the reported column 3.
    editor->SetText(QStringLiteral("1\n2"));
    m_page->ValidateExpression();
    ASSERT_NE(Status().find(L"[Line 2 , Column: 3]"), std::wstring::npos);
    CKQStatusWindow* status = m_page->StatusWindow();
    const QTextBlock block = status->document()->findBlockByNumber(0);
    const QRect where = status->cursorRect(QTextCursor(block));
    // Scroll areas take mouse input through their viewport, so the event is sent there. cursorRect
    // already uses viewport coordinates, and its centre needs no mapping.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(where.center()), QPointF(where.center()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(status->viewport(), &click);
    QTextCursor line(editor->document()->findBlockByNumber(1));
    line.setPosition(line.position() + 1);
    EXPECT_EQ(line.charFormat().background().color(), QColor(0xC8, 0xC8, 0xC8));
    QTextCursor clicked(block);
    // The clicked message gets a mark of its own, in another colour than the editor line it points
    // to.
    clicked.setPosition(block.position() + 1);
    EXPECT_EQ(clicked.charFormat().background().color(), QColor(0, 0, 0x80));
}

TEST_F(ExpressionPage, RemovingAConnectedInputIsOneUndoableStep)
{
    ComPtr<IKQVarDoubleToDouble2> source;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, source.put_void()), S_OK);
    source->CreateStdCurve(4, FSK_Linear, nullptr);
    ASSERT_EQ(KQExpressionConnectInput(m_expression.get(), L"Input1", source.get()), S_OK);
    m_page->RefreshInputs();
    QTreeWidget* list = m_page->InputsList();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_NE(list->topLevelItem(0)->text(1), QStringLiteral("<Not Connected>"));
    EXPECT_FALSE(Enabled(CKQTextExpressionPPG::kRemove));
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(Enabled(CKQTextExpressionPPG::kRemove));
    // One click both cuts the connection and removes the input. The single Undo below must bring
    // back the input together with its source, which would fail if the two were recorded as
    // separate steps.
    m_page->Button(CKQTextExpressionPPG::kRemove)->click();
    std::vector<KQExpressionInput> inputs;
    static_cast<CKQTextExpression*>(m_expression.get())->ListInputs(&inputs);
    EXPECT_TRUE(inputs.empty());

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    static_cast<CKQTextExpression*>(m_expression.get())->ListInputs(&inputs);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_NE(inputs[0].source, nullptr);
    // ListInputs hands out each source with a reference, which the caller has to release. The
    // earlier call returned no inputs, so there was nothing to give back.
    inputs[0].source->Release();
    m_page->RefreshInputs();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Input1"));

    m_page->Button(CKQTextExpressionPPG::kAdd)->click();
    m_page->RefreshInputs();
    EXPECT_EQ(list->topLevelItemCount(), 2);
}

TEST_F(ExpressionPage, RowsShowTheirSourceKindInNaturalOrder)
{
    // The expression starts with Input1, so nine clicks add Input2 to Input10 and make ten rows.
    // Sorted as plain text, Input10 would come right after Input1; here it must be last.
    // ConnectCurve refreshes the list afterwards.
    for (int i = 0; i < 9; ++i)
        m_page->Button(CKQTextExpressionPPG::kAdd)->click();
    auto curve = ConnectCurve();
    QTreeWidget* list = m_page->InputsList();
    ASSERT_EQ(list->topLevelItemCount(), 10);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Input1"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("Input2"));
    EXPECT_EQ(list->topLevelItem(9)->text(0), QStringLiteral("Input10")) << "numbers compare by value";
    EXPECT_EQ(list->topLevelItem(0)->data(0, CKQTextExpressionPPG::kImageRole).toInt(), 2) << "an animation curve";
    EXPECT_EQ(list->topLevelItem(1)->data(0, CKQTextExpressionPPG::kImageRole).toInt(), 3) << "not connected";
    EXPECT_EQ(list->topLevelItem(9)->data(0, Qt::UserRole).toInt(), 9);
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
}

TEST_F(ExpressionPage, ADragOutCarriesTheRowsInputName)
{
    m_page->Button(CKQTextExpressionPPG::kAdd)->click();
    m_page->RefreshInputs();
    // Rows count from zero, so 1 is Input2. With two rows, 5 is out of range and must be refused
    // before any drag starts, which is why the number of noted drags stays at one.
    ASSERT_EQ(m_page->BeginInputDrag(1), S_OK);
    ASSERT_EQ(m_page->dragged, std::vector<QString>{QStringLiteral("Input2")});
    EXPECT_EQ(m_page->BeginInputDrag(5), E_INVALIDARG);
    EXPECT_EQ(m_page->dragged.size(), 1u);
}

TEST_F(ExpressionPage, PointsFindRowsAndTheDropTargetRowIsMarked)
{
    m_page->Button(CKQTextExpressionPPG::kAdd)->click();
    m_page->RefreshInputs();
    QTreeWidget* list = m_page->InputsList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(NameAt(RowPoint(0)), L"Input1");
    EXPECT_EQ(NameAt(RowPoint(1)), L"Input2");
    // The header lies inside the list widget but above its rows, which makes it a good point for a
    // miss.
    const QPoint header = list->header()->mapToGlobal(list->header()->rect().center());
    EXPECT_EQ(NameAt(header), L"(" + std::to_wstring(E_FAIL) + L")") << "the header is on no row";
    wchar_t small[1] = {};
    // Both calls use a point that does lie on a row, so the errors can come only from the null
    // buffer and the zero length.
    EXPECT_EQ(m_page->GetInputNameAtPoint(RowPoint(0).x(), RowPoint(0).y(), nullptr, 8), E_POINTER);
    EXPECT_EQ(m_page->GetInputNameAtPoint(RowPoint(0).x(), RowPoint(0).y(), small, 0), E_INVALIDARG);

    list->topLevelItem(0)->setSelected(true);
    ASSERT_EQ(m_page->HighlightDropRow(RowPoint(1).x(), RowPoint(1).y()), S_OK);
    EXPECT_FALSE(list->topLevelItem(0)->isSelected()) << "the drop target replaces the selection";
    EXPECT_FALSE(list->topLevelItem(0)->data(0, CKQTextExpressionPPG::kDropHighlightRole).toBool());
    EXPECT_TRUE(list->topLevelItem(1)->data(0, CKQTextExpressionPPG::kDropHighlightRole).toBool());
    // A point on no row is not an error here: the call succeeds and takes the mark off the row
    // that had it.
    ASSERT_EQ(m_page->HighlightDropRow(header.x(), header.y()), S_OK);
    EXPECT_FALSE(list->topLevelItem(1)->data(0, CKQTextExpressionPPG::kDropHighlightRole).toBool());
    m_page->HighlightDropRow(RowPoint(0).x(), RowPoint(0).y());
    m_page->ClearDropHighlight();
    EXPECT_FALSE(list->topLevelItem(0)->data(0, CKQTextExpressionPPG::kDropHighlightRole).toBool());
}

TEST_F(ExpressionPage, SelectPicksTheConnectedSourceInTheApplicationsSelection)
{
    auto curve = ConnectCurve();
    ComPtr<IUnknown> root;
    // The page looks up the source's property root in the selection, not the curve itself. The
    // fake therefore has to know the root before the button can be enabled.
    ASSERT_TRUE(SUCCEEDED(KQGetPropertyRoot(curve.get(), IID_IUnknown, root.put_void())));
    QTreeWidget* list = m_page->InputsList();
    list->topLevelItem(0)->setSelected(true);
    EXPECT_FALSE(Enabled(CKQTextExpressionPPG::kSelect)) << "the selection does not know the source";

    m_selection.known = root.get();
    // Changing the fake sends no notice to the page, so the buttons are worked out again by hand.
    m_page->UpdateControls();
    ASSERT_TRUE(Enabled(CKQTextExpressionPPG::kSelect));
    m_page->Button(CKQTextExpressionPPG::kSelect)->click();
    ASSERT_EQ(m_selection.selected.size(), 1u);
    EXPECT_EQ(KQIsSameObject(m_selection.selected[0], root.get()), S_OK);

    m_page->Button(CKQTextExpressionPPG::kAdd)->click();
    m_page->RefreshInputs();
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    EXPECT_FALSE(Enabled(CKQTextExpressionPPG::kSelect)) << "two rows";
    // Only Input2 stays selected. A single row is not enough for Select; the row also needs a
    // connected source.
    list->topLevelItem(0)->setSelected(false);
    EXPECT_FALSE(Enabled(CKQTextExpressionPPG::kSelect)) << "an input without a source";
    // The fake holds no reference and outlives the local root. Clearing the pointer keeps a lookup
    // during TearDown from touching an object that may be gone.
    m_selection.known = nullptr;
}

TEST_F(ExpressionPage, UnappliedChangesAreOfferedOnCloseAndAtApplicationExit)
{
    // The running mode is global, so the old value is kept and put back at the end for the tests
    // that follow.
    const KQRunningMode previous = KQGetRunningMode();
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    m_page->Editor()->SetText(QStringLiteral("Input1 * 4"));
    // The handler is set before the notification because a modal box blocks its caller until a
    // button is pressed.
    tovaline_test::WhenModalShown<QMessageBox>([](QMessageBox& box) {
        EXPECT_EQ(box.text(), QStringLiteral("Changes made to this expression were not saved, do you want to apply "
                                             "them now?"));
        box.button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(m_notifier->Notify(L"ApplicationExitSave", 0, nullptr, nullptr), E_FAIL) << "Cancel stops the exit";
    EXPECT_EQ(Text(), L"Input1");

    // Closing asks only while the expression has a parent, and offers no Cancel.
    ComPtr<IKQChild> child;
    ASSERT_EQ(m_expression->QueryInterface(IID_IKQChild, child.put_void()), S_OK);
    ComPtr<IUnknown> parent;
    // A curve serves as the parent here; the test needs only that some parent is set.
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IUnknown, parent.put_void()), S_OK);
    ASSERT_EQ(child->SetParent(parent.get()), S_OK);
    // Starts as true so that the later check also fails if no box is shown at all.
    bool hadCancel = true;
    tovaline_test::WhenModalShown<QMessageBox>([&](QMessageBox& box) {
        hadCancel = box.button(QMessageBox::Cancel) != nullptr;
        box.button(QMessageBox::Yes)->click();
    });
    m_page->Deactivate();
    EXPECT_FALSE(hadCancel);
    EXPECT_EQ(Text(), L"Input1 * 4") << "Yes applies";
    child->SetParent(nullptr);
    EXPECT_EQ(m_notifier->Notify(L"ApplicationExitSave", 0, nullptr, nullptr), S_FALSE) << "the page left the notifier";
    KQSetRunningMode(previous);
}

TEST_F(ExpressionPage, AChangeOfTheExpressionsTextReloadsItOverUnappliedEdits)
{
    m_page->Editor()->SetText(QStringLiteral("Input1 + 1"));
    ASSERT_TRUE(m_page->IsModified());
    KQVARIANT value;
    KQVariantInit(&value);
    GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    KQPARAMS params{&value, 1, &other, TRUE};
    // The notice is sent by hand and the expression itself does not change. An id the page does
    // not react to must leave the typed text alone.
    m_page->PropertyChanged(other, nullptr, nullptr, &params, 0);
    EXPECT_TRUE(m_page->IsModified()) << "another parameter keeps the edit";
    GUID text = {0x0B6A466B, 0x2BC2, 0x47ED, {0x9E, 0x6B, 0x41, 0x4B, 0xC3, 0x5C, 0x27, 0xBC}};
    // The id in the parameters and the one passed as the first argument are changed together, so
    // the notice stays consistent. The page then reads the stored "Input1" again and drops the
    // unapplied "Input1 + 1".
    params.pIds = &text;
    m_page->PropertyChanged(text, nullptr, nullptr, &params, 0);
    EXPECT_FALSE(m_page->IsModified());
    EXPECT_EQ(m_page->Editor()->toPlainText(), QStringLiteral("Input1"));
}

} // namespace expression_page_cases
