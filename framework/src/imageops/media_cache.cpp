// The media-cache plug of extended image operators: requests are served from
// renders the media-cache manager holds for the operator's content, where the
// cache holds the whole requested picture.
#include <pendra/image_oper_ex.h>
#include <pendra/interactive_cache.h>
#include <pendra/render_controller.h>

#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/image_graph_puller.h>
#include <corbel/media_stores.h>
#include <corbel/pixel_formats.h>
#include <ovt/quality_cube.h>
#include <pendra/expression.h>
#include <pendra/me_oper.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>

namespace media_cache {

constexpr double kCacheEpsilon = CKQDouble::Epsilon;
constexpr double kCacheDays = 172800.0;
constexpr ULONG kImageFormSize = 184;

const GUID kRequestInvalidateSpan = KQREQUEST_MEFlushExprCache;
const GUID kRequestInvalidateAll = KQREQUEST_MEInvalidate;
// A plain source
const GUID kPlainSource = KQEXPR_StreamReaderSource;
// An effect's own source
const GUID kEffectSource = KQEXPR_StreamReaderSource3;
// The parser of cached files
const GUID kCacheParser = KQHW_FILE_FORMAT_GEN;

constexpr ULONG kFileAlternate = 0x1;
constexpr ULONG kFileFieldSwitch = 0x100000;
constexpr ULONG kFileStill = 0x200000;
constexpr ULONG kFileNativeOnly = 0x800000;

tagKQGRAPHIMAGEPARAM* ImageForm(tagKQGRAPHPARAM* param)
{
    return param && param->cbSize >= kImageFormSize ? static_cast<tagKQGRAPHIMAGEPARAM*>(param) : nullptr;
}

bool Usable(const pendra::CDataSourceInfo& info)
{
    return !info.files.empty() && !info.files[0].ulUnusable && info.files[0].pClip;
}

bool SamePath(const CKQROString& a, const CKQROString& b)
{
    const std::wstring x = static_cast<const wchar_t*>(a);
    const std::wstring y = static_cast<const wchar_t*>(b);
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](wchar_t p, wchar_t q) {
               return std::towlower(p) == std::towlower(q);
           });
}

// The type flags of a cache read of a file.
ULONG CacheReadFlags(ULONG fileFlags)
{
    const bool still = fileFlags & kFileStill;
    if (!(fileFlags & kFileAlternate))
        return still ? 0x34 : 0x31;
    const bool field = fileFlags & kFileFieldSwitch;
    return (still ? 0x26 : 0x23) | (field ? 0x80 : 0);
}

} // namespace media_cache

using namespace media_cache;

HRESULT CKQBaseImageOperEx::OnSetCachingMode(ULONG mode)
{
    if (m_ulCachingMode.exchange(mode) != mode)
        OnInvalidateExpr(CKQTimeSpan::Days);
    return S_OK;
}

HRESULT CKQBaseImageOperEx::OnRequestCachedData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    PropLock();
    CKQPortOut* main = GetOutputPort(0);
    const bool fromMain = !sender || (main && KQIsSameObject(static_cast<IKQMediaPort*>(main), sender) == S_OK);
    // Without a cache manager there is no media cache to look into.
    const bool cacheAttached = m_pAliasManager != nullptr;
    PropUnLock();
    if (!GetBypass() && (m_ulCachingMode & (KQCACHING_EXPRESSIONS | KQCACHING_ALIASES)) && fromMain) {
        const GUID& kind = param->idRequest;
        if (kind == KQREQUEST_Expression)
            return KQRequestHasSubRequests(param) ? KQ_E_NOTSERVEDHERE : OnRequestCachedExpression(param, data);
        if ((kind == KQREQUEST_Image || kind == KQREQUEST_Image2) && cacheAttached) {
            if (KQRequestHasSubRequests(param))
                return KQ_E_NOTSERVEDHERE;
            const HRESULT hr = OnRequestCachedImage(param, data);
            return hr == KQ_E_NOIMAGE ? S_FALSE : hr;
        }
        if (kind == KQREQUEST_RenderStart && cacheAttached)
            return OnCacheRenderStart(param, data);
        if (kind == KQREQUEST_RenderEnd)
            return OnCacheRenderEnd(param, data);
        if (kind == kRequestInvalidateSpan)
            OnInvalidateExpr(CKQTimeSpan(param->tsSpan));
        else if (kind == kRequestInvalidateAll)
            OnInvalidateExpr(GetTimeSpan());
    }
    return OnRequestData(sender, param, data);
}

HRESULT CKQBaseImageOperEx::HitTest(tagKQGRAPHPARAM* param, BOOL& hit, CKQTimeSpan& span, pendra::CDataSourceInfo& info,
                                    double& position, GUID& format)
{
    span = CKQTimeSpan(param->tsSpan);
    hit = FALSE;
    position = 0.0;
    format = GUID_NULL;
    HRESULT result = RegisterAliases();
    if (FAILED(result))
        return result;
    const double requestStop = span.GetStop().GetSeconds();
    double q = span.GetStart().GetSeconds();
    double s = requestStop;
    if (q > s + kCacheEpsilon)
        q = s = 0.0;
    CKQSpan covered = CKQSpan::Empty;
    int state = 0;
    const double period = 1.0 / GetTicksPerSecond();
    bool shorten = true;
    while (q < s - kCacheEpsilon) {
        PropLock();
        const ULONG i = m_outputAliases.FindAlias(q);
        if (i == KQPORT_NOTFOUND) {
            PropUnLock();
            result = KQ_S_NOCACHEDDATA;
            state = 0;
            shorten = false;
            break;
        }
        tagKQGRAPHDATAALIAS a = m_outputAliases.GetAlias(i);
        for (ULONG n = i + 1; n < m_outputAliases.GetNumAliases() && a.dStop < requestStop; ++n) {
            const tagKQGRAPHDATAALIAS& next = m_outputAliases.GetAlias(n);
            const bool continues = CKQTime(next.dStart) == CKQTime(a.dStop) && next.idContent == a.idContent &&
                                   next.dSource == a.dSource + a.dStop - a.dStart;
            if (!continues)
                break;
            a.dStop = next.dStop;
        }
        IAliasManager* manager = m_pAliasManager;
        if (!manager) {
            PropUnLock();
            result = KQ_E_NOTSERVEDHERE;
            shorten = false;
            break;
        }
        manager->AddRef();
        PropUnLock();

        const double h = std::max(a.dStart, 0.0);
        const double l = std::min(a.dStop, kCacheDays);
        const bool defined = std::isfinite(a.dSource);
        double m = 0.0;
        if (defined)
            m = a.dSource > kCacheDays ? kCacheDays : a.dSource < -kCacheDays ? a.dSource - a.dStart : a.dSource;
        CKQSpan piece;
        int value = 2;
        bool looked = false;
        double foundPosition = 0.0;
        GUID foundFormat = GUID_NULL;
        pendra::CDataSourceInfo working;
        HRESULT lookup = KQ_S_NOCACHEDDATA;
        if (q < h - kCacheEpsilon) {
            piece = CKQSpan(q, h);
        } else if (q < l - kCacheEpsilon) {
            looked = true;
            const tagVUSKChannel channel{a.idContent, KQ_MT_IMAGE};
            const double source = OvtSnapToSample(q + (m - h), period, period / 2);
            const DWORD flags = param->dwFlags;
            const tagKQGRAPHIMAGEPARAM* image = ImageForm(param);
            if (param->idRequest != KQREQUEST_Image2 && !(image && image->fCompressionRatio == 0.5f))
                param->dwFlags |= 0x2000;
            double length = 0.0;
            lookup = manager->MatchRequestToData(&channel, param, source, &working, &foundPosition, &length, &foundFormat);
            param->dwFlags = flags;
            if (FAILED(lookup)) {
                manager->Release();
                result = lookup;
                shorten = false;
                break;
            }
            if (lookup == KQ_S_CACHESTALE || lookup == KQ_S_CACHEMISSING)
                lookup = KQ_S_NOCACHEDDATA;
            if (defined && !(length > 0.0)) {
                // A lookup that reports nothing to read is a miss over the rest of the alias.
                lookup = KQ_S_NOCACHEDDATA;
                piece = CKQSpan(q, l);
            } else {
                piece = defined ? CKQSpan(q, q + length) : CKQSpan(h, l);
            }
            value = lookup != KQ_S_NOCACHEDDATA && Usable(working) ? 1 : 2;
        } else {
            piece = CKQSpan(q, s);
        }
        manager->Release();
        if (state && value != state)
            break;
        state = value;
        if (looked && piece.GetStop() > l)
            piece.SetStop(l);
        covered = covered.IsEmpty() ? piece : covered | piece;
        position = looked ? foundPosition : 0.0;
        format = looked ? foundFormat : GUID_NULL;
        if (value == 1)
            result = lookup;
        if (piece.GetStop() > s + kCacheEpsilon)
            q = s;
        else
            q = piece.GetStop();
        if (value == 1) {
            info = working;
            break;
        }
    }
    if (shorten) {
        if (state == 1) {
            hit = TRUE;
        } else {
            hit = FALSE;
            result = KQ_S_NOCACHEDDATA;
        }
        if (covered.IsNotEmpty() && covered.GetStop() < requestStop)
            span.GetStop().SetSeconds(covered.GetStop());
    }
    return result;
}

HRESULT CKQBaseImageOperEx::FindLargestSlice(tagKQGRAPHPARAM* param, pendra::CDataSourceInfo& info, double& position,
                                             GUID& format, int& state)
{
    position = 0.0;
    format = GUID_NULL;
    state = 0;
    HRESULT result = E_FAIL;
    const tagKQTIMESPAN original = param->tsSpan;
    CKQTimeSpan rest(original);
    double end = rest.GetStart().GetSeconds();
    CKQROString firstPath;
    bool first = true;
    while (rest.GetStart().GetSeconds() < rest.GetStop().GetSeconds() - kCacheEpsilon) {
        param->tsSpan.start = rest.GetStart();
        param->tsSpan.stop = original.stop;
        param->tsSpan.stop.seconds = rest.GetStop().GetSeconds();
        pendra::CDataSourceInfo working;
        BOOL hit = FALSE;
        CKQTimeSpan stretch;
        double at = 0.0;
        GUID readFormat = GUID_NULL;
        const HRESULT hr = HitTest(param, hit, stretch, working, at, readFormat);
        if (FAILED(hr)) {
            if (first)
                result = hr;
            break;
        }
        const int value = hit ? 1 : 2;
        if (first) {
            state = value;
            result = hr;
            if (hit) {
                info = working;
                position = at;
                format = readFormat;
                firstPath = working.files[0].strPath;
            }
        } else if (value != state || (hit && !SamePath(firstPath, working.files[0].strPath))) {
            break;
        }
        first = false;
        const double stop = stretch.GetStop().GetSeconds();
        if (!(stop > rest.GetStart().GetSeconds() + kCacheEpsilon))
            break;
        end = stop;
        rest.GetStart().SetSeconds(stop);
    }
    param->tsSpan = original;
    if (!first)
        param->tsSpan.stop.seconds = end;
    return result;
}

bool CKQBaseImageOperEx::IsRequestFulfilledByCache(tagKQGRAPHPARAM* param, double& x, double& y, double& width,
                                                   double& height, LONG& rasterWidth, LONG& rasterHeight)
{
    tagKQGRAPHIMAGEPARAM* image = ImageForm(param);
    if (!image)
        return false;
    KQCoordConverter converter(image, m_pContent);
    converter.SnapRegionOnPixels(0.0, 0.0, m_dWorldWidth, m_dWorldHeight, &x, &y, &width, &height, &rasterWidth,
                                 &rasterHeight);
    double rx = image->fWorldX, ry = image->fWorldY, rw = image->fWorldWidth, rh = image->fWorldHeight;
    if (!(image->dwImageFlags & 0x8)) {
        tagKQGRAPHIMAGEPARAM bounds = *image;
        bounds.idRequest = KQGRAPHREQUEST_BOUNDS;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        if (OnRequestData(nullptr, &bounds, &data) == S_OK && data.pUnkResult) {
            IKQBounds* box = nullptr;
            if (SUCCEEDED(data.pUnkResult->QueryInterface(IID_IKQBounds, reinterpret_cast<void**>(&box))) && box) {
                float fx = 0, fy = 0, fw = 0, fh = 0;
                box->GetPos(&fx, &fy);
                box->GetSize(&fw, &fh);
                LONG pw = 0, ph = 0;
                converter.SnapRegionOnPixels(fx, fy, fw, fh, &rx, &ry, &rw, &rh, &pw, &ph);
                box->Release();
            }
        }
        if (data.pUnkResult)
            data.pUnkResult->Release();
    }
    return std::fabs(x - rx) <= kCacheEpsilon && std::fabs(y - ry) <= kCacheEpsilon &&
           std::fabs(width - rw) <= kCacheEpsilon && std::fabs(height - rh) <= kCacheEpsilon;
}

HRESULT CKQBaseImageOperEx::FindReadFormat(tagKQGRAPHPARAM* param, pendra::CDataSourceInfo& info, GUID& out)
{
    tagKQGRAPHIMAGEPARAM* image = ImageForm(param);
    if (!image)
        return E_POINTER;
    const bool alternate = !info.files.empty() && (info.files[0].ulFlags & kFileAlternate);
    KQConvertFormatBasedOnPrecision(alternate ? image->idImageFormatAlpha : image->idImageFormat, image->lPrecision,
                                    &out);
    return S_OK;
}

HRESULT CKQBaseImageOperEx::CreateCacheExpression(pendra::CDataSourceInfo* info, double position, const GUID& format,
                                                  ULONG mode, IUnknown** out)
{
    if (!out || !info)
        return E_POINTER;
    *out = nullptr;
    ULONG fileFlags = 0;
    ULONG frame = 0;
    const tagKQDataSourceFile* file = nullptr;
    if (info->dRate > 0.0) {
        if (info->files.size() != 1 || !info->files[0].pClip)
            return E_INVALIDARG;
        file = &info->files[0];
        fileFlags = file->ulFlags;
        if (!(fileFlags & kFileStill))
            frame = static_cast<ULONG>(
                static_cast<LONG>(CKQTime(KQTF_VIDEO_FRAMES, CKQTime(position), GetTicksPerSecond())));
    }
    // Without a LUT manager in reach the read uses no LUT.
    const GUID lut = GUID_NULL;
    auto* source = file ? new CKQHALExprInfo(static_cast<const wchar_t*>(file->strPath), FALSE, FALSE, kCacheParser,
                                             lut, KQ_MT_IMAGE, !(fileFlags & kFileNativeOnly),
                                             (fileFlags & kFileAlternate) ? TRUE : FALSE)
                        : nullptr;
    tagKQExprType type{};
    type.pValue = source ? static_cast<IKQHALExprInfo*>(source) : nullptr;
    type.ulKind = KQEXPRTYPE_KIND_INTERFACE2;
    type.ulProducer = file ? file->ulTypeValue : 0;
    type.ulStgOffset = frame;
    type.ulMode = mode;
    type.ulFlags = file ? CacheReadFlags(fileFlags) : 0x31;
    type.idType = KQEXPR_CacheRead;
    (void)format; // the read format's quality belongs to media management
    CKQExpression* expression = nullptr;
    const HRESULT hr = CKQExpression::CreateInstance(file ? file->pClip : nullptr, type, &expression);
    if (source)
        source->Release();
    if (FAILED(hr))
        return hr;
    expression->SetCache(GetControllingUnknown());
    *out = static_cast<IKQExpression*>(expression);
    return S_OK;
}

HRESULT CKQBaseImageOperEx::OnRequestCachedImage(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (data->pUnkResult)
        data->pUnkResult->Release();
    data->pUnkResult = nullptr;
    BOOL hit = FALSE;
    CKQTimeSpan stretch;
    pendra::CDataSourceInfo info;
    double position = 0.0;
    GUID format = GUID_NULL;
    HRESULT hr = KQ_S_NOCACHEDDATA;
    if ((param->dwFlags & 0x40) || !CInteractiveCacheHelper::CachesAreBypassed()) {
        hr = HitTest(param, hit, stretch, info, position, format);
        if (FAILED(hr))
            return hr;
    }
    double x = 0, y = 0, w = m_dWorldWidth, h = m_dWorldHeight;
    LONG rw = 0, rh = 0;
    if (!hit || !Usable(info) || !IsRequestFulfilledByCache(param, x, y, w, h, rw, rh)) {
        CKQPortOut* port = GetMainOutputPortReference();
        hr = OnRequestData(port ? static_cast<IKQRequestData*>(port) : nullptr, param, data);
        if (port)
            port->Release();
        return hr;
    }
    IUnknown* expression = nullptr;
    hr = CreateCacheExpression(&info, position, format, hr == KQ_S_CACHEREALTIME ? 1 : 4, &expression);
    IUnknown* controller = nullptr;
    if (SUCCEEDED(hr))
        hr = CreateNewRenderController(&controller);
    GUID readFormat = GUID_NULL;
    if (SUCCEEDED(hr))
        hr = FindReadFormat(param, info, readFormat);
    if (SUCCEEDED(hr))
        hr = KQRenderControllerSetFormat(controller, readFormat);
    const ULONG fileFlags = info.files[0].ulFlags;
    const tagKQGRAPHIMAGEPARAM* image = ImageForm(param);
    if (SUCCEEDED(hr))
        hr = KQRenderControllerSetPos(controller, x, y);
    if (SUCCEEDED(hr))
        hr = KQRenderControllerSetSize(controller, w, h);
    if (SUCCEEDED(hr))
        hr = KQRenderControllerSetRes(controller, image->lRasterWidth ? image->lRasterWidth : rw,
                                      image->lRasterHeight ? image->lRasterHeight : rh);
    if (SUCCEEDED(hr))
        hr = KQRenderControllerSetFilledAlpha(controller, (fileFlags & kFileAlternate) ? 0 : 1);
    if (SUCCEEDED(hr)) {
        const LONGLONG frame = (fileFlags & kFileStill)
                                   ? 0
                                   : static_cast<long long>(CKQTime(KQTF_VIDEO_FRAMES, CKQTime(position), info.dRate));
        hr = KQRenderControllerSetFrame(controller, frame);
    }
    if (expression)
        expression->Release();
    if (FAILED(hr)) {
        if (controller)
            controller->Release();
        return hr;
    }
    data->pUnkResult = controller;
    return hr;
}

HRESULT CKQBaseImageOperEx::OnRequestCachedExpression(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    const DWORD flags = param->dwFlags;
    IKQExpression* expression = nullptr;
    tagKQExprType* type = nullptr;
    HRESULT hr = GetSubExpression(param, expression, type);
    if (FAILED(hr) || hr == S_FALSE || !expression) {
        if (expression)
            expression->Release();
        return hr;
    }
    bool giveCache = true;
    const bool plainRead =
        type && type->ulMode == 4 && type->ulClass == 0 &&
        (type->idType == KQEXPR_CacheRead || type->idType == kPlainSource || type->idType == kEffectSource);
    PropLock();
    const bool cacheAttached = m_pAliasManager != nullptr;
    PropUnLock();
    if (!plainRead && cacheAttached) {
        if ((flags & 0x10) && (flags & 0x40) && (flags & 0x80) && !(m_ulCachingMode & KQCACHING_KEEPCACHE))
            giveCache = false;
        pendra::CDataSourceInfo info;
        double position = 0.0;
        GUID format = GUID_NULL;
        int state = 0;
        const HRESULT slice = FindLargestSlice(param, info, position, format, state);
        if (FAILED(slice)) {
            expression->Release();
            return slice;
        }
        bool used = state == 1 && Usable(info);
        if (used) {
            const tagKQGRAPHIMAGEPARAM* image = ImageForm(param);
            if (image && (image->dwImageFlags & 0x8)) {
                double x = 0, y = 0, w = 0, h = 0;
                LONG rw = 0, rh = 0;
                used = IsRequestFulfilledByCache(param, x, y, w, h, rw, rh);
            } else {
                used = !type || (type->ulFlags & 0x20);
            }
        }
        if (used && !(slice == KQ_S_CACHEREALTIME && IsExprRtPlayable(expression))) {
            const ULONG mode = slice == KQ_S_CACHEREALTIME ? 1 : 4;
            if (!(flags & 0x10)) {
                expression->Release();
                expression = nullptr;
                IUnknown* read = nullptr;
                hr = CreateCacheExpression(&info, position, format, mode, &read);
                if (FAILED(hr))
                    return hr;
                read->QueryInterface(IID_IKQExpression, reinterpret_cast<void**>(&expression));
                read->Release();
                giveCache = false;
            } else {
                if (type) {
                    type->ulFlags |= 0x1000;
                    type->ulFlags &= ~0x8u;
                }
                if (mode == 4 && (flags & 0x40))
                    giveCache = false;
            }
        }
    }
    if (expression && giveCache) {
        IUnknown* cache = nullptr;
        expression->GetCache(&cache);
        if (cache)
            cache->Release();
        else
            expression->SetCache(GetControllingUnknown());
    }
    if (data->pUnkResult)
        data->pUnkResult->Release();
    data->pUnkResult = expression;
    return expression ? S_OK : S_FALSE;
}

HRESULT CKQBaseImageOperEx::OnCacheRenderEnd(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    m_cacheRenderRunning->exchange(0);
    CKQPortOut* port = GetMainOutputPortReference();
    OnRequestData(port ? static_cast<IKQRequestData*>(port) : nullptr, param, data);
    if (port)
        port->Release();
    return S_FALSE;
}

HRESULT CKQBaseImageOperEx::OnCacheRenderStart(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    HRESULT result = S_FALSE;
    tagKQGRAPHIMAGEPARAM working{};
    const size_t size = ImageForm(param) ? sizeof(tagKQGRAPHIMAGEPARAM) : sizeof(tagKQGRAPHPARAM);
    std::memcpy(static_cast<void*>(&working), param, size);
    m_lastRenderStart = working;
    CKQPortOut* port = GetMainOutputPortReference();
    IUnknown* sender = port ? static_cast<IKQRequestData*>(port) : nullptr;
    auto passOn = [&](double start, double stop) {
        tagKQGRAPHIMAGEPARAM part = working;
        part.tsSpan.start.seconds = start;
        part.tsSpan.stop.seconds = stop;
        return OnRequestData(sender, &part, data);
    };
    double w0 = param->tsSpan.start.seconds;
    const double w1 = param->tsSpan.stop.seconds;
    while (w0 < w1 - kCacheEpsilon) {
        working.tsSpan.start.seconds = w0;
        working.tsSpan.stop.seconds = w1;
        BOOL hit = FALSE;
        CKQTimeSpan stretch;
        pendra::CDataSourceInfo info;
        double position = 0.0;
        GUID format = GUID_NULL;
        HRESULT hr = HitTest(&working, hit, stretch, info, position, format);
        if (hr == KQ_E_NOTSERVEDHERE) {
            if (port)
                port->Release();
            return hr;
        }
        if (FAILED(hr)) {
            result = hr;
            break;
        }
        const double s0 = stretch.GetStart().GetSeconds();
        const double s1 = stretch.GetStop().GetSeconds();
        double x = 0, y = 0, w = 0, h = 0;
        LONG rw = 0, rh = 0;
        tagKQGRAPHIMAGEPARAM probe = working;
        probe.tsSpan.stop.seconds = s1;
        const bool fulfilled = hit && IsRequestFulfilledByCache(&probe, x, y, w, h, rw, rh);
        if (!fulfilled || !Usable(info)) {
            if (fulfilled && s0 > w0 + kCacheEpsilon) {
                hr = passOn(w0, s0);
                if (FAILED(hr)) {
                    result = hr;
                    break;
                }
            }
            hr = passOn(fulfilled ? s0 : w0, w1);
            if (FAILED(hr))
                result = hr;
            break;
        }
        if (s0 > w0 + kCacheEpsilon) {
            hr = passOn(w0, s0);
            if (FAILED(hr)) {
                result = hr;
                break;
            }
        }
        if (!m_cacheRenderRunning->load()) {
            GUID readFormat = GUID_NULL;
            FindReadFormat(&working, info, readFormat);
            IKQCacheRenderService* service = nullptr;
            hr = KQQueryGenericObject(CLSID_KQCacheRenderService, IID_IKQCacheRenderService,
                                      reinterpret_cast<void**>(&service));
            if (FAILED(hr) || !service) {
                result = FAILED(hr) ? hr : E_FAIL;
                break;
            }
            const bool still = info.files[0].ulFlags & kFileStill;
            const double rate = info.dRate > 0.0 ? info.dRate : GetTicksPerSecond();
            const double first = still ? 0.0 : position;
            const double last = still ? 1.0 / GetTicksPerSecond() : position + (s1 - s0);
            const LONGLONG firstFrame = static_cast<LONGLONG>(std::llround(first * rate));
            const LONGLONG lastFrame = static_cast<LONGLONG>(std::llround(last * rate));
            hr = service->Render(GetControllingUnknown(), info.files[0].pClip, readFormat, still, firstFrame, lastFrame,
                                 working.lRasterWidth, working.lRasterHeight, m_cacheRenderRunning);
            service->Release();
            if (FAILED(hr)) {
                result = hr;
                break;
            }
        }
        w0 = s1;
    }
    if (port)
        port->Release();
    return FAILED(result) ? result : S_FALSE;
}
