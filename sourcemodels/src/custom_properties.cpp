// The custom property set: its dispatch members, their type description and
// its stream.
#include <ovt/custom_properties.h>

#include <ovt/cfx.h>

#include "stream_version.h"

#include <corbel/stream_helper.h>
#include <corbel/variant.h>

#include <platform/text.h>
#include <platform/persist_stream.h>

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

// Save writes this number as the first two bytes of the stream, and Load hands it to
// OvtReadStreamVersion. PutText, PutValue, ValueBytes and GetSizeMax all describe the same record
// layout, so a change to the layout touches each of them as well as the reading side.
constexpr USHORT kPropertiesVersion = 1;
// Parameter flags of a function description.
constexpr USHORT PARAMFLAG_FIN = 0x1;
constexpr USHORT PARAMFLAG_FOUT = 0x2;

// FromVariant and GetValue let in this same set, each through its own branches. A type added here
// therefore also needs a case in GetValue and PutValue and a look at ValueBytes, whose default is
// eight bytes. Unless it is text, it must also fit the eight-byte copy that IsScalar permits.
bool IsSavable(VARTYPE type)
{
    switch (type) {
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
    case VT_I4:
    case VT_R4:
    case VT_UI4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
    case VT_UI1:
    case VT_BSTR:
    case VT_LPWSTR: return true;
    default: return false;
    }
}

// The copy lies in task memory because PropVariantClear frees a VT_LPWSTR there. The text must not
// be null; a null result means that the allocation failed.
LPWSTR TaskCopy(const wchar_t* text)
{
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy)
        std::memcpy(copy, text, bytes);
    return copy;
}

// The scalar types of a property: their value lies in the first eight bytes
// of the value area, which VARIANT and PROPVARIANT share.
bool IsScalar(VARTYPE type)
{
    return IsSavable(type) && type != VT_BSTR && type != VT_LPWSTR;
}

// A value handed in through dispatch as a property value; only the types a
// property can hold.
HRESULT FromVariant(const VARIANT& in, PROPVARIANT& out)
{
    // The value starts as VT_EMPTY and gets its type only on success, so after a failure it owns
    // nothing and Invoke and Add can return without clearing it.
    PropVariantInit(&out);
    if (IsScalar(in.vt)) {
        // All eight bytes are copied whatever the width of the type, so a VT_I2 and a VT_R8 need
        // no branches of their own.
        out.uhVal.QuadPart = in.ullVal;
    } else if (in.vt == VT_BSTR) {
        // The explicit length keeps characters after an embedded null. A null BSTR counts as empty
        // text and becomes an allocated empty string, so a null result can only mean lack of
        // memory.
        out.bstrVal = SysAllocStringLen(in.bstrVal, in.bstrVal ? SysStringLen(in.bstrVal) : 0);
        if (!out.bstrVal)
            return E_OUTOFMEMORY;
    } else if (in.vt == VT_LPWSTR) {
        // The text pointer of a VT_LPWSTR travels in byref. Unlike a null BSTR, a null pointer is
        // refused here, before TaskCopy measures the text.
        if (!in.byref)
            return DISP_E_TYPEMISMATCH;
        out.pwszVal = TaskCopy(static_cast<const wchar_t*>(in.byref));
        if (!out.pwszVal)
            return E_OUTOFMEMORY;
    } else {
        return DISP_E_BADVARTYPE;
    }
    out.vt = in.vt;
    return S_OK;
}

// The reverse of FromVariant. Text is duplicated, so the caller frees its own copy and the entry
// keeps the stored one. As there, the type is set last, and a failure leaves VT_EMPTY.
HRESULT ToVariant(const PROPVARIANT& in, VARIANT& out)
{
    VariantInit(&out);
    if (IsScalar(in.vt)) {
        out.ullVal = in.uhVal.QuadPart;
    } else if (in.vt == VT_BSTR) {
        out.bstrVal = SysAllocStringLen(in.bstrVal, in.bstrVal ? SysStringLen(in.bstrVal) : 0);
        if (!out.bstrVal)
            return E_OUTOFMEMORY;
    } else if (in.vt == VT_LPWSTR) {
        out.byref = TaskCopy(in.pwszVal ? in.pwszVal : L"");
        if (!out.byref)
            return E_OUTOFMEMORY;
    } else {
        return DISP_E_BADVARTYPE;
    }
    out.vt = in.vt;
    return S_OK;
}

// Counts what PutValue writes after the type field. Text takes four bytes for its length and two
// for each UTF-16 unit including the terminator, so "abc" needs 4 + (3 + 1) * 2 = 12. The default
// serves the eight-byte scalars.
ULONG ValueBytes(const PROPVARIANT& value)
{
    switch (value.vt) {
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2: return 2;
    case VT_I4:
    case VT_R4:
    case VT_UI4: return 4;
    case VT_BSTR: return 4 + static_cast<ULONG>(platform::Utf16Length(value.bstrVal ? value.bstrVal : L"") + 1) * 2;
    case VT_LPWSTR: return 4 + static_cast<ULONG>(platform::Utf16Length(value.pwszVal ? value.pwszVal : L"") + 1) * 2;
    default: return 8;
    }
}

// Writes the form that GetText reads. The length is in bytes and includes the two zero bytes added
// here: "abc" has length 8, and empty or null text has length 2.
HRESULT PutText(CKQStreamHelper& out, const wchar_t* text)
{
    std::vector<BYTE> bytes = platform::ToUtf16LE(text ? text : L"");
    bytes.push_back(0);
    bytes.push_back(0);
    out.PutUInt32(static_cast<ULONG>(bytes.size()));
    return out.Write(bytes.data(), static_cast<ULONG>(bytes.size()));
}

// A length-prefixed UTF-16 text with its terminator, its length checked
// against what the stream still holds before anything is allocated.
HRESULT GetText(CKQStreamHelper& in, std::wstring& text)
{
    ULONG length = 0;
    HRESULT hr = in.GetUInt32(&length);
    if (FAILED(hr))
        return E_FAIL;
    // A length of 2 is empty text, 0 lacks the terminator, and an odd length such as 7 cannot hold
    // whole UTF-16 units.
    if (length < 2 || (length & 1) || length > in.BytesLeft())
        return E_FAIL;
    std::vector<BYTE> bytes(length);
    ULONG read = 0;
    hr = in.Read(bytes.data(), length, &read);
    // A short read is an error even if Read reports success. The check for two closing zero bytes
    // is what allows the conversion below to leave out the last two bytes.
    if (FAILED(hr) || read != length || bytes[length - 1] != 0 || bytes[length - 2] != 0)
        return E_FAIL;
    text = platform::FromUtf16LE(bytes.data(), length - 2);
    // The terminator ends the text; units after an early one are not kept.
    text.resize(std::wcslen(text.c_str()));
    return S_OK;
}

// One property. There is no destructor, and copying an Entry copies the pointer of a text value,
// not the text, so just one of the copies may be cleared. Once an entry is in a list, the list
// owns the value and ClearEntries frees it.
struct Entry {
    PROPVARIANT value{};
    std::wstring name;
    DISPID id = 0; // 0: removed, kept in the list for the type description
};

// Values are cleared first because emptying the vector alone would leak the text of VT_BSTR and
// VT_LPWSTR properties.
void ClearEntries(std::vector<Entry>& entries)
{
    for (Entry& e : entries)
        PropVariantClear(&e.value);
    entries.clear();
}

// The type reaches v.vt only after the value is complete. On failure the entry is thus still
// VT_EMPTY, and the PropVariantClear in Load does not act on a half-read value. Read errors and
// unknown types become E_FAIL; a failed text allocation is E_OUTOFMEMORY.
HRESULT GetValue(CKQStreamHelper& in, Entry& entry)
{
    USHORT type = 0;
    if (FAILED(in.GetUInt16(&type)))
        return E_FAIL;
    PROPVARIANT& v = entry.value;
    PropVariantInit(&v);
    HRESULT hr = S_OK;
    switch (type) {
    case VT_UI1: hr = in.GetUInt8(&v.bVal); break;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2: hr = in.GetUInt16(&v.uiVal); break;
    case VT_I4:
    case VT_UI4: hr = in.GetUInt32(&v.ulVal); break;
    case VT_R4: hr = in.GetFloat(&v.fltVal); break;
    case VT_R8:
    case VT_DATE: hr = in.GetDouble(&v.dblVal); break;
    case VT_CY:
    case VT_I8:
    case VT_UI8: hr = in.GetUInt64(&v.uhVal.QuadPart); break;
    case VT_BSTR:
    case VT_LPWSTR: {
        std::wstring text;
        if (FAILED(GetText(in, text)))
            return E_FAIL;
        if (type == VT_BSTR)
            v.bstrVal = SysAllocString(text.c_str());
        else
            v.pwszVal = TaskCopy(text.c_str());
        if (type == VT_BSTR ? !v.bstrVal : !v.pwszVal)
            return E_OUTOFMEMORY;
        break;
    }
    default: return E_FAIL;
    }
    if (FAILED(hr))
        return E_FAIL;
    v.vt = type;
    return S_OK;
}

// Each type is written with the width that GetValue reads. Save does not look at the result: it
// has ruled out the default case with IsSavable beforehand and asks the stream helper for its
// status at the end.
HRESULT PutValue(CKQStreamHelper& out, const PROPVARIANT& v)
{
    out.PutUInt16(v.vt);
    switch (v.vt) {
    case VT_UI1: return out.PutUInt8(v.bVal);
    case VT_I2:
    case VT_BOOL:
    case VT_UI2: return out.PutUInt16(v.uiVal);
    case VT_I4:
    case VT_UI4: return out.PutUInt32(v.ulVal);
    case VT_R4: return out.PutFloat(v.fltVal);
    case VT_R8:
    case VT_DATE: return out.PutDouble(v.dblVal);
    case VT_CY:
    case VT_I8:
    case VT_UI8: return out.PutUInt64(v.uhVal.QuadPart);
    case VT_BSTR: return PutText(out, v.bstrVal);
    case VT_LPWSTR: return PutText(out, v.pwszVal);
    default: return E_FAIL;
    }
}

// Three nested faces pass persistence, dispatch and type description calls to the methods here,
// which all work on one list of entries. A property gets its id from Add or Load, is read and set
// by that id through Invoke, and leaves its slot in the list behind when removed.
class COvtCustomProperties final : public CCfxAggObject {
public:
    explicit COvtCustomProperties(IUnknown* outer)
        : CCfxAggObject(outer), m_persist(this, this), m_dispatch(this, this), m_typeInfo(this, this)
    {
    }
    ~COvtCustomProperties() override { ClearEntries(m_entries); }

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IPersist || riid == IID_IPersistStream)
            return CfxHandOutFace(m_persist, ppv);
        if (riid == IID_IDispatch)
            return CfxHandOutFace(m_dispatch, ppv);
        // ITypeInfo is not answered in this method; GetTypeInfo hands out that face.
        return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
    }

    // ---- IDispatch ----
    HRESULT GetTypeInfo(UINT index, ITypeInfo** out)
    {
        if (index != 0 || !out)
            return E_INVALIDARG;
        // The type information is a live view of the entries and not a snapshot, so its answers
        // change with later additions, removals and loads.
        return CfxHandOutFace(m_typeInfo, reinterpret_cast<void**>(out));
    }

    // Only the first name can be a property; further names would be parameter names, and none are
    // known. With two names the result is DISP_E_UNKNOWNNAME even when ids[0] received a valid id.
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids)
    {
        if (count == 0 || !names || !ids)
            return E_INVALIDARG;
        const Entry* entry = names[0] ? FindLive(names[0]) : nullptr;
        ids[0] = entry ? entry->id : DISPID_UNKNOWN;
        for (UINT i = 1; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return entry && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }

    // Adding and removing are recognised by member id before any property lookup, whatever the
    // flags say. For a property, a get takes precedence if both the get and the put flag are set.
    HRESULT Invoke(DISPID member, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result)
    {
        if (riid != IID_NULL)
            return E_UNEXPECTED;
        if (member == OVT_DISPID_ADD_PROPERTY)
            return Add(params, result);
        if (member == OVT_DISPID_REMOVE_PROPERTY)
            return Remove(params);
        Entry* entry = FindById(member);
        if (flags & DISPATCH_PROPERTYGET) {
            if (!entry)
                return DISP_E_MEMBERNOTFOUND;
            if (!result)
                return E_INVALIDARG;
            return ToVariant(entry->value, *result);
        }
        if (flags & DISPATCH_PROPERTYPUT) {
            if (!entry)
                return DISP_E_MEMBERNOTFOUND;
            if (!params || params->cArgs < 1 || !params->rgvarg)
                return DISP_E_BADPARAMCOUNT;
            PROPVARIANT given;
            HRESULT hr = FromVariant(params->rgvarg[0], given);
            if (FAILED(hr))
                return hr;
            PROPVARIANT converted;
            PropVariantInit(&converted);
            // A put never changes the type of a property. A VT_I4 of 5 given to a VT_R8 property
            // goes through the conversion with VT_R8 as its target, while a value of the same type
            // is simply copied.
            if (given.vt == entry->value.vt)
                hr = PropVariantCopy(&converted, &given);
            else
                hr = KQPropVariantChangeType(&converted, &given, 0, entry->value.vt);
            PropVariantClear(&given);
            if (FAILED(hr))
                return hr;
            // The old value is freed only once the new one is ready, so a failed conversion leaves
            // the property as it was. The assignment below moves ownership into the entry, which
            // is why converted must not be cleared afterwards.
            PropVariantClear(&entry->value);
            entry->value = converted;
            m_dirty = true;
            return S_OK;
        }
        return E_UNEXPECTED;
    }

    // ---- ITypeInfo ----
    HRESULT GetTypeAttr(TYPEATTR** out)
    {
        if (!out)
            return E_INVALIDARG;
        auto* attr = static_cast<TYPEATTR*>(CoTaskMemAlloc(sizeof(TYPEATTR)));
        if (!attr)
            return E_OUTOFMEMORY;
        *attr = TYPEATTR{};
        attr->guid = GUID_NULL;
        attr->lcid = 9;
        attr->typekind = TKIND_DISPATCH;
        // Each entry counts twice, as a getter and a setter. Removed entries count too, so the
        // function indices of the others do not shift.
        attr->cFuncs = static_cast<WORD>(2 * m_entries.size());
        *out = attr;
        return S_OK;
    }

    // Entry n has its getter at index 2n and its setter at 2n + 1, so index 5 is the setter of
    // entry 2. The two indices of a removed entry give E_INVALIDARG, and a caller walking up to
    // cFuncs has to pass over them instead of stopping there. The result is freed with
    // ReleaseFuncDesc.
    HRESULT GetFuncDesc(UINT index, FUNCDESC** out)
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        const std::size_t number = index / 2;
        if (number >= m_entries.size() || m_entries[number].id == 0)
            return E_INVALIDARG;
        const Entry& entry = m_entries[number];
        auto* desc = static_cast<FUNCDESC*>(CoTaskMemAlloc(sizeof(FUNCDESC)));
        if (!desc)
            return E_OUTOFMEMORY;
        *desc = FUNCDESC{};
        desc->memid = entry.id;
        desc->funckind = FUNC_DISPATCH;
        if (index % 2 == 0) {
            desc->invkind = INVOKE_PROPERTYGET;
            desc->elemdescFunc.tdesc.vt = entry.value.vt;
            desc->elemdescFunc.wParamFlags = PARAMFLAG_FOUT;
        } else {
            desc->invkind = INVOKE_PROPERTYPUT;
            desc->lprgelemdescParam = static_cast<ELEMDESC*>(CoTaskMemAlloc(sizeof(ELEMDESC)));
            if (!desc->lprgelemdescParam) {
                CoTaskMemFree(desc);
                return E_OUTOFMEMORY;
            }
            *desc->lprgelemdescParam = ELEMDESC{};
            desc->lprgelemdescParam->tdesc.vt = entry.value.vt;
            desc->lprgelemdescParam->wParamFlags = PARAMFLAG_FIN;
            desc->cParams = 1;
            desc->elemdescFunc.tdesc.vt = VT_ERROR;
        }
        *out = desc;
        return S_OK;
    }

    // Gives the property name alone, even if max has room for parameter names. The caller frees
    // the string. A removed property is not found, as its id is 0.
    HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count)
    {
        if (max == 0 || !names || !count)
            return E_INVALIDARG;
        const Entry* entry = id == 0 ? nullptr : FindById(id);
        if (!entry)
            return TYPE_E_ELEMENTNOTFOUND;
        names[0] = SysAllocString(entry->name.c_str());
        if (!names[0])
            return E_OUTOFMEMORY;
        *count = 1;
        return S_OK;
    }

    // ---- IPersistStream ----
    HRESULT IsDirty() const { return m_dirty ? S_OK : S_FALSE; }

    // Records are gathered in a separate list that replaces m_entries only when all of them are
    // good. After a failure the present properties and the next id are unchanged.
    HRESULT Load(IStream* stream)
    {
        if (!stream)
            return E_INVALIDARG;
        CKQStreamHelper in(stream);
        if (FAILED(OvtReadStreamVersion(in, kPropertiesVersion, L"OVT: CCusPropPersistStream::Load")))
            return E_FAIL;
        // The 13 bytes are 4 for the id, 4 for the name length, 2 for the terminator of an empty
        // name, 2 for the type and 1 for a VT_UI1 value. With 40 bytes left, 40 / 13 = 3, so a
        // count of 4 is refused before the loop starts.
        ULONG count = 0;
        if (FAILED(in.GetUInt32(&count)))
            return E_FAIL;
        // The smallest record is 13 bytes: no count can promise more than that.
        if (count > in.BytesLeft() / 13)
            return E_FAIL;
        std::vector<Entry> loaded;
        DISPID next = 1;
        HRESULT hr = S_OK;
        for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
            Entry entry;
            LONG id = 0;
            // The largest id leaves none for the next property added.
            hr = FAILED(in.GetInt32(&id)) || id <= 0 || id == std::numeric_limits<DISPID>::max()
                     ? E_FAIL
                     : GetText(in, entry.name);
            if (SUCCEEDED(hr))
                hr = GetValue(in, entry);
            if (SUCCEEDED(hr)) {
                // Names and ids must both be unique, since FindLive and FindById return the first
                // match and would hide a second one.
                for (const Entry& other : loaded)
                    if (other.name == entry.name || other.id == id)
                        hr = OVT_E_PROPERTY_EXISTS;
            }
            if (FAILED(hr)) {
                // This entry is not in the list yet, so ClearEntries below would miss its text.
                PropVariantClear(&entry.value);
                break;
            }
            entry.id = id;
            // Ends one above the largest id in any order of records: ids 7 and 3 both lead to 8.
            if (id >= next)
                next = id + 1;
            loaded.push_back(entry);
        }
        if (FAILED(hr)) {
            ClearEntries(loaded);
            return hr;
        }
        ClearEntries(m_entries);
        m_entries = std::move(loaded);
        m_nextId = next;
        return S_OK;
    }

    // The first pass counts the live entries, because the count precedes the records, and refuses
    // an unsavable type before anything is written. Removed entries are left out, so a reload
    // closes their gaps: a property in slot 2 behind one removed entry comes back in slot 1, with
    // the same id but new function indices.
    HRESULT Save(IStream* stream, BOOL clearDirty)
    {
        if (!stream)
            return E_INVALIDARG;
        ULONG live = 0;
        for (const Entry& e : m_entries) {
            if (e.id == 0)
                continue;
            if (!IsSavable(e.value.vt))
                return E_FAIL;
            ++live;
        }
        CKQStreamHelper out(stream);
        out.PutUInt16(kPropertiesVersion);
        out.PutUInt32(live);
        for (const Entry& e : m_entries) {
            if (e.id == 0)
                continue;
            out.PutInt32(e.id);
            PutText(out, e.name.c_str());
            PutValue(out, e.value);
        }
        if (FAILED(out.GetStatus()))
            return E_FAIL;
        if (clearDirty)
            m_dirty = false;
        return S_OK;
    }

    HRESULT GetSizeMax(ULARGE_INTEGER* size) const
    {
        if (!size)
            return E_INVALIDARG;
        // Six bytes are the version and the count. The ten per entry are the id, the name length
        // and the type. A single VT_I4 property named "abc" gives 6 + 10 + 8 + 4 = 28.
        ULONGLONG total = 6;
        for (const Entry& e : m_entries)
            if (e.id != 0)
                total += 10 + (platform::Utf16Length(e.name) + 1) * 2 + ValueBytes(e.value);
        size->QuadPart = total;
        return S_OK;
    }

private:
    Entry* FindLive(const wchar_t* name)
    {
        for (Entry& e : m_entries)
            if (e.id != 0 && e.name == name)
                return &e;
        return nullptr;
    }
    Entry* FindById(DISPID id)
    {
        // Removed entries carry id 0, so without this check a lookup of 0 could return one of
        // them.
        if (id == 0)
            return nullptr;
        for (Entry& e : m_entries)
            if (e.id == id)
                return &e;
        return nullptr;
    }

    // Names are accepted only as VT_LPWSTR. Any other type, VT_BSTR included, gives null, which
    // Add and Remove report as DISP_E_TYPEMISMATCH.
    static const wchar_t* NameArgument(const VARIANT& argument)
    {
        return argument.vt == VT_LPWSTR ? static_cast<const wchar_t*>(argument.byref) : nullptr;
    }

    HRESULT Add(DISPPARAMS* params, VARIANT* result)
    {
        if (!params || params->cArgs != 2 || !params->rgvarg)
            return DISP_E_BADPARAMCOUNT;
        // DISPPARAMS holds its arguments in reverse order, so the name, passed first, is at index
        // 1 and the value at index 0.
        const wchar_t* name = NameArgument(params->rgvarg[1]);
        if (!name)
            return DISP_E_TYPEMISMATCH;
        if (FindLive(name))
            return OVT_E_PROPERTY_EXISTS;
        // Keeps the increment below from overflowing, and agrees with Load, which refuses the
        // largest id.
        if (m_nextId == std::numeric_limits<DISPID>::max())
            return DISP_E_OVERFLOW;
        Entry entry;
        HRESULT hr = FromVariant(params->rgvarg[0], entry.value);
        if (FAILED(hr))
            return hr;
        entry.name = name;
        entry.id = m_nextId++;
        // The list takes over the value with this copy; the local entry goes out of scope without
        // freeing anything.
        m_entries.push_back(entry);
        m_dirty = true;
        if (result) {
            VariantInit(result);
            result->vt = VT_I4;
            result->lVal = entry.id;
        }
        return S_OK;
    }

    // Marks the entry instead of erasing it, which would shift the function indices of later ones.
    // The name becomes free for a new Add, which assigns a new id, while the old value stays
    // allocated until the whole list is cleared.
    HRESULT Remove(DISPPARAMS* params)
    {
        if (!params || params->cArgs != 1 || !params->rgvarg)
            return DISP_E_BADPARAMCOUNT;
        const wchar_t* name = NameArgument(params->rgvarg[0]);
        if (!name)
            return DISP_E_TYPEMISMATCH;
        Entry* entry = FindLive(name);
        if (!entry)
            return DISP_E_MEMBERNOTFOUND;
        entry->id = 0;
        entry->name.clear();
        m_dirty = true;
        return S_OK;
    }

    class CCusPropPersistStream final : public CCfxFace<IPersistStream, COvtCustomProperties> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetClassID(CLSID* id) override
        {
            if (!id)
                return E_INVALIDARG;
            *id = CLSID_OvtCustomProperties;
            return S_OK;
        }
        STDMETHODIMP IsDirty() override { return m_impl->IsDirty(); }
        STDMETHODIMP Load(IStream* stream) override { return m_impl->Load(stream); }
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override { return m_impl->Save(stream, clearDirty); }
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return m_impl->GetSizeMax(size); }
    };

    class CIDispatch final : public CCfxFace<IDispatch, COvtCustomProperties> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetTypeInfoCount(UINT* count) override
        {
            if (!count)
                return E_INVALIDARG;
            *count = 1;
            return S_OK;
        }
        STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
        {
            return m_impl->GetTypeInfo(index, info);
        }
        STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
        {
            return m_impl->GetIDsOfNames(names, count, ids);
        }
        STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO*, UINT*) override
        {
            return m_impl->Invoke(member, riid, flags, params, result);
        }
    };

    // Descriptions are allocated in COvtCustomProperties with CoTaskMemAlloc and must come back to
    // the release methods here.
    class CITypeInfo final : public CCfxFace<ITypeInfo, COvtCustomProperties> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetTypeAttr(TYPEATTR** attr) override { return m_impl->GetTypeAttr(attr); }
        STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** desc) override { return m_impl->GetFuncDesc(index, desc); }
        STDMETHODIMP GetVarDesc(UINT, VARDESC**) override { return E_NOTIMPL; }
        STDMETHODIMP GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) override
        {
            return m_impl->GetNames(id, names, max, count);
        }
        STDMETHODIMP GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
        STDMETHODIMP GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return E_NOTIMPL; }
        STDMETHODIMP GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
        STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* attr) override { CoTaskMemFree(attr); }
        STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* desc) override
        {
            // The parameter description is a block of its own and has to go before the structure
            // that points to it. For a getter the pointer is null, which CoTaskMemFree ignores.
            if (desc)
                CoTaskMemFree(desc->lprgelemdescParam);
            CoTaskMemFree(desc);
        }
        STDMETHODIMP_(void) ReleaseVarDesc(VARDESC*) override {}
    };

    bool m_dirty = false;
    // Stays above each id in the list and is not lowered by Remove, so an id held by a caller
    // cannot come to mean another property until a Load replaces the list.
    DISPID m_nextId = 1;
    // The position in this list determines the function indices in GetFuncDesc.
    std::vector<Entry> m_entries;
    CCusPropPersistStream m_persist;
    CIDispatch m_dispatch;
    CITypeInfo m_typeInfo;
};

} // namespace

HRESULT OvtCreateCustomProperties(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An aggregated set handed out through any other interface would hold no
    // reference of its own and could never be freed.
    if (outer && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) COvtCustomProperties(outer);
    if (!object)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->NonDelegatingQueryInterface(iid, out);
    // No reference has been handed out after a failed query, so no Release would ever free the
    // object.
    if (FAILED(hr))
        delete object;
    return hr;
}
