// The curve editing of the animatable variable: keys with their tolerances,
// creation defaults from the user settings, constraints, key moves,
// smoothing and resampling, and the clipboard ranges.
#include "animation/var_double_to_double.h"

#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/ui_helpers.h>
#include <kestral/time_value.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace dovrik {

namespace {

// Carries out the edits and queries on the variable's keys, its clipboard data and its IFCurve
// face on top of the Rask curve kit. An edit usually follows one path: a Hold scope takes the
// lock, checks m_curve, asks the kit for the change and calls Commit, and Announce runs after the
// scope has ended. Most time matching goes through Window, which turns a tolerance of -1.0 into
// the bounds of the surrounding frame. Smoothing and partial pasting work on a clone and assign it
// back at the end. S_FALSE generally stands for nothing found or nothing changed, as opposed to a
// failure.
constexpr double kHuge = 1.7976931348623157e308;
// Times no further apart than this count as the same when boundary keys are added or a range is
// pasted: a paste from 5 to 5.00000005 is treated as an empty range.
constexpr double kPasteTolerance = 1e-7;
// More smoothing weights than any sensible width and spacing ask for.
constexpr double kMaxSmoothingWeights = 1 << 20;

// Relies on the segment kinds being numbered without gaps from FSK_Constant to FSK_Cubic; a kind
// outside that span is refused by each method that checks here.
bool IsInterpolation(LONG kind)
{
    return kind >= FSK_Constant && kind <= FSK_Cubic;
}

// The constraint a caller's code names; 0 for a code no caller may pass.
int ConstraintFromCode(LONG code)
{
    // The codes are single bits and pass through unchanged up to 256, while 512 is translated to
    // the kit's own value. A combination such as 3 is no case here, gives 0 and ends as
    // E_INVALIDARG in the callers.
    switch (code) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
    case 128:
    case 256: return static_cast<int>(code);
    case 512: return RaskBaseFCurve::ValueContinuityLocked;
    default: return 0;
    }
}

// The constraint a "FCurve Key Tangent Type At Creation" setting asks for; 0 for none.
int TangentConstraint(long setting, int otherwise)
{
    // Setting 3 means no constraint, which differs from an unknown setting: that one takes the
    // caller's fallback, 0 for a single new key and SmoothTangents for a paste.
    switch (setting) {
    case 0: return RaskBaseFCurve::SmoothTangents;
    case 1: return RaskBaseFCurve::LinearTangents;
    case 2: return RaskBaseFCurve::FlatTangents;
    case 3: return 0;
    default: return otherwise;
    }
}

// Accepts null, so callers can pass m_curve.get() unchecked and test only the result. The kind has
// to be compared first, because the static_cast itself checks nothing.
RaskStdFCurve* AsStandard(RaskBaseFCurve* curve)
{
    return curve && curve->GetKind() == RaskBaseFCurve::Standard ? static_cast<RaskStdFCurve*>(curve) : nullptr;
}

// Null stands for an unknown kind as well as for lack of memory. The callers settle the kind
// beforehand, which lets them report null as E_OUTOFMEMORY.
RaskBaseFCurve* NewCurve(LONG kind, double value, FSKind interpolation)
{
    switch (kind) {
    case RaskBaseFCurve::Boolean: return new (std::nothrow) RaskBooleanFCurve(value);
    case RaskBaseFCurve::Integer: return new (std::nothrow) RaskIntegerFCurve(value);
    case RaskBaseFCurve::Standard: return new (std::nothrow) RaskStdFCurve(value, interpolation);
    case RaskBaseFCurve::Raw: return new (std::nothrow) RaskRawFCurve(value);
    default: return nullptr;
    }
}

// The keys of [start, end] in a curve of the same class; null for an unknown class.
RaskBaseFCurve* Snapshot(const RaskBaseFCurve& curve, double start, double end)
{
    // The range constructors allocate the copied keys and may throw; the exception is turned into
    // null here so that it does not cross the COM boundary.
    try {
        switch (curve.GetKind()) {
        case RaskBaseFCurve::Boolean:
            return new RaskBooleanFCurve(static_cast<const RaskBooleanFCurve&>(curve), start, end);
        case RaskBaseFCurve::Integer:
            return new RaskIntegerFCurve(static_cast<const RaskIntegerFCurve&>(curve), start, end);
        case RaskBaseFCurve::Standard: return new RaskStdFCurve(static_cast<const RaskStdFCurve&>(curve), start, end);
        case RaskBaseFCurve::Raw: return new RaskRawFCurve(static_cast<const RaskRawFCurve&>(curve), start, end);
        default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

double Length(const RaskPoint2& p)
{
    // Vectors shorter than about 0.00003 count as having no length, so that JoinAt does not divide
    // by a tiny number and get an arbitrary direction.
    const double squared = p.x * p.x + p.y * p.y;
    return squared <= 1e-9 ? 0.0 : std::sqrt(squared);
}

// Joins the pasted keys to the curve at j: both sides of the key take the
// value the option picks, the tangent constraint is set, and a key whose
// tangent continuity is locked gets its outer handle turned opposite to the
// inner one.
void JoinAt(RaskBaseFCurve& curve, double j, long option, bool atStart, int tangent)
{
    // The join time is computed, so the key is looked up with a very small tolerance instead of an
    // exact match. Without a key there is nothing to join.
    double left = 0.0, right = 0.0;
    if (!curve.GetKeyValues(j, left, right, 1e-12))
        return;
    // With a left value of 2 and a right value of 4, option 1 gives 2, option 2 gives 4 and any
    // other option gives 3. Writing it to both sides removes the step at the seam.
    const double value = option == 1 ? left : option == 2 ? right : (left + right) / 2;
    curve.SetKeyValue(j, RASK_SIDE_LEFT, value, 1e-12);
    curve.SetKeyValue(j, RASK_SIDE_RIGHT, value, 1e-12);
    if (tangent)
        curve.SetConstraint(j, static_cast<RaskBaseFCurve::KeyConstraint>(tangent), 1, 0.0);
    RaskStdFCurve* standard = AsStandard(&curve);
    if (!standard || !standard->IsTangentContinuityLocked(j, 0.0))
        return;
    RaskPoint2 l, r;
    if (!standard->GetActualKeyTgtHandles(j, l, r, 0.0))
        return;
    // At the start of the pasted piece the left handle belongs to the old curve and the right one
    // to the pasted keys; at the end it is the other way round. The inner handle sets the
    // direction.
    const RaskPoint2& outer = atStart ? l : r;
    const RaskPoint2& inner = atStart ? r : l;
    RaskPoint2 turned(-inner.x, -inner.y);
    const double innerLength = Length(turned);
    // Only the direction is taken over, the outer handle keeps its length: an inner handle of (3,
    // 4) and an outer length of 2 give (-1.2, -1.6). An inner handle with no usable length is not
    // normalised, and the outer one then shrinks to almost nothing.
    if (innerLength > 0.0)
        turned = RaskPoint2(turned.x / innerLength, turned.y / innerLength);
    const double outerLength = Length(outer);
    standard->SetKeyTgtHandle(j, atStart ? RASK_SIDE_LEFT : RASK_SIDE_RIGHT,
                              RaskPoint2(turned.x * outerLength, turned.y * outerLength), 0.0);
}

} // namespace

// ---- tolerances ----------------------------------------------------------------

void CKQImplVarDoubleToDouble::FrameOf(double t, double& frame, double& low, double& high)
{
    // Finds the frame that contains t, first deriving a time format from the alias rate, with a
    // fixed NTSC format when that fails.
    tagKQTIMEFORMAT format = KQTF_SMPTE_NTSC_NDF;
    if (FAILED(KQGetTimeFormatFromSampleRate(&format, m_aliasRate, 0, 1)))
        format = KQTF_SMPTE_NTSC_NDF;
    // For these three formats the frame rate of the project takes precedence. If it cannot be
    // read, the format found above stays in use.
    if (format == 11 || format == 12 || format == 31) {
        tagKQTIMEFORMAT project;
        if (SUCCEEDED(KQContentGetFrameRate(&project)))
            format = project;
    }
    // The outputs are set before the call and again after a failure, since the call may have
    // written some of them. The window then shrinks to t itself, and the caller still gets a valid
    // interval.
    frame = low = high = t;
    if (FAILED(KQGetAnimationTimeAndBounds(t, &frame, &low, &high, format)))
        frame = low = high = t;
}

// The value -1.0 is a marker and not a distance: it selects the bounds of the frame around t.
// Otherwise the window is symmetric, so t = 2 with tolerance 0.1 gives 1.9 to 2.1. A tolerance of
// 0 gives the single point t.
void CKQImplVarDoubleToDouble::Window(double t, double tolerance, double& low, double& high)
{
    if (tolerance == -1.0) {
        double frame = t;
        FrameOf(t, frame, low, high);
        return;
    }
    low = t - tolerance;
    high = t + tolerance;
}

// ---- keys ----------------------------------------------------------------------

HRESULT CKQImplVarDoubleToDouble::SetKeyCore(double t, double v, double tolerance, BOOL defaults)
{
    // Returns S_FALSE when the curve already had what was asked for, S_OK when it changed and a
    // failure code otherwise. It neither commits nor announces; that is left to the caller, as
    // SetKeyEx shows.
    Hold hold(*this);
    if (!m_curve)
        return E_UNEXPECTED;
    bool changed = true;
    int created = 1;
    double left = 0.0, right = 0.0;
    if (tolerance == 0.0) {
        // Both sides have to equal v. A step key with v on one side only still counts as different
        // and is written again.
        if (m_curve->GetKeyValues(t, left, right, 0.0) && left == v && right == v)
            changed = false;
        else
            created = m_curve->CreateKey(t, v);
    } else {
        double low = t, high = t;
        Window(t, tolerance, low, high);
        RaskDoubleArray inWindow;
        // Having the right key at t is not enough here: it also has to be the only one in the
        // window, because further keys in it would have to be merged. The check and the merge pass
        // the same interval flags, 0 and 1.
        if (m_curve->GetKeyValues(t, left, right, 0.0) && left == v && right == v &&
            m_curve->GetKeyParameters(low, high, inWindow, 0, 1) == 1) {
            changed = false;
        } else {
            created = m_curve->MergeAndCreateKey(low, high, t, v, 0, 1, 1);
            if (!created)
                return E_FAIL;
        }
    }
    if (defaults) {
        if (RaskStdFCurve* standard = AsStandard(m_curve.get())) {
            CKQCPMHelper settings;
            long interpolation = 0;
            // Starting at 3 means that no tangent constraint is added if the lookup writes
            // nothing.
            long tangent = 3;
            settings.GetAmbientValue(kKQKeyInsertionType, interpolation);
            settings.GetAmbientValue(kKQKeyTangentTypeAtCreation, tangent);
            // A creation default can turn an unchanged key into a change: setting the same value
            // again returns S_OK if the segment kind or the constraint was altered by this step.
            if (IsInterpolation(interpolation) && interpolation != standard->GetSegmentKindAtParameter(t)) {
                if (!standard->SetSegmentKindAtParameter(t, static_cast<FSKind>(interpolation)))
                    created = 0;
                changed = true;
            }
            if (const int constraint = TangentConstraint(tangent, 0))
                if (m_curve->SetConstraint(t, static_cast<RaskBaseFCurve::KeyConstraint>(constraint), 1, 0.0))
                    changed = true;
        }
    }
    // The generation is bumped even if nothing changed; the worst result is one more copy of the
    // curve than needed.
    CurveEdited();
    if (!changed)
        return S_FALSE;
    return created ? S_OK : E_FAIL;
}

STDMETHODIMP CKQImplVarDoubleToDouble::SetKeyEx(double time, double value, double tolerance, BOOL defaults,
                                                IUnknown* sender)
{
    {
        // The lock is taken here as well as in SetKeyCore, so that no other thread can get between
        // setting the key and committing it.
        Hold hold(*this);
        const HRESULT hr = SetKeyCore(time, value, tolerance, defaults);
        // No key was set: nothing to commit or announce.
        if (hr == E_FAIL || hr == E_UNEXPECTED)
            return hr;
        // S_FALSE from SetKeyCore gets this far too, so writing an identical key is also committed
        // and announced, and the caller sees S_OK.
        Commit();
    }
    // Runs after the scope above has given its lock back. Sinks are foreign code, and one that
    // waits for another thread needing this variable could otherwise block both.
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::SetKey(double time, double value, double tolerance, IUnknown* sender)
{
    return SetKeyEx(time, value, tolerance, TRUE, sender);
}

// Builds the step in two moves: a key with the left value on both sides, then the right side is
// overwritten at exactly the time where the key was put.
STDMETHODIMP CKQImplVarDoubleToDouble::SetStepKey(double time, double left, double right, double tolerance,
                                                  IUnknown* sender)
{
    HRESULT hr = S_OK;
    {
        Hold hold(*this);
        if (!m_curve)
            return E_FAIL;
        double keyTime = time;
        int made = 0;
        if (tolerance == 0.0) {
            made = m_curve->CreateKey(time, left);
        } else {
            double low = time, high = time;
            // With the frame tolerance the key lands on the time of the frame, not on the time
            // passed in, so keyTime and not time has to be used for the right side below.
            if (tolerance == -1.0)
                FrameOf(time, keyTime, low, high);
            else
                Window(time, tolerance, low, high);
            made = m_curve->MergeAndCreateKey(low, high, keyTime, left, 0, 1, 1);
        }
        if (!made)
            return E_FAIL;
        // The key exists by now, so a refusal is remembered in hr while the commit and the
        // announcement still take place.
        if (!m_curve->SetKeyValue(keyTime, RASK_SIDE_RIGHT, right, 0.0))
            hr = E_FAIL;
        Commit();
    }
    Announce(sender);
    return hr;
}

// The time is ignored, because a curve without keys has the same value everywhere.
STDMETHODIMP CKQImplVarDoubleToDouble::SetConstantValue(double, double value, IUnknown* sender)
{
    {
        Hold hold(*this);
        if (!m_curve)
            return E_FAIL;
        // Works on a curve without keys only. With keys present, with an equal value or when the
        // kit refuses, it returns S_FALSE and the sinks hear nothing.
        if (m_curve->GetNumKeys() != 0 || value == m_curve->Eval(0.0, 0) || !m_curve->SetValueWhenNoKeys(value))
            return S_FALSE;
    }
    Announce(sender);
    return S_OK;
}

// The value range is applied on the way out, so the result can differ from what the curve holds;
// GetKeyValues returns the raw key values.
STDMETHODIMP CKQImplVarDoubleToDouble::GetValueAt(double time, double* value)
{
    if (!value)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    *value = Clamp(m_curve->Eval(time, 0));
    return S_OK;
}

// Needs a key at exactly this time. Both results are zeroed before the search, so a failure past
// the pointer check leaves zeros and no old values.
STDMETHODIMP CKQImplVarDoubleToDouble::GetKeyValues(double time, double* left, double* right)
{
    if (!left || !right)
        return E_POINTER;
    Hold hold(*this);
    *left = *right = 0.0;
    if (!m_curve)
        return E_FAIL;
    double l = 0.0, r = 0.0;
    if (!m_curve->GetKeyValues(time, l, r, 0.0))
        return E_FAIL;
    *left = l;
    *right = r;
    return S_OK;
}

// Fails as soon as there is a key, which lets a caller tell a constant from an animated value.
// Evaluating at 0.0 is enough, since the time does not matter without keys.
STDMETHODIMP CKQImplVarDoubleToDouble::GetConstantValue(double* value)
{
    if (!value)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve || m_curve->GetNumKeys() != 0)
        return E_FAIL;
    *value = Clamp(m_curve->Eval(0.0, 0));
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::IsKeyAt(double time, double tolerance)
{
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    // For the frame marker any key inside the frame will do. Other tolerances go straight to the
    // kit, which must not be given -1.0 as a distance.
    if (tolerance == -1.0) {
        double low = time, high = time;
        Window(time, tolerance, low, high);
        RaskDoubleArray keys;
        return m_curve->GetKeyParameters(low, high, keys, 0, 0) > 0 ? S_OK : S_FALSE;
    }
    return m_curve->IsKeyParameter(time, tolerance) ? S_OK : S_FALSE;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetNumKeys(LONG* count)
{
    if (!count)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    *count = m_curve->GetNumKeys();
    return S_OK;
}

// One key is enough to count as animated. A variable without a curve answers FALSE with S_OK,
// whereas GetNumKeys fails in that case.
STDMETHODIMP CKQImplVarDoubleToDouble::IsAnimated(BOOL* animated)
{
    if (!animated)
        return E_POINTER;
    Hold hold(*this);
    *animated = m_curve && m_curve->GetNumKeys() > 0;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::RemoveKey(double time, double tolerance, IUnknown* sender)
{
    {
        Hold hold(*this);
        if (!m_curve)
            return E_FAIL;
        int removed = 0;
        if (tolerance == 0.0) {
            removed = m_curve->RemoveKey(time, 0.0);
        } else {
            double low = time, high = time;
            Window(time, tolerance, low, high);
            // Takes out the keys in the whole window, not just the nearest one, so a wide
            // tolerance can remove several at once. Finding none is a failure, not S_FALSE.
            removed = m_curve->RemoveKeys(low, high, 0, 1);
        }
        if (!removed)
            return E_FAIL;
        Commit();
    }
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::RemoveAllKeys(IUnknown* sender)
{
    {
        Hold hold(*this);
        if (!m_curve)
            return E_FAIL;
        double first = 0.0, last = 0.0;
        // The first and last key times fail to resolve when the curve has no keys. That case ends
        // here with S_FALSE and without an announcement.
        if (!m_curve->GetSmallestKeyParameter(first) || !m_curve->GetLargestKeyParameter(last))
            return S_FALSE;
        if (!m_curve->RemoveKeys(first, last, 0, 0))
            return E_FAIL;
        Commit();
    }
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetFirstKey(double* time)
{
    if (!time)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    return m_curve->GetSmallestKeyParameter(*time) ? S_OK : S_FALSE;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetLastKey(double* time)
{
    if (!time)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    return m_curve->GetLargestKeyParameter(*time) ? S_OK : S_FALSE;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetPreviousKey(double time, double* out, double tolerance)
{
    if (!out)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    // The search starts at the lower edge of the window, so a key that counts as being at this
    // time is not returned as its own predecessor. With keys at 1, 2 and 3, a time of 2.05 and a
    // tolerance of 0.1, it starts at 1.95 and finds 1.
    double low = time, high = time;
    Window(time, tolerance, low, high);
    return m_curve->GetPrevKeyParameter(low, *out) ? S_OK : S_FALSE;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetNextKey(double time, double* out, double tolerance)
{
    if (!out)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    // Mirrors GetPreviousKey from the upper edge. UnlockKeys steps through the keys this way with
    // a tolerance of 0.
    double low = time, high = time;
    Window(time, tolerance, low, high);
    return m_curve->GetNextKeyParameter(high, *out) ? S_OK : S_FALSE;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetKeyTime(LONG index, double* time)
{
    if (!time)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    // An index without a key is the caller's mistake and gives E_INVALIDARG, not the S_FALSE of
    // the searches by time.
    return m_curve->GetKeyParameter(index, *time) ? S_OK : E_INVALIDARG;
}

// ---- curves --------------------------------------------------------------------

STDMETHODIMP CKQImplVarDoubleToDouble::GetInfo(tagKQVARINFO* info)
{
    if (!info)
        return E_POINTER;
    // The caller fills in idType before the call, to show which structure it passes.
    if (info->idType != KQVARINFO_TYPE)
        return E_INVALIDARG;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    // The name is a separate CoTaskMemAlloc block, terminator included, which the caller has to
    // free. Without a name pszName is not written, so the caller should set it to null beforehand.
    if (m_hasName) {
        const std::size_t bytes = (m_name.size() + 1) * sizeof(wchar_t);
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, m_name.c_str(), bytes);
        info->pszName = copy;
    }
    info->lFlags = 1;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetCurveType(unsigned* type)
{
    if (!type)
        return E_POINTER;
    Hold hold(*this);
    const RaskStdFCurve* standard = AsStandard(m_curve.get());
    if (!standard)
        return E_FAIL;
    // A curve whose segments differ in kind has no single type and is reported as 0 with S_OK.
    // Curves other than the standard kind fail instead.
    FSKind kind = FSK_Default;
    *type = standard->HasUniformSegmentKind(kind) ? static_cast<unsigned>(kind) : 0;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::CreateStdCurve(double value, int kind, const wchar_t* name)
{
    if (!IsInterpolation(kind))
        return E_INVALIDARG;
    return CreateCurve(value, RaskBaseFCurve::Standard, kind, name);
}

STDMETHODIMP CKQImplVarDoubleToDouble::CreateCurve(double value, LONG kind, LONG interpolation, const wchar_t* name)
{
    if (kind != RaskBaseFCurve::Boolean && kind != RaskBaseFCurve::Integer && kind != RaskBaseFCurve::Standard &&
        kind != RaskBaseFCurve::Raw)
        return E_FAIL;
    if (kind == RaskBaseFCurve::Standard && !IsInterpolation(interpolation))
        return E_INVALIDARG;
    // The new curve is made before the lock is taken, so running out of memory here leaves the
    // variable as it was. FSK_Cubic is only a filler for the kinds that take no interpolation.
    std::unique_ptr<RaskBaseFCurve> curve(
        NewCurve(kind, value, kind == RaskBaseFCurve::Standard ? static_cast<FSKind>(interpolation) : FSK_Cubic));
    if (!curve)
        return E_OUTOFMEMORY;
    Hold hold(*this);
    // Has to come before the exchange, since a pending temporary value belongs to the old curve.
    // The argument false asks for no announcement, as the lock is held.
    Revert(false);
    m_curve = std::move(curve);
    try {
        m_name = name ? name : L"";
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_hasName = name != nullptr;
    m_dirty = 1;
    m_aliasesValid.exchange(0);
    CurveEdited();
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::SetValueRange(double minimum, double maximum)
{
    // A reversed range is ignored with S_FALSE. Equal bounds are accepted and pin the values read
    // to one number.
    if (maximum < minimum)
        return S_FALSE;
    Hold hold(*this);
    m_minimum = minimum;
    m_maximum = maximum;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetValueRange(double* minimum, double* maximum)
{
    if (!minimum || !maximum)
        return E_POINTER;
    Hold hold(*this);
    *minimum = m_minimum;
    *maximum = m_maximum;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::ResetValueRange()
{
    Hold hold(*this);
    m_minimum = -kHuge;
    m_maximum = kHuge;
    return S_OK;
}

// The key is matched at the exact time, and there is no announcement: the method has no sender
// argument and leaves it to the caller to make the change known.
STDMETHODIMP CKQImplVarDoubleToDouble::SetKeyTangentHandles(double time, double lx, double ly, double rx, double ry)
{
    Hold hold(*this);
    RaskStdFCurve* standard = AsStandard(m_curve.get());
    if (!standard || !standard->SetKeyTgtHandles(time, RaskPoint2(lx, ly), RaskPoint2(rx, ry), 0.0))
        return E_FAIL;
    m_aliasesValid.exchange(0);
    CurveEdited();
    Commit();
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetKeyTangentHandles(double time, double tolerance, double* lx, double* ly,
                                                            double* rx, double* ry)
{
    if (!lx || !ly || !rx || !ry)
        return E_POINTER;
    Hold hold(*this);
    const RaskStdFCurve* standard = AsStandard(m_curve.get());
    RaskPoint2 left, right;
    if (!standard || !standard->GetActualKeyTgtHandles(time, left, right, tolerance))
        return E_FAIL;
    *lx = left.x;
    *ly = left.y;
    *rx = right.x;
    *ry = right.y;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::ScaleTime(double factor, IUnknown* sender)
{
    // A factor of 0 would put all keys at one time, and a negative one would reverse their order.
    if (factor <= 0.0)
        return E_UNEXPECTED;
    {
        Hold hold(*this);
        if (!m_curve)
            return E_FAIL;
        Revert(false);
        if (!m_curve->ScaleParameterAxis(factor))
            return S_FALSE;
    }
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::ShiftTime(double offset, IUnknown* sender)
{
    {
        Hold hold(*this);
        if (!m_curve)
            return E_FAIL;
        // A temporary value is dropped before the shift, so that the lasting keys are the ones
        // that move.
        Revert(false);
        if (!m_curve->ShiftParameters(offset))
            return S_FALSE;
    }
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetExtrapolation(LONG* method)
{
    if (!method)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    const int current = m_curve->GetExtrapolationMethod();
    // A method outside this span cannot be expressed in the codes SetExtrapolation accepts, so it
    // is reported as a failure instead of being passed on.
    if (current < RASK_EXTRAPOLATE_CONSTANT || current > RASK_EXTRAPOLATE_CYCLE_OFFSET)
        return E_FAIL;
    *method = current;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::SetExtrapolation(LONG method, IUnknown* sender)
{
    if (method < RASK_EXTRAPOLATE_CONSTANT || method > RASK_EXTRAPOLATE_CYCLE_OFFSET)
        return E_INVALIDARG;
    {
        Hold hold(*this);
        if (!m_curve)
            return E_UNEXPECTED;
        if (!m_curve->SetExtrapolationMethod(method))
            return E_FAIL;
        Commit();
    }
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::SetDefaultSegmentType(LONG kind, IUnknown* sender)
{
    if (!IsInterpolation(kind))
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    {
        Hold hold(*this);
        RaskStdFCurve* standard = AsStandard(m_curve.get());
        if (!standard)
            return E_FAIL;
        // The segments already in the curve are converted, not just those of later keys, so
        // GetCurveType has one kind to report afterwards.
        if (standard->ConvertToUniformSegmentKind(static_cast<FSKind>(kind)))
            Commit();
        else
            hr = E_UNEXPECTED;
    }
    Announce(sender);
    return hr;
}

STDMETHODIMP CKQImplVarDoubleToDouble::SetSegmentKind(double time, LONG kind, double tolerance, IUnknown* sender)
{
    if (!IsInterpolation(kind))
        return E_INVALIDARG;
    {
        Hold hold(*this);
        RaskStdFCurve* standard = AsStandard(m_curve.get());
        // The right side of a key is the segment that begins there, so this changes the curve from
        // this key to the next one.
        if (!standard || !standard->SetSegmentKind(time, RASK_SIDE_RIGHT, static_cast<FSKind>(kind), tolerance))
            return E_FAIL;
        Commit();
    }
    Announce(sender);
    return S_OK;
}

// ---- constraints and user data --------------------------------------------------

HRESULT CKQImplVarDoubleToDouble::ConstraintCore(double time, LONG code, int on, double tolerance, IUnknown* sender)
{
    // Shared by SetKeyConstraint and ClearKeyConstraint, which differ only in the value of on. The
    // code is checked before the lock is taken, so a bad one costs nothing.
    const int constraint = ConstraintFromCode(code);
    if (!constraint)
        return E_INVALIDARG;
    {
        Hold hold(*this);
        if (!m_curve ||
            !m_curve->SetConstraint(time, static_cast<RaskBaseFCurve::KeyConstraint>(constraint), on, tolerance))
            return E_FAIL;
        Commit();
    }
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::SetKeyConstraint(double time, LONG code, double tolerance, IUnknown* sender)
{
    return ConstraintCore(time, code, 1, tolerance, sender);
}

STDMETHODIMP CKQImplVarDoubleToDouble::ClearKeyConstraint(double time, LONG code, double tolerance, IUnknown* sender)
{
    return ConstraintCore(time, code, 0, tolerance, sender);
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetKeyConstraint(double time, LONG code, BOOL* on, double tolerance)
{
    if (!on)
        return E_POINTER;
    const int constraint = ConstraintFromCode(code);
    if (!constraint)
        return E_INVALIDARG;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    const auto which = static_cast<RaskBaseFCurve::KeyConstraint>(constraint);
    // Asked first so that a constraint this class of curve does not know gives S_FALSE, with the
    // result untouched, while a missing key gives E_FAIL.
    if (!m_curve->IsConstraintSupported(which))
        return S_FALSE;
    int set = *on;
    // The kit takes the time by reference, so it gets a variable of its own.
    double at = time;
    if (!m_curve->GetConstraint(at, which, set, tolerance))
        return E_FAIL;
    *on = set ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::SetKeyUserData(double time, REFGUID id, const void* data, ULONG size,
                                                      double tolerance, IUnknown* sender)
{
    if (!data)
        return E_POINTER;
    {
        Hold hold(*this);
        if (!m_curve || !m_curve->SetKeyUserData(time, id, data, size, tolerance))
            return E_FAIL;
        Commit();
    }
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetKeyUserData(double time, REFGUID id, void** data, ULONG* size,
                                                      double tolerance)
{
    if (!data || !size)
        return E_POINTER;
    *data = nullptr;
    *size = 0;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    const void* held = nullptr;
    std::uint32_t length = 0;
    if (!m_curve->GetKeyUserData(time, id, held, length, tolerance))
        return S_FALSE;
    // The data found belongs to the curve and can change once the lock is gone, so the caller gets
    // a copy to free with CoTaskMemFree. At least one byte is allocated, which gives empty data a
    // non-null pointer with size 0.
    void* copy = CoTaskMemAlloc(length ? length : 1);
    if (!copy)
        return E_OUTOFMEMORY;
    if (length)
        std::memcpy(copy, held, length);
    *data = copy;
    *size = length;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::RemoveKeyUserData(double time, REFGUID id, double tolerance, IUnknown* sender)
{
    {
        Hold hold(*this);
        if (!m_curve)
            return E_FAIL;
        if (!m_curve->RemoveKeyUserData(time, id, tolerance))
            return S_FALSE;
        Commit();
    }
    Announce(sender);
    return S_OK;
}

// ---- ranges --------------------------------------------------------------------

STDMETHODIMP CKQImplVarDoubleToDouble::SmoothRange(double start, double end, double width, double spacing, double step,
                                                   LONG kernel, double sigma, double check)
{
    {
        Hold hold(*this);
        if (!m_curve)
            return E_FAIL;
        if (sigma == 0.0 || check == 0.0 || spacing == 0.0 || step == 0.0)
            return E_INVALIDARG;
        // Written as negated comparisons so that a NaN in these arguments is refused too. The
        // width has to stay below a quarter of the range: for 0 to 10 it has to be under 2.5.
        if (!(spacing < width) || !(start < end) || !(width < (end - start) / 4))
            return E_INVALIDARG;
        const double ratio = std::floor(width / spacing);
        // Tested while still a double, because converting a value too large for int is undefined.
        if (!(ratio < kMaxSmoothingWeights))
            return E_INVALIDARG;
        int n = static_cast<int>(ratio);
        // An odd count gives the window a middle weight, so smoothing does not shift the curve in
        // time. A width of 1.0 with a spacing of 0.25 gives 4, which becomes 5, and so h is 0.2.
        if (n <= 1)
            n = 3;
        if (n % 2 == 0)
            ++n;
        const double h = width / n;
        std::vector<double> weights;
        try {
            weights.resize(static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (kernel == 1) {
            // A plain moving average; the weights are equal and already add up to 1.
            for (double& w : weights)
                w = 1.0 / n;
        } else if (kernel == 2) {
            // A bell curve centred on the middle weight: for n = 5 the centre is 2 and x runs from
            // -2h to 2h.
            const double centre = (n - 1) / 2.0;
            double sum = 0.0;
            for (int i = 0; i < n; ++i) {
                const double x = (i - centre) * h;
                weights[static_cast<std::size_t>(i)] =
                    std::exp(-(x * x) / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * M_PI));
                sum += weights[static_cast<std::size_t>(i)];
            }
            // An extreme sigma can drive the sum to zero or out of the finite range, and the
            // division below would then spoil the weights. Dividing by the sum makes them add up
            // to 1, so a constant stretch keeps its value.
            if (sum == 0.0 || !std::isfinite(sum))
                return E_FAIL;
            for (double& w : weights)
                w /= sum;
        } else {
            return E_INVALIDARG;
        }
        // Worked on a copy, so that a step the kit refuses leaves the curve as it was.
        std::unique_ptr<RaskBaseFCurve> work(m_curve->Clone());
        if (!work)
            return E_OUTOFMEMORY;
        // The order matters: the weights apply to samples h apart, so the range is resampled to h
        // first, then smoothed, and only then brought to the step the caller wants.
        if (!work->ResampleSequence(start, end, h, 0, 0) || !work->SmoothSequence(start, end, weights.data(), n) ||
            !work->ResampleSequence(start, end, step, 0, 0))
            return E_FAIL;
        // The content is copied back instead of exchanging the pointer, so a caller inside the
        // edit bracket that holds the live curve keeps a valid one.
        m_curve->Assign(*work);
        Commit();
    }
    Announce(nullptr);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::ResampleRange(double start, double end, double step, LONG flag)
{
    // The step has to be under a quarter of the range, so 0 to 10 needs a step below 2.5. The
    // negated form also refuses NaN.
    if (!(step > 0.0) || !(start < end) || !(step < (end - start) / 4))
        return E_INVALIDARG;
    {
        Hold hold(*this);
        if (!m_curve || !m_curve->ResampleSequence(start, end, step, flag, 0))
            return E_FAIL;
        Commit();
    }
    Announce(nullptr);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::ReduceKeys(double start, double end, double tolerance)
{
    if (tolerance == 0.0 || !(start < end))
        return E_INVALIDARG;
    {
        Hold hold(*this);
        if (!m_curve || !m_curve->ReduceNumKeys(start, end, tolerance))
            return E_FAIL;
        Commit();
    }
    // There is no sender to leave out, so null is passed.
    Announce(nullptr);
    return S_OK;
}

// ---- key moves -----------------------------------------------------------------

HRESULT CKQImplVarDoubleToDouble::KeySet(const double* times, ULONG count, double tolerance, RaskDoubleArray& keys)
{
    // Collects the keys that the given times refer to. A time without a key is dropped silently
    // and the result is S_OK even so, which means the list can come back empty.
    for (ULONG i = 0; i < count; ++i) {
        const double t = times[i];
        if (tolerance == 0.0) {
            if (m_curve->IsKeyParameter(t, 0.0))
                keys.Add(t);
        } else if (tolerance == -1.0) {
            double low = t, high = t;
            Window(t, tolerance, low, high);
            RaskDoubleArray found;
            m_curve->GetKeyParameters(low, high, found, 0, 0);
            // A frame can contain several keys, and all of them are taken; with an ordinary
            // tolerance only the nearest one is.
            for (int k = 0; k < found.GetSize(); ++k)
                keys.Add(found[k]);
        } else {
            double nearest = 0.0;
            if (m_curve->GetNearestKeyParameterInCenteredInterval(t, tolerance, nearest))
                keys.Add(nearest);
        }
    }
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::MoveKeys(const double* times, ULONG count, double tolerance, double dt,
                                                double dv, IUnknown* sender)
{
    if (!times || count == 0 || (dt == 0.0 && dv == 0.0))
        return E_INVALIDARG;
    {
        Hold hold(*this);
        if (!m_curve || m_curve->GetNumKeys() == 0)
            return E_UNEXPECTED;
        try {
            RaskDoubleArray keys;
            KeySet(times, count, tolerance, keys);
            // The extent leaves the time open in both directions and limits the values to the
            // range set with SetValueRange.
            RaskFCurveKeyMover mover(*m_curve, keys, RaskExtent2(-kHuge, m_minimum, kHuge, m_maximum), RaskExtent2());
            RaskDoubleArray moved;
            RaskExtent2 before, after;
            // The move is made final only if the kit accepted it.
            if (mover.Update(RaskPoint2(dt, dv), moved, before, after, 0, 0))
                mover.Finalize();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        Commit();
    }
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::BeginKeyDrag(const double* times, ULONG count, double tolerance, void** handle)
{
    if (!times || !handle)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    Hold hold(*this);
    // A second drag would replace the mover behind the first caller's handle, so it is turned away
    // with E_ABORT until EndKeyDrag has run.
    if (m_mover)
        return E_ABORT;
    if (!m_curve || m_curve->GetNumKeys() == 0)
        return E_UNEXPECTED;
    try {
        RaskDoubleArray keys;
        KeySet(times, count, tolerance, keys);
        m_mover = std::make_unique<RaskFCurveKeyMover>(*m_curve, keys, RaskExtent2(-kHuge, m_minimum, kHuge, m_maximum),
                                                       RaskExtent2());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    Commit();
    *handle = m_mover.get();
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::DragKeys(void* handle, double dt, double dv, BOOL announce, IUnknown* sender)
{
    // This test is needed for the comparison below: with no drag open m_mover is null as well, so
    // a null handle would match and the null mover would be called.
    if (!handle)
        return E_INVALIDARG;
    {
        Hold hold(*this);
        if (handle != m_mover.get())
            return E_ABORT;
        RaskDoubleArray moved;
        RaskExtent2 before, after;
        if (!m_mover->Update(RaskPoint2(dt, dv), moved, before, after, 0, 0))
            return S_FALSE;
        Commit();
        CurveEdited();
        m_aliasesValid.exchange(0);
    }
    // The caller may keep the steps of a drag quiet; EndKeyDrag announces at the end in any case.
    if (announce)
        Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::EndKeyDrag(void* handle, IUnknown* sender)
{
    if (!handle)
        return E_INVALIDARG;
    {
        Hold hold(*this);
        if (handle != m_mover.get())
            return E_ABORT;
        // Finalize has to run while the mover still exists. Resetting it afterwards makes the
        // handle invalid and lets the next drag begin.
        m_mover->Finalize();
        m_mover.reset();
        Commit();
    }
    Announce(sender);
    return S_OK;
}

HRESULT CKQImplVarDoubleToDouble::KeyRange(double start, double end, BOOL excludeStart, BOOL excludeEnd,
                                           double tolerance, double& low, double& high)
{
    // Turns a start and an end into bounds for a key search. With keys at 1, 2 and 3, both ends
    // excluded and tolerance 0, the range 1 to 3 becomes 2 to 2. The searches pass 0.0 because the
    // tolerance is already contained in the windows.
    double startLow = start, startHigh = start;
    Window(start, tolerance, startLow, startHigh);
    HRESULT result = S_OK;
    if (excludeStart)
        result = GetNextKey(startHigh, &low, 0.0);
    else
        low = startLow;
    double endLow = end, endHigh = end;
    Window(end, tolerance, endLow, endHigh);
    if (!excludeEnd || result != S_OK) {
        high = endHigh;
        return result;
    }
    return GetPreviousKey(endLow, &high, 0.0);
}

STDMETHODIMP CKQImplVarDoubleToDouble::AreKeysLocked(double start, double end, BOOL excludeStart, BOOL excludeEnd,
                                                     double tolerance, BOOL* locked)
{
    if (!locked)
        return E_POINTER;
    *locked = FALSE;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    double low = start, high = end;
    HRESULT hr = KeyRange(start, end, excludeStart, excludeEnd, tolerance, low, high);
    if (hr != S_OK)
        return hr;
    // Moves low onto a real key if it is not on one. No key from there on means there is nothing
    // to examine, hence S_FALSE.
    if (!m_curve->IsKeyParameter(low, 0.0) && !m_curve->GetNextKeyParameter(low, low))
        return S_FALSE;
    if (high < low)
        low = high;
    *locked = m_curve->AreAnyValuesLockedInInterval(low, high, 0, 0) ||
              m_curve->AreAnyParametersLockedInInterval(low, high, 0, 0);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::UnlockKeys(double start, double end, BOOL excludeStart, BOOL excludeEnd,
                                                  double tolerance, IUnknown* sender)
{
    HRESULT hr = S_OK;
    {
        Hold hold(*this);
        if (!m_curve)
            return E_FAIL;
        double low = start, high = end;
        hr = KeyRange(start, end, excludeStart, excludeEnd, tolerance, low, high);
        if (FAILED(hr))
            return hr;
        if (!m_curve->IsKeyParameter(low, 0.0) && !m_curve->GetNextKeyParameter(low, low))
            return S_FALSE;
        // Opens a batch because ClearKeyConstraint announces each change while the lock of this
        // scope is held. From here on the code may leave the loop only by break, so that
        // EndChanges below is reached.
        BeginChanges(0);
        bool any = false;
        for (double k = low; k <= high;) {
            // The kit's constraint values are used as caller codes, which works because
            // ConstraintFromCode returns the single-bit codes up to 256 unchanged.
            hr = ClearKeyConstraint(k, RaskBaseFCurve::ParameterLocked, 0.0, nullptr);
            if (SUCCEEDED(hr))
                hr = ClearKeyConstraint(k, RaskBaseFCurve::ValueLocked, 0.0, nullptr);
            if (FAILED(hr))
                break;
            any = true;
            hr = GetNextKey(k, &k, 0.0);
            if (hr != S_OK)
                break;
        }
        // The loop also ends when there is no further key, which GetNextKey reports as S_FALSE.
        // After at least one unlocked key that is a success.
        if (hr == S_FALSE && any)
            hr = S_OK;
    }
    // Stands outside the scope so that the collected announcement goes out after its lock has been
    // given back.
    EndChanges(FALSE, sender);
    return hr;
}

// ---- clipboard -----------------------------------------------------------------

HRESULT CKQImplVarDoubleToDouble::CopyCore(double start, double end, BOOL whole, BOOL boundaryKeys, BYTE** buffer,
                                           ULONG* size)
{
    // Both results are cleared before anything else can fail, so a caller can free the buffer
    // pointer whatever the outcome. The caller of this helper holds the lock.
    if (!size || !buffer)
        return E_POINTER;
    *buffer = nullptr;
    *size = 0;
    if (!m_curve)
        return E_FAIL;
    std::unique_ptr<RaskBaseFCurve> copy(whole ? m_curve->Clone() : Snapshot(*m_curve, start, end));
    if (!copy)
        return S_FALSE;
    if (boundaryKeys) {
        double first = 0.0, last = 0.0;
        // The added key repeats the value of the first key rather than extending the curve: with a
        // first key of value 5 at time 2 and a start of 0, a key of value 5 appears at 0. A copy
        // without keys gets none.
        if (copy->GetSmallestKeyParameter(first) && std::fabs(first - start) > kPasteTolerance)
            copy->CreateKey(start, copy->Eval(first, RASK_SIDE_LEFT));
        if (copy->GetLargestKeyParameter(last) && std::fabs(last - end) > kPasteTolerance)
            copy->CreateKey(end, copy->Eval(last, RASK_SIDE_RIGHT));
    }
    const std::size_t length = copy->GetBufferSize();
    // The size goes back through a 32-bit ULONG, so a longer buffer could not be described.
    if (length > 0xFFFFFFFFu)
        return E_FAIL;
    auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!bytes)
        return E_OUTOFMEMORY;
    // A short write would leave a damaged clip, so the block is freed and nothing is returned. On
    // success the block belongs to the caller, to be freed with CoTaskMemFree.
    if (copy->WriteToBuffer(bytes, length) != length) {
        CoTaskMemFree(bytes);
        return E_FAIL;
    }
    *buffer = bytes;
    *size = static_cast<ULONG>(length);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::CopyRange(double start, double end, BOOL whole, BOOL boundaryKeys, BYTE** buffer,
                                                 ULONG* size, IUnknown*)
{
    Hold hold(*this);
    return CopyCore(start, end, whole, boundaryKeys, buffer, size);
}

STDMETHODIMP CKQImplVarDoubleToDouble::CutRange(double start, double end, BOOL whole, BOOL boundaryKeys, BYTE** buffer,
                                                ULONG* size, IUnknown* sender)
{
    {
        Hold hold(*this);
        const HRESULT hr = CopyCore(start, end, whole, boundaryKeys, buffer, size);
        // Nothing is removed unless the copy succeeded, otherwise the keys would be lost.
        if (hr != S_OK)
            return hr;
        double first = start, last = end;
        // For the whole curve the bounds come from its first and last key. If it has no keys, the
        // copy is still delivered and there is nothing to remove.
        if (whole && (!m_curve->GetSmallestKeyParameter(first) || !m_curve->GetLargestKeyParameter(last)))
            return S_OK;
        m_curve->RemoveKeys(first, last, 0, 0);
    }
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::PasteRange(double t0, double t1, BOOL replaceWhole, const BYTE* buffer,
                                                  double* endTime, IUnknown* sender)
{
    {
        Hold hold(*this);
        if (!buffer || !m_curve)
            return E_POINTER;
        // The buffer opens with the length of the body, lowest byte first: the bytes 10 01 00 00
        // in hexadecimal give 272. No size is passed in, so the caller has to supply at least 4
        // plus that many bytes.
        const ULONG length = static_cast<ULONG>(buffer[0]) | static_cast<ULONG>(buffer[1]) << 8 |
                             static_cast<ULONG>(buffer[2]) << 16 | static_cast<ULONG>(buffer[3]) << 24;
        RaskBaseFCurve* raw = nullptr;
        if (length > RaskBaseFCurve_MaxBodySize || !RaskBaseFCurve_CreateFromBufferBody(buffer + 4, length, &raw) ||
            !raw)
            return E_FAIL;
        std::unique_ptr<RaskBaseFCurve> pasted(raw);
        // Key values mean different things in curves of different kinds, so a clip from another
        // kind is refused before anything is touched.
        if (pasted->GetKind() != m_curve->GetKind())
            return E_INVALIDARG;

        CKQCPMHelper settings;
        long tangentSetting = 0, relative = 0, insertSetting = 0, leftOption = 0, rightOption = 0;
        settings.GetAmbientValue(kKQKeyTangentTypeAtCreation, tangentSetting);
        settings.GetAmbientValue(kKQPasteAbsoluteOrRelative, relative);
        settings.GetAmbientValue(kKQPasteInsertOrReplace, insertSetting);
        settings.GetAmbientValue(kKQPasteLeftContinuity, leftOption);
        settings.GetAmbientValue(kKQPasteRightContinuity, rightOption);
        const int tangent = TangentConstraint(tangentSetting, RaskBaseFCurve::SmoothTangents);
        // Inserting makes room at t0 and keeps the old keys, while replacing overwrites those
        // between t0 and t1.
        const bool insert = insertSetting == 0;

        // Replacing the whole curve ignores t0, t1 and the paste settings and leaves endTime
        // unwritten.
        if (replaceWhole) {
            if (!m_curve->Assign(*pasted))
                return E_FAIL;
        } else {
            // The paste is made on a copy that replaces the curve only when it succeeded.
            std::unique_ptr<RaskBaseFCurve> work(m_curve->Clone());
            if (!work)
                return E_OUTOFMEMORY;
            double first = 0.0, last = 0.0;
            if (!pasted->GetSmallestKeyParameter(first) || !pasted->GetLargestKeyParameter(last))
                first = last = 0.0;
            if (relative)
                pasted->ShiftValues(work->Eval(t0, 0) - pasted->Eval(first, 0));
            if (pasted->GetNumKeys() == 1) {
                double v = 0.0, right = 0.0;
                pasted->GetKeyValues(first, v, right, 0.0);
                // One key and an empty range means setting a single value at t0. A key already
                // there gets the value on both sides and keeps its constraints; only a newly made
                // one receives the creation constraint.
                if (std::fabs(t0 - t1) <= kPasteTolerance) {
                    if (work->IsKeyParameter(t0, 0.0)) {
                        work->SetKeyValue(t0, RASK_SIDE_LEFT, v, 0.0);
                        work->SetKeyValue(t0, RASK_SIDE_RIGHT, v, 0.0);
                    } else if (work->CreateKey(t0, v) && tangent) {
                        work->SetConstraint(t0, static_cast<RaskBaseFCurve::KeyConstraint>(tangent), 1, 0.0);
                    }
                } else {
                    const double span = t1 - t0;
                    // A single key spans no time, so a second one is added at the distance of the
                    // range to give the pasted piece its length.
                    pasted->CreateNonModifyingKey(first + span, 1);
                    // An empty target range replaces nothing. The end of the piece is lost by
                    // this, so it is looked up again after the paste.
                    if (insert)
                        t1 = t0;
                    if (!work->Paste(*pasted, t0, t1))
                        return E_FAIL;
                    JoinAt(*work, t0, leftOption, true, tangent);
                    work->GetNearestKeyParameter(t0 + span, t1);
                    JoinAt(*work, t1, rightOption, false, tangent);
                }
            } else {
                if (std::fabs(t1 - t0) <= kPasteTolerance) {
                    // An empty target range keeps the clip's own length: keys from 2 to 5 pasted
                    // at 10 end at 13.
                    t1 = t0 + (last - first);
                } else {
                    // Moves the first key to 0 before scaling, as scaling stretches the times
                    // about 0. Keys from 2 to 5 pasted into 10 to 16 become 0 to 3 and then, with
                    // factor 2, 0 to 6. The length test avoids a division by zero for a clip
                    // without keys.
                    if (!pasted->ShiftParameters(-first))
                        return E_FAIL;
                    if (last - first > 0.0 && !pasted->ScaleParameterAxis((t1 - t0) / (last - first)))
                        return E_FAIL;
                }
                if (!work->Paste(*pasted, t0, insert ? t0 : t1))
                    return E_FAIL;
                // The joins come after the paste, since only then do both seams have keys that
                // meet the old curve.
                JoinAt(*work, t0, leftOption, true, tangent);
                JoinAt(*work, t1, rightOption, false, tangent);
            }
            if (!m_curve->Assign(*work))
                return E_FAIL;
        }
        // Reports where the pasted piece ends, so that a caller can go on from there. The pointer
        // is optional.
        if (endTime && !replaceWhole)
            *endTime = t1;
        Commit();
    }
    Announce(sender);
    return S_OK;
}

// ---- the IFCurve face ------------------------------------------------------------

STDMETHODIMP CKQVarIFCurve::QueryInterface(REFIID riid, void** ppv)
{
    // Asking the variable keeps to the COM rule that all faces of an object lead to the same set
    // of interfaces.
    return m_variable->QueryInterface(riid, ppv);
}

// The number returned is that of the variable, not the count of this face.
STDMETHODIMP_(ULONG) CKQVarIFCurve::AddRef()
{
    ++m_refs;
    return m_variable->AddRef();
}

STDMETHODIMP_(ULONG) CKQVarIFCurve::Release()
{
    --m_refs;
    return m_variable->Release();
}

// The pointer to member lets one body serve the curve state, the start and the duration. It stores
// the value and nothing else: no dirty mark and no announcement.
template <class T> HRESULT CKQVarIFCurve::Store(T CKQImplVarDoubleToDouble::*member, T value)
{
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    m_variable->*member = value;
    return S_OK;
}

template <class T> HRESULT CKQVarIFCurve::Read(T CKQImplVarDoubleToDouble::*member, T* out)
{
    if (!out)
        return E_POINTER;
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    *out = m_variable->*member;
    return S_OK;
}

STDMETHODIMP CKQVarIFCurve::GetOrCreateCurve(double initialValue, long curveType, RaskBaseFCurve** curve)
{
    if (!curve)
        return E_POINTER;
    *curve = nullptr;
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    // S_FALSE means that a curve was already there; the initial value and the type are then
    // ignored. S_OK means that one was made.
    HRESULT hr = S_FALSE;
    if (!m_variable->m_curve) {
        RaskBaseFCurve* made = nullptr;
        if (curveType & 0x10) {
            made = NewCurve(RaskBaseFCurve::Boolean, initialValue, FSK_Cubic);
        } else if (curveType & 0x20) {
            // Removing the 0x20 bit leaves the segment kind, so 0x21 asks for a standard curve
            // with kind 1. The 0x10 bit is tested first and wins if both are set.
            const long interpolation = curveType & ~0x20L;
            if (!IsInterpolation(interpolation))
                return E_INVALIDARG;
            made = NewCurve(RaskBaseFCurve::Standard, initialValue, static_cast<FSKind>(interpolation));
        } else {
            return E_INVALIDARG;
        }
        if (!made)
            return E_OUTOFMEMORY;
        m_variable->m_curve.reset(made);
        m_variable->m_dirty = 1;
        m_variable->m_aliasesValid.exchange(0);
        m_variable->CurveEdited();
        hr = S_OK;
    }
    *curve = m_variable->HandOut(m_variable->m_curve.get());
    // The curve stays the property of the variable, so the caller must not delete what it
    // receives.
    return *curve ? hr : E_OUTOFMEMORY;
}

STDMETHODIMP CKQVarIFCurve::GetCurve(RaskBaseFCurve** curve)
{
    return m_variable->GetFCurve(1, curve);
}

STDMETHODIMP CKQVarIFCurve::AssignCurve(RaskBaseFCurve* curve)
{
    if (!curve)
        return E_POINTER;
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    m_variable->Revert(false);
    // Read only after Revert, so that a curve exchanged there cannot leave a stale pointer here.
    RaskBaseFCurve* live = m_variable->m_curve.get();
    if (!live || live->GetKind() != curve->GetKind())
        return E_FAIL;
    // A caller inside the edit bracket may have changed the live curve directly and now passes it
    // back. Copying it onto itself is skipped, but the marks below are still set for those
    // changes.
    if (curve != live && !live->Assign(*curve))
        return E_FAIL;
    m_variable->m_dirty = 1;
    m_variable->m_aliasesValid.exchange(0);
    m_variable->CurveEdited();
    return S_OK;
}

STDMETHODIMP CKQVarIFCurve::SetCurveState(ULONG state)
{
    return Store(&CKQImplVarDoubleToDouble::m_curveState, state);
}

STDMETHODIMP CKQVarIFCurve::GetCurveState(ULONG* state)
{
    return Read(&CKQImplVarDoubleToDouble::m_curveState, state);
}

STDMETHODIMP CKQVarIFCurve::SetDispatchId(long dispid)
{
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    const LONG value = static_cast<LONG>(dispid);
    // Only the first four bytes of the GUID are written and the other twelve stay. GetDispatchId
    // reads the same four back.
    std::memcpy(&m_variable->m_parameter, &value, sizeof value);
    return S_OK;
}

STDMETHODIMP CKQVarIFCurve::GetDispatchId(long* dispid)
{
    if (!dispid)
        return E_POINTER;
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    LONG value = 0;
    std::memcpy(&value, &m_variable->m_parameter, sizeof value);
    *dispid = value;
    return S_OK;
}

STDMETHODIMP CKQVarIFCurve::GetGlobalTimeSpan(double* start, double* duration)
{
    if (!start || !duration)
        return E_POINTER;
    HRESULT hr = S_OK;
    // The owner is asked without the lock, because it is foreign code. Its answer goes to local
    // variables first, so a failing owner cannot leave half a result; the stored span is then used
    // and the owner's code returned with it.
    if (view::IKqAnim* owner = m_owner) {
        double s = 0.0, d = 0.0;
        hr = owner->GetGlobalTimeSpan(&s, &d);
        if (SUCCEEDED(hr)) {
            *start = s;
            *duration = d;
            return hr;
        }
    }
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    *start = m_variable->m_globalStart;
    *duration = m_variable->m_duration;
    return hr;
}

STDMETHODIMP CKQVarIFCurve::SetGlobalStart(double start)
{
    return Store(&CKQImplVarDoubleToDouble::m_globalStart, start);
}

STDMETHODIMP CKQVarIFCurve::SetDuration(double duration)
{
    return Store(&CKQImplVarDoubleToDouble::m_duration, duration);
}

STDMETHODIMP CKQVarIFCurve::GetDuration(double* duration)
{
    return Read(&CKQImplVarDoubleToDouble::m_duration, duration);
}

STDMETHODIMP CKQVarIFCurve::ShiftKeys(double offset)
{
    // A zero shift, a curve without keys and a refusal by the kit give S_FALSE. After a real shift
    // the caches are marked but nothing is announced.
    if (offset == 0.0)
        return S_FALSE;
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    RaskBaseFCurve* live = m_variable->m_curve.get();
    if (!live || live->GetNumKeys() == 0 || !live->ShiftParameters(offset))
        return S_FALSE;
    m_variable->m_aliasesValid.exchange(0);
    m_variable->CurveEdited();
    return S_OK;
}

STDMETHODIMP CKQVarIFCurve::AdviseCurveSink(IUnknown* sink)
{
    if (!sink)
        return S_OK;
    platform::ComPtr<IKqAnimNotifySink> face;
    if (FAILED(sink->QueryInterface(IID_IKqAnimNotifySink, face.put_void())) || !face)
        return E_NOINTERFACE;
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    auto& sinks = m_variable->m_curveSinks;
    // A sink advised twice is kept once, so a single UnadviseCurveSink removes it. The pointer
    // outlives the ComPtr without a reference, so the sink has to stay alive until then and return
    // the same pointer for this interface each time.
    if (std::find(sinks.begin(), sinks.end(), face.get()) == sinks.end())
        sinks.push_back(face.get());
    return S_OK;
}

STDMETHODIMP CKQVarIFCurve::UnadviseCurveSink(IUnknown* sink)
{
    if (!sink)
        return S_OK;
    platform::ComPtr<IKqAnimNotifySink> face;
    // An object without the interface can never have been added, so there is nothing to remove and
    // this is no error.
    if (FAILED(sink->QueryInterface(IID_IKqAnimNotifySink, face.put_void())) || !face)
        return S_OK;
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    auto& sinks = m_variable->m_curveSinks;
    sinks.erase(std::remove(sinks.begin(), sinks.end(), face.get()), sinks.end());
    return S_OK;
}

STDMETHODIMP CKQVarIFCurve::CurveChanged(IUnknown* skip, BOOL commit)
{
    // Committing comes before the announcement, so that sinks which read the curve in response
    // find the lasting value.
    if (commit)
        m_variable->CommitTempValue();
    m_variable->Announce(skip);
    return S_OK;
}

STDMETHODIMP CKQVarIFCurve::SetAnimOwner(IUnknown* owner)
{
    // The old owner is forgotten first, so a failed call leaves no owner at all. The new one is
    // stored without a reference and has to be cleared before it is destroyed.
    m_owner = nullptr;
    if (!owner)
        return S_OK;
    platform::ComPtr<view::IKqAnim> anim;
    const HRESULT hr = owner->QueryInterface(view::IID_IKqAnim, anim.put_void());
    if (FAILED(hr))
        return hr;
    m_owner = anim.get();
    return S_OK;
}

// Without a curve the count is 0 with S_OK; the method of the same name on the variable fails
// instead.
STDMETHODIMP CKQVarIFCurve::GetNumKeys(long* count)
{
    if (!count)
        return E_POINTER;
    CKQImplVarDoubleToDouble::Hold hold(*m_variable);
    *count = m_variable->m_curve ? m_variable->m_curve->GetNumKeys() : 0;
    return S_OK;
}

// ---- curve and key information ---------------------------------------------------

namespace {

void FillKey(const KeyInfo& from, tagKQFKEYINFO* to)
{
    to->kind = from.segmentKind;
    to->time = from.parameter;
    to->value = from.leftValue;
    // Despite its name this field carries the value on the right side of the key, and value the
    // one on the left. They differ for a step key.
    to->bias = from.rightValue;
    to->inTangent[0] = from.leftTangent[0];
    to->inTangent[1] = from.leftTangent[1];
    to->outTangent[0] = from.rightTangent[0];
    to->outTangent[1] = from.rightTangent[1];
    to->flags = static_cast<LONG>(from.constraints);
}

// The mask is input from the caller and has to survive while the rest is reset, so that no old
// contents are mistaken for results.
void ClearAfterMask(tagKQFKEYINFO* key)
{
    const LONG mask = key->mask;
    *key = tagKQFKEYINFO{};
    key->mask = mask;
}

} // namespace

STDMETHODIMP CKQImplVarDoubleToDouble::GetCurveInfo(tagKQFCURVEINFO* info)
{
    if (!info)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    const LONG mask = info->mask;
    *info = tagKQFCURVEINFO{};
    info->mask = mask;
    FCurveInfo kit{};
    kit.callerWord = static_cast<std::uint32_t>(mask);
    // The structure is already cleared at this point, so S_FALSE leaves it empty apart from the
    // mask.
    if (!m_curve->GetFCurveInfo(kit))
        return S_FALSE;
    info->kind = kit.kind;
    info->defaultValue = kit.valueWhenNoKeys;
    info->keyCount = kit.numKeys;
    info->flags = kit.attributes;
    info->start = kit.firstKeyParameter;
    info->end = kit.lastKeyParameter;
    info->mode = kit.extrapolationMethod;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetKeyInfoAtTime(double time, tagKQFKEYINFO* key)
{
    if (!key)
        return E_POINTER;
    Hold hold(*this);
    KeyInfo kit{};
    kit.callerWord = static_cast<std::uint32_t>(key->mask);
    // The caller's structure is cleared only after the key was found, so a failure leaves it as it
    // was.
    if (!m_curve || !m_curve->GetKeyInfoFromParameter(time, kit, 0.0))
        return E_FAIL;
    ClearAfterMask(key);
    FillKey(kit, key);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetKeyInfo(UINT index, tagKQFKEYINFO* key)
{
    if (!key)
        return E_POINTER;
    Hold hold(*this);
    if (!m_curve)
        return E_FAIL;
    // Cleared before the lookup here, so an index without a key returns S_FALSE and an empty
    // structure.
    ClearAfterMask(key);
    KeyInfo kit{};
    kit.callerWord = static_cast<std::uint32_t>(key->mask);
    // An index above this limit would turn negative in the conversion to int.
    if (index > 0x7FFFFFFFu || !m_curve->GetKeyInfoFromIndex(static_cast<int>(index), kit))
        return S_FALSE;
    FillKey(kit, key);
    return S_OK;
}

} // namespace dovrik
