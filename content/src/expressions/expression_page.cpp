#include "expressions/expression_page.h"

#include "expressions/expression_parser.h"
#include "expressions/expression_undo.h"
#include "expressions/insert_menu.h"
#include "expressions/text_expression.h"
#include "module.h"

#include <corbel/identify.h>

#include <QCursor>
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

namespace dovrik {

namespace {

using platform::ComPtr;

// {BC006ED0-9EC7-11CF-A031-00A024189A66}: the inputs of an inspected object changed
DEFINE_GUID(KQPROPID_InspectedInputsChanged, 0xBC006ED0, 0x9EC7, 0x11CF, 0xA0, 0x31, 0x00, 0xA0, 0x24, 0x18, 0x9A,
            0x66);

const wchar_t* const kNotConnected = L"<Not Connected>";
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

void CKQStatusWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTextCursor at = cursorForPosition(event->position().toPoint());
    const QTextBlock block = at.block();
    const std::wstring line = block.text().left(1024).toStdWString();
    LONG number = 0;
    LONG column = 0;
    if (KQParseMessagePosition(line.c_str(), &number, &column) == S_OK &&
        m_page->MarkEditorLine(number, column) == S_OK) {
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
        setTextCursor(QTextCursor(block));
    }
    event->accept();
}

CKQTextExpressionPPG::CKQTextExpressionPPG() : CKQPropertyPage(3403, 4000)
{
}

CKQTextExpressionPPG::~CKQTextExpressionPPG()
{
    if (m_undo)
        m_undo->Release();
}

HINSTANCE CKQTextExpressionPPG::GetResourceInstance()
{
    return ModuleInstance();
}

QPushButton* CKQTextExpressionPPG::Button(int id) const
{
    auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

BOOL CKQTextExpressionPPG::OnInitDialog()
{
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
    m_inputs = new QTreeWidget(inputsBox);
    m_inputs->setColumnCount(2);
    m_inputs->setHeaderLabels({QStringLiteral("Input"), QStringLiteral("Property")});
    m_inputs->setRootIsDecorated(false);
    m_inputs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_inputs->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_inputs->setColumnWidth(0, 75);
    m_inputs->header()->setStretchLastSection(true);
    inputsLayout->addWidget(m_inputs);
    auto* inputButtons = new QHBoxLayout();
    button(inputsBox, inputButtons, kAdd, "Add");
    button(inputsBox, inputButtons, kRemove, "Remove");
    button(inputsBox, inputButtons, kDisconnect, "Disconnect");
    button(inputsBox, inputButtons, kSelect, "Select");
    inputsLayout->addLayout(inputButtons);
    layout->addWidget(inputsBox, 2);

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
    QObject::connect(m_inputs, &QTreeWidget::itemSelectionChanged, m_editor, [this] { UpdateControls(); });

    RefreshInputs();
    LoadExpressionText(false);
    UpdateControls();
    return result;
}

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

IKQExpressionUndo* CKQTextExpressionPPG::Undo()
{
    if (!m_undo)
        m_undo = new (std::nothrow) CKQExpressionUndo();
    return m_undo;
}

ULONG CKQTextExpressionPPG::InspectedObjects(std::vector<IUnknown*>& objects)
{
    objects.clear();
    IKQProperties** list = GetListOfInspectedObjects();
    for (ULONG i = 0; list && i < GetNbOfInspectedObjects(); ++i)
        objects.push_back(list[i]);
    return static_cast<ULONG>(objects.size());
}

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
    QTextCursor all(m_status->document());
    all.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(error ? kDarkRed : QColor(Qt::black));
    all.mergeCharFormat(format);
}

void CKQTextExpressionPPG::OnTextChanged()
{
    if (!m_editor || m_editor->IsBusy())
        return;
    if (!m_marking)
        m_editor->ClearLineMark();
    m_modified = m_editor->toPlainText().toStdWString() != m_saved;
    SetPageDirtyState(m_modified ? TRUE : FALSE);
    UpdateControls();
}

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
        m_saved = current;
        m_editor->SetText(QString::fromStdWString(current));
        m_modified = false;
        SetPageDirtyState(FALSE);
        std::wstring status;
        expression->GetStatusText(&status);
        ShowStatus(status.empty() ? L"<No Status>" : status, expression->GetCompileResult() != 0);
    }
    m_editor->ColorAll();
    return S_OK;
}

HRESULT CKQTextExpressionPPG::ValidateExpression()
{
    ShowStatus(L"Validating expression...", false);
    if (m_editor)
        m_editor->ClearLineMark();
    CKQTextExpression* expression = nullptr;
    if (FAILED(GetInspectedExpression(&expression))) {
        ShowStatus(kNotInspecting, false);
        return E_FAIL;
    }
    const std::wstring text = m_editor->toPlainText().toStdWString();
    if (text.empty()) {
        ShowStatus(L"Error: Empty expression text.", true);
        return E_FAIL;
    }
    std::wstring message;
    const HRESULT hr = expression->CheckExpressionText(text.c_str(), &message);
    ShowStatus(message, FAILED(hr));
    return hr;
}

HRESULT CKQTextExpressionPPG::ApplyExpression()
{
    ShowStatus(L"Validating expression...", false);
    if (m_editor)
        m_editor->ClearLineMark();
    CKQTextExpression* expression = nullptr;
    if (FAILED(GetInspectedExpression(&expression))) {
        ShowStatus(kNotInspecting, false);
        return E_FAIL;
    }
    const std::wstring text = m_editor->toPlainText().toStdWString();
    if (text.empty()) {
        ShowStatus(L"Error: Empty expression text.", true);
        return E_FAIL;
    }
    std::vector<IUnknown*> objects;
    const ULONG count = InspectedObjects(objects);
    IKQExpressionUndo* undo = Undo();
    if (count && undo) {
        tagKqUndoEvent* event = nullptr;
        if (SUCCEEDED(undo->CreateTextEvent(count, objects.data(), text.c_str(), &event))) {
            undo->SetEventFlags(event, KQEXPRESSION_EVENT_FLAG);
            undo->CloseEvent(event);
        }
    }
    if (SUCCEEDED(expression->GetCompileResult())) {
        m_saved = text;
        m_modified = false;
    }
    return LoadExpressionText(true);
}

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
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    for (int i = 0; i < m_inputs->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_inputs->topLevelItem(i);
        if (item->isSelected())
            rows.emplace_back(item->text(0).toStdWString(), item->text(1).toStdWString());
    }
    if (rows.empty() || !count || !undo)
        return S_FALSE;
    undo->OpenComplexEvent();
    for (const auto& [name, property] : rows) {
        tagKqUndoEvent* event = nullptr;
        if (property != kNotConnected) {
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
    m_inputs->clear();
    m_editor->ClearKeywords(1);
    m_editor->ClearKeywords(2);
    CKQTextExpression* expression = nullptr;
    HRESULT hr = GetInspectedExpression(&expression);
    if (FAILED(hr))
        return hr;
    std::vector<KQExpressionInput> inputs;
    expression->ListInputs(&inputs);
    for (KQExpressionInput& input : inputs) {
        std::wstring property = kNotConnected;
        if (input.source) {
            BSTR path = nullptr;
            if (SUCCEEDED(expression->GetPropertyPath(input.source, &path)) && path)
                property = path;
            SysFreeString(path);
            input.source->Release();
        }
        m_editor->AddKeywords(input.source ? 1 : 2, L" " + input.name + L" ");
        auto* item = new QTreeWidgetItem(m_inputs);
        item->setText(0, QString::fromStdWString(input.name));
        item->setText(1, QString::fromStdWString(property));
    }
    return S_OK;
}

void CKQTextExpressionPPG::UpdateControls()
{
    if (!m_inputs)
        return;
    const int selected = static_cast<int>(m_inputs->selectedItems().size());
    Button(kRemove)->setEnabled(selected >= 1);
    Button(kDisconnect)->setEnabled(selected >= 1);
    // Selecting a source needs the application's selection, which this page does not reach.
    Button(kSelect)->setEnabled(false);
    for (int id : {kRevert, kValidate, kApply})
        Button(id)->setEnabled(m_modified);
    m_box->setTitle(m_modified ? QStringLiteral("Expression (modified)") : QStringLiteral("Expression"));
}

void CKQTextExpressionPPG::FocusEditor(bool atEnd)
{
    if (!m_editor)
        return;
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
        entries.push_back(item->text(0).toStdWString() + L"\t(" + item->text(1).toStdWString() + L")");
        names.push_back(item->text(0).toStdWString());
    }
    const QPoint at = QCursor::pos();
    std::wstring text;
    const HRESULT hr = KQShowExpressionInsertMenu(nullptr, at.x(), at.y(), entries, &text);
    if (hr != S_OK)
        return hr;
    auto it = std::find(entries.begin(), entries.end(), text);
    if (it != entries.end())
        text = names[it - entries.begin()];
    m_editor->textCursor().insertText(QString::fromStdWString(text));
    return S_OK;
}

HRESULT CKQTextExpressionPPG::MarkEditorLine(int line, int column)
{
    if (!m_editor)
        return E_UNEXPECTED;
    m_marking = true;
    const HRESULT hr = m_editor->MarkLine(line, column);
    m_marking = false;
    return hr;
}

} // namespace dovrik
