// A structured storage that keeps no data: saving into it measures what the
// save would write (its streams only count bytes) and tests a save without a
// file. Counts references plainly; meant for one thread.
#pragma once

#include <corbel/variant.h>
#include <kestral/collections/map.h>
#include <platform/cstring.h>
#include <platform/propvariant.h>
#include <platform/simple_object.h>

#include <string>

// Stands in for a structured storage by answering its COM interfaces with fixed results: resizing
// a stream, committing it or writing properties succeeds and stores nothing, while copying and
// cloning are refused with E_NOTIMPL. The storage class has one map each for nested storages,
// streams and property sets, the first two keyed by name and the last by GUID. Property sets are
// reached through an inner object that shares the storage's identity and reference count. Separate
// helpers at the end turn numbers into text.
class CKQNilStream : public platform::RefCounted<IStream> {
public:
    CKQNilStream(const wchar_t* name, ULONG mode);
    ~CKQNilStream() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // Fails without writing the count of bytes read, so a caller must test the result before using
    // that count.
    STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Write(const void* buffer, ULONG count, ULONG* written) override;
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return S_OK; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override;
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
    // 64 bits wide because each Write takes a 32-bit count and several of them together can pass 4
    // GB.
    ULONGLONG m_position = 0;
    std::wstring m_name;
    ULONG m_mode;
};

class CKQNilPropertyStorage : public platform::RefCounted<IPropertyStorage> {
public:
    CKQNilPropertyStorage() = default;
    ~CKQNilPropertyStorage() override = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP ReadMultiple(ULONG count, const PROPSPEC* specs, PROPVARIANT* values) override;
    // Succeeds without looking at the values, so a variant type that a real property set would
    // refuse passes here too.
    STDMETHODIMP WriteMultiple(ULONG, const PROPSPEC*, const PROPVARIANT*, PROPID) override { return S_OK; }
    STDMETHODIMP DeleteMultiple(ULONG, const PROPSPEC*) override { return S_OK; }
    // S_FALSE passes SUCCEEDED although the name array is left untouched, so a caller must tell it
    // from S_OK before reading or freeing the strings.
    STDMETHODIMP ReadPropertyNames(ULONG, const PROPID*, LPOLESTR*) override { return S_FALSE; }
    STDMETHODIMP WritePropertyNames(ULONG, const PROPID*, const LPOLESTR*) override { return STG_E_INVALIDNAME; }
    STDMETHODIMP DeletePropertyNames(ULONG, const PROPID*) override { return S_OK; }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP Enum(IEnumSTATPROPSTG**) override { return STG_E_READFAULT; }
    STDMETHODIMP SetTimes(const FILETIME*, const FILETIME*, const FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP SetClass(REFCLSID) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATPROPSETSTG*) override { return E_NOTIMPL; }
};

// Names hash by h = h * 131 + c over their UTF-16 units and compare exactly.
struct CKQNilNameTraits {
    static UINT HashKey(const std::wstring& name);
    // Case counts: "Data" and "data" are two keys. Names that compare equal here must also get the
    // same HashKey, so the two functions can only be changed together.
    static bool Equal(const std::wstring& a, const std::wstring& b) { return a == b; }
};

class CKQNilStorage : public platform::RefCounted<IStorage> {
public:
    CKQNilStorage(const wchar_t* name, ULONG mode);
    ~CKQNilStorage() override;

    // The pointer leads into m_name and is valid only while the storage lives; copy the text to
    // keep it past the last Release.
    const wchar_t* GetName() const { return m_name.c_str(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** stream) override;
    STDMETHODIMP OpenStream(const OLECHAR* name, void*, DWORD, DWORD, IStream** stream) override;
    STDMETHODIMP CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** storage) override;
    STDMETHODIMP OpenStorage(const OLECHAR* name, IStorage*, DWORD, SNB, DWORD, IStorage** storage) override;
    STDMETHODIMP CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override { return E_NOTIMPL; }
    // Leaves the maps alone and succeeds for a name that was never created as well.
    STDMETHODIMP DestroyElement(const OLECHAR*) override { return S_OK; }
    STDMETHODIMP RenameElement(const OLECHAR*, const OLECHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetClass(REFCLSID) override { return S_OK; }
    STDMETHODIMP SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override;

private:
    // The property-set face.
    class XPropertySetStorage : public IPropertySetStorage {
    public:
        explicit XPropertySetStorage(CKQNilStorage& owner) : m_owner(owner) {}
        virtual ~XPropertySetStorage() = default;
        // Forwarding gives both faces one COM identity: asking either for IUnknown has the same
        // answer.
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner.QueryInterface(riid, ppv); }
        // The face is a member of the storage, so a reference to it has to keep the whole storage
        // alive.
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner.AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner.Release(); }
        STDMETHODIMP Create(REFFMTID fmtid, const CLSID*, DWORD, DWORD, IPropertyStorage** out) override;
        STDMETHODIMP Open(REFFMTID fmtid, DWORD, IPropertyStorage** out) override;
        STDMETHODIMP Delete(REFFMTID) override { return E_NOTIMPL; }
        STDMETHODIMP Enum(IEnumSTATPROPSETSTG**) override { return E_NOTIMPL; }

    private:
        // Not counted, since a reference held by a member on its own storage would keep the count
        // from ever reaching zero.
        CKQNilStorage& m_owner;
    };

    CKQMap<std::wstring, const std::wstring&, IStorage*, IStorage*, CKQNilNameTraits> m_storages;
    CKQMap<std::wstring, const std::wstring&, IStream*, IStream*, CKQNilNameTraits> m_streams;
    CKQMap<GUID, const GUID&, IPropertyStorage*, IPropertyStorage*> m_propertySets;
    std::wstring m_name;
    ULONG m_mode;
    // Built while the storage is still under construction, which works because the face's
    // constructor only binds the reference and calls nothing on it.
    XPropertySetStorage m_propertySetFace{*this};
};

// Number formatting for property pages and controls.
int GetMaxPow();
// x rounded to `decimals` (0 to 29), halves away from zero after a 1e-9 nudge.
double FixToDec(double x, int decimals);
// Trims white space and trailing zeros (and a decimal point left alone).
void TrimNumber(CString* text);
void FormatDoubleValue(CString& out, double x, ULONG decimals, BOOL plusSign, BOOL trim);
// S_OK for the numeric types (I2, UI2, I4, BOOL, UI4, R4, R8); any other type
// formats 0 and gives S_FALSE. The buffer is always terminated.
HRESULT FormatDblStrFromKQVariant(wchar_t* buffer, const CKQVariant& value, ULONG bufferLength, ULONG decimals);
// S_FALSE is a success code, so telling a real 0 from the 0 put in for, say, a string variant
// takes a comparison with S_OK.
HRESULT FormatDblStrFromVariant(wchar_t* buffer, const VARIANT& value, ULONG bufferLength, ULONG decimals);
