/*
 * Builds and runs a property page on which a user edits the text of one inspected expression and
 * manages its inputs. Text travels from the expression into the editor through LoadExpressionText,
 * and back through ApplyExpression, which wraps the change in an undo event instead of setting it
 * directly. m_saved holds the text last loaded or applied and m_modified tells whether the editor
 * differs from it; together they decide which buttons are enabled and whether a refresh may
 * replace the text. The input rows are rebuilt by RefreshInputs, which also hands the input names
 * to the editor as keywords, so it runs before the text is loaded and coloured. Widget pointers
 * are valid from OnInitDialog until OnWindowDestroy nulls them, which is why many methods start by
 * testing them.
 */
#include "expressions/expression_page.h"

#include "expressions/expression_parser.h"
#include "expressions/expression_undo.h"
#include "expressions/insert_menu.h"
#include "expressions/text_expression.h"
#include "module.h"

#include <corbel/expression_drop_site.h>
#include <corbel/fcurve.h>
#include <corbel/message_box.h>
#include <corbel/node_queries.h>
#include <corbel/selection_helpers.h>

#include <corbel/identify.h>
#include <pendra/graph_codes.h>

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace dovrik {

namespace {

using platform::ComPtr;

// The inputs of an inspected object changed: the page hears it under the
// identifier an audio cache announces its completeness with.
constexpr const GUID& KQPROPID_InspectedInputsChanged = KQNOTIFY_CACHECOMPLETE;

// {0B6A466B-2BC2-47ED-9E6B-414BC35C27BC}: the expression's text changed
DEFINE_GUID(KQPROPID_ExpressionTextChanged, 0x0B6A466B, 0x2BC2, 0x47ED, 0x9E, 0x6B, 0x41, 0x4B, 0xC3, 0x5C, 0x27,
            0xBC);

// Serves as the text of an unconnected row and also as the test for one: RemoveOrDisconnect
// compares the row's second column with it to decide whether there is a connection to undo.
const wchar_t* const kNotConnected = L"<Not Connected>";

// The rows' images, drawn once for the process: 0 a source that can be
// edited, 1 a fixed source, 2 an animation curve, 3 no source.
const std::vector<QIcon>& InputIcons()
{
    // Built on the first call and not at program start, because a QPixmap needs the GUI
    // application object to exist already.
    static const std::vector<QIcon> icons = [] {
        std::vector<QIcon> made;
        const QColor fills[] = {QColor(0x20, 0x90, 0x20), QColor(0x80, 0x80, 0x80), QColor(0x20, 0x50, 0xC0),
                                QColor(0xC0, 0x20, 0x20)};
        for (int i = 0; i < 4; ++i) {
            QPixmap image(16, 16);
            image.fill(Qt::transparent);
            QPainter paint(&image);
            paint.setRenderHint(QPainter::Antialiasing);
            paint.setPen(Qt::black);
            paint.setBrush(fills[i]);
            if (i == 2)
                paint.drawEllipse(3, 3, 10, 10);
            else if (i == 3)
                paint.drawRect(4, 4, 8, 8);
            else
                paint.drawRoundedRect(2, 4, 12, 8, 2, 2);
            made.emplace_back(image);
        }
        return made;
    }();
    return icons;
}

// The number of an input named "Input<n>"; -1 for any other name.
LONG InputNumber(const std::wstring& name)
{
    // The prefix is five characters long, so a bare "Input" has no digits and is refused here.
    // Without the size test it would pass the loop untouched and come out as input 0.
    if (name.rfind(L"Input", 0) != 0 || name.size() == 5)
        return -1;
    LONG number = 0;
    for (std::size_t i = 5; i < name.size(); ++i) {
        // The limit is tested before the multiplication: the largest number that gets through is
        // 100000000, which becomes at most 1000000009 and still fits a 32-bit LONG. "Input12" goes
        // 0, 1, 12; "Input1a" stops at the letter with -1.
        if (name[i] < L'0' || name[i] > L'9' || number > 100000000)
            return -1;
        number = number * 10 + (name[i] - L'0');
    }
    return number;
}
const wchar_t* const kNotInspecting = L"Error: This property page is not inspecting any expression.";
const QColor kDarkRed(0x80, 0, 0);

} // namespace

CKQStatusWindow::CKQStatusWindow(CKQTextExpressionPPG* page, QWidget* parent) : QTextEdit(parent), m_page(page)
{
    setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(7);
    setFont(font);
}

// Turns a double-click on a compiler message into a jump: the line and column are parsed out of
// the clicked text and marked in the editor through the page. The base handler is not called, so a
// double-click does not select a word here.
void CKQStatusWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTextCursor at = cursorForPosition(event->position().toPoint());
    const QTextBlock block = at.block();
    const std::wstring line = block.text().left(1024).toStdWString();
    LONG number = 0;
    LONG column = 0;
    // Both calls must return exactly S_OK, not just succeed. A line without a position, or one the
    // editor cannot mark, leaves the colours in the status window as they were.
    if (KQParseMessagePosition(line.c_str(), &number, &column) == S_OK &&
        m_page->MarkEditorLine(number, column) == S_OK) {
        // The whole document goes back to black on the base colour first, so that the line clicked
        // before loses its navy bar. This also replaces the dark red that ShowStatus gives to
        // errors.
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        QTextCharFormat plain;
        plain.setBackground(palette().base());
        plain.setForeground(Qt::black);
        all.mergeCharFormat(plain);
        QTextCursor clicked(block);
        clicked.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat navy;
        navy.setBackground(QColor(0, 0, 0x80));
        navy.setForeground(Qt::white);
        clicked.mergeCharFormat(navy);
        // A cursor without a selection is set last, since a selection drawn over the line would
        // hide the navy formatting.
        setTextCursor(QTextCursor(block));
    }
    event->accept();
}

CKQInputsList::CKQInputsList(CKQTextExpressionPPG* page, QWidget* parent) : QTreeWidget(parent), m_page(page)
{
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
}

// Replaces the drag Qt would build from the item model with the page's own, which carries just the
// input's name as text. Without a current item no drag starts.
void CKQInputsList::startDrag(Qt::DropActions)
{
    if (QTreeWidgetItem* item = currentItem())
        m_page->BeginInputDrag(indexOfTopLevelItem(item));
}

// The drop target of the inputs list: a property dropped on a row connects
// that row's input, elsewhere the expression's first input.
class CKQTextExpressionPPGDropSite final : public CKQExpressionDropSite {
public:
    explicit CKQTextExpressionPPGDropSite(CKQTextExpressionPPG* page) : m_page(page) {}

    // Nothing is created here: the inspected object already is the expression, so the request is
    // answered by the same query as for the source.
    HRESULT GetOrCreateExpression(ULONG target, REFIID riid, void** ppv) override
    {
        return GetTargetSource(target, riid, ppv);
    }
    // Drops to 0 once the page has called Forget, so a drop site that outlives its page has no
    // targets left.
    ULONG GetNumTargets() override { return m_page ? m_page->GetNbOfInspectedObjects() : 0; }
    HRESULT GetTargetSource(ULONG target, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IUnknown* object = Target(target);
        return object ? object->QueryInterface(riid, ppv) : E_INVALIDARG;
    }
    // The targets are the expressions themselves: there is no source to set.
    HRESULT SetTargetSource(ULONG, IKQMediaNode*) override { return S_OK; }
    HRESULT GetTargetRoot(ULONG target, REFIID riid, void** ppv) override
    {
        IUnknown* object = Target(target);
        return object ? KQGetPropertyRoot(object, riid, ppv) : E_INVALIDARG;
    }
    // A point over a row yields that row's input name. When there is no row, the buffer is too
    // small or the page is gone, the base class chooses the name.
    HRESULT GetInputName(POINTL point, wchar_t* buffer, ULONG size) override
    {
        if (m_page && m_page->GetInputNameAtPoint(point.x, point.y, buffer, size) == S_OK)
            return S_OK;
        return CKQExpressionDropSite::GetInputName(point, buffer, size);
    }
    // The page goes before its window's registration is revoked only through
    // its destruction, which forgets it here first.
    void Forget() { m_page = nullptr; }

protected:
    // The row highlight follows the pointer on each drag-over; the effect itself is still worked
    // out by the base class.
    HRESULT OnDragOver(DWORD keyState, POINTL point, DWORD* effect) override
    {
        if (m_page)
            m_page->HighlightDropRow(point.x, point.y);
        return CKQExpressionDropSite::OnDragOver(keyState, point, effect);
    }
    HRESULT OnDragLeave() override
    {
        if (m_page)
            m_page->ClearDropHighlight();
        return CKQExpressionDropSite::OnDragLeave();
    }
    // The highlight is removed before the drop is carried out, because handling the drop may
    // rebuild the rows.
    HRESULT OnDrop(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect) override
    {
        if (m_page)
            m_page->ClearDropHighlight();
        return CKQExpressionDropSite::OnDrop(data, keyState, point, effect);
    }

private:
    // Returns a borrowed pointer, or null for an index out of range, a missing list or a forgotten
    // page. Callers reach a counted interface through QueryInterface.
    IUnknown* Target(ULONG target)
    {
        IKQProperties** objects = m_page ? m_page->GetListOfInspectedObjects() : nullptr;
        return objects && target < m_page->GetNbOfInspectedObjects() ? objects[target] : nullptr;
    }

    CKQTextExpressionPPG* m_page; // not counted: the page forgets itself here before it goes
};

CKQTextExpressionPPG::CKQTextExpressionPPG() : CKQPropertyPage(3403, IDS_EXPRESSION_PAGE_TITLE)
{
}

CKQTextExpressionPPG::~CKQTextExpressionPPG()
{
    // Forget comes before Release because others may still hold a reference to the site. After it
    // the site finds a null page and stops calling into this object.
    if (m_dropSite) {
        m_dropSite->Forget();
        m_dropSite->Release();
    }
    if (m_selection)
        m_selection->Release();
    if (m_undo)
        m_undo->Release();
}

HINSTANCE CKQTextExpressionPPG::GetResourceInstance()
{
    return ModuleInstance();
}

// Gives null for an id that is not in the map, which is the case before OnInitDialog and after
// OnWindowDestroy clears it.
QPushButton* CKQTextExpressionPPG::Button(int id) const
{
    auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

BOOL CKQTextExpressionPPG::OnInitDialog()
{
    // The base class runs first, since the dialog widget is asked for right after it. If there is
    // none, no control is made and the widget pointers stay as they were.
    const BOOL result = CKQPropertyPage::OnInitDialog();
    auto* dialog = static_cast<QWidget*>(GetHDialog());
    if (!dialog)
        return result;
    auto* layout = new QVBoxLayout(dialog);
    m_box = new QGroupBox(QStringLiteral("Expression"), dialog);
    auto* boxLayout = new QVBoxLayout(m_box);
    m_editor = new CKQExpressionEdit(m_box);
    m_status = new CKQStatusWindow(this, m_box);
    boxLayout->addWidget(m_editor, 3);
    boxLayout->addWidget(m_status, 1);
    auto* expressionButtons = new QHBoxLayout();
    // Each button is owned by its parent widget; m_buttons holds plain pointers for lookup by id,
    // so the map must be emptied when the window goes.
    auto button = [&](QWidget* parent, QHBoxLayout* row, int id, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), parent);
        b->setProperty("KQITEMID", id);
        row->addWidget(b);
        m_buttons[id] = b;
        return b;
    };
    button(m_box, expressionButtons, kInsert, "Insert...");
    button(m_box, expressionButtons, kRevert, "Revert");
    button(m_box, expressionButtons, kValidate, "Validate");
    button(m_box, expressionButtons, kApply, "Apply");
    boxLayout->addLayout(expressionButtons);
    layout->addWidget(m_box, 3);

    auto* inputsBox = new QGroupBox(QStringLiteral("Inputs"), dialog);
    auto* inputsLayout = new QVBoxLayout(inputsBox);
    m_inputs = new CKQInputsList(this, inputsBox);
    m_inputs->setColumnCount(2);
    m_inputs->setHeaderLabels({QStringLiteral("Input"), QStringLiteral("Property")});
    m_inputs->setRootIsDecorated(false);
    m_inputs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_inputs->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_inputs->setColumnWidth(0, 75);
    m_inputs->header()->setStretchLastSection(true);
    m_inputs->setIconSize(QSize(16, 16));
    inputsLayout->addWidget(m_inputs);
    auto* inputButtons = new QHBoxLayout();
    button(inputsBox, inputButtons, kAdd, "Add");
    button(inputsBox, inputButtons, kRemove, "Remove");
    button(inputsBox, inputButtons, kDisconnect, "Disconnect");
    button(inputsBox, inputButtons, kSelect, "Select");
    inputsLayout->addLayout(inputButtons);
    layout->addWidget(inputsBox, 2);

    // m_editor serves as the context object of all these connections, so Qt drops them when the
    // editor is destroyed and no signal reaches the page through them afterwards. They are made
    // after all the buttons exist, as UpdateControls uses the buttons without testing them.
    QObject::connect(m_editor, &QPlainTextEdit::textChanged, m_editor, [this] { OnTextChanged(); });
    QObject::connect(Button(kApply), &QPushButton::clicked, m_editor, [this] { ApplyExpression(); });
    QObject::connect(Button(kValidate), &QPushButton::clicked, m_editor, [this] { ValidateExpression(); });
    QObject::connect(Button(kRevert), &QPushButton::clicked, m_editor, [this] {
        LoadExpressionText(true);
        UpdateControls();
    });
    QObject::connect(Button(kInsert), &QPushButton::clicked, m_editor, [this] { InsertFromMenu(); });
    QObject::connect(Button(kAdd), &QPushButton::clicked, m_editor, [this] { AddExpressionInput(); });
    QObject::connect(Button(kRemove), &QPushButton::clicked, m_editor, [this] { RemoveSelectedInputs(); });
    QObject::connect(Button(kDisconnect), &QPushButton::clicked, m_editor, [this] { DisconnectSelectedInputs(); });
    QObject::connect(Button(kSelect), &QPushButton::clicked, m_editor, [this] { SelectInputSource(); });
    QObject::connect(m_inputs, &QTreeWidget::itemSelectionChanged, m_editor, [this] { UpdateControls(); });

    // The provider that is current now is taken directly; the advise call below then reports later
    // changes through OnCurrentProviderChanged.
    ComPtr<IKQSelectionProvider> provider;
    if (SUCCEEDED(KQGetCurrentSelectionProvider(provider.put())))
        HoldSelection(provider.get());
    m_consumerAdvised = SUCCEEDED(KQAdviseSelectionConsumer(&m_xSelectionConsumer, 1, &KQSELECTION_KIND_ANY));

    // RefreshInputs fills the editor's keyword lists and LoadExpressionText ends by colouring the
    // text, so the inputs have to come first. UpdateControls goes last because it reads the rows
    // and m_modified that the other two set.
    RefreshInputs();
    LoadExpressionText(false);
    UpdateControls();

    // The drop site is kept until the page is destroyed and is reused if the window is created
    // again; only its registration is tied to the window.
    if (!m_dropSite)
        m_dropSite = new (std::nothrow) CKQTextExpressionPPGDropSite(this);
    if (m_dropSite)
        RegisterDragDrop(static_cast<HWND>(static_cast<QWidget*>(m_inputs->viewport())), m_dropSite->DropTarget());
    m_exitSinkRegistered = SUCCEEDED(CKQNotifierHelper().Register(&m_xNotifySink, nullptr, 1, L"ApplicationExitSave"));
    return result;
}

// Undoes OnInitDialog while the controls still exist. The question about unapplied text must come
// before the base call and before the pointers are nulled, because ApplyExpression reads the text
// from m_editor.
LRESULT CKQTextExpressionPPG::OnWindowDestroy(HWND window)
{
    if (m_inputs)
        RevokeDragDrop(static_cast<HWND>(static_cast<QWidget*>(m_inputs->viewport())));
    if (m_consumerAdvised)
        KQUnadviseSelectionConsumer(&m_xSelectionConsumer);
    m_consumerAdvised = false;
    HoldSelection(nullptr);
    CKQTextExpression* expression = nullptr;
    if (m_editor && SUCCEEDED(GetInspectedExpression(&expression))) {
        ComPtr<IKQChild> child;
        ComPtr<IUnknown> parent;
        // The question is asked only for an expression that still has a parent. One that has been
        // detached from its owner loses its unapplied text without a prompt.
        if (SUCCEEDED(expression->QueryInterface(IID_IKQChild, child.put_void())) && child &&
            SUCCEEDED(child->GetParent(IID_IUnknown, parent.put())) && parent)
            AskToApply(false);
    }
    if (m_exitSinkRegistered)
        CKQNotifierHelper().Unregister(&m_xNotifySink, 1, L"ApplicationExitSave");
    m_exitSinkRegistered = false;
    const LRESULT result = CKQPropertyPage::OnWindowDestroy(window);
    // Methods that may be called after the window is gone test these pointers. UpdateControls
    // relies on m_inputs being nulled here, together with the emptied button map.
    m_editor = nullptr;
    m_status = nullptr;
    m_inputs = nullptr;
    m_box = nullptr;
    m_buttons.clear();
    return result;
}

HRESULT CKQTextExpressionPPG::PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* object,
                                              const KQPARAMS* params, WORD flags)
{
    // Only the first identifier in the list is looked at. The reload is forced, so a text change
    // made elsewhere, such as by an undo, replaces edits that were not applied yet.
    if (params && params->ulCount > 0 && params->bHasIds && params->pIds &&
        params->pIds[0] == KQPROPID_ExpressionTextChanged && m_editor)
        LoadExpressionText(true);
    return CKQPropertyPage::PropertyChanged(id, value, object, params, flags);
}

// Returns S_FALSE when there is nothing to apply, S_OK after Yes or No, and E_FAIL after Cancel,
// which is offered only when allowCancel is set. No leaves both the editor's text and m_modified
// as they are.
HRESULT CKQTextExpressionPPG::AskToApply(bool allowCancel)
{
    if (!m_modified)
        return S_FALSE;
    const UINT answer = KQMessageBox(GetResourceInstance(), IDS_EXPRESSION_NOT_APPLIED,
                                     IDS_EXPRESSION_NOT_APPLIED_CAPTION,
                                     MB_ICONQUESTION | (allowCancel ? MB_YESNOCANCEL : MB_YESNO));
    if (answer == IDYES) {
        ApplyExpression();
        return S_OK;
    }
    return answer == IDCANCEL ? E_FAIL : S_OK;
}

STDMETHODIMP CKQTextExpressionPPG::XNotifySink::Notify(const wchar_t* name, ULONG, const VARIANT*)
{
    // Cancel is allowed here, and its E_FAIL is handed back to the notifier. OnWindowDestroy asks
    // without Cancel, since it goes on with the teardown whatever the answer is.
    if (name && std::wcscmp(name, L"ApplicationExitSave") == 0)
        return m_owner->AskToApply(true);
    return S_OK;
}

STDMETHODIMP CKQTextExpressionPPG::XSelectionConsumer::OnCurrentProviderChanged(IKQSelectionProvider*,
                                                                                 IKQSelectionProvider* newProvider)
{
    m_owner->HoldSelection(newProvider);
    m_owner->UpdateSelectButton();
    return S_OK;
}

// Takes its own reference to the provider's hierarchy and keeps it in m_selection; null, or a
// provider without that interface, leaves nothing held. The new reference is obtained before the
// old one is released, so passing the same provider again cannot destroy the object in between.
void CKQTextExpressionPPG::HoldSelection(IKQSelectionProvider* provider)
{
    IKQSelectionHierarchy* held = nullptr;
    if (provider && FAILED(provider->QueryInterface(IID_IKQSelectionHierarchy, reinterpret_cast<void**>(&held))))
        held = nullptr;
    if (m_selection)
        m_selection->Release();
    m_selection = held;
}

// Succeeds when exactly one row is selected, its input has a source, and the root object of that
// source has an entry in the current selection hierarchy. On true the caller owns a reference to
// both results and must release them; on false both are null.
bool CKQTextExpressionPPG::SelectableSource(IUnknown** item, IKQSelectionEditor** editor)
{
    *item = nullptr;
    *editor = nullptr;
    CKQTextExpression* expression = nullptr;
    if (!m_inputs || !m_selection || FAILED(GetInspectedExpression(&expression)))
        return false;
    const QList<QTreeWidgetItem*> selected = m_inputs->selectedItems();
    if (selected.size() != 1)
        return false;
    const std::wstring name = selected[0]->text(0).toStdWString();
    std::vector<KQExpressionInput> inputs;
    expression->ListInputs(&inputs);
    ComPtr<IUnknown> source;
    // The loop goes on after a match because each listed source carries a reference that has to be
    // released, whether it is the wanted one or not.
    for (KQExpressionInput& input : inputs) {
        if (input.name == name && input.source)
            source = ComPtr<IUnknown>(input.source);
        if (input.source)
            input.source->Release();
    }
    if (!source)
        return false;
    ComPtr<IUnknown> root;
    if (FAILED(KQGetPropertyRoot(source.get(), IID_IUnknown, root.put_void())) || !root)
        return false;
    ComPtr<IUnknown> found;
    if (FAILED(m_selection->FindEntry(root.get(), found.put(), nullptr)) || !found)
        return false;
    ComPtr<IKQSelectionEditor> selector;
    if (FAILED(m_selection->QueryInterface(IID_IKQSelectionEditor, selector.put_void())) || !selector)
        return false;
    *item = found.detach();
    *editor = selector.detach();
    return true;
}

// Runs the same search as the Select command and throws its results away, so the button is enabled
// exactly when the search succeeds at that moment.
void CKQTextExpressionPPG::UpdateSelectButton()
{
    QPushButton* select = Button(kSelect);
    if (!select)
        return;
    IUnknown* item = nullptr;
    IKQSelectionEditor* editor = nullptr;
    const bool selectable = SelectableSource(&item, &editor);
    if (item)
        item->Release();
    if (editor)
        editor->Release();
    select->setEnabled(selectable);
}

HRESULT CKQTextExpressionPPG::SelectInputSource()
{
    IUnknown* item = nullptr;
    IKQSelectionEditor* editor = nullptr;
    if (!SelectableSource(&item, &editor))
        return S_FALSE;
    auto* id = reinterpret_cast<IKQSelectionIdentifier*>(item);
    const HRESULT hr = editor->Select(1, &id);
    item->Release();
    editor->Release();
    return hr;
}

// Takes screen coordinates, as drag events deliver them, and maps them separately to the header
// and to the viewport. The viewport test is needed because itemAt expects a point in viewport
// coordinates.
QTreeWidgetItem* CKQTextExpressionPPG::RowAtPoint(LONG x, LONG y)
{
    if (!m_inputs)
        return nullptr;
    const QPoint global(static_cast<int>(x), static_cast<int>(y));
    // A point on the column header is on no row.
    const QPoint onHeader = m_inputs->header()->mapFromGlobal(global);
    if (m_inputs->header()->isVisible() && m_inputs->header()->rect().contains(onHeader))
        return nullptr;
    const QPoint onRows = m_inputs->viewport()->mapFromGlobal(global);
    if (!m_inputs->viewport()->rect().contains(onRows))
        return nullptr;
    return m_inputs->itemAt(onRows);
}

HRESULT CKQTextExpressionPPG::GetInputNameAtPoint(LONG x, LONG y, wchar_t* buffer, ULONG size)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    CKQTextExpression* expression = nullptr;
    if (FAILED(GetInspectedExpression(&expression)))
        return E_FAIL;
    QTreeWidgetItem* row = RowAtPoint(x, y);
    if (!row)
        return E_FAIL;
    const std::wstring name = row->text(0).toStdWString();
    // The size counts the terminating null: "Input1" has six characters and needs a size of 7. A
    // name that does not fit is refused, not cut, because a shortened name could be that of
    // another input.
    if (name.size() + 1 > size)
        return E_INVALIDARG;
    std::wmemcpy(buffer, name.c_str(), name.size() + 1);
    return S_OK;
}

// Marks the row under the pointer and clears the others in one pass; over no row, hit is null and
// all marks go. Rows also lose their selection, so that the highlight is the only mark, and
// ClearDropHighlight does not bring the selection back.
HRESULT CKQTextExpressionPPG::HighlightDropRow(LONG x, LONG y)
{
    CKQTextExpression* expression = nullptr;
    if (!m_inputs || FAILED(GetInspectedExpression(&expression)))
        return E_FAIL;
    QTreeWidgetItem* hit = RowAtPoint(x, y);
    for (int i = 0; i < m_inputs->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_inputs->topLevelItem(i);
        const bool target = item == hit;
        item->setSelected(false);
        item->setData(0, kDropHighlightRole, target);
        for (int column = 0; column < 2; ++column)
            item->setBackground(column, target ? m_inputs->palette().highlight() : QBrush());
    }
    return S_OK;
}

void CKQTextExpressionPPG::ClearDropHighlight()
{
    if (!m_inputs)
        return;
    for (int i = 0; i < m_inputs->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_inputs->topLevelItem(i);
        item->setData(0, kDropHighlightRole, false);
        for (int column = 0; column < 2; ++column)
            item->setBackground(column, QBrush());
    }
}

// The drag object takes ownership of the mime data. RunDrag returns when the drag has ended, and
// the drag object is then deleted from the event loop, not on the spot.
HRESULT CKQTextExpressionPPG::BeginInputDrag(int row)
{
    QTreeWidgetItem* item = m_inputs ? m_inputs->topLevelItem(row) : nullptr;
    if (!item)
        return E_INVALIDARG;
    auto* data = new QMimeData();
    data->setText(item->text(0));
    auto* drag = new QDrag(m_inputs);
    drag->setMimeData(data);
    RunDrag(*drag);
    drag->deleteLater();
    return S_OK;
}

void CKQTextExpressionPPG::RunDrag(QDrag& drag)
{
    drag.exec(Qt::CopyAction, Qt::CopyAction);
}

// An input change rebuilds the rows but loads the text without force, so edits in progress
// survive. The text is still recoloured, because the keyword lists have just been refilled.
HRESULT CKQTextExpressionPPG::UpdateUI(REFGUID id, IUnknown* object, const KQPARAMS* params, WORD flags)
{
    const HRESULT hr = CKQPropertyPage::UpdateUI(id, object, params, flags);
    if (m_editor && (id == KQPROPID_InspectedInputsChanged || id == KQPROPID_AllProperties)) {
        RefreshInputs();
        LoadExpressionText(false);
        UpdateControls();
    }
    return hr;
}

// Answers only for the expression undo class and leaves other requests to the base class. The
// caller gets a reference of its own, apart from the one the page keeps in m_undo.
HRESULT CKQTextExpressionPPG::GetUndoHandler(REFIID riid, void** out)
{
    if (riid != CLSID_KQExpressionUndo)
        return CKQPropertyPage::GetUndoHandler(riid, out);
    if (!out)
        return E_POINTER;
    IKQExpressionUndo* undo = Undo();
    if (!undo)
        return E_OUTOFMEMORY;
    undo->AddRef();
    *out = undo;
    return S_OK;
}

// Creates the undo object on first use and keeps it for the life of the page. The returned pointer
// is borrowed, and null when the allocation failed, which callers test.
IKQExpressionUndo* CKQTextExpressionPPG::Undo()
{
    if (!m_undo)
        m_undo = new (std::nothrow) CKQExpressionUndo();
    return m_undo;
}

// Fills the vector with borrowed pointers that must not be released. A missing list counts as no
// objects.
ULONG CKQTextExpressionPPG::InspectedObjects(std::vector<IUnknown*>& objects)
{
    objects.clear();
    IKQProperties** list = GetListOfInspectedObjects();
    for (ULONG i = 0; list && i < GetNbOfInspectedObjects(); ++i)
        objects.push_back(list[i]);
    return static_cast<ULONG>(objects.size());
}

// Works for a single inspected object: none gives E_FAIL, two or more give E_UNEXPECTED, as does
// an object that is not a text expression. The result is a borrowed pointer, and callers here do
// not release it.
HRESULT CKQTextExpressionPPG::GetInspectedExpression(CKQTextExpression** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<IUnknown*> objects;
    const ULONG count = InspectedObjects(objects);
    if (count >= 2)
        return E_UNEXPECTED;
    if (count == 0)
        return E_FAIL;
    ComPtr<IKQIdentify> identify;
    if (!objects[0] || FAILED(objects[0]->QueryInterface(IID_IKQIdentify, identify.put_void())))
        return E_UNEXPECTED;
    *out = static_cast<CKQTextExpression*>(identify->ClassCast(CLSID_KQTextExpression));
    return *out ? S_OK : E_UNEXPECTED;
}

void CKQTextExpressionPPG::ShowStatus(const std::wstring& text, bool error)
{
    if (!m_status)
        return;
    m_status->setPlainText(QString::fromStdWString(text));
    // The colour is set explicitly for normal text too, so the dark red of an earlier error does
    // not carry over to the next message.
    QTextCursor all(m_status->document());
    all.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(error ? kDarkRed : QColor(Qt::black));
    all.mergeCharFormat(format);
}

void CKQTextExpressionPPG::OnTextChanged()
{
    // Changes that arrive while the editor reports itself busy are not taken as user edits, so
    // they do not alter the modified state.
    if (!m_editor || m_editor->IsBusy())
        return;
    // m_marking is set while MarkEditorLine works. Without this test, a change signal raised by
    // the marking itself would wipe the mark just made.
    if (!m_marking)
        m_editor->ClearLineMark();
    // The text is compared, not just flagged as touched, so typing a change and then taking it
    // back makes the page unmodified again.
    m_modified = m_editor->toPlainText().toStdWString() != m_saved;
    SetPageDirtyState(m_modified ? TRUE : FALSE);
    UpdateControls();
}

// Without force, unapplied edits are kept and only the colouring is redone; with force, they are
// replaced by the expression's text. A failure to find the expression returns before the editor is
// touched.
HRESULT CKQTextExpressionPPG::LoadExpressionText(bool force)
{
    if (!m_editor)
        return E_UNEXPECTED;
    if (!m_modified || force) {
        CKQTextExpression* expression = nullptr;
        const HRESULT hr = GetInspectedExpression(&expression);
        if (FAILED(hr))
            return hr;
        BSTR text = nullptr;
        const std::wstring current = SUCCEEDED(expression->GetExpressionText(&text)) && text ? text : L"";
        SysFreeString(text);
        // m_saved is updated before SetText, so a change signal handled in between compares the
        // new text with the new reference and not with the old one.
        m_saved = current;
        m_editor->SetText(QString::fromStdWString(current));
        m_modified = false;
        SetPageDirtyState(FALSE);
        std::wstring status;
        expression->GetStatusText(&status);
        // Any compile result other than 0 is shown as an error, including success codes such as
        // S_FALSE.
        ShowStatus(status.empty() ? L"<No Status>" : status, expression->GetCompileResult() != 0);
    }
    m_editor->ColorAll();
    return S_OK;
}

// Common first step of Validate and Apply. On success it leaves the "Validating" message standing,
// and the caller has to replace it; on failure after the editor test it has already shown the
// reason.
HRESULT CKQTextExpressionPPG::ExpressionToCheck(CKQTextExpression** expression, std::wstring* text)
{
    ShowStatus(L"Validating expression...", false);
    if (!m_editor)
        return E_UNEXPECTED;
    m_editor->ClearLineMark();
    if (FAILED(GetInspectedExpression(expression))) {
        ShowStatus(kNotInspecting, false);
        return E_FAIL;
    }
    *text = m_editor->toPlainText().toStdWString();
    if (text->empty()) {
        ShowStatus(L"Error: Empty expression text.", true);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKQTextExpressionPPG::ValidateExpression()
{
    CKQTextExpression* expression = nullptr;
    std::wstring text;
    if (FAILED(ExpressionToCheck(&expression, &text)))
        return E_FAIL;
    std::wstring message;
    // The editor's text is checked without touching m_saved or m_modified, so a valid text still
    // counts as unapplied afterwards.
    const HRESULT hr = expression->CheckExpressionText(text.c_str(), &message);
    ShowStatus(message, FAILED(hr));
    return hr;
}

HRESULT CKQTextExpressionPPG::ApplyExpression()
{
    CKQTextExpression* expression = nullptr;
    std::wstring text;
    if (FAILED(ExpressionToCheck(&expression, &text)))
        return E_FAIL;
    std::vector<IUnknown*> objects;
    const ULONG count = InspectedObjects(objects);
    IKQExpressionUndo* undo = Undo();
    // The new text reaches the expression through an undo event, so that it can be taken back.
    // ExpressionToCheck has already refused anything but one inspected expression, so count is 1
    // here.
    if (count && undo) {
        tagKqUndoEvent* event = nullptr;
        if (SUCCEEDED(undo->CreateTextEvent(count, objects.data(), text.c_str(), &event))) {
            undo->SetEventFlags(event, KQEXPRESSION_EVENT_FLAG);
            undo->CloseEvent(event);
        }
    }
    // The compile result is read after the event has been closed, so that it can reflect the text
    // just applied.
    if (SUCCEEDED(expression->GetCompileResult())) {
        m_saved = text;
        m_modified = false;
    }
    // The forced load shows what the expression now holds along with its status, even if compiling
    // failed.
    return LoadExpressionText(true);
}

// Uses the list of inspected objects directly and not GetInspectedExpression, so it also works
// with several objects inspected. The input's name is passed as null, since no row supplies one.
HRESULT CKQTextExpressionPPG::AddExpressionInput()
{
    std::vector<IUnknown*> objects;
    const ULONG count = InspectedObjects(objects);
    IKQExpressionUndo* undo = Undo();
    if (!count || !undo)
        return S_FALSE;
    tagKqUndoEvent* event = nullptr;
    HRESULT hr = undo->CreateInputEvent(KQEXPRESSION_CONNECT, count, objects.data(), nullptr, &event);
    if (FAILED(hr))
        return hr;
    undo->SetEventFlags(event, KQEXPRESSION_EVENT_FLAG);
    return undo->CloseEvent(event);
}

HRESULT CKQTextExpressionPPG::RemoveOrDisconnect(bool remove)
{
    if (!m_inputs)
        return E_UNEXPECTED;
    std::vector<IUnknown*> objects;
    const ULONG count = InspectedObjects(objects);
    IKQExpressionUndo* undo = Undo();
    // Names and properties are copied out before any event is made, because a change of inputs can
    // lead to RefreshInputs, which deletes the row items.
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    for (int i = 0; i < m_inputs->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_inputs->topLevelItem(i);
        if (item->isSelected())
            rows.emplace_back(item->text(0).toStdWString(), item->text(1).toStdWString());
    }
    // This return comes before OpenComplexEvent, so each opened complex event is matched by the
    // close after the loop.
    if (rows.empty() || !count || !undo)
        return S_FALSE;
    undo->OpenComplexEvent();
    for (const auto& [name, property] : rows) {
        tagKqUndoEvent* event = nullptr;
        // A connected input is disconnected before it is removed, as two separate events. With
        // Input0 connected and Input1 not, Remove makes three events: disconnect Input0, remove
        // Input0, remove Input1. Disconnect makes just the first.
        if (property != kNotConnected) {
            // The call takes one name per object, so the same name is allocated count times. The
            // strings are freed below whether or not the event could be created.
            std::vector<BSTR> names(count);
            for (BSTR& n : names)
                n = SysAllocString(name.c_str());
            if (SUCCEEDED(undo->CreateConnectionEvent(KQEXPRESSION_DISCONNECT, count, objects.data(), nullptr,
                                                      names.data(), &event))) {
                undo->SetEventFlags(event, KQEXPRESSION_EVENT_FLAG);
                undo->CloseEvent(event);
            }
            for (BSTR n : names)
                SysFreeString(n);
        }
        if (remove &&
            SUCCEEDED(undo->CreateInputEvent(KQEXPRESSION_DISCONNECT, count, objects.data(), name.c_str(), &event))) {
            undo->SetEventFlags(event, KQEXPRESSION_EVENT_FLAG);
            undo->CloseEvent(event);
        }
    }
    undo->CloseComplexEvent();
    return S_OK;
}

HRESULT CKQTextExpressionPPG::RemoveSelectedInputs()
{
    return RemoveOrDisconnect(true);
}

HRESULT CKQTextExpressionPPG::DisconnectSelectedInputs()
{
    return RemoveOrDisconnect(false);
}

HRESULT CKQTextExpressionPPG::RefreshInputs()
{
    if (!m_inputs || !m_editor)
        return E_UNEXPECTED;
    // Rows and keywords are cleared before the expression is looked up, so with none or several
    // inspected the list ends up empty instead of showing old inputs.
    m_inputs->clear();
    m_editor->ClearKeywords(1);
    m_editor->ClearKeywords(2);
    CKQTextExpression* expression = nullptr;
    HRESULT hr = GetInspectedExpression(&expression);
    if (FAILED(hr))
        return hr;
    std::vector<KQExpressionInput> inputs;
    expression->ListInputs(&inputs);
    int row = 0;
    for (KQExpressionInput& input : inputs) {
        std::wstring property = kNotConnected;
        // Index into InputIcons: 3 for no source, and for a source 2 if it is an animation curve,
        // otherwise 1 if fixed and 0 if editable. The curve test comes first, so a curve is shown
        // as one even when its source is fixed.
        int image = 3;
        if (input.source) {
            BSTR path = nullptr;
            if (SUCCEEDED(expression->GetPropertyPath(input.source, &path)) && path)
                property = path;
            SysFreeString(path);
            ComPtr<IUnknown> curve;
            if (SUCCEEDED(input.source->QueryInterface(IID_IFCurve, curve.put_void())) && curve)
                image = 2;
            else
                image = expression->IsInputSourceFixed(InputNumber(input.name)) ? 1 : 0;
            input.source->Release();
        }
        // Connected inputs go into keyword group 1 and unconnected ones into group 2, with a blank
        // on either side of the name, as in " Input0 ". The source was released above, so its
        // pointer is only tested for null here.
        m_editor->AddKeywords(input.source ? 1 : 2, L" " + input.name + L" ");
        auto* item = new QTreeWidgetItem(m_inputs);
        item->setText(0, QString::fromStdWString(input.name));
        item->setText(1, QString::fromStdWString(property));
        item->setIcon(0, InputIcons()[static_cast<std::size_t>(image)]);
        item->setData(0, kImageRole, image);
        item->setData(0, Qt::UserRole, row++);
    }
    return S_OK;
}

// Sets the buttons and the box title from the selection and m_modified. The buttons are used
// without a null test; that holds because they exist whenever m_inputs is set and signals are
// connected.
void CKQTextExpressionPPG::UpdateControls()
{
    if (!m_inputs)
        return;
    const int selected = static_cast<int>(m_inputs->selectedItems().size());
    Button(kRemove)->setEnabled(selected >= 1);
    Button(kDisconnect)->setEnabled(selected >= 1);
    // The search behind UpdateSelectButton needs exactly one row, so for any other number the
    // button is simply disabled.
    if (selected == 1)
        UpdateSelectButton();
    else
        Button(kSelect)->setEnabled(false);
    for (int id : {kRevert, kValidate, kApply})
        Button(id)->setEnabled(m_modified);
    m_box->setTitle(m_modified ? QStringLiteral("Expression (modified)") : QStringLiteral("Expression"));
}

void CKQTextExpressionPPG::FocusEditor(bool atEnd)
{
    if (!m_editor)
        return;
    // textCursor returns a copy, so moving it has no effect on the editor until it is set back.
    QTextCursor cursor = m_editor->textCursor();
    cursor.movePosition(atEnd ? QTextCursor::End : QTextCursor::Start);
    m_editor->setTextCursor(cursor);
    m_editor->setFocus();
}

HRESULT CKQTextExpressionPPG::InsertFromMenu()
{
    if (!m_inputs || !m_editor)
        return E_UNEXPECTED;
    std::vector<std::wstring> entries;
    std::vector<std::wstring> names;
    for (int i = 0; i < m_inputs->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_inputs->topLevelItem(i);
        // The menu shows the input with its property, such as "Input0", a tab and "(<Not
        // Connected>)", while names keeps the bare input name at the same index.
        entries.push_back(item->text(0).toStdWString() + L"\t(" + item->text(1).toStdWString() + L")");
        names.push_back(item->text(0).toStdWString());
    }
    const QPoint at = QCursor::pos();
    std::wstring text;
    const HRESULT hr = KQShowExpressionInsertMenu(nullptr, at.x(), at.y(), entries, &text);
    // Any result other than S_OK, success codes included, ends the command without inserting
    // anything.
    if (hr != S_OK)
        return hr;
    // If the chosen text is one of the input entries, only the name is inserted, so the entry
    // above becomes "Input0". Any other menu choice is inserted as it came.
    auto it = std::find(entries.begin(), entries.end(), text);
    if (it != entries.end())
        text = names[it - entries.begin()];
    // The insertion goes through the editor's document, so a selection is replaced and the change
    // is noticed like typed text.
    m_editor->textCursor().insertText(QString::fromStdWString(text));
    return S_OK;
}

HRESULT CKQTextExpressionPPG::MarkEditorLine(int line, int column)
{
    if (!m_editor)
        return E_UNEXPECTED;
    // Set only around the call so that OnTextChanged leaves the line mark alone; later typing
    // finds it false again and clears the mark.
    m_marking = true;
    const HRESULT hr = m_editor->MarkLine(line, column);
    m_marking = false;
    return hr;
}

} // namespace dovrik
