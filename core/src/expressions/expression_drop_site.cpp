// Dropping one property onto others links them through expressions.

#include <corbel/expression_drop_site.h>

#include "text_format.h"

#include <corbel/anim_editor.h>
#include <corbel/graph_connections.h>
#include <corbel/guid_filter.h>
#include <corbel/message_box.h>
#include <corbel/node_queries.h>
#include <corbel/preset_files.h>

#include <platform/inproc.h>
#include <platform/winuser.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

using corbel::detail::CorbelString;
using corbel::detail::FormatText;
using platform::ComPtr;

namespace {

constexpr UINT kCantDropCaption = 594;
constexpr UINT kCycleText = 595;
constexpr UINT kOtherHierarchyText = 596;
constexpr UINT kNewExpressionText = 597;
constexpr UINT kCopyAnimationText = 598;
constexpr UINT kMoveAnimationText = 599;
constexpr UINT kConnectedInputText = 600;
constexpr UINT kDisconnectedInputText = 601;
constexpr UINT kNewInputText = 602;

// Command 0 is kept for headings and for a menu closed without a choice. Inputs are numbered from
// kFirstInputCommand by their index, so the fixed commands have to stay below that value.
constexpr UINT kNewExpressionCommand = 10000;
constexpr UINT kCopyAnimationCommand = 10001;
constexpr UINT kMoveAnimationCommand = 10002;
constexpr UINT kNewInputCommand = 10003;
constexpr UINT kFirstInputCommand = 20000;

// Counted in characters, including the terminating null.
constexpr ULONG kInputNameSize = 260;
constexpr const wchar_t* kInputPrefix = L"   --> ";

// Owns an array of strings.
struct BstrList {
    std::vector<BSTR> items;
    // The list frees whatever is put in it, so a string handed over must not be freed by its
    // former holder as well.
    ~BstrList()
    {
        for (BSTR item : items)
            SysFreeString(item);
    }
};

QString Text(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

void AddCommand(QMenu& menu, const QString& text, UINT command)
{
    menu.addAction(text)->setData(command);
}

// The heading is disabled so that it can't be picked, and its data of 0 would read as no choice in
// any case.
void AddHeading(QMenu& menu, const QString& text)
{
    QAction* heading = menu.addAction(text);
    heading->setEnabled(false);
    heading->setData(0u);
}

// The expression's inputs as (name, display text) items.
HRESULT InputItems(IKQPropertyExpression* expression, std::vector<std::wstring>& names,
                   std::vector<std::wstring>& texts)
{
    ComPtr<IKQEnumExpressionInputs> inputs;
    HRESULT hr = expression->EnumInputs(inputs.put());
    if (FAILED(hr))
        return hr;
    if (!inputs)
        return S_OK;
    // Inputs are fetched one at a time until Next fails or delivers nothing. Each name and source
    // fetched belongs to this loop, which has to free or release it on every way out.
    for (;;) {
        BSTR name = nullptr;
        IUnknown* source = nullptr;
        ULONG fetched = 0;
        hr = inputs->Next(1, &name, &source, &fetched);
        // Running out of inputs is the normal end and gives S_OK; only a failure code from Next is
        // passed on. Items gathered before a failure stay in the two vectors.
        if (FAILED(hr) || fetched == 0) {
            SysFreeString(name);
            if (source)
                source->Release();
            return FAILED(hr) ? hr : S_OK;
        }
        const std::wstring input = name ? name : L"";
        SysFreeString(name);
        std::wstring text;
        // An input with a source shows the path of the property that feeds it, or an empty path
        // when none comes back. An input without one gets the disconnected text.
        if (source) {
            BSTR path = nullptr;
            expression->GetPropertyPath(source, &path);
            source->Release();
            text = FormatText(CorbelString(kConnectedInputText).c_str(), input.c_str(), path ? path : L"");
            SysFreeString(path);
        } else {
            text = FormatText(CorbelString(kDisconnectedInputText).c_str(), input.c_str());
        }
        // Both vectors grow together, so an index into the display texts also finds the bare name
        // that is returned to the caller.
        names.push_back(input);
        texts.push_back(kInputPrefix + text);
    }
}

void ShowCantDrop(UINT textId)
{
    KQMessageBox(CorbelString(textId).c_str(), CorbelString(kCantDropCaption).c_str(), MB_OK | MB_SYSTEMMODAL);
}

} // namespace

// S_OK comes with one KQEXPRESSIONDROP_ value in choice; S_FALSE means the menu was closed without
// a choice. The input name is set only for KQEXPRESSIONDROP_EXISTINGINPUT, and the caller must
// free it with SysFreeString.
HRESULT KQExpressionShowDropMenu(QWidget* owner, IUnknown* expression, DWORD allowed, int x, int y, DWORD* choice,
                                 BSTR* inputName)
{
    if (!choice || !inputName)
        return E_POINTER;
    *choice = 0;
    *inputName = nullptr;

    QMenu menu(owner);
    const QString indent = QStringLiteral("    ");
    struct General {
        DWORD flag;
        UINT text;
        UINT command;
    };
    static constexpr General kGeneral[] = {
        {KQEXPRESSIONDROP_NEWEXPRESSION, kNewExpressionText, kNewExpressionCommand},
        {KQEXPRESSIONDROP_COPYANIMATION, kCopyAnimationText, kCopyAnimationCommand},
        {KQEXPRESSIONDROP_MOVEANIMATION, kMoveAnimationText, kMoveAnimationCommand},
    };
    // The heading is added just before the first permitted item, so a group with no permitted
    // items leaves no heading behind.
    bool general = false;
    for (const General& item : kGeneral) {
        if (!(allowed & item.flag))
            continue;
        if (!general)
            AddHeading(menu, QStringLiteral("General"));
        general = true;
        AddCommand(menu, indent + Text(CorbelString(item.text)), item.command);
    }

    // The expression is optional. When it is null or lacks the expression interface, the menu
    // holds general items at most, whatever input flags are allowed.
    ComPtr<IKQPropertyExpression> face;
    if (expression)
        expression->QueryInterface(IID_IKQPropertyExpression, face.put_void());
    std::vector<std::wstring> names;
    bool connections = false;
    if (face) {
        std::vector<std::wstring> texts;
        if (allowed & KQEXPRESSIONDROP_EXISTINGINPUT) {
            HRESULT hr = InputItems(face.get(), names, texts);
            if (FAILED(hr))
                return hr;
        }
        for (size_t i = 0; i < texts.size(); ++i) {
            if (!connections)
                AddHeading(menu, QStringLiteral("Connect to..."));
            connections = true;
            // The position is encoded in the command: the third input, i = 2, gets 20002 and is
            // turned back into names[2] after the menu closes.
            AddCommand(menu, Text(texts[i]), kFirstInputCommand + static_cast<UINT>(i));
        }
        if (allowed & KQEXPRESSIONDROP_NEWINPUT) {
            // The heading may already stand above the existing inputs; it is added here only when
            // that group came out empty.
            if (!connections)
                AddHeading(menu, QStringLiteral("Connect to..."));
            connections = true;
            AddCommand(menu, Text(kInputPrefix + CorbelString(kNewInputText)), kNewInputCommand);
        }
    }

    // Items of the menu report through its signal as well as through exec.
    QAction* chosen = nullptr;
    QObject::connect(&menu, &QMenu::triggered, &menu, [&chosen](QAction* action) { chosen = action; });
    if (QAction* returned = menu.exec(QPoint(x, y)))
        chosen = returned;
    // An action that was never set counts as command 0, the same as closing the menu.
    const UINT command = chosen ? chosen->data().toUInt() : 0;
    switch (command) {
    case 0: return S_FALSE;
    case kNewExpressionCommand: *choice = KQEXPRESSIONDROP_NEWEXPRESSION; return S_OK;
    case kCopyAnimationCommand: *choice = KQEXPRESSIONDROP_COPYANIMATION; return S_OK;
    case kMoveAnimationCommand: *choice = KQEXPRESSIONDROP_MOVEANIMATION; return S_OK;
    case kNewInputCommand: *choice = KQEXPRESSIONDROP_NEWINPUT; return S_OK;
    default: break;
    }
    // The lower bound is tested first because the subtraction is unsigned: a smaller command would
    // wrap to a huge index. The upper bound keeps the index inside names.
    if (command >= kFirstInputCommand && command - kFirstInputCommand < names.size()) {
        BSTR name = SysAllocString(names[command - kFirstInputCommand].c_str());
        if (!name)
            return E_OUTOFMEMORY;
        *inputName = name;
        *choice = KQEXPRESSIONDROP_EXISTINGINPUT;
        return S_OK;
    }
    return E_UNEXPECTED;
}

// clang-format off
KQ_BEGIN_INTERFACE_MAP(CKQExpressionDropSite, CKQCOMObject)
    KQ_INTERFACE_PART(CKQExpressionDropSite, IID_IDropTarget, m_dropTarget)
KQ_END_INTERFACE_MAP()
// clang-format on

CKQExpressionDropSite::CKQExpressionDropSite() = default;

// The target index is not used: each call makes a new instance of the default expression class.
// The instance is not attached to anything yet; LinkTargets does that later through
// SetTargetSource.
HRESULT CKQExpressionDropSite::GetOrCreateExpression(ULONG, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return CoCreateInstance(KQGetDefaultExpressionCLSID(), nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

// Gives the same name whatever the drop point. A short buffer gets a cut but terminated name: with
// size 4, three characters are copied and the result is "Inp".
HRESULT CKQExpressionDropSite::GetInputName(POINTL, wchar_t* buffer, ULONG size)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    const std::wstring name = L"Input1";
    const size_t count = std::min<size_t>(name.size(), size - 1);
    name.copy(buffer, count);
    buffer[count] = L'\0';
    return S_OK;
}

// Linking is the only effect taken, so a source offering just copy and move is masked to zero and
// refused, even if its class would pass the filter. A refusal is reported through the effect with
// S_OK, not through an error code.
HRESULT CKQExpressionDropSite::OnDragEnter(const QMimeData* data, DWORD keyState, POINTL, DWORD* effect)
{
    if (!effect)
        return E_POINTER;
    *effect &= DROPEFFECT_LINK;
    // Cleared before the data is examined, so that an early return can't leave the acceptance of
    // an earlier drag standing.
    m_accepted = false;
    CLSID dragged = GUID_NULL;
    if (!data || KQGetPresetCLSID(data, &dragged) != S_OK) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    // A property's animation variable is always accepted.
    if (dragged != CLSID_KQVarDoubleToDouble && CGUIDFilter(KQFAMILY_Expressions, true).IsAccepted(dragged) != S_OK)
        *effect = DROPEFFECT_NONE;
    m_accepted = *effect != DROPEFFECT_NONE;
    // Remembered from the start of the drag because OnDrop doesn't look at its own key state;
    // LinkTargets reads this flag to decide about the menu.
    m_rightButtonDrag = (keyState & MK_RBUTTON) != 0;
    return S_OK;
}

// The verdict of OnDragEnter is reused without looking at the data again. An accepted drag leaves
// the effect as offered: copy and link together pass through, and the widget's filter then answers
// with link.
HRESULT CKQExpressionDropSite::OnDragOver(DWORD, POINTL, DWORD* effect)
{
    if (!effect)
        return E_POINTER;
    if (!m_accepted)
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CKQExpressionDropSite::OnDragLeave()
{
    m_accepted = false;
    return S_OK;
}

// Once the drag was accepted and the undo object exists, the outcome shows in the effect alone:
// DROPEFFECT_LINK when LinkTargets returned S_OK, DROPEFFECT_NONE when it refused or failed, with
// S_OK returned in both cases.
HRESULT CKQExpressionDropSite::OnDrop(const QMimeData* data, DWORD, POINTL point, DWORD* effect)
{
    if (!effect)
        return E_POINTER;
    if (!m_accepted) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    // The acceptance is used up here, so another drop needs a new OnDragEnter first.
    m_accepted = false;
    *effect = DROPEFFECT_NONE;
    if (GetNumTargets() == 0)
        return E_UNEXPECTED;

    ComPtr<IKQExpressionUndo> undo;
    HRESULT hr =
        CoCreateInstance(CLSID_KQExpressionUndo, nullptr, CLSCTX_INPROC_SERVER, IID_IKQExpressionUndo, undo.put_void());
    if (FAILED(hr))
        return hr;
    // Opened before LinkTargets and closed after it whatever the result, so the events it makes
    // for the drop are enclosed in one complex event.
    undo->OpenComplexEvent();
    ComPtr<IKQMediaNode> dragged;
    if (data && KQGetPresetObjectFromDataObject(data, IID_IKQMediaNode, dragged.put_void()) == S_OK && dragged &&
        LinkTargets(undo.get(), dragged.get(), point) == S_OK)
        *effect = DROPEFFECT_LINK;
    undo->CloseComplexEvent();
    return S_OK;
}

// Returns S_OK when the inputs were linked, S_FALSE when the user cancelled or the drop was
// refused with a message, and a failure code otherwise. The caller must have opened the complex
// event and made sure there is at least one target.
HRESULT CKQExpressionDropSite::LinkTargets(IKQExpressionUndo* undo, IKQMediaNode* dragged, POINTL point)
{
    const ULONG count = GetNumTargets();

    // A single target already driven by an expression may offer the choice
    // of its inputs on a right-button drop.
    ComPtr<IKQMediaNode> existing;
    // When set, the input names come from the undo object's input event instead of from the names
    // list.
    bool newInputs = false;
    bool chosen = false;
    BstrList names;
    if (count == 1) {
        ComPtr<IKQMediaNode> source;
        ComPtr<IKQPropertyExpression> face;
        // The menu needs all of these: a source on the target, an expression interface on that
        // source, an input flag in m_menuFlags and a drag begun with the right button. If one is
        // absent, the drop goes on with a new expression.
        if (SUCCEEDED(GetTargetSource(0, IID_IKQMediaNode, source.put_void())) && source &&
            SUCCEEDED(source->QueryInterface(IID_IKQPropertyExpression, face.put_void())) && face &&
            (m_menuFlags & (KQEXPRESSIONDROP_EXISTINGINPUT | KQEXPRESSIONDROP_NEWINPUT)) && m_rightButtonDrag) {
            DWORD choice = 0;
            BSTR input = nullptr;
            const HRESULT hr =
                KQExpressionShowDropMenu(QApplication::activeWindow(), source.get(),
                                         m_menuFlags & (KQEXPRESSIONDROP_EXISTINGINPUT | KQEXPRESSIONDROP_NEWINPUT),
                                         point.x, point.y, &choice, &input);
            if (hr == S_FALSE)
                return S_FALSE;
            // Any other answer ends the drop as a cancelled one, so a failure inside the menu
            // changes nothing on the target.
            if (hr != S_OK || (choice != KQEXPRESSIONDROP_EXISTINGINPUT && choice != KQEXPRESSIONDROP_NEWINPUT)) {
                SysFreeString(input);
                return S_FALSE;
            }
            // The list takes ownership of the chosen name. A new input has no name yet; it gets
            // one from the input event further down.
            if (choice == KQEXPRESSIONDROP_EXISTINGINPUT)
                names.items.push_back(input);
            else
                newInputs = true;
            chosen = true;
            existing = source;
        }
    }
    if (!chosen) {
        wchar_t name[kInputNameSize] = {};
        // All targets get the same input name, but each needs its own copy, because the connect
        // call takes an array parallel to the targets. Three targets give three "Input1" strings
        // with the GetInputName of this class.
        if (SUCCEEDED(GetInputName(point, name, kInputNameSize))) {
            name[kInputNameSize - 1] = L'\0';
            for (ULONG i = 0; i < count; ++i) {
                BSTR copy = SysAllocString(name);
                if (!copy)
                    return E_OUTOFMEMORY;
                names.items.push_back(copy);
            }
        } else {
            // A site that supplies no name has its inputs created and named through the input
            // event.
            newInputs = true;
        }
    }

    // Every target is checked before any of them changes, so that a drop
    // refused at a later target leaves the earlier ones as they were.
    ComPtr<IUnknown> root;
    // The dragged node's root is fetched once; every target has to share it, or the drop is
    // refused with a message.
    if (FAILED(KQGetPropertyRoot(dragged, IID_IUnknown, root.put_void())) || !root)
        return E_FAIL;
    // Expressions made in the checking loop are held only here until they are attached, so leaving
    // early releases them without a target having been touched.
    std::vector<ComPtr<IKQMediaNode>> expressions(count);
    std::vector<bool> created(count, false);
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> targetRoot;
        if (FAILED(GetTargetRoot(i, IID_IUnknown, targetRoot.put_void())) || !targetRoot ||
            KQIsSameObject(targetRoot.get(), root.get()) != S_OK) {
            ShowCantDrop(kOtherHierarchyText);
            return S_FALSE;
        }
        ComPtr<IKQMediaNode> current;
        // Only a failed call stops the drop. A target that succeeds with no source is acceptable
        // and needs no cycle check.
        if (FAILED(GetTargetSource(i, IID_IKQMediaNode, current.put_void())))
            return E_FAIL;
        if (current && KQNodesConnectionWouldCreateCycle(current.get(), dragged) == S_OK) {
            ShowCantDrop(kCycleText);
            return S_FALSE;
        }
        // The expression picked through the menu is reused. Its created entry stays false, so the
        // next loop doesn't set it as the target's source again.
        if (i == 0 && existing) {
            expressions[i] = existing;
        } else {
            HRESULT hr = GetOrCreateExpression(i, IID_IKQMediaNode, expressions[i].put_void());
            if (FAILED(hr) || !expressions[i])
                return FAILED(hr) ? hr : E_FAIL;
            created[i] = true;
        }
    }
    // From here on targets change. A failure at a later target returns at once and leaves the
    // earlier ones attached; this function doesn't roll them back.
    for (ULONG i = 0; i < count; ++i) {
        if (created[i]) {
            HRESULT hr = SetTargetSource(i, expressions[i].get());
            if (FAILED(hr))
                return hr;
        }
    }

    // Borrowed pointers for the array parameters; the expressions vector keeps the references and
    // has to outlive the calls below.
    std::vector<IUnknown*> linked(count);
    for (ULONG i = 0; i < count; ++i)
        linked[i] = expressions[i].get();
    BSTR* inputNames = names.items.data();
    BSTR* made = nullptr;
    if (newInputs) {
        tagKqUndoEvent* event = nullptr;
        HRESULT hr = undo->CreateInputEvent(KQEXPRESSION_CONNECT, count, linked.data(), nullptr, &event);
        if (FAILED(hr))
            return hr;
        // The flag goes on before the event is closed, since closing is the step that hands back
        // the names of the inputs.
        undo->SetEventFlags(event, KQEXPRESSION_EVENT_FLAG);
        hr = undo->CloseInputEvent(event, count, &made);
        if (FAILED(hr) || !made)
            return FAILED(hr) ? hr : E_FAIL;
        inputNames = made;
    } else if (names.items.size() != count) {
        // One name per target is required. A menu choice passes because its single name goes with
        // a count of 1.
        return E_FAIL;
    }
    const HRESULT hr =
        KQExpressionConnectInputWithUndo(linked.data(), count, inputNames, static_cast<IUnknown*>(dragged));
    // Only names handed out by the input event are freed here, first each string and then the
    // array. Those from the names list are freed by its destructor.
    if (made) {
        for (ULONG i = 0; i < count; ++i)
            SysFreeString(made[i]);
        CoTaskMemFree(made);
    }
    // Other success codes are folded into S_OK, because OnDrop compares with exactly S_OK before
    // it reports a link.
    return SUCCEEDED(hr) ? S_OK : hr;
}

// The drop target is embedded in the site as m_dropTarget, so stepping back by that member's
// offset gives the owning object. This holds only for an XDropTarget that really is that member.
CKQExpressionDropSite* CKQExpressionDropSite::XDropTarget::Outer()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return reinterpret_cast<CKQExpressionDropSite*>(reinterpret_cast<char*>(this) -
                                                    offsetof(CKQExpressionDropSite, m_dropTarget));
#pragma GCC diagnostic pop
}

// Every other interface, IUnknown included, is left to the owning object, so that both faces
// report the same identity.
STDMETHODIMP CKQExpressionDropSite::XDropTarget::QueryInterface(REFIID riid, void** ppv)
{
    // The object's map sends IID_IDropTarget here: this face answers it itself.
    if (ppv && riid == IID_IDropTarget) {
        *ppv = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    return Outer()->QueryInterface(riid, ppv);
}

// The embedded face has no count of its own. A reference taken on it, such as the one a registered
// widget's filter holds, keeps the whole site alive.
STDMETHODIMP_(ULONG) CKQExpressionDropSite::XDropTarget::AddRef()
{
    return Outer()->AddRef();
}

STDMETHODIMP_(ULONG) CKQExpressionDropSite::XDropTarget::Release()
{
    return Outer()->Release();
}

STDMETHODIMP CKQExpressionDropSite::XDropTarget::DragEnter(const QMimeData* data, DWORD keyState, POINTL point,
                                                           DWORD* effect)
{
    return Outer()->OnDragEnter(data, keyState, point, effect);
}

STDMETHODIMP CKQExpressionDropSite::XDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect)
{
    return Outer()->OnDragOver(keyState, point, effect);
}

STDMETHODIMP CKQExpressionDropSite::XDropTarget::DragLeave()
{
    return Outer()->OnDragLeave();
}

STDMETHODIMP CKQExpressionDropSite::XDropTarget::Drop(const QMimeData* data, DWORD keyState, POINTL point,
                                                      DWORD* effect)
{
    return Outer()->OnDrop(data, keyState, point, effect);
}
