/*
 * Keeps a project's scale factors, frame size, frame rate, compression and pixel formats, and
 * turns them into the parameters of an image request. The constructors set defaults first; Init
 * then takes hold of a content object, and UpdateProperties overwrites whichever values that
 * content can supply. When Init is asked to listen, it registers with the notifier, and a later
 * Notify leads back to UpdateProperties. Most values stay as VARIANTs and are converted when a
 * getter is called, so GetImageParams and CorrespondsTo work from the latest state.
 */
#include <corbel/graph_puller_settings.h>

#include "content_property.h"

#include <kestral/pixel_format_ids.h>
#include <kestral/tolerant_number.h>
#include <platform/debug_output.h>
#include <platform/text.h>

#include <cmath>
#include <string>

namespace corbel_puller_settings {

// The image requests' identifiers come from the converter's header.
constexpr ULONG kImageParamSize = 184;

// Converts into a local VARIANT, so the stored value keeps its type. A VT_I4 of 25 gives 25.0; a
// value that cannot be converted gives 0.0, which a caller cannot tell from a stored zero.
double DoubleOf(const VARIANT& value)
{
    VARIANT converted;
    VariantInit(&converted);
    double result = 0.0;
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_R8)))
        result = converted.dblVal;
    VariantClear(&converted);
    return result;
}

// Same scheme as DoubleOf, but the conversion to VT_I4 rounds instead of cutting off: 2.7 gives 3.
// A number too large for a LONG fails to convert and gives 0.
LONG LongOf(const VARIANT& value)
{
    VARIANT converted;
    VariantInit(&converted);
    LONG result = 0;
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_I4)))
        result = converted.lVal;
    VariantClear(&converted);
    return result;
}

void SetDouble(VARIANT& v, double value)
{
    // Frees a string or interface the VARIANT may hold before its type is overwritten. The VARIANT
    // must already be initialised, because VariantClear acts on whatever type it finds.
    VariantClear(&v);
    v.vt = VT_R8;
    v.dblVal = value;
}

void SetLong(VARIANT& v, LONG value)
{
    VariantClear(&v);
    v.vt = VT_I4;
    v.lVal = value;
}

void Report(const wchar_t* name)
{
    const std::string line =
        "Graph puller settings: the project property \"" + platform::ToUtf8(name) + "\" is missing or malformed\n";
    OutputDebugStringA(line.c_str());
}

} // namespace corbel_puller_settings

namespace puller_settings = corbel_puller_settings;

CKQGraphPullerSettings::CKQGraphPullerSettings()
{
    // Has to come before Init: UpdateProperties clears the fields before storing, and clearing a
    // VARIANT that was never initialised would act on a random type. If no content is found, these
    // defaults stay.
    SetDefaults();
    IKQContent* content = nullptr;
    if (SUCCEEDED(KQContentGetContent(&content)) && content) {
        Init(content, FALSE);
        // Init takes its own reference through QueryInterface, so the one obtained here is given
        // back.
        content->Release();
    }
}

CKQGraphPullerSettings::CKQGraphPullerSettings(IUnknown* content)
{
    SetDefaults();
    if (content)
        Init(content, FALSE);
}

CKQGraphPullerSettings::CKQGraphPullerSettings(const CKQGraphPullerSettings& other)
{
    // CopyValues clears each destination first, so the new object's VARIANTs must be initialised
    // by now. The content and the notification id are not copied, so the copy is not registered
    // for changes.
    SetDefaults();
    CopyValues(other);
}

CKQGraphPullerSettings& CKQGraphPullerSettings::operator=(const CKQGraphPullerSettings& other)
{
    // CopyValues clears the destination before reading the source, so assigning an object to
    // itself would wipe its values. The target keeps its own content and registration, and a later
    // notification replaces the assigned values with those of that content.
    if (this != &other)
        CopyValues(other);
    return *this;
}

CKQGraphPullerSettings::~CKQGraphPullerSettings()
{
    // Passing null unregisters from the notifier and releases the content. This goes first, so
    // that the object is no longer registered when its values are cleared.
    Init(nullptr, FALSE);
    ClearValues();
}

void CKQGraphPullerSettings::SetDefaults()
{
    // VariantInit overwrites without freeing, so this method is for construction only; on a filled
    // object it would leak strings. The video configuration gets no default and stays VT_EMPTY.
    for (VARIANT* v : {&m_w2fX, &m_w2fY, &m_worldX, &m_worldY, &m_frameRate, &m_videoConfig, &m_compressionType,
                       &m_compressionRatio})
        VariantInit(v);
    // A square frame one world unit wide, one pixel per unit, uncompressed, at
    // the NTSC rate: what a project says when it says nothing.
    puller_settings::SetDouble(m_w2fX, 1.0);
    puller_settings::SetDouble(m_w2fY, 1.0);
    puller_settings::SetDouble(m_worldX, 1.0);
    puller_settings::SetDouble(m_worldY, 1.0);
    puller_settings::SetLong(m_frameRate, KQTF_SMPTE_NTSC_NDF);
    puller_settings::SetLong(m_compressionType, 1);
    puller_settings::SetDouble(m_compressionRatio, 1.0);
    m_imageFormat = MFIF_RGBA_RAW_32;
    m_imageFormatAlpha = MFIF_RGBA_RAW_32;
    m_precision = 0;
}

void CKQGraphPullerSettings::CopyValues(const CKQGraphPullerSettings& other)
{
    // The two arrays are matched by position, so a new field must be added at the same place in
    // both, and also to the lists in SetDefaults and ClearValues.
    VARIANT* mine[] = {&m_w2fX,      &m_w2fY,        &m_worldX,          &m_worldY,
                       &m_frameRate, &m_videoConfig, &m_compressionType, &m_compressionRatio};
    const VARIANT* theirs[] = {
        &other.m_w2fX,      &other.m_w2fY,        &other.m_worldX,          &other.m_worldY,
        &other.m_frameRate, &other.m_videoConfig, &other.m_compressionType, &other.m_compressionRatio};
    for (std::size_t i = 0; i < std::size(mine); ++i) {
        VariantClear(mine[i]);
        VariantCopy(mine[i], theirs[i]);
    }
    m_precision = other.m_precision;
    m_imageFormat = other.m_imageFormat;
    m_imageFormatAlpha = other.m_imageFormatAlpha;
}

void CKQGraphPullerSettings::ClearValues()
{
    for (VARIANT* v : {&m_w2fX, &m_w2fY, &m_worldX, &m_worldY, &m_frameRate, &m_videoConfig, &m_compressionType,
                       &m_compressionRatio})
        VariantClear(v);
}

HRESULT CKQGraphPullerSettings::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKqNotifySink)
        return E_NOINTERFACE;
    *out = static_cast<IKqNotifySink*>(this);
    return S_OK;
}

HRESULT CKQGraphPullerSettings::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    return PropertyChanged(name, count, values);
}

HRESULT CKQGraphPullerSettings::PropertyChanged(const wchar_t*, ULONG, const VARIANT*)
{
    // The arguments are ignored: whichever property changed, all of them are read again. The
    // S_FALSE that UpdateProperties gives for a missing property is not passed on to the notifier.
    UpdateProperties();
    return S_OK;
}

HRESULT CKQGraphPullerSettings::Init(IUnknown* content, BOOL listen)
{
    // A non-empty id is the record that a registration exists. It belongs to the previous content,
    // so it is withdrawn with the same id and emptied before the content is replaced.
    if (m_notificationId.GetLength() != 0) {
        const wchar_t* id = m_notificationId;
        CKQNotifierHelper().Unregister(static_cast<IKqNotifySink*>(this), 1, id);
        m_notificationId = static_cast<const wchar_t*>(nullptr);
    }
    // A null content means detach. The values read earlier are kept.
    if (!content) {
        platform::SafeRelease(m_content);
        return S_OK;
    }
    // The query adds the reference that m_content will own. It is taken before the old content is
    // released, so calling Init again with the object already held cannot destroy it in between.
    // If the query fails, the old content is let go as well.
    IKQContent* held = nullptr;
    if (FAILED(content->QueryInterface(IID_IKQContent, reinterpret_cast<void**>(&held))) || !held) {
        platform::SafeRelease(m_content);
        return E_POINTER;
    }
    platform::SafeRelease(m_content);
    m_content = held;
    if (listen) {
        // The id is stored because the next Init, or the destructor, needs it to unregister.
        m_notificationId = KQMakeContentPropertyID(m_content, KQCONTENT_PROPERTIES_CHANGED);
        const wchar_t* id = m_notificationId;
        CKQNotifierHelper().Register(static_cast<IKqNotifySink*>(this), nullptr, 1, id);
    }
    return UpdateProperties();
}

HRESULT CKQGraphPullerSettings::UpdateProperties()
{
    // S_FALSE is returned without content and also when at least one property could not be read.
    // One failure does not stop the rest: if only the frame rate is missing, it keeps its last
    // value and the other ten are still updated.
    if (!m_content)
        return S_FALSE;
    HRESULT result = S_OK;
    // Each value is taken only when it is there and of a usable type; otherwise
    // it keeps what it held and the property is reported.
    const auto read = [&](const wchar_t* name, VARTYPE type, auto store) {
        VARIANT value;
        VariantInit(&value);
        // VT_EMPTY stands for "no type demanded", so the value is fetched directly in whatever
        // type it has. Only S_OK counts as found; S_FALSE is treated as missing too.
        const HRESULT hr = type == VT_EMPTY ? m_content->GetProperty(name, &value)
                                            : corbel::ReadContentProperty(m_content, name, type, value);
        if (hr == S_OK)
            store(value);
        else {
            puller_settings::Report(name);
            result = S_FALSE;
        }
        VariantClear(&value);
    };
    const auto into = [](VARIANT& field) {
        return [&field](const VARIANT& value) {
            VariantClear(&field);
            VariantCopy(&field, &value);
        };
    };
    read(L"Project Working W2F Factor (X)", VT_R8, into(m_w2fX));
    read(L"Project Working W2F Factor (Y)", VT_R8, into(m_w2fY));
    read(L"Project Frame World Size (X)", VT_R8, into(m_worldX));
    read(L"Project Frame World Size (Y)", VT_R8, into(m_worldY));
    read(L"Project Frame Rate", VT_I4, into(m_frameRate));
    read(L"Project Video Configuration", VT_EMPTY, into(m_videoConfig));
    read(L"Project Compression Type", VT_I4, into(m_compressionType));
    read(L"Project Compression Ratio", VT_R8, into(m_compressionRatio));
    const auto guid = [&](const wchar_t* name, GUID& field) {
        VARIANT value;
        VariantInit(&value);
        // Parsing goes into a local, so a malformed string leaves the field with its former
        // format.
        GUID parsed{};
        if (m_content->GetProperty(name, &value) == S_OK && value.vt == VT_BSTR && value.bstrVal &&
            SUCCEEDED(CLSIDFromString(value.bstrVal, &parsed)))
            field = parsed;
        else {
            puller_settings::Report(name);
            result = S_FALSE;
        }
        VariantClear(&value);
    };
    guid(L"Image Format (GUID)", m_imageFormat);
    guid(L"Image Format With Alpha (GUID)", m_imageFormatAlpha);
    read(L"Project Rendering Precision", VT_I4, [this](const VARIANT& v) { m_precision = puller_settings::LongOf(v); });
    return result;
}

double CKQGraphPullerSettings::GetWorkingW2FFactorX() const
{
    return puller_settings::DoubleOf(m_w2fX);
}
double CKQGraphPullerSettings::GetWorkingW2FFactorY() const
{
    return puller_settings::DoubleOf(m_w2fY);
}
double CKQGraphPullerSettings::GetFrameWorldSizeX() const
{
    return puller_settings::DoubleOf(m_worldX);
}
double CKQGraphPullerSettings::GetFrameWorldSizeY() const
{
    return puller_settings::DoubleOf(m_worldY);
}
tagKQTIMEFORMAT CKQGraphPullerSettings::GetFrameRate() const
{
    return static_cast<tagKQTIMEFORMAT>(puller_settings::LongOf(m_frameRate));
}
LONG CKQGraphPullerSettings::GetCompressionType() const
{
    return puller_settings::LongOf(m_compressionType);
}
double CKQGraphPullerSettings::GetCompressionRatio() const
{
    return puller_settings::DoubleOf(m_compressionRatio);
}

KQCoordConverter CKQGraphPullerSettings::Converter() const
{
    // Built anew on each call, so it cannot lag behind factors that UpdateProperties has just
    // changed.
    return KQCoordConverter(GetWorkingW2FFactorX(), GetWorkingW2FFactorY(), 1.0, 1.0);
}

HRESULT CKQGraphPullerSettings::GetImageParams(tagKQGRAPHIMAGEPARAM& param) const
{
    param = tagKQGRAPHIMAGEPARAM{};
    param.cbSize = puller_settings::kImageParamSize;
    param.idDataType = KQGRAPHDATATYPE_IMAGEPARAM;
    param.idRequest = KQGRAPHREQUEST_IMAGE;
    param.plAbort = nullptr;
    param.dwFlags = 3;
    param.tsSpan = static_cast<tagKQTIMESPAN>(CKQTimeSpan::Empty);
    param.idImageFormat = m_imageFormat;
    param.idImageFormatAlpha = m_imageFormatAlpha;
    param.lPrecision = m_precision;
    // Compression type 1 means uncompressed: the stored ratio is ignored in favour of 1.0 and the
    // flags are 8. Another type passes the ratio on and adds the lowest bit, so type 2 with ratio
    // 4.0 gives 4.0 and flags 9.
    const bool uncompressed = GetCompressionType() == 1;
    param.fCompressionRatio = uncompressed ? 1.0f : static_cast<float>(GetCompressionRatio());
    param.dwExtra = 0;
    param.dwImageFlags = uncompressed ? 8 : 9;
    param.idExtra = GUID_NULL;
    param.fWorldX = 0.0f;
    param.fWorldY = 0.0f;
    param.fWorldWidth = static_cast<float>(GetFrameWorldSizeX());
    param.fWorldHeight = static_cast<float>(GetFrameWorldSizeY());
    // The region starts at the world origin. Its raster position is computed because the call
    // delivers it, but only width and height go into the request.
    LONG x = 0, y = 0;
    Converter().W2RRegion(0.0, 0.0, GetFrameWorldSizeX(), GetFrameWorldSizeY(), &x, &y, &param.lRasterWidth,
                          &param.lRasterHeight);
    return S_OK;
}

BOOL CKQGraphPullerSettings::CorrespondsTo(const tagKQGRAPHIMAGEPARAM& param) const
{
    // The expected raster size is worked out from the request's own world rectangle with the
    // current factors, then compared exactly, while the world size may differ by the epsilon.
    // Formats, precision and compression are not compared.
    LONG x = 0, y = 0, width = 0, height = 0;
    Converter().W2RRegion(param.fWorldX, param.fWorldY, param.fWorldWidth, param.fWorldHeight, &x, &y, &width, &height);
    // The setting is narrowed to float just as GetImageParams does, so an unchanged size gives a
    // difference of exactly zero and not a rounding remainder.
    const float dx = std::fabs(param.fWorldWidth - static_cast<float>(GetFrameWorldSizeX()));
    const float dy = std::fabs(param.fWorldHeight - static_cast<float>(GetFrameWorldSizeY()));
    return dx <= CKQFloat::Epsilon && dy <= CKQFloat::Epsilon && param.lRasterWidth == width &&
           param.lRasterHeight == height;
}
