/*
 * Maps coordinates from an old world size to the world size stored in a content object, and wraps
 * a second converter as a COM coordinate manager. The world part keeps a scale and shift per axis;
 * changing the content, mode or old size runs ComputeScaleAndShift again, and W2WPoint then uses
 * the result. Without a readable new size the mapping stays at scale 1 and shift 0. The coordinate
 * manager holds no arithmetic of its own: after Init has set up m_converter, its methods pass
 * their arguments on and return S_OK.
 */
#include "corbel/world_conversion.h"

#include <corbel/node_queries.h>

namespace {

const wchar_t kWorldX[] = L"Project Frame World Size (X)";
const wchar_t kWorldY[] = L"Project Frame World Size (Y)";
const wchar_t kConversionMode[] = L"World to World Conversion Mode";

// A double the content holds under `name`.
bool ReadWorldSize(IKQContent* content, const wchar_t* name, double& out)
{
    VARIANT value;
    VariantInit(&value);
    // Only an exact S_OK with a double counts, so a property of another type is refused instead of
    // converted and out keeps its value. The variant is cleared either way, since a refused value
    // may own memory.
    const bool ok = content->GetProperty(name, &value) == S_OK && value.vt == VT_R8;
    if (ok)
        out = value.dblVal;
    VariantClear(&value);
    return ok;
}

} // namespace

CKQW2WConverter::CKQW2WConverter(double oldWorldX, double oldWorldY, KQW2WConversionMode mode, IUnknown* content)
    : m_dOldWorldX(oldWorldX), m_dOldWorldY(oldWorldY), m_eMode(mode)
{
    // Must run after the sizes and mode are initialised, because it ends by computing the scale
    // and shift from them.
    SetCurrentContent(content);
}

CKQW2WConverter::~CKQW2WConverter()
{
    if (m_pContent)
        m_pContent->Release();
}

CKQW2WConverter& CKQW2WConverter::operator=(const CKQW2WConverter& other)
{
    if (this == &other)
        return *this;
    // The computed values are copied, not worked out again, so a scale or shift switched off in
    // other stays off here.
    m_dScaleX = other.m_dScaleX;
    m_dScaleY = other.m_dScaleY;
    m_dShiftX = other.m_dShiftX;
    m_dShiftY = other.m_dShiftY;
    m_dOldWorldX = other.m_dOldWorldX;
    m_dOldWorldY = other.m_dOldWorldY;
    m_eMode = other.m_eMode;
    // Taking the new reference before dropping the old one keeps the content alive when both
    // converters hold the same object.
    if (other.m_pContent)
        other.m_pContent->AddRef();
    if (m_pContent)
        m_pContent->Release();
    m_pContent = other.m_pContent;
    return *this;
}

void CKQW2WConverter::SetCurrentContent(IUnknown* object)
{
    if (m_pContent) {
        m_pContent->Release();
        m_pContent = nullptr;
    }
    // The object may be the content itself or something that gives access to one. If neither
    // works, or object is null, the content from KQContentGetContent is used; if that fails too,
    // m_pContent stays null.
    if (object && FAILED(object->QueryInterface(IID_IKQContent, reinterpret_cast<void**>(&m_pContent)))) {
        m_pContent = nullptr;
        IKQContentProvider* accessor = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IKQContentAccessor, reinterpret_cast<void**>(&accessor))) &&
            accessor) {
            if (FAILED(accessor->GetContent(IID_IKQContent, reinterpret_cast<void**>(&m_pContent))))
                m_pContent = nullptr;
            accessor->Release();
        }
    }
    if (!m_pContent && FAILED(KQContentGetContent(&m_pContent)))
        m_pContent = nullptr;
    ComputeScaleAndShift();
}

void CKQW2WConverter::SetMode(KQW2WConversionMode mode)
{
    m_eMode = mode;
    ComputeScaleAndShift();
}

void CKQW2WConverter::SetOldWorld(double x, double y)
{
    m_dOldWorldX = x;
    m_dOldWorldY = y;
    ComputeScaleAndShift();
}

void CKQW2WConverter::EnableScaleAndShift(int scale, int shift)
{
    // Computing first brings back a scale or shift that an earlier call switched off. Call this
    // last: SetMode, SetOldWorld and SetCurrentContent compute again and undo the switching off.
    ComputeScaleAndShift();
    if (!scale)
        m_dScaleX = m_dScaleY = 1.0;
    if (!shift)
        m_dShiftX = m_dShiftY = 0.0;
}

void CKQW2WConverter::W2WPoint(double x, double y, double* outX, double* outY) const
{
    // Either output may be null when the caller wants one axis only.
    if (outX)
        *outX = W2WPointX(x);
    if (outY)
        *outY = W2WPointY(y);
}

void CKQW2WConverter::ComputeScaleAndShift()
{
    // Starts from the identity, so each early return below leaves points unscaled and unshifted.
    m_dScaleX = m_dScaleY = 1.0;
    m_dShiftX = m_dShiftY = 0.0;
    double nw = 0.0, nh = 0.0;
    if (!m_pContent || !ReadWorldSize(m_pContent, kWorldX, nw) || !ReadWorldSize(m_pContent, kWorldY, nh))
        return;
    const double ow = m_dOldWorldX, oh = m_dOldWorldY;
    // Equal sizes need no conversion, and the project mode is then not looked up.
    if (nw == ow && nh == oh)
        return;
    // The mode stored in the content replaces m_eMode itself, so later computations use it until
    // SetMode sets the project mode again. A property that is not set counts as mode 0.
    if (m_eMode == KQW2W_PROJECT_MODE) {
        VARIANT mode;
        VariantInit(&mode);
        m_pContent->GetProperty(kConversionMode, &mode);
        m_eMode = static_cast<KQW2WConversionMode>(mode.vt == VT_EMPTY ? 0 : mode.iVal);
        VariantClear(&mode);
    }
    // An old world without size cannot be scaled from.
    if (!(ow > 0.0) || !(oh > 0.0))
        return;
    switch (m_eMode) {
    case KQW2W_KEEP_SIZE:
        // Centres the old world unscaled: from 1000 x 500 to 1500 x 1500 the shifts are 250 and
        // 500. They turn negative when the new world is smaller.
        m_dShiftX = (nw - ow) / 2;
        m_dShiftY = (nh - oh) / 2;
        break;
    case KQW2W_STRETCH:
        m_dScaleX = nw / ow;
        m_dScaleY = nh / oh;
        break;
    case KQW2W_FIT_INSIDE: {
        // The smaller ratio wins so that the whole old world fits, and the spare room on the other
        // axis is split evenly. From 1000 x 500 to 1500 x 1500, a is 1.5 and b is 3, so the scale
        // is 1.5 and the Y shift (1500 - 750) / 2 = 375.
        const double a = nw / ow, b = nh / oh;
        if (a < b) {
            m_dScaleX = m_dScaleY = a;
            m_dShiftY = (nh - a * oh) / 2;
        } else {
            m_dScaleX = m_dScaleY = b;
            m_dShiftX = (nw - b * ow) / 2;
        }
        break;
    }
    case KQW2W_FIT_WIDTH:
        m_dScaleX = m_dScaleY = nw / ow;
        // Negative when the scaled height exceeds the new one: from 1000 x 500 to 2000 x 500 the
        // scale is 2 and the shift (500 - 1000) / 2 = -250, an equal overhang at both ends.
        m_dShiftY = (nh - m_dScaleY * oh) / 2;
        break;
    case KQW2W_FIT_HEIGHT:
        m_dScaleX = m_dScaleY = nh / oh;
        m_dShiftX = (nw - m_dScaleX * ow) / 2;
        break;
    default: break;
    }
}

// ---- coordinate manager -------------------------------------------------------------

HRESULT CKQCoordMan::Init(const tagKQGRAPHIMAGEPARAM* param)
{
    m_converter.Init(param);
    return S_OK;
}

HRESULT CKQCoordMan::Init(double w2fX, double w2fY)
{
    m_converter.Init(w2fX, w2fY);
    return S_OK;
}

STDMETHODIMP CKQCoordMan::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IKQCoordMan) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IKQCoordMan*>(this);
    // The caller receives its own reference and must release it.
    AddRef();
    return S_OK;
}

// clang-format off
#define KQ_COORDMAN_FORWARD(name, params, args)                                    \
    STDMETHODIMP CKQCoordMan::name params                                          \
    {                                                                              \
        m_converter.name args;                                                     \
        return S_OK;                                                               \
    }
// The lists keep their parentheses so that their commas do not split the macro's arguments; they
// are pasted directly after the method name.
#define KQ_D2 (double x, double y, double* outX, double* outY)
#define KQ_D2_ARGS (x, y, outX, outY)
#define KQ_D4 (double x, double y, double w, double h, double* ox, double* oy, double* ow, double* oh)
#define KQ_R4 (double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow, LONG* oh)
#define KQ_L4 (LONG x, LONG y, LONG w, LONG h, double* ox, double* oy, double* ow, double* oh)
#define KQ_4_ARGS (x, y, w, h, ox, oy, ow, oh)
// clang-format on

KQ_COORDMAN_FORWARD(W2FPoint, KQ_D2, KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(F2WPoint, KQ_D2, KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(W2FSize, KQ_D2, KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(F2WSize, KQ_D2, KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(W2FRegion, KQ_D4, KQ_4_ARGS)
KQ_COORDMAN_FORWARD(F2WRegion, KQ_D4, KQ_4_ARGS)
KQ_COORDMAN_FORWARD(W2RPoint, (double x, double y, LONG* outX, LONG* outY), KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(R2WPoint, (LONG x, LONG y, double* outX, double* outY), KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(W2RSize, (double x, double y, LONG* outX, LONG* outY), KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(R2WSize, (LONG x, LONG y, double* outX, double* outY), KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(W2RRegion, KQ_R4, KQ_4_ARGS)
KQ_COORDMAN_FORWARD(W2RRegionSnapOut, KQ_R4, KQ_4_ARGS)
KQ_COORDMAN_FORWARD(W2RRegionSnapIn, KQ_R4, KQ_4_ARGS)
KQ_COORDMAN_FORWARD(R2WRegion, KQ_L4, KQ_4_ARGS)
KQ_COORDMAN_FORWARD(R2WRegionSnapOut, KQ_L4, KQ_4_ARGS)
KQ_COORDMAN_FORWARD(W2UPoint, KQ_D2, KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(U2WPoint, KQ_D2, KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(W2USize, KQ_D2, KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(U2WSize, KQ_D2, KQ_D2_ARGS)
KQ_COORDMAN_FORWARD(W2URegion, KQ_D4, KQ_4_ARGS)
KQ_COORDMAN_FORWARD(U2WRegion, KQ_D4, KQ_4_ARGS)

STDMETHODIMP CKQCoordMan::SnapPoint(double x, double y, double* outX, double* outY, double stepsX, double stepsY)
{
    // Written out because the converter's method has another name, which the forwarding macro
    // cannot express.
    m_converter.WPointSnap(x, y, outX, outY, stepsX, stepsY);
    return S_OK;
}

STDMETHODIMP CKQCoordMan::SnapSize(double x, double y, double* outX, double* outY, double stepsX, double stepsY)
{
    m_converter.WSizeSnap(x, y, outX, outY, stepsX, stepsY);
    return S_OK;
}

#undef KQ_COORDMAN_FORWARD
#undef KQ_D2
#undef KQ_D2_ARGS
#undef KQ_D4
#undef KQ_R4
#undef KQ_L4
#undef KQ_4_ARGS
