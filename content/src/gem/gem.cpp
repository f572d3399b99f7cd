/*
 * Keeps error entries in numbered brackets, each tied to a thread, along with two display masks
 * that are stored and handed back. A client opens a bracket, adds entries under its thread number,
 * reads them back by bracket id and index, and closes the bracket, which passes its entries to the
 * thread's outermost earlier bracket if there is one and drops them otherwise. Adding an entry
 * fails unless the thread has a bracket open. The calls arrive through two interface faces that
 * reach the shared CGEM, whose one mutex guards the brackets, the id counter and the masks.
 */
#include "gem/gem.h"

#include "class_table.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace dovrik {

namespace {

// The copy takes size() + 1 characters so the terminator goes with it, which makes even an empty
// text a non-null block of one wchar_t. The receiver frees it with CoTaskMemFree; null means the
// allocation failed.
wchar_t* TaskCopy(const std::wstring& text)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy)
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

} // namespace

KQ_BEGIN_INTERFACE_MAP(CGEM, CKQCOMObject)
KQ_INTERFACE_PART(CGEM, IID_IKQGlobalErrorManager, m_xManager)
KQ_INTERFACE_PART(CGEM, IID_IKQGeneric, m_xGeneric)
KQ_END_INTERFACE_MAP()

CGEM::CGEM() : m_moduleLocked(GemFactory::LockModule()), m_xManager(this), m_xGeneric(this)
{
}

CGEM::~CGEM()
{
    if (m_moduleLocked)
        GemFactory::UnlockModule();
}

CGEM::GEMBracket* CGEM::FindLocked(ULONG id)
{
    for (GEMBracket& bracket : m_brackets)
        if (bracket.id == id)
            return &bracket;
    return nullptr;
}

// Brackets are appended with rising ids, so the first match is the oldest: with 1, 2 and 3 open on
// one thread, 3 yields 1, not 2, and 1 yields null.
CGEM::GEMBracket* CGEM::EnclosingLocked(const GEMBracket& inner)
{
    for (GEMBracket& bracket : m_brackets)
        if (bracket.thread == inner.thread && bracket.id < inner.id)
            return &bracket;
    return nullptr;
}

// ---- IKQGlobalErrorManager ---------------------------------------------------

HRESULT CGEM::StoreMask(ULONG CGEM::*mask, ULONG value)
{
    std::lock_guard hold(m_lock);
    this->*mask = value;
    return S_OK;
}

HRESULT CGEM::ReadMask(ULONG CGEM::*mask, ULONG* value)
{
    if (!value)
        return E_INVALIDARG;
    std::lock_guard hold(m_lock);
    *value = this->*mask;
    return S_OK;
}

STDMETHODIMP CGEM::XManager::SetDialogDisplay(ULONG mask)
{
    return m_owner->StoreMask(&CGEM::m_dialogDisplay, mask);
}

STDMETHODIMP CGEM::XManager::GetDialogDisplay(ULONG* mask)
{
    return m_owner->ReadMask(&CGEM::m_dialogDisplay, mask);
}

STDMETHODIMP CGEM::XManager::SetStatusbarDisplay(ULONG mask)
{
    return m_owner->StoreMask(&CGEM::m_statusbarDisplay, mask);
}

STDMETHODIMP CGEM::XManager::GetStatusbarDisplay(ULONG* mask)
{
    return m_owner->ReadMask(&CGEM::m_statusbarDisplay, mask);
}

STDMETHODIMP CGEM::XManager::AddEntry(ULONG thread, ULONG helpId, ULONG severity, const wchar_t* text,
                                      const wchar_t* solution, ULONG* bracketId)
{
    if (thread == 0 || !text || !bracketId)
        return E_INVALIDARG;
    CGEM* gem = m_owner;
    std::lock_guard hold(gem->m_lock);
    // The list runs from oldest to newest, so the entry goes to the thread's oldest open bracket,
    // and bracketId reports which one took it.
    for (GEMBracket& bracket : gem->m_brackets) {
        if (bracket.thread != thread)
            continue;
        try {
            bracket.entries.push_back({text, solution ? solution : L"", severity, helpId, thread});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        *bracketId = bracket.id;
        return S_OK;
    }
    return E_FAIL;
}

STDMETHODIMP CGEM::XManager::GetEntry(ULONG bracketId, ULONG index, ULONG* thread, ULONG* helpId, ULONG* severity,
                                      wchar_t** text, wchar_t** solution)
{
    if (bracketId == 0 || !thread || !helpId || !severity || !text || !solution)
        return E_INVALIDARG;
    CGEM* gem = m_owner;
    std::lock_guard hold(gem->m_lock);
    GEMBracket* bracket = gem->FindLocked(bracketId);
    if (!bracket || index >= bracket->entries.size())
        return E_FAIL;
    const GEMEntry& entry = bracket->entries[index];
    // Both copies are made before any out parameter is written, so a failed call leaves the
    // caller's values alone.
    wchar_t* textCopy = TaskCopy(entry.text);
    wchar_t* solutionCopy = TaskCopy(entry.solution);
    if (!textCopy || !solutionCopy) {
        // CoTaskMemFree accepts null, so whichever copy succeeded is released.
        CoTaskMemFree(textCopy);
        CoTaskMemFree(solutionCopy);
        return E_OUTOFMEMORY;
    }
    *thread = entry.thread;
    *helpId = entry.helpId;
    *severity = entry.severity;
    *text = textCopy;
    *solution = solutionCopy;
    return S_OK;
}

STDMETHODIMP CGEM::XManager::GetEntryCount(ULONG bracketId, ULONG* count)
{
    if (bracketId == 0 || !count)
        return E_INVALIDARG;
    CGEM* gem = m_owner;
    std::lock_guard hold(gem->m_lock);
    GEMBracket* bracket = gem->FindLocked(bracketId);
    if (!bracket)
        return E_FAIL;
    *count = static_cast<ULONG>(bracket->entries.size());
    return S_OK;
}

STDMETHODIMP CGEM::XManager::OpenBracket(ULONG thread, ULONG* bracketId)
{
    if (thread == 0 || !bracketId)
        return E_INVALIDARG;
    CGEM* gem = m_owner;
    std::lock_guard hold(gem->m_lock);
    // The count starts at 0 and is raised first, so the first id is 1 and 0 stays free to mean no
    // bracket. A failed push still uses up its number.
    ULONG id = ++gem->m_lastBracketId;
    try {
        gem->m_brackets.push_back({id, thread, {}});
    } catch (const std::bad_alloc&) {
        *bracketId = 0;
        return E_FAIL;
    }
    *bracketId = id;
    return S_OK;
}

STDMETHODIMP CGEM::XManager::CloseBracket(ULONG bracketId)
{
    if (bracketId == 0)
        return E_INVALIDARG;
    CGEM* gem = m_owner;
    std::lock_guard hold(gem->m_lock);
    for (auto it = gem->m_brackets.begin(); it != gem->m_brackets.end(); ++it) {
        if (it->id != bracketId)
            continue;
        if (GEMBracket* outer = gem->EnclosingLocked(*it)) {
            try {
                outer->entries.insert(outer->entries.end(), std::make_move_iterator(it->entries.begin()),
                                      std::make_move_iterator(it->entries.end()));
            } catch (const std::bad_alloc&) {
                // The bracket is still in the list here, so it stays open and can be closed again
                // later.
                return E_OUTOFMEMORY;
            }
        }
        gem->m_brackets.erase(it);
        return S_OK;
    }
    return E_FAIL;
}

// An unknown or closed id is no error: it gives FALSE with S_OK.
STDMETHODIMP CGEM::XManager::IsNested(ULONG bracketId, BOOL* nested)
{
    if (bracketId == 0 || !nested)
        return E_INVALIDARG;
    CGEM* gem = m_owner;
    std::lock_guard hold(gem->m_lock);
    GEMBracket* bracket = gem->FindLocked(bracketId);
    *nested = bracket && gem->EnclosingLocked(*bracket) ? TRUE : FALSE;
    return S_OK;
}

// ---- IKQGeneric --------------------------------------------------------------

STDMETHODIMP CGEM::XGeneric::Init()
{
    return S_OK;
}
STDMETHODIMP CGEM::XGeneric::Term()
{
    CGEM* gem = m_owner;
    std::lock_guard hold(gem->m_lock);
    // m_lastBracketId is left alone, so an id handed out before Term does not match a bracket
    // opened after it.
    gem->m_brackets.clear();
    return S_OK;
}

} // namespace dovrik
