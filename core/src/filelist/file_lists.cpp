// Patterned and table file lists, their saved form and the free functions
// that create, convert, clone and re-root them.
#include "filelist/file_list_objects.h"
#include "sequences/decimal_text.h"

#include <corbel/file_sequence.h>
#include <corbel/stream_helper.h>

#include <platform/com.h>
#include <platform/file.h>
#include <platform/text.h>

#include <algorithm>
#include <new>

namespace corbel::filelist {

namespace {

// These words open the saved form and choose the parser. A text that starts with neither loads as
// an empty table without an error, so changing one would make existing saved lists come back
// empty.
constexpr std::wstring_view kPatternWord = L"PATT:";
constexpr std::wstring_view kTableWord = L"TABL:";

// A decimal field of a saved text: digits only (empty reads 0), at most `limit`.
bool ReadNumberField(std::wstring_view field, ULONG limit, ULONG& value)
{
    return sequences::DecimalValue(field, limit, value);
}

// An end of 0 is accepted with any start inside the limit. So 5 to 0 and 5 to 5 are valid, while 5
// to 3 is not.
bool RangeIsValid(ULONG start, ULONG end)
{
    return start <= KQ_FILELIST_MAX_NUMBER && end <= KQ_FILELIST_MAX_NUMBER && (end == 0 || start <= end);
}

// Neither text form has an escape for ";", so a name that holds one has to be refused rather than
// written.
bool HoldsSeparator(std::wstring_view text) { return text.find(L';') != std::wstring_view::npos; }

// Every name of a closed range; E_UNEXPECTED for an open-ended or reversed
// range (an expansion that would never end or means nothing).
HRESULT ExpandRange(const std::wstring& prefix, const std::wstring& suffix, ULONG start, ULONG end, ULONG digits,
                    std::vector<std::wstring>& names)
{
    // This must run before the subtraction below, which would wrap for a reversed range.
    if (end == KQ_FILELIST_OPEN_END || start > end)
        return E_UNEXPECTED;
    // The range is inclusive and holds end - start + 1 names, so a difference equal to the limit
    // is already one name too many.
    if (end - start >= KQ_FILELIST_MAX_NAMES)
        return E_OUTOFMEMORY;
    try {
        names.reserve(names.size() + (end - start + 1));
        // The end test sits after the push so that the last number is included and n does not step
        // past it. A range of 3 to 5 adds the names for 3, 4 and 5 behind those already in the
        // vector.
        for (ULONG n = start;; ++n) {
            names.push_back(FormatSequenceName(prefix, n, digits, suffix));
            if (n == end)
                break;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Reports lack of memory as null instead of an exception. The new object starts with one
// reference, which passes to the caller.
template <typename T>
T* NewObject()
{
    return new (std::nothrow) T();
}

IKQFileList* NewPatterned(std::wstring_view prefix, std::wstring_view suffix, ULONG start, ULONG end,
                          ULONG digits)
{
    // Checking everything first means the setters below cannot refuse their values, which is why
    // their results are not looked at.
    if (!RangeIsValid(start, end) || digits > KQ_FILELIST_MAX_DIGITS)
        return nullptr;
    PatternedFileList* list = NewObject<PatternedFileList>();
    if (!list)
        return nullptr;
    // The views need not end in a terminator, but the setters take C strings, so both are copied
    // first.
    const std::wstring p(prefix), s(suffix);
    list->SetPrefix(p.c_str());
    list->SetSuffix(s.c_str());
    list->SetRange(start, end);
    list->SetDigits(digits);
    return static_cast<IKQFileList*>(list);
}

IKQFileList* NewTable(std::vector<std::wstring> names)
{
    TableFileList* list = NewObject<TableFileList>();
    if (!list)
        return nullptr;
    list->Assign(std::move(names));
    return static_cast<IKQFileList*>(list);
}

// "PATT:prefix;suffix;start;end;digits". Missing trailing fields read 0; a
// sixth field means a ";" inside a text and is refused.
HRESULT ParsePatternText(std::wstring_view rest, IKQFileList** out)
{
    // Fields that the text leaves out stay empty views, and these read as 0 further down.
    std::wstring_view fields[5];
    size_t count = 0;
    while (true) {
        const size_t semi = rest.find(L';');
        // Checked before the store, as a sixth field would be written past the array. "a;b;1;9;4"
        // fills five fields; one more ";" at the end opens a sixth, empty one and is refused.
        if (count == 5)
            return STG_E_INVALIDHEADER;
        fields[count++] = rest.substr(0, semi);
        if (semi == std::wstring_view::npos)
            break;
        rest.remove_prefix(semi + 1);
    }
    ULONG start = 0, end = 0, digits = 0;
    // All limits are tested here, so a null from NewPatterned can be reported as lack of memory.
    if (!ReadNumberField(fields[2], KQ_FILELIST_MAX_NUMBER, start) ||
        !ReadNumberField(fields[3], KQ_FILELIST_MAX_NUMBER, end) ||
        !ReadNumberField(fields[4], KQ_FILELIST_MAX_DIGITS, digits) || !RangeIsValid(start, end))
        return STG_E_INVALIDHEADER;
    *out = NewPatterned(fields[0], fields[1], start, end, digits);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// "TABL:count;" then each name followed by ";". The count must match.
HRESULT ParseTableText(std::wstring_view rest, IKQFileList** out)
{
    const size_t semi = rest.find(L';');
    ULONG count = 0;
    // An empty count is refused explicitly, because ReadNumberField would take it for 0.
    if (semi == std::wstring_view::npos || semi == 0 ||
        !ReadNumberField(rest.substr(0, semi), KQ_FILELIST_MAX_NAMES, count))
        return STG_E_INVALIDHEADER;
    rest.remove_prefix(semi + 1);
    // With as many ";" as names and one at the very end, each search in the loop below is sure to
    // find its separator. "2;a;b;" leaves "a;b;", which passes; "2;a;b" fails. Empty names are
    // kept: "2;;b;" gives "" and "b".
    if (static_cast<size_t>(std::count(rest.begin(), rest.end(), L';')) != count ||
        (!rest.empty() && rest.back() != L';'))
        return STG_E_INVALIDHEADER;
    std::vector<std::wstring> names;
    try {
        names.reserve(count);
        while (!rest.empty()) {
            const size_t end = rest.find(L';');
            names.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end + 1);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *out = NewTable(std::move(names));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ParseSavedText(std::wstring_view text, IKQFileList** out)
{
    *out = nullptr;
    if (text.starts_with(kPatternWord))
        return ParsePatternText(text.substr(kPatternWord.size()), out);
    if (text.starts_with(kTableWord))
        return ParseTableText(text.substr(kTableWord.size()), out);
    *out = NewTable({});
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Allocates by length, so the text need not end at its first null. An empty text still gives a
// non-null BSTR, so null means the allocation failed.
BSTR ToBstr(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// The names of a list of either kind, with the reason when there are none.
HRESULT NamesOf(IKQFileList* list, std::vector<std::wstring>& names)
{
    CLSID clsid{};
    list->GetClassID(&clsid);
    try {
        if (clsid == CLSID_KQPatternedFileList) {
            IKQPatternedFileList* patterned = nullptr;
            if (FAILED(list->QueryInterface(IID_IKQPatternedFileList, reinterpret_cast<void**>(&patterned))) ||
                !patterned)
                return E_FAIL;
            ULONG start = 0, end = 0;
            patterned->GetRange(&start, &end);
            const ULONG digits = patterned->GetDigits();
            // The strings are copied before Release because the returned pointers lead into the
            // list.
            const std::wstring prefix = patterned->GetPrefix(), suffix = patterned->GetSuffix();
            patterned->Release();
            // A list without a range names no file.
            return end == 0 ? S_OK : ExpandRange(prefix, suffix, start, end, digits, names);
        }
        if (clsid == CLSID_KQTableFileList) {
            IKQTableFileList* table = nullptr;
            if (FAILED(list->QueryInterface(IID_IKQTableFileList, reinterpret_cast<void**>(&table))) || !table)
                return E_FAIL;
            const ULONG count = table->GetCount();
            names.reserve(names.size() + count);
            for (ULONG i = 0; i < count; ++i)
                names.emplace_back(table->GetFile(i));
            table->Release();
            return S_OK;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return E_FAIL;
}

} // namespace

HRESULT NamesToBstrArray(const std::vector<std::wstring>& names, BSTR** out, ULONG* count)
{
    *out = nullptr;
    *count = 0;
    // Room for at least one entry is requested, so an empty list also returns a real array. The
    // caller frees each BSTR and then the array with CoTaskMemFree.
    auto* array = static_cast<BSTR*>(CoTaskMemAlloc(std::max<size_t>(names.size(), 1) * sizeof(BSTR)));
    if (!array)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < names.size(); ++i) {
        array[i] = ToBstr(names[i]);
        if (!array[i]) {
            // Frees the strings made so far, so a failure hands nothing to the caller; out and
            // count are still null and 0.
            for (size_t j = 0; j < i; ++j)
                SysFreeString(array[j]);
            CoTaskMemFree(array);
            return E_OUTOFMEMORY;
        }
    }
    *out = array;
    *count = static_cast<ULONG>(names.size());
    return S_OK;
}

template <typename Second>
STDMETHODIMP FileListBase<Second>::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    // The full text is built and checked before the first write, so a refused list leaves the
    // stream as it was.
    std::wstring text;
    HRESULT hr = S_OK;
    try {
        hr = SavedText(text);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr))
        return hr;
    // Where wchar_t has 32 bits, a character outside the basic plane is one element of text but
    // two UTF-16 units, so the units are counted separately. KQLoadFileList applies the same limit
    // when reading.
    const size_t units = platform::Utf16Length(text);
    if (units > KQ_FILELIST_MAX_TEXT)
        return E_INVALIDARG;
    CKQStreamHelper helper(stream);
    // The unit count goes first and the string follows with a count of its own; KQLoadFileList
    // reads them in this order.
    helper.PutInt32(static_cast<LONG>(units));
    helper.PutUnicodeString(text.c_str(), static_cast<LONG>(text.size()));
    hr = helper.GetStatus();
    // A failed write leaves the list dirty, so a later attempt still sees unsaved changes.
    if (SUCCEEDED(hr) && clearDirty)
        m_dirty = false;
    return hr;
}

template <typename Second>
STDMETHODIMP FileListBase<Second>::GetListString(BSTR* text)
{
    if (!text)
        return E_INVALIDARG;
    *text = nullptr;
    std::wstring s;
    try {
        const HRESULT hr = ListText(s);
        if (FAILED(hr))
            return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *text = ToBstr(s);
    return *text ? S_OK : E_OUTOFMEMORY;
}

// The member templates above are visible in this source file alone, so both versions are
// instantiated here for other users of the header.
template class FileListBase<IKQPatternedFileList>;
template class FileListBase<IKQTableFileList>;

// ---- Patterned list --------------------------------------------------------

STDMETHODIMP_(ULONG) PatternedFileList::GetFileCount()
{
    // A list with no closed range reports no files. Otherwise both ends count: 3 to 5 is 3 files.
    if (m_end == 0 || m_start > m_end)
        return 0;
    return m_end - m_start + 1;
}

std::wstring PatternedFileList::NameOf(ULONG number) const
{
    return FormatSequenceName(m_prefix, number, m_digits, m_suffix);
}

// The index counts from the start of the range and is not held to its end: with start 10, index 5
// names number 15 even in an open range. The caller frees the BSTR.
STDMETHODIMP_(BSTR) PatternedFileList::GetFileName(ULONG index)
{
    // Numbers beyond the signed range would print as negative names.
    if (index > KQ_FILELIST_MAX_NUMBER - m_start)
        return nullptr;
    try {
        return ToBstr(NameOf(m_start + index));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT PatternedFileList::Expand(std::vector<std::wstring>& names) const
{
    // Without a closed range this is an error, whereas NamesOf treats such a list as one with no
    // names.
    if (m_end == 0)
        return E_UNEXPECTED;
    return ExpandRange(m_prefix, m_suffix, m_start, m_end, m_digits, names);
}

STDMETHODIMP PatternedFileList::GetFileNames(BSTR** names, ULONG* count)
{
    if (!names || !count)
        return E_INVALIDARG;
    *names = nullptr;
    *count = 0;
    std::vector<std::wstring> all;
    const HRESULT hr = Expand(all);
    if (FAILED(hr))
        return hr;
    return NamesToBstrArray(all, names, count);
}

STDMETHODIMP PatternedFileList::SetPrefix(const wchar_t* prefix)
{
    if (!prefix)
        return E_POINTER;
    m_prefix = prefix;
    Touch();
    return S_OK;
}

STDMETHODIMP PatternedFileList::SetSuffix(const wchar_t* suffix)
{
    if (!suffix)
        return E_POINTER;
    m_suffix = suffix;
    Touch();
    return S_OK;
}

STDMETHODIMP PatternedFileList::SetRange(ULONG start, ULONG end)
{
    // Tested before either field is written, so a refused call keeps the old range.
    if (!RangeIsValid(start, end))
        return E_INVALIDARG;
    m_start = start;
    m_end = end;
    Touch();
    return S_OK;
}

STDMETHODIMP PatternedFileList::GetRange(ULONG* start, ULONG* end)
{
    if (!start || !end)
        return E_INVALIDARG;
    *start = m_start;
    *end = m_end;
    return S_OK;
}

STDMETHODIMP PatternedFileList::SetDigits(ULONG digits)
{
    if (digits > KQ_FILELIST_MAX_DIGITS)
        return E_INVALIDARG;
    m_digits = digits;
    Touch();
    return S_OK;
}

HRESULT PatternedFileList::SavedText(std::wstring& text) const
{
    // A ";" in the prefix or suffix would shift the fields that follow it when the text is read
    // back.
    if (HoldsSeparator(m_prefix) || HoldsSeparator(m_suffix))
        return E_INVALIDARG;
    text.assign(kPatternWord);
    // Prefix "shot", suffix ".tif", range 1 to 20 and 4 digits give "PATT:shot;.tif;1;20;4".
    text += m_prefix + L';' + m_suffix + L';' + std::to_wstring(m_start) + L';' + std::to_wstring(m_end) + L';' +
            std::to_wstring(m_digits);
    return S_OK;
}

// Puts the numbers in brackets between prefix and suffix, for example "shot[1..20;4].tif".
HRESULT PatternedFileList::ListText(std::wstring& text) const
{
    // The pattern is found by its last brackets, so a prefix may hold ";".
    text = m_prefix + L'[' + std::to_wstring(m_start) + L".." + std::to_wstring(m_end) + L';' +
           std::to_wstring(m_digits) + L']' + m_suffix;
    return S_OK;
}

// ---- Table list ------------------------------------------------------------

STDMETHODIMP_(BSTR) TableFileList::GetFileName(ULONG index)
{
    if (index >= m_names.size())
        return nullptr;
    return ToBstr(m_names[index]);
}

STDMETHODIMP TableFileList::GetFileNames(BSTR** names, ULONG* count)
{
    if (!names || !count)
        return E_INVALIDARG;
    return NamesToBstrArray(m_names, names, count);
}

STDMETHODIMP TableFileList::Sort(ULONG mode)
{
    // Any other mode leaves the order and the dirty flag alone and still returns S_OK. The stable
    // sort keeps names that compare equal in their previous order.
    if (mode == 1) {
        std::stable_sort(m_names.begin(), m_names.end(),
                         [](const std::wstring& a, const std::wstring& b) { return NaturalLess(a, b); });
        Touch();
    }
    return S_OK;
}

STDMETHODIMP TableFileList::AddFile(const wchar_t* name)
{
    // The same limit applies when a saved table is read, so a longer list could not be loaded
    // again.
    if (m_names.size() >= KQ_FILELIST_MAX_NAMES)
        return E_OUTOFMEMORY;
    try {
        m_names.emplace_back(name ? name : L"");
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    Touch();
    return S_OK;
}

STDMETHODIMP_(const wchar_t*) TableFileList::GetFile(ULONG index)
{
    return index < m_names.size() ? m_names[index].c_str() : nullptr;
}

STDMETHODIMP TableFileList::SetFile(ULONG index, const wchar_t* name)
{
    if (index >= KQ_FILELIST_MAX_NAMES)
        return E_INVALIDARG;
    try {
        // Writing past the end grows the table and fills the gap with empty names: with 2 names,
        // setting index 5 gives 6, of which 2, 3 and 4 are empty.
        if (index >= m_names.size())
            m_names.resize(static_cast<size_t>(index) + 1);
        m_names[index] = name ? name : L"";
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    Touch();
    return S_OK;
}

STDMETHODIMP TableFileList::RemoveFile(ULONG index)
{
    if (index >= m_names.size())
        return E_INVALIDARG;
    // Later names move down by one, so a caller removing several should go from the highest index
    // to the lowest.
    m_names.erase(m_names.begin() + index);
    Touch();
    return S_OK;
}

STDMETHODIMP TableFileList::RemoveAll()
{
    m_names.clear();
    Touch();
    return S_OK;
}

HRESULT TableFileList::SavedText(std::wstring& text) const
{
    text.assign(kTableWord);
    // The names "a" and "b" give "TABL:2;a;b;". Every name, the last included, ends in ";", as
    // ParseTableText requires.
    text += std::to_wstring(m_names.size()) + L';';
    for (const std::wstring& name : m_names) {
        if (HoldsSeparator(name))
            return E_INVALIDARG;
        text += name + L';';
    }
    return S_OK;
}

HRESULT TableFileList::ListText(std::wstring& text) const
{
    // The names alone, without word or count: "a;b;". An empty table gives an empty text.
    text.clear();
    for (const std::wstring& name : m_names) {
        if (HoldsSeparator(name))
            return E_INVALIDARG;
        text += name + L';';
    }
    return S_OK;
}

} // namespace corbel::filelist

using namespace corbel::filelist;

// A null prefix or suffix counts as empty. The result is null for a bad range or digit count as
// well as for lack of memory.
IKQFileList* KQGetFileList(const wchar_t* prefix, const wchar_t* suffix, ULONG start, ULONG end, ULONG digits)
{
    return NewPatterned(prefix ? prefix : L"", suffix ? suffix : L"", start, end, digits);
}

IKQFileList* KQGetFileListFromMultipleFileString(const wchar_t* names)
{
    if (!names)
        return nullptr;
    std::vector<std::wstring> all;
    try {
        // Reads names laid end to end, each with its terminator, up to an extra terminator that
        // closes the list. After "ab" the pointer moves 3 characters. An empty name cannot occur
        // inside the list, because it would look like the end.
        for (const wchar_t* p = names; *p; p += all.back().size() + 1) {
            if (all.size() >= KQ_FILELIST_MAX_NAMES)
                return nullptr;
            all.emplace_back(p);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return NewTable(std::move(all));
}

IKQFileList* KQGetSingleFileList(const wchar_t* name)
{
    try {
        // A null name gives a list of one empty name, not an empty list.
        return NewTable({std::wstring(name ? name : L"")});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT KQCreateFileList(const wchar_t* savedText, IKQFileList** out)
{
    if (!out)
        return E_INVALIDARG;
    return ParseSavedText(savedText ? savedText : L"", out);
}

HRESULT KQSaveFileList(IStream* stream, IKQFileList* list, BOOL clearDirty)
{
    if (!list)
        return E_POINTER;
    return list->Save(stream, clearDirty);
}

HRESULT KQLoadFileList(IStream* stream, IKQFileList** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    // Counts UTF-16 units and is tested against the limit and the bytes left before the string is
    // read. For 10 units, 4 + 20 = 24 bytes must remain.
    LONG length = 0;
    HRESULT hr = helper.GetInt32(&length);
    if (FAILED(hr))
        return hr;
    // The record's own count and 2 bytes a unit must still be in the stream.
    if (length < 0 || static_cast<ULONG>(length) > KQ_FILELIST_MAX_TEXT ||
        4 + 2ull * static_cast<ULONGLONG>(length) > helper.BytesLeft())
        return STG_E_INVALIDHEADER;
    BSTR record = nullptr;
    hr = helper.GetBSTR(&record);
    // Either the call or the helper can report the failure, and the helper's status takes
    // precedence. Freeing a null BSTR does nothing.
    if (FAILED(hr) || FAILED(helper.GetStatus())) {
        SysFreeString(record);
        return FAILED(helper.GetStatus()) ? helper.GetStatus() : hr;
    }
    std::wstring text(record ? record : L"", record ? SysStringLen(record) : 0);
    SysFreeString(record);
    // Where wchar_t has 32 bits, surrogate pairs may have become single elements, so a text
    // shorter than length is refused just when its UTF-16 count is short as well.
    if (text.size() < static_cast<size_t>(length) && platform::Utf16Length(text) < static_cast<size_t>(length))
        return STG_E_INVALIDHEADER;
    if (text.size() > static_cast<size_t>(length))
        text.resize(static_cast<size_t>(length));
    // The list text ends at the first null, and whatever follows it in the record is dropped.
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos)
        text.resize(nul);
    return ParseSavedText(text, out);
}

HRESULT KQCloneFileList(IKQFileList* list, IKQFileList** out)
{
    if (!list || !out)
        return E_POINTER;
    *out = nullptr;
    CLSID clsid{};
    list->GetClassID(&clsid);
    // The pattern itself is copied, not its names, so a list with an open range can be cloned too.
    if (clsid == CLSID_KQPatternedFileList) {
        IKQPatternedFileList* source = nullptr;
        if (FAILED(list->QueryInterface(IID_IKQPatternedFileList, reinterpret_cast<void**>(&source))) || !source)
            return E_FAIL;
        ULONG start = 0, end = 0;
        source->GetRange(&start, &end);
        *out = NewPatterned(source->GetPrefix(), source->GetSuffix(), start, end, source->GetDigits());
        // Released after the copy, since the prefix and suffix pointers passed to NewPatterned
        // lead into the source.
        source->Release();
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    if (clsid == CLSID_KQTableFileList) {
        std::vector<std::wstring> names;
        const HRESULT hr = NamesOf(list, names);
        if (FAILED(hr))
            return hr;
        *out = NewTable(std::move(names));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    return E_FAIL;
}

HRESULT KQPatternedFileListToTableFileList(IKQFileList* list, IKQTableFileList** out)
{
    if (!list || !out)
        return E_POINTER;
    *out = nullptr;
    // NamesOf takes either kind, so a table is simply copied, and a patterned list without a range
    // gives an empty table.
    std::vector<std::wstring> names;
    const HRESULT hr = NamesOf(list, names);
    if (FAILED(hr))
        return hr;
    // The cast below goes through TableFileList to reach its second interface. It adds no
    // reference, so the one from NewTable passes to the caller.
    IKQFileList* table = NewTable(std::move(names));
    if (!table)
        return E_OUTOFMEMORY;
    *out = static_cast<TableFileList*>(table);
    return S_OK;
}

HRESULT KQFileListToStringArray(IKQFileList* list, CStringArray& names)
{
    if (!list)
        return E_POINTER;
    std::vector<std::wstring> all;
    const HRESULT hr = NamesOf(list, all);
    if (FAILED(hr))
        return hr;
    // Names are added behind those already in the array, and only once the whole list has been
    // read, so a failure leaves the array unchanged.
    for (std::wstring& name : all)
        names.Add(CString(std::move(name)));
    return S_OK;
}

// Takes the folder from the first name alone. A name without a separator gives an empty folder and
// still returns 1; a list that reports no files, including one with an open range, returns 0.
int KQGetFileListRootDir(IKQFileList* list, wchar_t* folder, ULONG size)
{
    if (!list || !folder || size == 0 || list->GetFileCount() == 0)
        return 0;
    BSTR first = list->GetFileName(0);
    if (!first)
        return 0;
    std::wstring name(first, SysStringLen(first));
    SysFreeString(first);
    const size_t slash = name.find_last_of(platform::kPathSeparator);
    // A file in a root keeps its root separator, as the folder it lies in.
    name.resize(slash == std::wstring::npos ? 0 : slash == 0 ? 1 : slash);
    // The terminator needs a place too, so a folder of size characters is refused and the buffer
    // left as it was.
    if (name.size() >= size)
        return 0;
    std::copy(name.begin(), name.end(), folder);
    folder[name.size()] = L'\0';
    return 1;
}

// Swaps the folder in front of the names and keeps what PathNameOf returns for each. An empty
// table returns 0 because nothing was moved.
int KQSetFileListRootDir(IKQFileList* list, const wchar_t* folder)
{
    if (!list || !folder)
        return 0;
    CLSID clsid{};
    list->GetClassID(&clsid);
    if (clsid == CLSID_KQPatternedFileList) {
        IKQPatternedFileList* patterned = nullptr;
        if (FAILED(list->QueryInterface(IID_IKQPatternedFileList, reinterpret_cast<void**>(&patterned))) ||
            !patterned)
            return 0;
        // A prefix that is a folder alone keeps only the new folder and its separator.
        const std::wstring prefix = platform::JoinPath(folder, platform::PathNameOf(patterned->GetPrefix()));
        // The new prefix was built as a separate string first, because GetPrefix points into the
        // very string that this call replaces.
        patterned->SetPrefix(prefix.c_str());
        patterned->Release();
        return 1;
    }
    if (clsid == CLSID_KQTableFileList) {
        IKQTableFileList* table = nullptr;
        if (FAILED(list->QueryInterface(IID_IKQTableFileList, reinterpret_cast<void**>(&table))) || !table)
            return 0;
        const ULONG count = table->GetCount();
        int moved = 0;
        if (count > 0) {
            // Entries are rewritten one at a time at their own index, so order and count stay the
            // same.
            for (ULONG i = 0; i < count; ++i) {
                const std::wstring name = platform::JoinPath(folder, platform::PathNameOf(table->GetFile(i)));
                table->SetFile(i, name.c_str());
            }
            moved = 1;
        }
        table->Release();
        return moved;
    }
    return 0;
}
