/*
 * Wraps a bin of an AAF file and gives access to its name, font, and elements. Initialize has to
 * succeed first: it stores the bin and file interfaces the other calls work through. Name and font
 * calls fetch the bin's info object anew through BinInfo, and the two text getters share
 * ReadInfoText. GetElement needs both interfaces, because an element holds only the ID of its mob
 * and the file's header turns that ID into the mob.
 */
#include "tessel/aaf/bin.h"

#include "aaf/aaf_query.h"

#include <platform/text.h>

namespace KA {

// On success the caller holds the only reference, the one taken by the query; on failure the
// object is already gone.
HRESULT Bin::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<Bin>(iid, out);
}

// The resets fix the order, file before bin, whatever order the members are declared in. The base
// class is destroyed after this body, so what it holds is let go last.
Bin::~Bin()
{
    m_file.reset();
    m_bin.reset();
}

HRESULT Bin::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    // The cast picks the BinIF part of the object, which is what the caller will treat the void
    // pointer as. Other interfaces, the identity included, are left to the base.
    if (iid == HJ::IID_BinIF) {
        *out = static_cast<HJ::BinIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT Bin::Initialize(IUnknown* file, IUnknown* bin, HJ::ContainerIF* container)
{
    if (!file || !bin)
        return E_POINTER;
    HRESULT hr = S_OK;
    m_bin = QueryAAF<IAAFZRKBin>(bin, &hr);
    if (FAILED(hr))
        return hr;
    m_file = QueryAAF<IAAFFile>(file, &hr);
    if (FAILED(hr))
        return hr;
    // The base gets the bin as its object, so the inherited attribute calls work on the bin and
    // not on the file.
    return Object::Initialize(bin, container);
}

HRESULT Bin::BinInfo(platform::ComPtr<IAAFZRKXGBinInfo>& out) const
{
    if (!m_bin)
        return E_UNEXPECTED;
    out.reset();
    return m_bin->GetXGBinInfo(out.put());
}

// Asks for the length in bytes with one member function and reads the text with the other. A
// length of 10 makes ReadAAFText offer 6 characters, 12 bytes. A length of 0 returns S_OK without
// touching `out`.
template <typename Length, typename Read> HRESULT Bin::ReadInfoText(Length length, Read read, std::wstring* out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFZRKXGBinInfo> info;
    HRESULT hr = BinInfo(info);
    if (FAILED(hr))
        return hr;
    aafUInt32 bytes = 0;
    hr = (info.get()->*length)(&bytes);
    if (hr != S_OK || bytes == 0)
        return hr;
    std::u16string text;
    hr = ReadAAFText(bytes, [&](aafCharacter* buffer, aafUInt32 size) { return (info.get()->*read)(buffer, size); },
                     &text);
    if (SUCCEEDED(hr))
        *out = ReadString(text);
    return hr;
}

HRESULT Bin::SetName(std::wstring name)
{
    platform::ComPtr<IAAFZRKXGBinInfo> info;
    const HRESULT hr = BinInfo(info);
    // The converted text is a temporary that lives until the end of this statement, long enough
    // for the call.
    return FAILED(hr) ? hr : info->SetBinName(platform::ToUtf16(name).c_str());
}

HRESULT Bin::GetName(std::wstring* out)
{
    return ReadInfoText(&IAAFZRKXGBinInfo::GetBinNameBufLen, &IAAFZRKXGBinInfo::GetBinName, out);
}

HRESULT Bin::SetFontName(std::wstring name)
{
    platform::ComPtr<IAAFZRKXGBinInfo> info;
    const HRESULT hr = BinInfo(info);
    return FAILED(hr) ? hr : info->SetFontName(platform::ToUtf16(name).c_str());
}

HRESULT Bin::GetFontName(std::wstring* out)
{
    return ReadInfoText(&IAAFZRKXGBinInfo::GetFontNameBufLen, &IAAFZRKXGBinInfo::GetFontName, out);
}

HRESULT Bin::SetFontSize(LONG size)
{
    platform::ComPtr<IAAFZRKXGBinInfo> info;
    const HRESULT hr = BinInfo(info);
    if (FAILED(hr))
        return hr;
    // The setter takes the size by address, hence the local copy.
    aafUInt32 value = static_cast<aafUInt32>(size);
    return info->SetFontSize(&value);
}

HRESULT Bin::GetFontSize(LONG* out)
{
    platform::ComPtr<IAAFZRKXGBinInfo> info;
    const HRESULT hr = BinInfo(info);
    return FAILED(hr) ? hr : info->GetFontSize(reinterpret_cast<aafUInt32*>(out));
}

HRESULT Bin::GetElementCount(LONG* out)
{
    if (!out)
        return E_POINTER;
    if (!m_bin)
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    // -1 means the count has not been read. After one successful read the stored count is answered
    // without asking the bin again.
    if (m_elementCount == -1) {
        aafUInt32 count = 0;
        hr = m_bin->CountBinElements(&count);
        // Only a count that was read is kept; a failure is asked again next time.
        m_elementCount = FAILED(hr) ? -1 : static_cast<LONG>(count);
        if (FAILED(hr))
            return hr;
    }
    *out = m_elementCount;
    return hr;
}

// Follows an element to its mob: element, ID property, record type, ID, header lookup. `dataOut`
// is optional; both results are references the caller must release.
HRESULT Bin::GetElement(ULONG index, IUnknown** mobOut, IUnknown** dataOut)
{
    if (!mobOut)
        return E_POINTER;
    if (!m_bin || !m_file)
        return E_UNEXPECTED;
    platform::ComPtr<IAAFZRKBinElement> element;
    HRESULT hr = m_bin->GetBinElementAt(index, element.put());
    if (FAILED(hr))
        return hr;
    auto object = QueryAAF<IAAFObject>(element.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFClassDef> cls;
    if (FAILED(hr = object->GetDefinition(cls.put())))
        return hr;
    platform::ComPtr<IAAFPropertyDef> idProperty;
    if (FAILED(hr = cls->LookupPropertyDef(kBinElementMobIDProperty, idProperty.put())))
        return hr;
    platform::ComPtr<IAAFPropertyValue> idValue;
    if (FAILED(hr = object->GetPropertyValue(idProperty.get(), idValue.put())))
        return hr;
    platform::ComPtr<IAAFTypeDef> idType;
    if (FAILED(hr = idProperty->GetTypeDef(idType.put())))
        return hr;
    // The ID is stored as a record, so its type has to unpack it into the plain struct LookupMob
    // takes.
    auto record = QueryAAF<IAAFTypeDefRecord>(idType.get(), &hr);
    if (FAILED(hr))
        return hr;
    aafMobID_t id{};
    if (FAILED(hr = record->GetStruct(idValue.get(), reinterpret_cast<aafMemPtr_t>(&id), sizeof id)))
        return hr;
    platform::ComPtr<IAAFHeader> header;
    if (FAILED(hr = m_file->GetHeader(header.put())))
        return hr;
    platform::ComPtr<IAAFMob> mob;
    if (FAILED(hr = header->LookupMob(id, mob.put())))
        return hr;
    // Both outs are written only when every step succeeded.
    platform::ComPtr<IUnknown> data;
    // The attribute list is looked up only on request, so an element without one fails only for
    // callers that ask for it. They get the property value itself, not its entries.
    if (dataOut) {
        platform::ComPtr<IAAFPropertyDef> dataProperty;
        if (FAILED(hr = cls->LookupPropertyDef(kBinElementAttributeListProperty, dataProperty.put())))
            return hr;
        platform::ComPtr<IAAFPropertyValue> dataValue;
        if (FAILED(hr = object->GetPropertyValue(dataProperty.get(), dataValue.put())))
            return hr;
        if (FAILED(hr = dataValue->QueryInterface(IID_IUnknown, data.put_void())))
            return hr;
    }
    platform::ComPtr<IUnknown> mobUnknown;
    if (FAILED(hr = mob->QueryInterface(IID_IUnknown, mobUnknown.put_void())))
        return hr;
    *mobOut = mobUnknown.detach();
    if (dataOut)
        *dataOut = data.detach();
    return hr;
}

} // namespace KA
