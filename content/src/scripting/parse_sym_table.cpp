/*
 * Keeps named VARIANT values in a chained hash table whose names are lowered before they are
 * hashed or compared. Public methods lower the name first, then let Find locate the entry;
 * SetSymbol and Clone add entries through Insert. Entries are cells cut from blocks: NewAssoc
 * takes one from the free list and FreeAssoc puts it back, so a block's memory is released only
 * with the table. An entry must be out of its chain before it goes to FreeAssoc, because both
 * lists use the same next pointer.
 */
#include "parse_sym_table.h"

#include <cwchar>
#include <cwctype>
#include <new>

namespace dovrik {

CParseSymTable* CParseSymTable::Create()
{
    std::unique_ptr<CParseSymTable> table(new (std::nothrow) CParseSymTable());
    if (!table)
        return nullptr;
    // The trailing parentheses set all bucket heads to null, which Find and RemoveAll rely on to
    // end their walks.
    table->m_buckets.reset(new (std::nothrow) Assoc*[kBuckets]());
    if (!table->m_buckets)
        return nullptr;
    return table.release();
}

CParseSymTable::~CParseSymTable()
{
    // Destroying the blocks would free the names but not the VARIANT contents, so the entries are
    // cleared first, while the blocks still exist.
    RemoveAll();
}

// Lowers one character at a time by the C locale's rules, so the length never changes. Gives an
// empty pointer when memory runs out.
std::unique_ptr<wchar_t[]> CParseSymTable::LowerCopy(const wchar_t* name)
{
    size_t length = std::wcslen(name);
    std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[length + 1]);
    if (!copy)
        return copy;
    for (size_t i = 0; i < length; ++i)
        copy[i] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(name[i])));
    copy[length] = L'\0';
    return copy;
}

// Expects a lowered name. For "ab" it computes 97 * 131 + 98 = 12805, and 12805 % 7069 gives
// bucket 5736. Unsigned wrap-around on long names is harmless, as is dropping bits above 16: both
// can only cause collisions, which Find settles by comparing full names.
ULONG CParseSymTable::Hash(const wchar_t* lowered)
{
    ULONG h = 0;
    for (; *lowered; ++lowered)
        h = h * 131u + static_cast<uint16_t>(*lowered);
    return h % kBuckets;
}

// On a match, link receives the address of the pointer that leads to the entry, be it the bucket
// head or the previous entry's next. The caller can then unlink without a second walk. Without a
// match, link is left untouched.
CParseSymTable::Assoc* CParseSymTable::Find(const wchar_t* lowered, Assoc*** link)
{
    Assoc** at = &m_buckets[Hash(lowered)];
    for (; *at; at = &(*at)->next) {
        if (std::wcscmp((*at)->name.get(), lowered) == 0) {
            if (link)
                *link = at;
            return *at;
        }
    }
    return nullptr;
}

CParseSymTable::Assoc* CParseSymTable::NewAssoc()
{
    if (!m_free) {
        std::unique_ptr<Assoc[]> block(new (std::nothrow) Assoc[kBlock]);
        if (!block)
            return nullptr;
        // Each cell is pushed on the front, so the last one of the block is handed out first.
        for (size_t i = 0; i < kBlock; ++i) {
            block[i].next = m_free;
            m_free = &block[i];
        }
        m_blocks.push_back(std::move(block));
    }
    Assoc* assoc = m_free;
    m_free = assoc->next;
    assoc->next = nullptr;
    // Cells come with an unset value, whether new or reused, and VariantCopy clears its target
    // first, so it must be valid by then.
    VariantInit(&assoc->value);
    return assoc;
}

// The cell must already be unlinked from its bucket, since next is overwritten here.
void CParseSymTable::FreeAssoc(Assoc* assoc)
{
    VariantClear(&assoc->value);
    assoc->name.reset();
    assoc->next = m_free;
    m_free = assoc;
    --m_count;
}

// Doesn't look for duplicates: the caller makes sure that the name is absent. The new entry
// becomes the head of its bucket.
HRESULT CParseSymTable::Insert(std::unique_ptr<wchar_t[]> lowered, const VARIANT* value)
{
    Assoc* assoc = NewAssoc();
    if (!assoc)
        return E_OUTOFMEMORY;
    assoc->bucket = Hash(lowered.get());
    assoc->name = std::move(lowered);
    assoc->next = m_buckets[assoc->bucket];
    m_buckets[assoc->bucket] = assoc;
    ++m_count;
    HRESULT hr = VariantCopy(&assoc->value, value);
    if (FAILED(hr)) {
        // The entry stays, carrying the failure as its value.
        VariantInit(&assoc->value);
        assoc->value.vt = VT_ERROR;
        assoc->value.scode = hr;
    }
    return hr;
}

// An existing name with replace off gives S_FALSE and keeps its old value.
STDMETHODIMP CParseSymTable::SetSymbol(const wchar_t* name, const VARIANT* value, BOOL replace)
{
    if (!name || !value)
        return E_POINTER;
    std::unique_ptr<wchar_t[]> lowered = LowerCopy(name);
    if (!lowered)
        return E_OUTOFMEMORY;
    Assoc** link = nullptr;
    if (Assoc* existing = Find(lowered.get(), &link)) {
        if (!replace)
            return S_FALSE;
        *link = existing->next;
        // The freed cell heads the free list, so the Insert below reuses it and needs no new
        // block.
        FreeAssoc(existing);
    }
    HRESULT hr = Insert(std::move(lowered), value);
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CParseSymTable::RemoveSymbol(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    std::unique_ptr<wchar_t[]> lowered = LowerCopy(name);
    if (!lowered)
        return E_OUTOFMEMORY;
    Assoc** link = nullptr;
    Assoc* existing = Find(lowered.get(), &link);
    if (!existing)
        return S_FALSE;
    *link = existing->next;
    FreeAssoc(existing);
    return S_OK;
}

STDMETHODIMP CParseSymTable::RemoveAll()
{
    for (ULONG b = 0; b < kBuckets; ++b) {
        while (Assoc* assoc = m_buckets[b]) {
            // The head moves on before the cell is freed, because FreeAssoc points next into the
            // free list.
            m_buckets[b] = assoc->next;
            FreeAssoc(assoc);
        }
    }
    return S_OK;
}

STDMETHODIMP CParseSymTable::Clone(IParserSymTable** clone)
{
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    CParseSymTable* copy = Create();
    if (!copy)
        return E_OUTOFMEMORY;
    for (ULONG b = 0; b < kBuckets; ++b) {
        for (Assoc* assoc = m_buckets[b]; assoc; assoc = assoc->next) {
            // The stored name is lowered already; this call serves to give the clone a string of
            // its own.
            std::unique_ptr<wchar_t[]> name = LowerCopy(assoc->name.get());
            HRESULT hr = name ? copy->Insert(std::move(name), &assoc->value) : E_OUTOFMEMORY;
            if (FAILED(hr)) {
                // Drops the partly filled copy, so the caller gets either a whole clone or null.
                copy->Release();
                return hr;
            }
        }
    }
    *clone = copy;
    return S_OK;
}

// A null value makes this a test for existence: S_OK when present, S_FALSE when not. Otherwise
// value must be an initialised VARIANT, as its old content is cleared. It is left alone when the
// name is missing.
STDMETHODIMP CParseSymTable::GetSymbol(const wchar_t* name, VARIANT* value)
{
    if (!name)
        return E_POINTER;
    std::unique_ptr<wchar_t[]> lowered = LowerCopy(name);
    if (!lowered)
        return E_OUTOFMEMORY;
    Assoc* existing = Find(lowered.get(), nullptr);
    if (!existing)
        return S_FALSE;
    if (value) {
        VariantClear(value);
        return VariantCopy(value, &existing->value);
    }
    return S_OK;
}

} // namespace dovrik
