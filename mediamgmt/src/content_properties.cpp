// The project's video settings, read lazily from its content.
#include <vusk/content_properties.h>

#include <corbel/coord_converter.h>
#include <corbel/hal_records.h>
#include <corbel/video_compression.h>
#include <kestral/time_value.h>
#include <kestral/tolerant_number.h>

#include <platform/variant.h>

namespace {

// A property of the content as the given type; an absent or unreadable one is 0.
VARIANT ReadAs(IKQContent* content, const wchar_t* name, VARTYPE type)
{
    // GetProperty's result is not looked at, so a variant that is still VT_EMPTY is what marks a
    // missing property.
    VARIANT value;
    VariantInit(&value);
    content->GetProperty(name, &value);
    VARIANT converted;
    VariantInit(&converted);
    // The empty case is turned away first because VariantChangeType would accept it: VT_EMPTY to
    // VT_BSTR succeeds with an empty string, where this function gives a null bstrVal.
    if (value.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&converted, &value, 0, type))) {
        VariantClear(&value);
        // The caller owns the result: a VT_BSTR one must go through VariantClear, as Update does
        // with the image format, while VT_R8 and VT_I4 hold nothing to free.
        return converted;
    }
    VariantClear(&value);
    // The fallback carries the type asked for, so callers can read the matching union member
    // without checking vt. Zeroing dblVal also clears lVal, which shares its storage.
    converted.vt = type;
    converted.dblVal = 0;
    if (type == VT_BSTR)
        converted.bstrVal = nullptr;
    return converted;
}

double ReadDouble(IKQContent* content, const wchar_t* name)
{
    return ReadAs(content, name, VT_R8).dblVal;
}

long ReadLong(IKQContent* content, const wchar_t* name)
{
    return ReadAs(content, name, VT_I4).lVal;
}

} // namespace

CContentProperties::CContentProperties() = default;

CContentProperties::CContentProperties(IUnknown* content)
{
    Resolve(content);
}

// The dirty mark is copied along with the values, so a copy of a stale object refreshes itself on
// its own first read.
CContentProperties::CContentProperties(const CContentProperties& other)
{
    CopyValues(other);
}

CContentProperties& CContentProperties::operator=(const CContentProperties& other)
{
    // Self-assignment has to stop here, since CopyValues would otherwise lock the same mutex
    // twice.
    if (this != &other)
        CopyValues(other);
    return *this;
}

CContentProperties::~CContentProperties()
{
    if (m_content)
        m_content->Release();
}

void CContentProperties::CopyValues(const CContentProperties& other)
{
    // scoped_lock takes both mutexes with deadlock avoidance, so a = b and b = a on two threads
    // cannot block each other.
    std::scoped_lock guard(m_lock, const_cast<std::mutex&>(other.m_lock));
    // Each object owns one reference to its content and releases it in the destructor, so the
    // pointer is counted again before it is copied below.
    if (other.m_content)
        other.m_content->AddRef();
    if (m_content)
        m_content->Release();
    m_content = other.m_content;
    m_worldX = other.m_worldX;
    m_worldY = other.m_worldY;
    m_compressionType = other.m_compressionType;
    m_compressionRatio = other.m_compressionRatio;
    m_codecValue = other.m_codecValue;
    m_frameRate = other.m_frameRate;
    m_fieldDominance = other.m_fieldDominance;
    m_imageFormat = other.m_imageFormat;
    m_qualityMatchingMode = other.m_qualityMatchingMode;
    m_workingWidth = other.m_workingWidth;
    m_workingHeight = other.m_workingHeight;
    m_storageBitDepth = other.m_storageBitDepth;
    m_renderingPrecision = other.m_renderingPrecision;
    m_dirty = other.m_dirty;
}

// Accepts either an IKQContent or a provider that can hand one out. Null, or an object that is
// neither, leaves m_content null, and Update then falls back to KQContentGetContent. No lock is
// taken here: SetContent holds m_lock around the call, and the constructor runs before other
// threads can see the object.
void CContentProperties::Resolve(IUnknown* content)
{
    if (m_content) {
        m_content->Release();
        m_content = nullptr;
    }
    if (!content)
        return;
    if (SUCCEEDED(content->QueryInterface(IID_IKQContent, reinterpret_cast<void**>(&m_content))))
        return;
    m_content = nullptr;
    platform::ComPtr<IKQContentProvider> provider;
    if (SUCCEEDED(content->QueryInterface(IID_IKQContentProvider, provider.put_void())) && provider)
        if (FAILED(provider->GetContent(IID_IKQContent, reinterpret_cast<void**>(&m_content))))
            m_content = nullptr;
}

void CContentProperties::SetContent(IUnknown* content)
{
    {
        // The block ends this lock before MarkDirty takes the same std::mutex, which one thread
        // must not lock twice.
        std::lock_guard guard(m_lock);
        Resolve(content);
    }
    MarkDirty();
}

void CContentProperties::MarkDirty()
{
    std::lock_guard guard(m_lock);
    m_dirty = true;
}

// Refreshes the cached values in one go when the dirty mark is set. The caller must hold m_lock,
// as the getters do.
void CContentProperties::Update()
{
    if (!m_dirty)
        return;
    if (!m_content && FAILED(KQContentGetContent(&m_content)))
        m_content = nullptr;
    // Without content the mark stays set: the getter returns the values it already had, and the
    // next call tries again.
    if (!m_content)
        return;
    IKQContent* c = m_content;
    m_worldX = ReadDouble(c, L"Project Frame World Size (X)");
    m_worldY = ReadDouble(c, L"Project Frame World Size (Y)");
    m_compressionType = static_cast<unsigned long>(ReadLong(c, L"Project Compression Type"));
    m_compressionRatio = CKQDouble(ReadDouble(c, L"Project Compression Ratio")).RoundToNthDecimal(2);
    // The compression type has to be read before this point, because it selects the codec value
    // here and takes part in the bit depth lookup below.
    tagKQHwVideoCompressionFormat format{};
    KQHWGetInfoFromVcID(m_compressionType, &format, 0, nullptr, 0);
    m_codecValue = format.dwHal2;
    const long rateFormat = ReadLong(c, L"Project Frame Rate");
    // The property holds a time format, not a rate, so a CKQTime is built in that format just to
    // ask for its ticks per second.
    m_frameRate = CKQTime(static_cast<tagKQTIMEFORMAT>(rateFormat), 0.0).GetTicksPerSecond();
    m_fieldDominance = static_cast<KQVideoFieldDominance>(ReadLong(c, L"Project Field Dominance"));
    VARIANT text = ReadAs(c, L"Image Format (GUID)", VT_BSTR);
    GUID parsed{};
    if (text.bstrVal && SUCCEEDED(CLSIDFromString(text.bstrVal, &parsed))) {
        GUID withoutAlpha{};
        m_imageFormat = KQHWFindAssociateImageFormatWithoutAlpha(parsed, &withoutAlpha) == S_OK ? withoutAlpha : parsed;
    } else {
        m_imageFormat = parsed;
    }
    VariantClear(&text);
    // Eight bits stand if the lookup leaves the variable untouched. It needs the final image
    // format, so it follows the alpha replacement above.
    ULONG bits = 8;
    KQHWGetImageGuidInfo(m_imageFormat, m_compressionType, nullptr, &bits, nullptr, nullptr, nullptr, nullptr);
    m_storageBitDepth = bits;
    m_renderingPrecision = static_cast<KQRenderingPrecision>(ReadLong(c, L"Project Rendering Precision"));
    m_qualityMatchingMode = static_cast<unsigned long>(ReadLong(c, L"Project Quality Matching Mode"));
    const double w2fX = ReadDouble(c, L"Project Working W2F Factor (X)");
    const double w2fY = ReadDouble(c, L"Project Working W2F Factor (Y)");
    LONG width = 0, height = 0;
    // The working size is derived from the world size read at the top and the two factors, so it
    // must come after them.
    KQCoordConverter(w2fX, w2fY, c).W2RResolution(m_worldX, m_worldY, &width, &height);
    m_workingWidth = width;
    m_workingHeight = height;
    m_dirty = false;
}

// Both numbers are copied under one lock, so they come from the same refresh. The other getters
// follow the same pattern of lock, Update and copy.
void CContentProperties::GetSize(double& x, double& y)
{
    std::lock_guard guard(m_lock);
    Update();
    x = m_worldX;
    y = m_worldY;
}

void CContentProperties::GetCodecInfo(unsigned long& compressionType, double& ratio, unsigned long& codecValue)
{
    std::lock_guard guard(m_lock);
    Update();
    compressionType = m_compressionType;
    ratio = m_compressionRatio;
    codecValue = m_codecValue;
}

double CContentProperties::GetFrameRate()
{
    std::lock_guard guard(m_lock);
    Update();
    return m_frameRate;
}

KQVideoFieldDominance CContentProperties::GetFieldDominance()
{
    std::lock_guard guard(m_lock);
    Update();
    return m_fieldDominance;
}

GUID CContentProperties::GetImageFormat()
{
    std::lock_guard guard(m_lock);
    Update();
    return m_imageFormat;
}

unsigned long CContentProperties::GetQualityMatchingMode()
{
    std::lock_guard guard(m_lock);
    Update();
    return m_qualityMatchingMode;
}

void CContentProperties::GetWorkingResolution(long& width, long& height)
{
    std::lock_guard guard(m_lock);
    Update();
    width = m_workingWidth;
    height = m_workingHeight;
}

KQRenderingPrecision CContentProperties::GetRenderingPrecision()
{
    std::lock_guard guard(m_lock);
    Update();
    return m_renderingPrecision;
}

unsigned long CContentProperties::GetStorageBitDepth()
{
    std::lock_guard guard(m_lock);
    Update();
    return m_storageBitDepth;
}
