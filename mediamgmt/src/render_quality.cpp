// Quality factors built from the project's settings or from an image request.
#include <vusk/content_properties.h>
#include <vusk/render_quality.h>

#include <corbel/generic_objects.h>
#include <kestral/time_value.h>
#include <ovt/custom_properties.h>
#include <ovt/server.h>

#include <functional>

namespace {

// One property of the factor: its kind and value.
struct Property {
    const wchar_t* name;
    enum { Double, Int, Guid } kind;
    // Also carries the value of an Int property; a double holds every 32-bit integer exactly, so
    // the cast back in MakeFactor loses nothing.
    double number;
    GUID guid;
};

Property Dbl(const wchar_t* name, double value)
{
    return {name, Property::Double, value, {}};
}

Property Int(const wchar_t* name, long value)
{
    return {name, Property::Int, static_cast<double>(value), {}};
}

Property Id(const wchar_t* name, const GUID& value)
{
    return {name, Property::Guid, 0, value};
}

// A new quality factor with the properties in their order, or the first failure.
HRESULT MakeFactor(std::initializer_list<Property> properties, IOvtQualityFactor** out)
{
    // Both smart pointers release on an early return, so a failure partway leaves no half-filled
    // factor behind and does not write to the caller's pointer.
    platform::ComPtr<IOvtQualityFactor> factor;
    HRESULT hr = KQCoCreateInstance(CLSID_OvtQualityFactor, IID_IOvtQualityFactor, factor.put_void());
    if (FAILED(hr))
        return hr;
    // The properties are added through the factor's IDispatch, not through IOvtQualityFactor.
    platform::ComPtr<IDispatch> dispatch;
    hr = factor->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr))
        return hr;
    for (const Property& p : properties) {
        if (p.kind == Property::Double)
            hr = OvtAddPropertyDouble(dispatch.get(), p.name, p.number);
        else if (p.kind == Property::Int)
            hr = OvtAddPropertyInt(dispatch.get(), p.name, static_cast<LONG>(p.number));
        else
            hr = OvtAddPropertyGUID(dispatch.get(), p.name, p.guid);
        if (FAILED(hr))
            return hr;
    }
    *out = factor.detach();
    // The detached reference now belongs to the caller, who has to release it.
    return S_OK;
}

// Gives 2 when precision is to be ignored; otherwise 1 only if the project's mode is exactly 1,
// and 0 for every other mode. A project mode of 3, for instance, gives 0.
long MatchingMode(CContentProperties& project, BOOL ignorePrecision)
{
    if (ignorePrecision)
        return 2;
    return project.GetQualityMatchingMode() == 1 ? 1 : 0;
}

} // namespace

// Reads all values from the project behind the content. With fieldsAsFrames the field dominance is
// fixed at 2, and with ignorePrecision the rendering precision is 0 and the matching mode 2,
// whatever the project says.
HRESULT CImgQfxDataSourceCache::GetCurrentRenderQuality(IUnknown* content, IOvtQualityFactor** out, BOOL fieldsAsFrames,
                                                        BOOL ignorePrecision)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!content)
        return E_POINTER;
    CContentProperties project(content);
    double x = 0, y = 0;
    project.GetSize(x, y);
    long width = 0, height = 0;
    project.GetWorkingResolution(width, height);
    unsigned long compression = 0, codec = 0;
    double ratio = 0;
    project.GetCodecInfo(compression, ratio, codec);
    return MakeFactor({Dbl(L"SizeX", x), Dbl(L"SizeY", y), Int(L"Width", width), Int(L"Height", height),
                       Dbl(L"Samples Per Second", project.GetFrameRate()),
                       Int(L"Compression Type", static_cast<long>(compression)), Dbl(L"Compression Ratio", ratio),
                       Int(L"On Video HAL Storage", 1),
                       Int(L"Field Dominance", fieldsAsFrames ? 2 : project.GetFieldDominance()),
                       Id(L"Image Format", project.GetImageFormat()),
                       Int(L"Rendering Precision", ignorePrecision ? 0 : project.GetRenderingPrecision()),
                       Int(L"Precision Matching Mode", MatchingMode(project, ignorePrecision))},
                      out);
}

// Does the same for the content that KQContentGetContent supplies. The reference obtained here is
// released after the factor is built, whether or not that worked.
HRESULT CImgQfxDataSourceCache::GetCurrentRenderQuality(IOvtQualityFactor** out, BOOL fieldsAsFrames,
                                                        BOOL ignorePrecision)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IKQContent* content = nullptr;
    HRESULT hr = KQContentGetContent(&content);
    if (FAILED(hr))
        return hr;
    // If the call above succeeded but gave no content, this overload answers E_POINTER, which is
    // why the release below tests for null.
    hr = GetCurrentRenderQuality(content, out, fieldsAsFrames, ignorePrecision);
    if (content)
        content->Release();
    return hr;
}

// Mixes two sources: size, raster, rate, image format and precision come from the request, while
// compression, and field dominance where it applies, come from the project. The matching mode
// follows the same rule as for the project.
HRESULT CImgQfxDataSourceCache::GetQualityFromRequest(IUnknown* content, tagKQGRAPHIMAGEPARAM* request,
                                                      IOvtQualityFactor** out, BOOL fieldsAsFrames,
                                                      BOOL ignorePrecision)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!request)
        return E_POINTER;
    CContentProperties project(content);
    unsigned long compression = 0, codec = 0;
    double ratio = 0;
    project.GetCodecInfo(compression, ratio, codec);
    // The condition covers both tests: the project's dominance is used only if fields are kept and
    // bit 0x2 is set. Flags of 0x3 take the project's value, flags of 0x1 give 2, and
    // fieldsAsFrames gives 2 with any flags.
    const long dominance = !fieldsAsFrames && (request->dwImageFlags & 0x2) ? project.GetFieldDominance() : 2;
    // The rate is taken from the time base of the span's start, so the rest of the span has no
    // influence on it.
    return MakeFactor({Dbl(L"SizeX", request->fWorldWidth), Dbl(L"SizeY", request->fWorldHeight),
                       Int(L"Width", request->lRasterWidth), Int(L"Height", request->lRasterHeight),
                       Dbl(L"Samples Per Second", CKQTime(request->tsSpan.start).GetTicksPerSecond()),
                       Int(L"Compression Type", static_cast<long>(compression)), Dbl(L"Compression Ratio", ratio),
                       Int(L"On Video HAL Storage", 1), Int(L"Field Dominance", dominance),
                       Id(L"Image Format", request->idImageFormat),
                       Int(L"Rendering Precision", ignorePrecision ? 0 : request->lPrecision),
                       Int(L"Precision Matching Mode", MatchingMode(project, ignorePrecision))},
                      out);
}
