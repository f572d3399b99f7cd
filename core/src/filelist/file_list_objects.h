// The two kinds of file list behind IKQFileList.
#pragma once

#include <corbel/file_list.h>

#include <atomic>
#include <string>
#include <vector>

namespace corbel::filelist {

// Reference counting and the interface lookup shared by both kinds: the first
// interface answers IUnknown, IPersist, IPersistStream and IKQFileList, the
// second its own identifier; anything else E_NOTIMPL.
template <typename Second>
class FileListBase : public IKQFileList, public Second {
public:
    // Both identifiers come from the derived class and are kept as copies; they settle what
    // GetClassID reports and which second interface QueryInterface offers.
    FileListBase(const GUID& clsid, const GUID& secondIid) : m_clsid(clsid), m_secondIid(secondIid) {}
    // Virtual because Release deletes through this base, and the strings of the derived list must
    // be destroyed too.
    virtual ~FileListBase() = default;
    FileListBase(const FileListBase&) = delete;
    FileListBase& operator=(const FileListBase&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // Both bases are COM interfaces, so the object has more than one interface pointer.
        // IUnknown has to give the same pointer each time, as COM callers compare it for identity,
        // and that is the IKQFileList side.
        if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream || iid == IID_IKQFileList) {
            *out = static_cast<IKQFileList*>(this);
        } else if (iid == m_secondIid) {
            *out = static_cast<Second*>(this);
        } else {
            *out = nullptr;
            return E_NOTIMPL;
        }
        // The caller gets a reference of its own and must release it.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // Lowers the count by compare and exchange rather than a plain decrement, so it cannot
        // drop below zero. When another thread changes the count in between, the exchange fails,
        // reloads current, and the zero test runs again.
        LONG current = m_refs.load();
        do {
            if (current <= 0)
                return 0;
        } while (!m_refs.compare_exchange_weak(current, current - 1));
        // This call took the last reference. Members must not be touched after the delete, which
        // is why 0 is returned as a literal.
        if (current == 1) {
            delete this;
            return 0;
        }
        return static_cast<ULONG>(current - 1);
    }

    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = m_clsid;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    // Defined in the source file, which instantiates the template for the two interfaces in use;
    // another kind of list needs its own instantiation there.
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP GetListString(BSTR* text) override;

    // The saved text and the list string, or E_INVALIDARG when a name holds
    // a character the text form cannot carry.
    virtual HRESULT SavedText(std::wstring& text) const = 0;
    // The two kinds refuse differently: a table rejects a name with ";" in both texts, a patterned
    // list rejects it in the saved text alone.
    virtual HRESULT ListText(std::wstring& text) const = 0;

protected:
    // Every change to the contents has to end here, or IsDirty would report a changed list as
    // saved.
    void Touch() { m_dirty = true; }

private:
    // Starts at 1, so whoever creates the object already holds a reference. The count is atomic
    // but the list contents are plain fields, so threads that edit one list need their own
    // locking.
    std::atomic<LONG> m_refs{1};
    const GUID m_clsid;
    const GUID m_secondIid;
    // A new list counts as unsaved until a successful Save with clearDirty set.
    bool m_dirty = true;
};

// Stores a pattern and works out names on demand, so a long range takes no more memory than a
// short one until it is expanded.
class PatternedFileList final : public FileListBase<IKQPatternedFileList> {
public:
    PatternedFileList() : FileListBase(CLSID_KQPatternedFileList, IID_IKQPatternedFileList) {}

    // The three forwarders send calls through either interface to the one shared count and lookup.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return FileListBase::QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return FileListBase::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FileListBase::Release(); }

    STDMETHODIMP_(ULONG) GetFileCount() override;
    STDMETHODIMP_(BSTR) GetFileName(ULONG index) override;
    STDMETHODIMP GetFileNames(BSTR** names, ULONG* count) override;

    STDMETHODIMP SetPrefix(const wchar_t* prefix) override;
    // Points into the stored string, so it is valid until the prefix is set again or the list is
    // destroyed; GetSuffix works the same way.
    STDMETHODIMP_(const wchar_t*) GetPrefix() override { return m_prefix.c_str(); }
    STDMETHODIMP SetSuffix(const wchar_t* suffix) override;
    STDMETHODIMP_(const wchar_t*) GetSuffix() override { return m_suffix.c_str(); }
    STDMETHODIMP SetRange(ULONG start, ULONG end) override;
    STDMETHODIMP GetRange(ULONG* start, ULONG* end) override;
    STDMETHODIMP SetDigits(ULONG digits) override;
    STDMETHODIMP_(ULONG) GetDigits() override { return m_digits; }

    HRESULT SavedText(std::wstring& text) const override;
    HRESULT ListText(std::wstring& text) const override;

    // Every name of a closed range, or the reason there is none.
    HRESULT Expand(std::vector<std::wstring>& names) const;
    std::wstring NameOf(ULONG number) const;

private:
    std::wstring m_prefix;
    std::wstring m_suffix;
    // Both ends are inclusive. An end of 0 means there is no closed range: the count is 0 and
    // Expand fails, yet GetFileName can still name single numbers from m_start on.
    ULONG m_start = 0;
    ULONG m_end = 0;
    // Passed on to FormatSequenceName; SetDigits keeps it within KQ_FILELIST_MAX_DIGITS.
    ULONG m_digits = 0;
};

// Holds each name as its own string, so the names need follow no pattern and may be empty or
// repeated.
class TableFileList final : public FileListBase<IKQTableFileList> {
public:
    TableFileList() : FileListBase(CLSID_KQTableFileList, IID_IKQTableFileList) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return FileListBase::QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return FileListBase::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FileListBase::Release(); }

    STDMETHODIMP_(ULONG) GetFileCount() override { return static_cast<ULONG>(m_names.size()); }
    STDMETHODIMP_(BSTR) GetFileName(ULONG index) override;
    STDMETHODIMP GetFileNames(BSTR** names, ULONG* count) override;

    STDMETHODIMP Sort(ULONG mode) override;
    STDMETHODIMP_(ULONG) GetCount() override { return static_cast<ULONG>(m_names.size()); }
    STDMETHODIMP AddFile(const wchar_t* name) override;
    // The pointer belongs to the table and is valid until the table changes or goes away. An index
    // past the end gives null.
    STDMETHODIMP_(const wchar_t*) GetFile(ULONG index) override;
    STDMETHODIMP SetFile(ULONG index, const wchar_t* name) override;
    STDMETHODIMP RemoveFile(ULONG index) override;
    STDMETHODIMP RemoveAll() override;

    HRESULT SavedText(std::wstring& text) const override;
    HRESULT ListText(std::wstring& text) const override;

    // A reference to the live vector, not a copy, so later edits show through it.
    const std::vector<std::wstring>& Names() const { return m_names; }
    // Takes the names over in one step (the list is new or replaced whole).
    void Assign(std::vector<std::wstring> names)
    {
        m_names = std::move(names);
        Touch();
    }

private:
    // A name's index is its position here, so sorting or removing names changes the index of
    // others.
    std::vector<std::wstring> m_names;
};

// A new array of BSTRs for GetFileNames.
HRESULT NamesToBstrArray(const std::vector<std::wstring>& names, BSTR** out, ULONG* count);

} // namespace corbel::filelist
