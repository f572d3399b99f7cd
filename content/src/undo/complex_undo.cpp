/*
 * Keeps an ordered list of children, each a client with one of its events, and presents the whole
 * list as one undo client. Questions and removals test a child first and then go down into it when
 * its client is itself compound, so one call covers the whole tree. Undo, Redo and Repeat hand
 * each child its own event and ignore the event they are given. Changes to the list set
 * m_modified, which blocks Next until Reset starts a new walk. The list and its flags are used
 * without a lock.
 */
#include "undo/complex_undo.h"

#include <corbel/selection_helpers.h>

#include <algorithm>
#include <cwchar>
#include <new>

namespace dovrik {

// ---- Elements ------------------------------------------------------------------

CComplexUndo::CElement::CElement(IKqUndoClient* client, tagKqUndoEvent* event)
    : m_client(client), m_complex(nullptr), m_event(event)
{
    m_client->AddRef();
    // The reference the query returns is kept, so m_complex needs a Release of its own besides the
    // client's. Null marks a child that is not compound, and callers test for it before going
    // down.
    m_complex = static_cast<IKQUndoClientComplex*>(GetAnyInterface(client, IID_IKQUndoClientComplex, true));
}

// A copy takes its own references on both interfaces but shares the event pointer. The vector
// copies elements when it grows or erases, so the destructor must leave the event alone: the
// surviving copy still needs it.
CComplexUndo::CElement::CElement(const CElement& other)
    : m_client(other.m_client), m_complex(other.m_complex), m_event(other.m_event)
{
    m_client->AddRef();
    if (m_complex)
        m_complex->AddRef();
}

CComplexUndo::CElement& CComplexUndo::CElement::operator=(const CElement& other)
{
    if (this != &other) {
        // The new references are taken before the old ones are dropped. If both elements name the
        // same client, releasing first could destroy it just before it is stored again.
        other.m_client->AddRef();
        if (other.m_complex)
            other.m_complex->AddRef();
        if (m_complex)
            m_complex->Release();
        m_client->Release();
        m_client = other.m_client;
        m_complex = other.m_complex;
        m_event = other.m_event;
    }
    return *this;
}

CComplexUndo::CElement::~CElement()
{
    if (m_complex)
        m_complex->Release();
    m_client->Release();
}

void CComplexUndo::CElement::ReleaseEvent()
{
    if (m_event)
        m_client->ReleaseEvent(m_event);
    m_event = nullptr;
}

IUnknown* CComplexUndo::CElement::GetAnyInterface(IUnknown* object, REFIID iid, bool keepReference)
{
    if (!object)
        return nullptr;
    IUnknown* found = nullptr;
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&found))) || keepReference || !found)
        return found;
    // From here on the pointer is borrowed: it is good only while something else keeps the object
    // alive.
    found->Release();
    return found;
}

// ---- Life ----------------------------------------------------------------------

HRESULT CComplexUndo::CreateInstance(IKQUndoClientComplex** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CComplexUndo* made = new (std::nothrow) CComplexUndo();
    if (!made)
        return E_OUTOFMEMORY;
    // The query adds the caller's reference, and the Release after it drops the one from
    // construction. If the query fails, that same Release destroys the object.
    const HRESULT hr = made->QueryInterface(IID_IKQUndoClientComplex, reinterpret_cast<void**>(out));
    made->Release();
    return hr;
}

CComplexUndo::CComplexUndo()
{
    Reset();
}

CComplexUndo::~CComplexUndo()
{
    // Clearing the vector alone would give back the clients but not their events, because an
    // element's destructor does not release its event.
    RemoveAll();
}

STDMETHODIMP CComplexUndo::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKqUndoClient)
        *ppv = static_cast<IKqUndoClient*>(this);
    else if (riid == IID_IKQUndoClientComplex)
        *ppv = static_cast<IKQUndoClientComplex*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// ---- Children ------------------------------------------------------------------

STDMETHODIMP CComplexUndo::SetName(const wchar_t* name)
{
    try {
        m_name = name ? name : L"";
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Null and an empty string differ. Null gives the name up, so GetName searches the children;
    // an empty string is a name of its own, and GetName returns it with S_OK. If the copy above
    // fails, the former name and this flag both stay.
    m_hasName = name != nullptr;
    return S_OK;
}

// Appends the child as the newest, the one Undo reaches first. The list takes charge of the event
// only on success; after a failure it is still the caller's to release.
STDMETHODIMP CComplexUndo::AddTailChild(IKqUndoClient* client, tagKqUndoEvent* event)
{
    if (!client)
        return E_POINTER;
    const CElement element(client, event);
    try {
        m_children.push_back(element);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_modified = true;
    // A child arriving in a cancelled compound is cancelled with it.
    if (m_cancelled && element.BorrowClientComplex())
        element.BorrowClientComplex()->Cancel();
    return S_OK;
}

// The event goes back while the element still holds its client; erase then drops the client. The
// flag is set but never cleared here, so one variable can serve a whole sweep. Only the returned
// iterator may be used afterwards.
CComplexUndo::Children::iterator CComplexUndo::RemoveChild(Children::iterator position, int& removed)
{
    position->ReleaseEvent();
    removed = 1;
    m_modified = true;
    return m_children.erase(position);
}

STDMETHODIMP CComplexUndo::RemoveChild(IKqUndoClient* client, tagKqUndoEvent* event)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->IsSameClient(client) && it->BorrowEvent() == event) {
            int removed = 0;
            RemoveChild(it, removed);
            return S_OK;
        }
        if (it->BorrowClientComplex() && it->BorrowClientComplex()->RemoveChild(client, event) == S_OK)
            return S_OK;
    }
    return S_FALSE;
}

template <class Match, class Nested> HRESULT CComplexUndo::RemoveMatching(Match match, Nested nested)
{
    int removed = 0;
    for (auto it = m_children.begin(); it != m_children.end();) {
        if (match(*it)) {
            // Erasing moves the next child into this place, so the loop tests the returned
            // iterator without advancing. With matches at positions 0 and 1, advancing would skip
            // the second. A matching compound goes as a whole, without a sweep below it.
            it = RemoveChild(it, removed);
            continue;
        }
        if (it->BorrowClientComplex() && nested(it->BorrowClientComplex()) == S_OK)
            removed = 1;
        ++it;
    }
    return removed ? S_OK : S_FALSE;
}

STDMETHODIMP CComplexUndo::RemoveChildren(const GUID* type)
{
    if (!type)
        return S_FALSE;
    return RemoveMatching([type](const CElement& e) { return e.BorrowEvent() && e.BorrowEvent()->type == *type; },
                          [type](IKQUndoClientComplex* nested) { return nested->RemoveChildren(type); });
}

STDMETHODIMP CComplexUndo::RemoveChildren(IKqUndoClient* client)
{
    return RemoveMatching([client](const CElement& e) { return e.IsSameClient(client); },
                          [client](IKQUndoClientComplex* nested) { return nested->RemoveChildren(client); });
}

STDMETHODIMP CComplexUndo::RemoveAll()
{
    for (CElement& element : m_children)
        element.ReleaseEvent();
    m_children.clear();
    m_modified = true;
    return S_OK;
}

bool CComplexUndo::CanRemoveComplexChild(const CElement& element)
{
    IKQUndoClientComplex* complex = element.BorrowClientComplex();
    return !complex || complex->IsCommited() || complex->IsCancelled() ||
           element.BorrowClient()->IsNecessary(element.BorrowEvent()) == S_FALSE;
}

STDMETHODIMP CComplexUndo::Commit()
{
    m_committed = true;
    return S_OK;
}

// Passes the cancel down to compound children and goes on past a failure, so the rest are still
// cancelled. The first failure is returned, but the flag is set even then, and a later call gives
// S_OK without trying again.
STDMETHODIMP CComplexUndo::Cancel()
{
    if (m_cancelled)
        return S_OK;
    HRESULT first = S_OK;
    for (const CElement& element : m_children) {
        if (IKQUndoClientComplex* nested = element.BorrowClientComplex()) {
            const HRESULT hr = nested->Cancel();
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
    }
    m_cancelled = true;
    return first;
}

// ---- Questions -----------------------------------------------------------------

namespace {

// Copies at most length - 1 characters and always terminates.
void CopyName(const wchar_t* text, wchar_t* buffer, ULONG length)
{
    // Without this test length - 1 would wrap around to the largest ULONG. For comparison, a
    // length of 4 and the text "Width" store "Wid" and the terminator.
    if (length == 0)
        return;
    const std::size_t count = std::min<std::size_t>(std::wcslen(text), length - 1);
    std::wmemcpy(buffer, text, count);
    buffer[count] = L'\0';
}

} // namespace

// The compound's own name wins whatever the value of which. Otherwise the first child with a text
// supplies it, an odd which choosing the alternate name. With no text anywhere the buffer gets an
// empty string and the result is S_FALSE.
STDMETHODIMP CComplexUndo::GetName(int which, wchar_t* buffer, ULONG length)
{
    if (!buffer)
        return E_POINTER;
    // A length meant as negative would ask for an unbounded copy.
    if (length > 0x7FFFFFFFu)
        return E_INVALIDARG;
    if (m_hasName) {
        CopyName(m_name.c_str(), buffer, length);
        return S_OK;
    }
    for (const CElement& element : m_children) {
        if (const tagKqUndoEvent* event = element.BorrowEvent()) {
            const wchar_t* text = (which & 1) ? event->pszAltName : event->pszName;
            if (text) {
                CopyName(text, buffer, length);
                return S_OK;
            }
        } else if (IKQUndoClientComplex* nested = element.BorrowClientComplex()) {
            if (nested->GetName(which, buffer, length) == S_OK)
                return S_OK;
        }
    }
    CopyName(L"", buffer, length);
    return S_FALSE;
}

STDMETHODIMP_(ULONG) CComplexUndo::NumChildren()
{
    return static_cast<ULONG>(m_children.size());
}

template <class Match, class Nested> BOOL CComplexUndo::AnyMatching(Match match, Nested nested) const
{
    for (const CElement& element : m_children) {
        if (match(element))
            return TRUE;
        if (element.BorrowClientComplex() && nested(element.BorrowClientComplex()))
            return TRUE;
    }
    return FALSE;
}

STDMETHODIMP_(BOOL) CComplexUndo::Contains(const GUID* type)
{
    if (!type)
        return FALSE;
    return AnyMatching([type](const CElement& e) { return e.BorrowEvent() && e.BorrowEvent()->type == *type; },
                       [type](IKQUndoClientComplex* nested) { return nested->Contains(type); });
}

STDMETHODIMP_(BOOL) CComplexUndo::Contains(IKqUndoClient* client)
{
    return AnyMatching([client](const CElement& e) { return e.IsSameClient(client); },
                       [client](IKQUndoClientComplex* nested) { return nested->Contains(client); });
}

STDMETHODIMP_(BOOL) CComplexUndo::Contains(IKqUndoClient* client, const tagKqUndoEvent* event)
{
    return AnyMatching(
        [client, event](const CElement& e) { return e.IsSameClient(client) && e.BorrowEvent() == event; },
        [client, event](IKQUndoClientComplex* nested) { return nested->Contains(client, event); });
}

STDMETHODIMP_(BOOL) CComplexUndo::AnyHasCapability(ULONG flag)
{
    // The flag may combine several bits; one bit in common with a child's flags is enough.
    return AnyMatching([flag](const CElement& e) { return e.BorrowEvent() && (e.BorrowEvent()->dwFlags & flag); },
                       [flag](IKQUndoClientComplex* nested) { return nested->AnyHasCapability(flag); });
}

STDMETHODIMP_(BOOL) CComplexUndo::IsCommited()
{
    return m_committed ? TRUE : FALSE;
}

STDMETHODIMP_(BOOL) CComplexUndo::IsCancelled()
{
    return m_cancelled ? TRUE : FALSE;
}

STDMETHODIMP CComplexUndo::Reset()
{
    m_cursor = 0;
    m_modified = false;
    return S_OK;
}

STDMETHODIMP CComplexUndo::Next(IKqUndoClient** client, const tagKqUndoEvent** event)
{
    if (!client || !event)
        return E_POINTER;
    // The cursor is a plain index, so after a removal it could point past a child that was never
    // handed out. The walk is refused until Reset.
    if (m_modified)
        return E_UNEXPECTED;
    if (m_cursor >= m_children.size())
        return S_FALSE;
    // The caller receives a counted client but a borrowed event, which is good only while the
    // child stays in the list.
    const CElement& element = m_children[m_cursor++];
    *client = element.BorrowClient();
    (*client)->AddRef();
    *event = element.BorrowEvent();
    return S_OK;
}

// ---- Undo client ---------------------------------------------------------------

STDMETHODIMP CComplexUndo::Undo(tagKqUndoEvent*)
{
    // Going backwards gives each child the state its edit left behind: after A and then B, B is
    // undone first. The first failure ends the walk, with the children already undone staying
    // undone.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (HRESULT hr = it->BorrowClient()->Undo(it->BorrowEvent()); FAILED(hr))
            return hr;
    return S_OK;
}

STDMETHODIMP CComplexUndo::Redo(tagKqUndoEvent*)
{
    for (const CElement& element : m_children)
        if (HRESULT hr = element.BorrowClient()->Redo(element.BorrowEvent()); FAILED(hr))
            return hr;
    return S_OK;
}

STDMETHODIMP CComplexUndo::Repeat(tagKqUndoEvent*)
{
    for (const CElement& element : m_children)
        if (HRESULT hr = element.BorrowClient()->Repeat(element.BorrowEvent()); FAILED(hr))
            return hr;
    return S_OK;
}

STDMETHODIMP CComplexUndo::CloneEvent(tagKqUndoEvent**, tagKqUndoEvent*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CComplexUndo::ReleaseEvent(tagKqUndoEvent*)
{
    return S_OK;
}

STDMETHODIMP CComplexUndo::IsNecessary(tagKqUndoEvent*)
{
    HRESULT answer = S_FALSE;
    // The loop goes on only while the answer is S_FALSE, so the first child that is needed, or
    // that fails, decides. An empty compound is not necessary.
    for (auto it = m_children.begin(); it != m_children.end() && answer == S_FALSE; ++it) {
        tagKqUndoEvent* event = it->BorrowEvent();
        answer = event && (event->dwFlags & KQUNDO_ALWAYSNECESSARY) ? S_OK : it->BorrowClient()->IsNecessary(event);
    }
    return answer;
}

// ---- Selection-braced ----------------------------------------------------------

namespace {

// The step runs even when no selection change could be opened; it then merely lacks the bracing.
// An opened change is ended after a failed step too, and the step's own result is returned.
template <class Step> HRESULT InSelectionChange(Step step)
{
    IKQSelectionChangeSink* sink = nullptr;
    if (FAILED(KQBeginSelectionChange(&sink)))
        sink = nullptr;
    const HRESULT hr = step();
    if (sink) {
        KQEndSelectionChange(sink);
        sink->Release();
    }
    return hr;
}

} // namespace

STDMETHODIMP CSelectionBracedComplexUndo::Undo(tagKqUndoEvent* event)
{
    return InSelectionChange([&] { return CComplexUndo::Undo(event); });
}

STDMETHODIMP CSelectionBracedComplexUndo::Redo(tagKqUndoEvent* event)
{
    return InSelectionChange([&] { return CComplexUndo::Redo(event); });
}

} // namespace dovrik

HRESULT KQCreateComplexUndo(IKQUndoClientComplex** out)
{
    return dovrik::CComplexUndo::CreateInstance(out);
}

HRESULT KQCreateSelectionBracedComplexUndo(IKQUndoClientComplex** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* made = new (std::nothrow) dovrik::CSelectionBracedComplexUndo();
    if (!made)
        return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(IID_IKQUndoClientComplex, reinterpret_cast<void**>(out));
    made->Release();
    return hr;
}
