/*
 * Records edits of expressions as undo events: a new text, an input added or removed, a node
 * connected to an input or taken off it. A Create call only fills an event and stores it as the
 * single open one; the edit itself happens in CloseEvent, which runs the event's Redo for the
 * first time and then lets the base close it. Later undos and redos work on state the event holds
 * in lists that run parallel to its expressions, one entry per index. Text and connection events
 * exchange held state for current state on each pass, while input events remember names. A failed
 * entry does not stop a pass: the rest are still handled and the first recorded error is returned.
 */
#include "expressions/expression_undo.h"

#include "class_table.h"
#include "expressions/expression_vocabulary.h"

#include <corbel/media_node.h>
#include <platform/com.h>

#include <new>
#include <string>
#include <vector>

namespace dovrik {

namespace {

using platform::ComPtr;

constexpr ULONG kEventSize = 64;
// Counts characters, not bytes: it sizes the wchar_t buffer and is also passed to AddInput as its
// length.
constexpr ULONG kNameBuffer = 260;

// An input that is already connected counts as success, so it does not become the result of an
// undo or redo.
bool connected(HRESULT hr)
{
    return SUCCEEDED(hr) || hr == KQEXPR_E_ALREADY_CONNECTED;
}

// Each expression's IKQPropertyExpression, one reference each; none on failure.
std::vector<ComPtr<IKQPropertyExpression>> expressionsOf(ULONG count, IUnknown** objects)
{
    // A null object, or one without the interface, still takes a slot as a null pointer, so index
    // i keeps matching the caller's array. The events later answer E_FAIL for such a slot.
    std::vector<ComPtr<IKQPropertyExpression>> list;
    try {
        for (ULONG i = 0; i < count; ++i) {
            ComPtr<IKQPropertyExpression> expression;
            if (objects[i])
                objects[i]->QueryInterface(IID_IKQPropertyExpression, expression.put_void());
            list.push_back(std::move(expression));
        }
    } catch (const std::bad_alloc&) {
        // Callers notice the lost list by its size: 0 instead of count.
        list.clear();
    }
    return list;
}

// Common part of the three events: the expressions, the kind and the default names. The two name
// pointers are stored as they come, without a copy, so they must outlive the event; the deriving
// classes pass string literals.
class CExpressionEvent : public CKQBaseUndo::CUndoEvent {
public:
    CExpressionEvent(REFGUID type, ULONG kind, const wchar_t* first, const wchar_t* second)
        : CUndoEvent(kEventSize, type), m_kind(kind), m_first(first), m_second(second)
    {
    }
    CExpressionEvent(const CExpressionEvent& other) = default;

    // A copy of an event of the deriving class, handed out as its header.
    template <class Event>
    static HRESULT CloneOf(const Event& event, tagKqUndoEvent** out)
    {
        // The copy refers to the same expression objects but has its own lists, so a later swap in
        // one event leaves the texts, names or nodes held by the other unchanged.
        auto* copy = new (std::nothrow) Event(event);
        if (!copy)
            return E_OUTOFMEMORY;
        *out = copy->Header();
        return S_OK;
    }

    void Complete() override
    {
        if (m_expressions.empty())
            return;
        // Defaults go in only where no name is set yet, so a name given earlier survives.
        if (!Name())
            SetName(m_first);
        if (!AltName())
            SetAltName(m_second);
    }
    BOOL IsEmpty() override { return m_expressions.empty(); }
    ULONG Kind() const { return m_kind; }
    std::size_t Count() const { return m_expressions.size(); }

    std::vector<ComPtr<IKQPropertyExpression>> m_expressions;

protected:
    // 0 adds or connects, any other value removes or disconnects; it decides which direction Redo
    // takes. Text events pass 0 and do not look at it.
    ULONG m_kind;
    const wchar_t* m_first;
    const wchar_t* m_second;
};

// m_texts[i] is the text to put in next. With "a" in the expression and "b" held, closing the
// event sets "b" and holds "a"; undo sets "a" and holds "b" again, ready for redo.
class CKQExpressionTextUndoEvent final : public CExpressionEvent {
public:
    CKQExpressionTextUndoEvent()
        : CExpressionEvent(KQUNDO_ExpressionTextEvent, 0, L"Change Expression", L"Change Expression Text")
    {
    }
    // Undo and redo are the same swap of the held and the current text.
    HRESULT Swap()
    {
        HRESULT first = S_OK;
        for (std::size_t i = 0; i < m_expressions.size(); ++i) {
            BSTR current = nullptr;
            // The current text has to be read before it is overwritten, since it becomes the held
            // one. An expression whose text cannot be read is left unchanged and keeps its held
            // text.
            HRESULT hr = m_expressions[i] ? m_expressions[i]->GetExpressionText(&current) : E_FAIL;
            if (SUCCEEDED(hr)) {
                hr = m_expressions[i]->SetExpressionText(m_texts[i].c_str());
                m_texts[i] = current ? current : L"";
            }
            SysFreeString(current);
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
        return first;
    }
    HRESULT Undo() override { return Swap(); }
    HRESULT Redo() override { return Swap(); }
    HRESULT IsNecessary() override
    {
        // One differing expression is enough for S_OK. The comparison works before or after a
        // swap, as held and current text only trade places; a null text counts as empty, and
        // expressions that cannot be read count as unchanged.
        for (std::size_t i = 0; i < m_expressions.size(); ++i) {
            BSTR current = nullptr;
            if (m_expressions[i] && SUCCEEDED(m_expressions[i]->GetExpressionText(&current))) {
                const bool differs = m_texts[i] != (current ? current : L"");
                SysFreeString(current);
                if (differs)
                    return S_OK;
            }
        }
        return S_FALSE;
    }
    HRESULT Clone(tagKqUndoEvent** out) override { return CloneOf(*this, out); }

    std::vector<std::wstring> m_texts;
};

// For an add, m_names starts empty and is filled by the first Redo; for a delete it is given at
// creation. From then on both directions go by these names.
class CKQExpressionInputUndoEvent final : public CExpressionEvent {
public:
    explicit CKQExpressionInputUndoEvent(ULONG kind)
        : CExpressionEvent(KQUNDO_ExpressionInputEvent, kind,
                           kind == 0 ? L"Add Expression Input" : L"Delete Expression Input",
                           kind == 0 ? L"Add Expression Input" : L"Delete Expression Input")
    {
    }
    HRESULT Add()
    {
        HRESULT first = S_OK;
        // Later redos must not come this way: the expression could pick another name than the one
        // it had before the undo.
        if (m_names.empty()) {
            // The first redo of an add: each expression picks its new input's name.
            for (auto& expression : m_expressions) {
                wchar_t name[kNameBuffer] = {};
                const HRESULT hr = expression ? expression->AddInput(name, kNameBuffer) : E_FAIL;
                // A failed add stores an empty name to keep the indexes aligned. If the second of
                // two fails, the list holds the first name and L"", and a later Remove or Add
                // answers E_FAIL for the second alone.
                m_names.emplace_back(SUCCEEDED(hr) ? name : L"");
                if (FAILED(hr) && SUCCEEDED(first))
                    first = hr;
            }
            return first;
        }
        for (std::size_t i = 0; i < m_expressions.size(); ++i) {
            const HRESULT hr =
                m_names[i].empty() || !m_expressions[i] ? E_FAIL : m_expressions[i]->AddNamedInput(m_names[i].c_str());
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
        return first;
    }
    HRESULT Remove()
    {
        HRESULT first = S_OK;
        // The second bound covers an event whose names have not been filled yet; the loop then
        // does nothing and the result is S_OK.
        for (std::size_t i = 0; i < m_expressions.size() && i < m_names.size(); ++i) {
            HRESULT hr = E_FAIL;
            if (!m_names[i].empty() && m_expressions[i]) {
                hr = m_expressions[i]->RemoveInput(m_names[i].c_str());
                // The input is still there, so its name is dropped to keep a following Add from
                // adding it a second time. The slot stays, which also keeps Add off its first-time
                // path.
                if (FAILED(hr))
                    m_names[i].clear();
            }
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
        return first;
    }
    HRESULT Undo() override { return m_kind == 0 ? Remove() : Add(); }
    HRESULT Redo() override { return m_kind == 0 ? Add() : Remove(); }
    HRESULT IsNecessary() override { return S_OK; }
    HRESULT Clone(tagKqUndoEvent** out) override { return CloneOf(*this, out); }

    std::vector<std::wstring> m_names;
};

// m_nodes[i] is the node to connect next, null for none. Connecting N where P was: Apply takes P
// off, connects N and holds P; Revert takes N off, holds N and connects P. A disconnect starts
// with null, so its first Redo, a Revert, only takes the node off and holds it for undo.
class CKQExpressionConnectionUndoEvent final : public CExpressionEvent {
public:
    explicit CKQExpressionConnectionUndoEvent(ULONG kind)
        : CExpressionEvent(KQUNDO_ExpressionConnectionEvent, kind,
                           kind == 0 ? L"Connect Expression Input" : L"Disconnect Expression Input",
                           kind == 0 ? L"Connect Expression Input" : L"Disconnect Expression Input")
    {
    }
    // Disconnects each input, connects the held node, and holds what was there.
    HRESULT Apply()
    {
        HRESULT first = S_OK;
        for (std::size_t i = 0; i < m_expressions.size(); ++i) {
            if (m_names[i].empty() || !m_expressions[i]) {
                if (SUCCEEDED(first))
                    first = E_FAIL;
                continue;
            }
            ComPtr<IKQMediaNode> previous;
            // Must come before the connect, as it makes room for the held node and hands back the
            // one to hold next. Its result is not used: a null `previous` simply means there is
            // nothing to keep.
            KQExpressionDisconnectInput(m_expressions[i].get(), m_names[i].c_str(), previous.put());
            if (m_nodes[i]) {
                const HRESULT hr =
                    KQExpressionConnectInput(m_expressions[i].get(), m_names[i].c_str(), m_nodes[i].get());
                if (!connected(hr) && SUCCEEDED(first))
                    first = hr;
            }
            m_nodes[i].reset();
            if (previous)
                m_nodes[i] = ComPtr<IUnknown>(previous.get());
        }
        return first;
    }
    // Puts back the held node, holding the one that was connected.
    HRESULT Revert()
    {
        HRESULT first = S_OK;
        for (std::size_t i = 0; i < m_expressions.size(); ++i) {
            if (m_names[i].empty() || !m_expressions[i]) {
                if (SUCCEEDED(first))
                    first = E_FAIL;
                continue;
            }
            // The held node is moved out first because its slot is about to receive the one being
            // disconnected.
            ComPtr<IUnknown> held = std::move(m_nodes[i]);
            ComPtr<IKQMediaNode> previous;
            const HRESULT disconnected =
                KQExpressionDisconnectInput(m_expressions[i].get(), m_names[i].c_str(), previous.put());
            if (previous)
                m_nodes[i] = ComPtr<IUnknown>(previous.get());
            // Unlike Apply, this reconnects only after a successful disconnect.
            if (SUCCEEDED(disconnected) && held) {
                const HRESULT hr = KQExpressionConnectInput(m_expressions[i].get(), m_names[i].c_str(), held.get());
                if (!connected(hr) && SUCCEEDED(first))
                    first = hr;
            }
        }
        return first;
    }
    HRESULT Undo() override { return m_kind == 0 ? Revert() : Apply(); }
    HRESULT Redo() override { return m_kind == 0 ? Apply() : Revert(); }
    HRESULT IsNecessary() override { return S_OK; }
    HRESULT Clone(tagKqUndoEvent** out) override { return CloneOf(*this, out); }

    std::vector<ComPtr<IUnknown>> m_nodes;
    std::vector<std::wstring> m_names;
};

} // namespace

// The module lock lasts as long as the object. Whether it was obtained is remembered, so the
// destructor gives back only a lock that was taken.
CKQExpressionUndo::CKQExpressionUndo() : m_moduleLocked(ExpressionUndoFactory::LockModule())
{
}

CKQExpressionUndo::~CKQExpressionUndo()
{
    if (m_moduleLocked)
        ExpressionUndoFactory::UnlockModule();
}

STDMETHODIMP CKQExpressionUndo::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Only the added interface is answered here; everything else, IUnknown included, is left to
    // the base.
    if (riid == IID_IKQExpressionUndo) {
        *ppv = static_cast<IKQExpressionUndo*>(this);
        AddRef();
        return S_OK;
    }
    return CKQBaseUndo::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQExpressionUndo::CreateTextEvent(ULONG count, IUnknown** expressions, const wchar_t* text,
                                                tagKqUndoEvent** event)
{
    if (!expressions || !event || !text)
        return E_POINTER;
    *event = nullptr;
    // Held until the event is stored, so that no second caller can pass the open-event check in
    // between.
    std::lock_guard hold(m_lock);
    if (HasOpenEvent())
        return E_UNEXPECTED;
    auto* created = new (std::nothrow) CKQExpressionTextUndoEvent();
    if (!created)
        return E_OUTOFMEMORY;
    created->m_expressions = expressionsOf(count, expressions);
    // A short list means memory ran out; the event is then stored without expressions and reports
    // itself as empty.
    if (created->m_expressions.size() == count)
        created->m_texts.assign(count, text);
    else
        created->m_expressions.clear();
    return StoreOpenEvent(created, event);
}

STDMETHODIMP CKQExpressionUndo::CreateInputEvent(ULONG kind, ULONG count, IUnknown** expressions, const wchar_t* name,
                                                 tagKqUndoEvent** event)
{
    if (!expressions || !event)
        return E_POINTER;
    *event = nullptr;
    // A name is required for KQEXPRESSION_DISCONNECT and refused for other kinds, because for an
    // add each expression picks its own. The one name given applies to all the expressions.
    if ((kind == KQEXPRESSION_DISCONNECT) != (name != nullptr))
        return E_INVALIDARG;
    std::lock_guard hold(m_lock);
    if (HasOpenEvent())
        return E_UNEXPECTED;
    auto* created = new (std::nothrow) CKQExpressionInputUndoEvent(kind);
    if (!created)
        return E_OUTOFMEMORY;
    created->m_expressions = expressionsOf(count, expressions);
    if (created->m_expressions.size() != count)
        created->m_expressions.clear();
    else if (name)
        created->m_names.assign(count, name);
    return StoreOpenEvent(created, event);
}

STDMETHODIMP CKQExpressionUndo::CreateConnectionEvent(ULONG kind, ULONG count, IUnknown** expressions, IUnknown* node,
                                                      BSTR* names, tagKqUndoEvent** event)
{
    if (!expressions || !event || !names)
        return E_POINTER;
    *event = nullptr;
    // The node must be null for KQEXPRESSION_DISCONNECT and present otherwise; what gets
    // disconnected is learned when the event runs.
    if ((kind == KQEXPRESSION_DISCONNECT) != (node == nullptr))
        return E_INVALIDARG;
    std::lock_guard hold(m_lock);
    if (HasOpenEvent())
        return E_UNEXPECTED;
    auto* created = new (std::nothrow) CKQExpressionConnectionUndoEvent(kind);
    if (!created)
        return E_OUTOFMEMORY;
    created->m_expressions = expressionsOf(count, expressions);
    if (created->m_expressions.size() == count) {
        for (ULONG i = 0; i < count; ++i) {
            created->m_nodes.push_back(node ? ComPtr<IUnknown>(node) : ComPtr<IUnknown>());
            // A null name becomes an empty one, which Apply and Revert skip with E_FAIL while they
            // handle the other inputs.
            created->m_names.emplace_back(names[i] ? names[i] : L"");
        }
    } else {
        created->m_expressions.clear();
    }
    return StoreOpenEvent(created, event);
}

STDMETHODIMP CKQExpressionUndo::CloseEvent(tagKqUndoEvent* event)
{
    CUndoEvent* open = nullptr;
    {
        std::lock_guard hold(m_lock);
        open = OpenEventFor(event);
        if (!open)
            return E_INVALIDARG;
        // This reference keeps the event alive once the lock is gone; Redo calls into the
        // expressions and runs outside this lock.
        open->AddRef();
    }
    // Closing performs the edit; the base then records it.
    const HRESULT performed = open->Redo();
    open->Release();
    // The event is closed even when the edit failed, and the edit's error then takes precedence
    // over the result of closing.
    const HRESULT closed = CKQBaseUndo::CloseEvent(event);
    return FAILED(performed) ? performed : closed;
}

STDMETHODIMP CKQExpressionUndo::CloseInputEvent(tagKqUndoEvent* event, ULONG count, BSTR** names)
{
    if (!names)
        return E_POINTER;
    *names = nullptr;
    CKQExpressionInputUndoEvent* input = nullptr;
    {
        std::lock_guard hold(m_lock);
        CUndoEvent* open = OpenEventFor(event);
        // The type has to be checked before the static_cast below, which does no check of its own.
        if (!open || !open->IsOfType(KQUNDO_ExpressionInputEvent))
            return E_UNEXPECTED;
        input = static_cast<CKQExpressionInputUndoEvent*>(open);
        if (input->Count() != count)
            return E_INVALIDARG;
        // The names are read after CloseEvent, so the event needs a reference of its own until
        // then.
        input->AddRef();
    }
    // For an add, this is the call that fills m_names. If it fails, even for one expression,
    // `*names` stays null.
    HRESULT hr = CloseEvent(event);
    if (SUCCEEDED(hr)) {
        // Room for at least one entry, so a count of 0 also gives a non-null array. The caller
        // frees each string with SysFreeString and the array with CoTaskMemFree.
        auto* list = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR) * (count ? count : 1)));
        if (!list) {
            hr = E_OUTOFMEMORY;
        } else {
            for (ULONG i = 0; i < count; ++i)
                list[i] = SysAllocString(i < input->m_names.size() ? input->m_names[i].c_str() : L"");
            *names = list;
        }
    }
    input->Release();
    return hr;
}

} // namespace dovrik
