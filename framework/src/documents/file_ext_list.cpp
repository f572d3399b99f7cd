// Extension lists taken from file-dialog filter texts and from the parser registry.
#include <pendra/file_ext_list.h>

#include <corbel/file_parsers.h>
#include <platform/com.h>

#include <cwctype>

namespace {

// For "  .png " the first kept index is 2 and the last 5, so 4 characters remain. Text of blanks
// alone returns early, since npos cannot be used as an index.
std::wstring TrimBlanks(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

} // namespace

// Stores suffixes without their star, in the order given: "*.jpg; *.png" becomes ".jpg" and
// ".png". A bare "*" turns empty and is dropped, while "*.*" becomes ".*", the wildcard
// FileNameMatch looks for.
void CKQFileExtList::SetExtensionString(std::wstring text)
{
    m_elements.clear();
    while (!text.empty()) {
        const auto separator = text.find(L';');
        std::wstring part = TrimBlanks(text.substr(0, separator));
        text = separator == std::wstring::npos ? std::wstring() : text.substr(separator + 1);
        if (!part.empty() && part.front() == L'*')
            part.erase(0, 1);
        // An empty part would match every name.
        if (!part.empty())
            m_elements.push_back(std::move(part));
    }
}

std::wstring CKQFileExtList::GetDescription() const
{
    std::wstring out;
    for (const auto& element : m_elements) {
        if (!out.empty())
            out += L';';
        out += element;
    }
    return out;
}

BOOL CKQFileExtList::FileNameMatch(const std::wstring& name) const
{
    // A list without entries sets no limit, so it accepts any name.
    if (m_elements.empty())
        return TRUE;
    for (const auto& element : m_elements) {
        if (name.size() < element.size())
            continue;
        if (element == L".*")
            return TRUE;
        // The end of the name is compared without regard to case: for "photo.JPG" and ".jpg" the
        // offset is 9 - 4 = 5. The length test above keeps this subtraction from wrapping.
        const std::size_t offset = name.size() - element.size();
        bool same = true;
        for (std::size_t i = 0; i < element.size() && same; ++i)
            same =
                std::towlower(static_cast<wint_t>(name[offset + i])) == std::towlower(static_cast<wint_t>(element[i]));
        if (same)
            return TRUE;
    }
    return FALSE;
}

HRESULT CKQFileExtList2::Init(DWORD mediaType)
{
    return Init(mediaType, ExclusionMap());
}

HRESULT CKQFileExtList2::Init(DWORD mediaType, const ExclusionMap& exclusions)
{
    BSTR filter = nullptr;
    DWORD count = 0;
    // Writers only: the registry then leads with no all-formats entry.
    const HRESULT hr = KQGetRegisteredFileParsersEx(2, mediaType, &filter, &count);
    // The count is reset even if no filter text comes back, so entries of an earlier Init do not
    // remain visible.
    m_nCount = 0;
    if (filter) {
        ReadFilterText(std::wstring(filter, SysStringLen(filter)), exclusions);
        SysFreeString(filter);
    }
    return hr;
}

void CKQFileExtList2::ReadFilterText(std::wstring text, const ExclusionMap& exclusions)
{
    m_nCount = 0;
    // Text is read as pairs, "name|patterns|". Testing the count first keeps the index used below
    // under kMaxEntries.
    while (m_nCount < kMaxEntries) {
        const auto nameEnd = text.find(L'|');
        if (nameEnd == 0 || nameEnd == std::wstring::npos)
            break;
        std::wstring name = text.substr(0, nameEnd);
        text.erase(0, nameEnd + 1);
        const auto patternsEnd = text.find(L'|');
        if (patternsEnd == std::wstring::npos || patternsEnd < 3)
            break;
        const std::wstring patterns = text.substr(0, patternsEnd);
        text.erase(0, patternsEnd + 1);
        if (patterns.compare(0, 3, L"*.*") == 0)
            continue;
        bool excluded = false;
        for (std::size_t start = 0; start <= patterns.size() && !excluded;) {
            const auto end = patterns.find(L';', start);
            // One excluded pattern drops the whole entry. Patterns are looked up with their star,
            // so "*.jpg" must be listed in that form. For the last pattern end is npos, and substr
            // then takes the rest.
            excluded = exclusions.count(patterns.substr(start, end - start)) != 0;
            if (end == std::wstring::npos)
                break;
            start = end + 1;
        }
        if (excluded)
            continue;
        // With "A|*.a|B|*.b|All|*.*|", A and B are counted because text follows them, and the
        // catch-all is skipped above, leaving a count of 2.
        m_Names[m_nCount] = std::move(name);
        m_Patterns[m_nCount] = patterns;
        // An entry counts only when text follows it; the registry's text always ends with the catch-all.
        if (text.empty())
            break;
        ++m_nCount;
    }
}

std::wstring CKQFileExtList2::GetExtensionNameAtPos(int position) const
{
    return position >= 0 && position < m_nCount ? m_Names[position] : std::wstring();
}

std::wstring CKQFileExtList2::GetExtensionAtPos(int position) const
{
    return position >= 0 && position < m_nCount ? m_Patterns[position] : std::wstring();
}

// Names are compared exactly, and the first of two equal names wins. The -1 for an unknown name
// can go straight to GetExtensionAtPos, which answers it with an empty string.
int CKQFileExtList2::GetPositionFromExtensionName(const std::wstring& name) const
{
    for (int i = 0; i < m_nCount; ++i)
        if (m_Names[i] == name)
            return i;
    return -1;
}
