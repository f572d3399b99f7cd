// Animation objects over a variable, over another animation object and over
// a meta-curve.
#include <corbel/anim_object.h>

#include "anim_state.h"

#include <corbel/animation_curves.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/ui_helpers.h>
#include <kestral/tolerant_number.h>

#include <limits>

using platform::ComPtr;

namespace {

constexpr double kEpsilon = CKQDouble::Epsilon;

} // namespace

// ---------------------------------------------------------------- a variable

CKQAnimObject::CKQAnimObject(const CKQAnimObject& other) : CKqBaseAnimObject(other)
{
    KQAnimHold(m_variable, other.m_variable);
}

CKQAnimObject& CKQAnimObject::operator=(const CKQAnimObject& other)
{
    if (this != &other) {
        CKqBaseAnimObject::operator=(other);
        KQAnimHold(m_variable, other.m_variable);
    }
    return *this;
}

CKQAnimObject::~CKQAnimObject()
{
    KQAnimHold<IKQVarDoubleToDouble>(m_variable, nullptr);
}

HRESULT CKQAnimObject::Init(IKQVarDoubleToDouble* variable)
{
    if (!variable)
        return E_POINTER;
    KQAnimHold(m_variable, variable);
    return S_OK;
}

short CKQAnimObject::GetState(double t)
{
    if (!KQAnimIsAnimated(m_variable))
        return static_cast<short>(KQANIMSTATE_BOUND | KQANIMSTATE_VALID);
    ULONG state = KQANIMSTATE_BOUND | KQANIMSTATE_VALID | KQANIMSTATE_ANIMATED;
    if (m_variable->IsKeyAt(t, kKQDefaultKeyTolerance) == S_OK)
        state |= KQANIMSTATE_KEY;
    double found = 0.0;
    if (m_variable->GetPreviousKey(t, &found, kKQDefaultKeyTolerance) == S_OK)
        state |= KQANIMSTATE_KEYBEFORE;
    if (m_variable->GetNextKey(t, &found, kKQDefaultKeyTolerance) == S_OK)
        state |= KQANIMSTATE_KEYAFTER;
    unsigned type = 0;
    if (SUCCEEDED(m_variable->GetCurveType(&type)))
        state |= type == 1 ? KQANIMSTATE_TYPE1 : type == 2 ? KQANIMSTATE_TYPE2 : type == 3 ? KQANIMSTATE_TYPE3 : 0;
    return static_cast<short>(state);
}

ULONG CKQAnimObject::GetStateEx(double t)
{
    const ULONG state = static_cast<ULONG>(static_cast<LONG>(GetState(t)));
    return m_variable ? state | KQAnimExpressionBits(m_variable) : state;
}

void CKQAnimObject::RemoveKey(double t)
{
    if (m_variable)
        m_variable->RemoveKey(t, kKQDefaultKeyTolerance, nullptr);
}

void CKQAnimObject::RemoveAnimation(double t)
{
    if (!m_variable)
        return;
    double value = 0.0;
    const bool read = SUCCEEDED(m_variable->GetValueAt(t, &value));
    m_variable->RemoveAllKeys(nullptr);
    if (read)
        m_variable->SetConstantValue(t, value, nullptr);
}

int CKQAnimObject::GetFirstKey(double* t)
{
    return t && m_variable && m_variable->GetFirstKey(t) == S_OK ? 1 : 0;
}

int CKQAnimObject::GetLastKey(double* t)
{
    return t && m_variable && m_variable->GetLastKey(t) == S_OK ? 1 : 0;
}

int CKQAnimObject::GetNextKey(double t, double* next)
{
    return next && m_variable && m_variable->GetNextKey(t, next, kKQDefaultKeyTolerance) == S_OK ? 1 : 0;
}

int CKQAnimObject::GetPrevKey(double t, double* previous)
{
    return previous && m_variable && m_variable->GetPreviousKey(t, previous, kKQDefaultKeyTolerance) == S_OK ? 1 : 0;
}

// ---------------------------------------------------------------- a proxy

CKQProxyAnimObject::CKQProxyAnimObject(IKQAnimObject* target)
{
    KQAnimHold(m_target, target);
}

CKQProxyAnimObject::CKQProxyAnimObject(const CKQProxyAnimObject& other) : CKqBaseAnimObject(other)
{
    KQAnimHold(m_target, other.m_target);
}

CKQProxyAnimObject& CKQProxyAnimObject::operator=(const CKQProxyAnimObject& other)
{
    if (this != &other) {
        CKqBaseAnimObject::operator=(other);
        KQAnimHold(m_target, other.m_target);
    }
    return *this;
}

CKQProxyAnimObject::~CKQProxyAnimObject()
{
    KQAnimHold<IKQAnimObject>(m_target, nullptr);
}

ULONG CKQProxyAnimObject::GetStateEx(double t)
{
    ULONG state = 0;
    if (m_target)
        m_target->GetStateEx(t, &state);
    return state;
}

short CKQProxyAnimObject::GetState(double t)
{
    return static_cast<short>(GetStateEx(t));
}

void CKQProxyAnimObject::SetKeyEx(double t, tagKQAnim_SetKeyType type)
{
    if (m_target)
        m_target->SetKeyEx(t, type);
}

void CKQProxyAnimObject::RemoveKey(double t)
{
    if (m_target)
        m_target->RemoveKey(t);
}

void CKQProxyAnimObject::RemoveAnimation(double t)
{
    if (m_target)
        m_target->RemoveAnimation(t);
}

int CKQProxyAnimObject::GetFirstKey(double* t)
{
    return m_target && m_target->GetFirstKey(t) == S_OK ? 1 : 0;
}

int CKQProxyAnimObject::GetLastKey(double* t)
{
    return m_target && m_target->GetLastKey(t) == S_OK ? 1 : 0;
}

int CKQProxyAnimObject::GetNextKey(double t, double* next)
{
    return m_target && m_target->GetNextKey(t, next) == S_OK ? 1 : 0;
}

int CKQProxyAnimObject::GetPrevKey(double t, double* previous)
{
    return m_target && m_target->GetPrevKey(t, previous) == S_OK ? 1 : 0;
}

int CKQProxyAnimObject::SetCurveType(unsigned int type)
{
    return m_target && SUCCEEDED(m_target->SetCurveType(type)) ? 1 : 0;
}

// Without a target nothing reaches the clipboard; the target's answer is
// passed on.
int CKQProxyAnimObject::CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data)
{
    return m_target && m_target->CopyKeyToClipDataObject(t, data) == S_OK ? 1 : 0;
}

int CKQProxyAnimObject::CutKeyToClipDataObject(double t, CWriteMultiCurveClipData* data)
{
    // The key goes only once it is on the clipboard.
    if (!CopyKeyToClipDataObject(t, data))
        return 0;
    m_target->RemoveKey(t);
    return 1;
}

int CKQProxyAnimObject::PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int fallback)
{
    return m_target && m_target->PasteKeyFromClipDataObject(t, data, fallback) == S_OK ? 1 : 0;
}

int CKQProxyAnimObject::GetStringIdentifier(wchar_t* buffer, unsigned long size)
{
    if (!buffer || size <= 340)
        return 0;
    if (m_target)
        m_target->GetStringIdentifier(buffer, size);
    return 1;
}

int CKQProxyAnimObject::GetEffectCLSID(GUID* clsid)
{
    if (!clsid)
        return 0;
    if (m_target)
        m_target->GetEffectCLSID(clsid);
    return 1;
}

int CKQProxyAnimObject::IsCutCopyEnabled(double t)
{
    int enabled = 0;
    if (m_target)
        m_target->IsCutCopyEnabled(t, &enabled);
    return enabled;
}

// ---------------------------------------------------------------- a meta-curve

CQBUserAnimObject::CQBUserAnimObject(const CQBUserAnimObject& other) : CKqBaseAnimObject(other)
{
    KQAnimHold(m_curve, other.m_curve);
}

CQBUserAnimObject& CQBUserAnimObject::operator=(const CQBUserAnimObject& other)
{
    if (this != &other) {
        CKqBaseAnimObject::operator=(other);
        KQAnimHold(m_curve, other.m_curve);
    }
    return *this;
}

CQBUserAnimObject::~CQBUserAnimObject()
{
    KQAnimHold<IKQMetaCurve>(m_curve, nullptr);
}

HRESULT CQBUserAnimObject::Init(IKQMetaCurve* curve)
{
    if (!curve)
        return E_INVALIDARG;
    KQAnimHold<IKQMetaCurve>(m_curve, nullptr);
    return curve->QueryInterface(IID_IKQMetaCurve, reinterpret_cast<void**>(&m_curve));
}

bool CQBUserAnimObject::Keys(std::vector<double>& times)
{
    times.clear();
    ULONG count = 0;
    if (!m_curve || FAILED(m_curve->GetNumKeys(&count)))
        return false;
    for (ULONG i = 0; i < count; ++i) {
        double t = 0.0;
        if (SUCCEEDED(m_curve->GetKeyParameter(i, &t)))
            times.push_back(t);
    }
    return true;
}

namespace {

void FrameAround(double t, double* low, double* high)
{
    double time = t;
    *low = *high = t;
    if (FAILED(KQGetAnimationTimeAndBounds(t, &time, low, high, static_cast<IKQContent*>(nullptr))))
        *low = *high = t;
}

} // namespace

short CQBUserAnimObject::GetState(double t)
{
    std::vector<double> times;
    if (!Keys(times) || times.empty())
        return m_curve ? static_cast<short>(KQANIMSTATE_BOUND | KQANIMSTATE_VALID) : 0;
    double low = 0.0, high = 0.0;
    FrameAround(t, &low, &high);
    ULONG state = KQANIMSTATE_BOUND | KQANIMSTATE_VALID | KQANIMSTATE_ANIMATED;
    if (m_curve->HasTempValue() == S_OK)
        state |= KQANIMSTATE_TEMPVALUE;
    for (double k : times) {
        if (k < low) {
            state |= KQANIMSTATE_KEYBEFORE;
        } else if (k > high) {
            state |= KQANIMSTATE_KEYAFTER;
            break;
        } else {
            state |= KQANIMSTATE_KEY;
        }
    }
    return static_cast<short>(state);
}

void CQBUserAnimObject::SetKeyEx(double t, tagKQAnim_SetKeyType)
{
    if (m_curve)
        m_curve->SetKey(t, kKQDefaultKeyTolerance, TRUE, nullptr);
}

void CQBUserAnimObject::RemoveKey(double t)
{
    if (m_curve)
        m_curve->RemoveKey(t, kKQDefaultKeyTolerance, TRUE, nullptr);
}

void CQBUserAnimObject::RemoveAnimation(double)
{
    if (m_curve)
        m_curve->RemoveAllKeys(TRUE, nullptr);
}

int CQBUserAnimObject::GetFirstKey(double* t)
{
    return t && m_curve && m_curve->GetKeyParameter(0, t) == S_OK ? 1 : 0;
}

int CQBUserAnimObject::GetLastKey(double* t)
{
    ULONG count = 0;
    if (!t || !m_curve || FAILED(m_curve->GetNumKeys(&count)) || count == 0)
        return 0;
    return m_curve->GetKeyParameter(count - 1, t) == S_OK ? 1 : 0;
}

int CQBUserAnimObject::GetPrevKey(double t, double* previous)
{
    std::vector<double> times;
    if (!previous || !Keys(times))
        return 0;
    double low = 0.0, high = 0.0;
    FrameAround(t, &low, &high);
    for (auto k = times.rbegin(); k != times.rend(); ++k)
        if (low > *k + kEpsilon) {
            *previous = *k;
            return 1;
        }
    return 0;
}

int CQBUserAnimObject::GetNextKey(double t, double* next)
{
    std::vector<double> times;
    if (!next || !Keys(times))
        return 0;
    double low = 0.0, high = 0.0;
    FrameAround(t, &low, &high);
    for (double k : times)
        if (high < k - kEpsilon) {
            *next = k;
            return 1;
        }
    return 0;
}

int CQBUserAnimObject::IsCutCopyEnabled(double t)
{
    std::vector<double> times;
    Keys(times);
    for (double k : times)
        if (k - kEpsilon < t && t < k + kEpsilon)
            return 1;
    return 0;
}

int CQBUserAnimObject::GetEffectCLSID(GUID* clsid)
{
    if (!clsid || !m_curve)
        return 0;
    m_curve->GetIdentifier(clsid, nullptr, nullptr, 0);
    return 1;
}

int CQBUserAnimObject::GetStringIdentifier(wchar_t* buffer, unsigned long size)
{
    if (!buffer || !m_curve)
        return 0;
    m_curve->GetIdentifier(nullptr, nullptr, buffer, static_cast<int>(size));
    return 1;
}

int CQBUserAnimObject::ToClip(double t, CWriteMultiCurveClipData* data, bool cut)
{
    if (!data || !m_curve)
        return 0;
    GUID effect = GUID_NULL, type = GUID_NULL;
    wchar_t name[kKQClipFieldLength] = {};
    m_curve->GetIdentifier(&effect, nullptr, name, static_cast<int>(kKQClipFieldLength));
    m_curve->GetType(&type);
    BYTE* buffer = nullptr;
    ULONG size = 0;
    const HRESULT hr =
        cut ? m_curve->CutKeys(t, t, 0, &buffer, &size, TRUE, nullptr) : m_curve->CopyKeys(t, t, 0, &buffer, &size);
    if (FAILED(hr) || !buffer)
        return 0;
    const int added = data->AddCurve(effect, name, type, 1, 0, buffer, size);
    CoTaskMemFree(buffer);
    return added ? 1 : 0;
}

int CQBUserAnimObject::CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data)
{
    if (!data || !(GetState(t) & KQANIMSTATE_KEY))
        return 0;
    return ToClip(t, data, false);
}

int CQBUserAnimObject::CutKeyToClipDataObject(double t, CWriteMultiCurveClipData* data)
{
    return ToClip(t, data, true);
}

int CQBUserAnimObject::PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int fallback)
{
    if (!data || !m_curve || !data->IsCurveOnClipboard())
        return 0;
    GUID effect = GUID_NULL;
    wchar_t name[kKQClipFieldLength] = {};
    m_curve->GetIdentifier(&effect, nullptr, name, static_cast<int>(kKQClipFieldLength));
    int whole = 0;
    void* buffer = nullptr;
    unsigned long size = 0;
    if (!data->GetCurveBufferForPaste(effect, name, fallback, &whole, &buffer, &size) || !buffer)
        return 0;
    m_curve->PasteKeys(t, t, static_cast<const BYTE*>(buffer), size, TRUE, nullptr);
    CoTaskMemFree(buffer);
    return 1;
}

HRESULT CQBUserAnimObject::GetMetaCurve(IKQMetaCurve** curve)
{
    if (!curve)
        return S_OK;
    if (GetStateEx(0.0) & KQANIMSTATE_EXPRESSION) {
        *curve = nullptr;
        return S_FALSE;
    }
    *curve = nullptr;
    if (!m_curve)
        return S_FALSE;
    return m_curve->QueryInterface(IID_IKQMetaCurve, reinterpret_cast<void**>(curve));
}
