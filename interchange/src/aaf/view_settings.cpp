#include "tessel/aaf/view_settings.h"

#include "aaf/aaf_query.h"

namespace KA {

namespace {

HRESULT GiveViewSettings(HJ::ViewSettingsIF* self, void** out)
{
    *out = self;
    self->AddRef();
    return S_OK;
}

} // namespace

// ---- the fixed tables --------------------------------------------------------

HRESULT TableViewSettings::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ViewSettingsIF)
        return GiveViewSettings(this, out);
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT TableViewSettings::GetColumnWidth(ULONG index, LONG* out)
{
    const DefaultColumn* row = Row(index);
    if (!row)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = row->width;
    return S_OK;
}

HRESULT TableViewSettings::GetColumnName(ULONG index, std::wstring* out)
{
    const DefaultColumn* row = Row(index);
    if (!row)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    const std::wstring title = row->title;
    *out = ReadString(std::u16string(title.begin(), title.end()));
    return S_OK;
}

HRESULT TableViewSettings::GetColumnCount(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<LONG>(m_count);
    return S_OK;
}

HRESULT TableViewSettings::GetColumnStyle(ULONG index, LONG* out)
{
    const DefaultColumn* row = Row(index);
    if (!row)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = row->style;
    return S_OK;
}

HRESULT TableViewSettings::GetColumnType(ULONG index, LONG* out)
{
    const DefaultColumn* row = Row(index);
    if (!row)
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = row->type;
    return S_OK;
}

HRESULT TableViewSettings::GetColumnVisible(ULONG index, LONG* out)
{
    if (!Row(index))
        return E_INVALIDARG;
    if (!out)
        return E_POINTER;
    *out = 1;
    return S_OK;
}

HRESULT TableViewSettings::GetDisplayMask(LONG*)
{
    return E_NOTIMPL;
}

HRESULT TableViewSettings::GetColumnTypeFlag(LONG type, LONG* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = 0;
    for (ULONG i = 0; i < m_count; ++i) {
        if (m_rows[i].type == type) {
            *out = m_rows[i].flag;
            break;
        }
    }
    return S_OK;
}

template <class Held, const auto& Rows>
HRESULT HeldTableViewSettings<Held, Rows>::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<HeldTableViewSettings>(iid, out);
}

template <class Held, const auto& Rows>
HRESULT HeldTableViewSettings<Held, Rows>::Initialize(IUnknown* object, HJ::ContainerIF* container)
{
    HRESULT hr = Object::Initialize(object, container);
    if (FAILED(hr))
        return hr;
    m_held = QueryAAF<Held>(object, &hr);
    return hr;
}

template class HeldTableViewSettings<IAAFFile, DefaultFileColumns>;
template class HeldTableViewSettings<IAAFZRKProject, DefaultProjectColumns>;

// ---- a bin's stored columns --------------------------------------------------

HRESULT BinViewSettings::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<BinViewSettings>(iid, out);
}

BinViewSettings::~BinViewSettings()
{
    m_binInfo.reset();
    m_bin.reset();
}

HRESULT BinViewSettings::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ViewSettingsIF)
        return GiveViewSettings(this, out);
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT BinViewSettings::Initialize(IUnknown* object, HJ::ContainerIF* container)
{
    if (!object)
        return E_POINTER;
    HRESULT hr = Object::Initialize(object, container);
    if (FAILED(hr))
        return hr;
    m_bin = QueryAAF<IAAFZRKBin>(object, &hr);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_bin->GetXGBinInfo(m_binInfo.put())))
        return hr;
    aafUInt32 count = 0;
    hr = m_binInfo->CountBinColumns(&count);
    if (SUCCEEDED(hr))
        m_columnCount = count;
    return hr;
}

HRESULT BinViewSettings::Column(ULONG index, platform::ComPtr<IAAFZRKXGBinColumn>& out) const
{
    if (index >= m_columnCount)
        return E_INVALIDARG;
    if (!m_binInfo)
        return E_UNEXPECTED;
    out.reset();
    return m_binInfo->GetBinColumnAt(index, out.put());
}

HRESULT BinViewSettings::GetColumnWidth(ULONG index, LONG* out)
{
    if (!out)
        return E_POINTER;
    if (index >= m_columnCount)
        return E_INVALIDARG;
    *out = 100;
    return S_OK;
}

HRESULT BinViewSettings::GetColumnName(ULONG index, std::wstring* out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFZRKXGBinColumn> column;
    HRESULT hr = Column(index, column);
    if (FAILED(hr))
        return hr;
    aafUInt32 size = 0;
    if (FAILED(hr = column->GetColumnNameBufLen(&size)))
        return hr;
    if (size == 0)
        return E_FAIL;
    std::u16string text;
    hr = ReadAAFText(size, [&](aafCharacter* buffer, aafUInt32 bytes) { return column->GetColumnName(buffer, bytes); },
                     &text);
    if (SUCCEEDED(hr))
        *out = ReadString(text);
    return hr;
}

HRESULT BinViewSettings::GetColumnCount(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<LONG>(m_columnCount);
    return S_OK;
}

HRESULT BinViewSettings::GetColumnStyle(ULONG index, LONG* out)
{
    if (!out)
        return E_POINTER;
    if (index >= m_columnCount)
        return E_INVALIDARG;
    *out = 2;
    return S_OK;
}

HRESULT BinViewSettings::GetColumnType(ULONG index, LONG* out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFZRKXGBinColumn> column;
    HRESULT hr = Column(index, column);
    if (FAILED(hr))
        return hr;
    aafUInt32 type = 0;
    hr = column->GetType(&type);
    if (SUCCEEDED(hr))
        *out = static_cast<LONG>(type);
    return hr;
}

HRESULT BinViewSettings::GetColumnVisible(ULONG index, LONG* out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFZRKXGBinColumn> column;
    HRESULT hr = Column(index, column);
    if (FAILED(hr))
        return hr;
    aafBoolean_t hidden = kAAFFalse;
    hr = column->GetIsHidden(&hidden);
    if (SUCCEEDED(hr))
        *out = hidden == kAAFFalse ? 1 : 0;
    return hr;
}

HRESULT BinViewSettings::GetDisplayMask(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    if (!m_binInfo)
        return E_UNEXPECTED;
    return m_binInfo->GetDisplayMask(reinterpret_cast<aafUInt32*>(out));
}

HRESULT BinViewSettings::GetColumnTypeFlag(LONG type, LONG* out)
{
    if (!out)
        return E_POINTER;
    switch (type) {
    case 4: case 5: case 6: case 7: case 9: case 10:
    case 15: case 16: case 17: case 18: case 19: case 20:
    case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
    case 37: case 47: case 49:
        *out = 1;
        break;
    default:
        *out = 0;
        break;
    }
    return S_OK;
}

} // namespace KA
