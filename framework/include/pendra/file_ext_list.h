// Extension lists for file dialogs: matching file names against a filter
// text, and the file types the registered parsers write for a media type.
#pragma once

#include <platform/hresult.h>

#include <map>
#include <string>
#include <vector>

class CKQFileExtList {
public:
    CKQFileExtList() = default;
    virtual ~CKQFileExtList() = default;

    // Replaces the list from a filter text such as "*.dpx;*.cin".
    void SetExtensionString(std::wstring text);
    // The extensions joined with ";" (".dpx;.cin").
    std::wstring GetDescription() const;
    // Nonzero when the name ends with one of the extensions, in any case; an
    // empty list matches every name.
    BOOL FileNameMatch(const std::wstring& name) const;

    const std::vector<std::wstring>& Elements() const { return m_elements; }

private:
    std::vector<std::wstring> m_elements;
};

class CKQFileExtList2 {
public:
    static constexpr int kMaxEntries = 100;
    // Patterns ("*.dpx") whose entries are left out; only the keys count.
    using ExclusionMap = std::map<std::wstring, std::wstring>;

    CKQFileExtList2() = default;
    virtual ~CKQFileExtList2() = default;

    virtual HRESULT Init(DWORD mediaType, const ExclusionMap& exclusions);
    virtual HRESULT Init(DWORD mediaType);

    int GetNumExtensions() const { return m_nCount; }
    std::wstring GetExtensionNameAtPos(int position) const;
    std::wstring GetExtensionAtPos(int position) const;
    int GetPositionFromExtensionName(const std::wstring& name) const;

protected:
    // Fills the entries from a parser registry's filter text.
    void ReadFilterText(std::wstring text, const ExclusionMap& exclusions);

private:
    std::wstring m_Names[kMaxEntries];
    std::wstring m_Patterns[kMaxEntries];
    int m_nCount = 0;
};
