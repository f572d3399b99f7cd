// The colour wheel's regions: hue/saturation zones moved and resized with
// handles, drawn as inverted outlines over the area.
#include "wickel/colour_wheel.h"

#include "wickel/colour_models.h"

#include <kestral/tolerant_number.h>

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPiF = 6.28318531f;
// Lower bound for sizes and for a centre's distance, in units of the wheel's radius or in radians.
// It is the smallest step that R4 still tells from zero.
constexpr float kSmallest = 0.0001f;
// Widths are half-widths, measured from the centre line to one side, so the widest sector spans
// half a turn.
constexpr float kSectorMaxW = kPi / 2;
constexpr float kEllipseMax = 0.5f;
// Reach in wheel units to each side of a handle: on a wheel of radius 100 it is 5 pixels.
constexpr float kHandleReach = 0.05f;

float RegionLength(KQFPOINT p)
{
    return std::sqrt(p.x * p.x + p.y * p.y);
}

// Moves the negative half of atan2's range up by a full turn, so (0,-1) gives about 4.712 and not
// -1.571. HitBody and DragAngular rely on angles counted from 0 upwards.
float RegionAngle(KQFPOINT p)
{
    float a = std::atan2(p.y, p.x);
    if (a < 0)
        a += kTwoPiF;
    return a;
}

KQFPOINT Polar(float r, float a)
{
    return KQFPOINT{r * std::cos(a), r * std::sin(a)};
}

// Comparisons go through this rounding so that float noise from the polar conversions does not
// count as a difference.
float R4(float v)
{
    return RoundTo4Decimals(v);
}

// A positive angle turns +x towards +y, which is clockwise on screen because ClientOfUnit lets y
// grow downwards.
KQFPOINT Rotate(KQFPOINT p, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return KQFPOINT{p.x * c - p.y * s, p.x * s + p.y * c};
}

// True when the two coordinates lie on different sides of zero, each by more than the margin. The
// drags use it to notice that the pointer has crossed the wheel's centre.
bool Opposite(float a, float b, float margin)
{
    return (a > margin && b < -margin) || (a < -margin && b > margin);
}

} // namespace

// The record ---------------------------------------------------------------------

CColorWheelRegion::CColorWheelRegion(float x, float y, float rr, float w, int type, DWORD flags, BOOL visible)
    : m_rr(rr), m_w(w), m_type(type), m_bVisible(visible), m_flags(flags)
{
    // The centre is pulled onto the disc along its own direction: (1,1) has length 1.414 and
    // becomes about (0.707,0.707). The distance never becomes zero, as the region would then have
    // no direction. The handles are not set here, so ComputeHandles has to follow.
    const float r = std::clamp(RegionLength(KQFPOINT{x, y}), kSmallest, 1.0f);
    m_centre = Polar(r, RegionAngle(KQFPOINT{x, y}));
    if (type == KQREGION_SECTOR) {
        m_w = std::clamp(w, kSmallest, kSectorMaxW);
        m_rr = std::clamp(rr, kSmallest, r); // the inner edge stays off the centre
    } else if (type == KQREGION_ELLIPSE) {
        // For an ellipse m_w is a length, while for a sector it is an angle in radians, hence the
        // different limits.
        m_w = std::clamp(w, kSmallest, kEllipseMax);
        m_rr = std::clamp(rr, kSmallest, kEllipseMax);
    }
}

KQFPOINT CColorWheelRegion::AngularPoint(float t) const
{
    if (m_type == KQREGION_SECTOR)
        return Polar(m_r0, m_theta0 + t);
    // For an ellipse the point lies sideways from the centre, at a right angle to the radius. With
    // m_r0 0.4 and t 0.3 the distance is 0.5 and the angle offset atan(0.75), about 0.6435. The
    // distance uses m_w, so t must be plus or minus m_w.
    return Polar(std::sqrt(m_w * m_w + m_r0 * m_r0), m_theta0 + std::atan(t / std::max(m_r0, kSmallest)));
}

KQFPOINT CColorWheelRegion::RadialPoint(float t) const
{
    // With m_r0 0.2 and t -0.3 a sector stops at the wheel's centre, while an ellipse keeps r =
    // -0.1, which Polar places on the opposite side.
    float r = m_r0 + t;
    if (m_type == KQREGION_SECTOR)
        r = std::max(r, 0.0f);
    return Polar(r, m_theta0);
}

// Derives distance, angle and the four handles from m_centre, m_rr and m_w. Drawing and hit tests
// read these stored results, so a change to any of the three has to be followed by this call.
void CColorWheelRegion::ComputeHandles()
{
    m_r0 = RegionLength(m_centre);
    m_theta0 = RegionAngle(m_centre);
    m_minus = AngularPoint(-m_w);
    m_plus = AngularPoint(m_w);
    m_inner = RadialPoint(-m_rr);
    m_outer = RadialPoint(m_rr);
}

// Returns 0 when the centre was taken as given, 1 when it had to be adjusted, which still counts
// as success, and E_FAIL for type 1. It uses m_r0 as last stored and does not refresh it, so
// callers run ComputeHandles afterwards.
HRESULT CColorWheelRegion::SetCentre(float x, float y)
{
    if (m_type == 1)
        return E_FAIL;
    float r = RegionLength(KQFPOINT{x, y});
    bool adjusted = false;
    if (R4(r) > 1 || R4(r) < kSmallest) {
        r = std::clamp(r, kSmallest, 1.0f);
        adjusted = true;
    }
    const float a = RegionAngle(KQFPOINT{x, y});
    float chosen = r;
    const bool sector = m_type == KQREGION_SECTOR;
    const bool rim = (m_flags & KQREGIONF_RIM) && !(m_flags & KQREGIONF_FIXED);
    if (sector && !rim) {
        // With KQREGIONF_KEEPRADIUS, a sector whose half-depth is larger than the new distance
        // keeps its old distance, and only its angle follows the move.
        if (R4(m_rr) > R4(r) && (m_flags & KQREGIONF_KEEPRADIUS)) {
            chosen = m_r0;
            adjusted = true;
        }
    } else if (sector && rim) {
        // A rim sector grows or shrinks with its centre. With m_r0 0.7 and m_rr 0.2 the inner edge
        // is at 0.5: a move to 0.8 sets m_rr to 0.3, while a move to 0.4 is held at 0.5001 and
        // reported as adjusted.
        const float inner = std::max(m_r0 - m_rr, 0.0f);
        if (inner > R4(r)) {
            chosen = inner + kSmallest;
            adjusted = true;
        } else {
            m_rr = r - inner; // the inner edge stays where it was
        }
    }
    // An accepted point is stored exactly as given, without the rounding of a trip through polar
    // form.
    m_centre = adjusted ? Polar(chosen, a) : KQFPOINT{x, y};
    return adjusted ? 1 : 0;
}

// A sector has no upper limit here, so its outer edge may pass the rim. Unlike SetAngularSize,
// this refreshes the handles itself.
void CColorWheelRegion::SetRadialSize(float v)
{
    m_rr = std::max(v, kSmallest);
    if (m_type == KQREGION_ELLIPSE)
        m_rr = std::min(m_rr, kEllipseMax);
    ComputeHandles();
}

BOOL CColorWheelRegion::SetAngularSize(float v)
{
    if (m_type == KQREGION_SECTOR) {
        if (v < kSmallest)
            m_w = kSmallest;
        else if (v < kSectorMaxW)
            m_w = v;
        else if (v < kPi)
            m_w = kSectorMaxW;
        else
            m_w = kSmallest; // a half-turn or more is no sector
    } else if (m_type == KQREGION_ELLIPSE) {
        m_w = std::clamp(v, kSmallest, kEllipseMax);
    } else {
        return FALSE;
    }
    return std::fabs(m_w - v) > static_cast<float>(CKQFloat::Epsilon) ? TRUE : FALSE;
}

BOOL CColorWheelRegion::SetType(int type, DWORD flags)
{
    // The flags are stored before the type is compared, so a call with the same type still changes
    // them.
    m_flags = flags;
    if (type == m_type)
        return FALSE;
    BOOL clamped = FALSE;
    if (type == KQREGION_SECTOR) {
        // The sizes are carried over as plain numbers, not converted, though m_w changes between
        // radians and length: a sector with m_w 1.2 becomes an ellipse with m_w 0.5.
        if (R4(m_rr) > R4(m_r0))
            m_rr = m_r0, clamped = TRUE;
        if (R4(m_w) > kSectorMaxW)
            m_w = kSectorMaxW, clamped = TRUE;
    } else if (type == KQREGION_ELLIPSE) {
        if (R4(m_w) > kEllipseMax)
            m_w = kEllipseMax, clamped = TRUE;
        if (R4(m_rr) > kEllipseMax)
            m_rr = kEllipseMax, clamped = TRUE;
    }
    // The type must be set before the setters run, as they choose their limits by m_type.
    m_type = type;
    if (type == KQREGION_SECTOR || type == KQREGION_ELLIPSE) {
        clamped |= SetAngularSize(m_w);
        SetRadialSize(m_rr);
    }
    return clamped;
}

// Tests a slightly enlarged polar box around the region, for ellipses too, so a point just outside
// the drawn outline can still hit.
bool CColorWheelRegion::HitBody(KQFPOINT p) const
{
    const float c = RegionLength(p);
    const float d = RegionAngle(p);
    const bool sector = m_type == KQREGION_SECTOR;
    // An ellipse's half-width is turned into the angle it covers seen from the wheel's centre: m_w
    // 0.3 at distance 0.4 gives 0.6435, and 0.7308 with the margin.
    const float g = sector ? m_w : std::atan(m_w / std::max(m_r0, kSmallest));
    const float m = std::min(g + 0.0873f, kPi / 2);
    const float lo = m_theta0 - m;
    const float hi = m_theta0 + m;
    // A rim sector has no outer limit, since it is drawn out to the edge of the wheel.
    const bool radial =
        m_r0 - (m_rr + 0.02f) < c && (c < m_r0 + m_rr + 0.02f || ((m_flags & KQREGIONF_RIM) && sector));
    if (!radial)
        return false;
    // The range crosses angle zero, so it is tested as two pieces: with lo at -0.2, angles above
    // 6.083 or below hi are inside. The case of hi beyond a full turn mirrors this.
    if (lo < 0)
        return d > lo + kTwoPiF || d < hi;
    if (hi >= kTwoPiF)
        return d > lo || d < hi - kTwoPiF;
    return lo < d && d < hi;
}

// The pointer is first projected onto the line through the wheel's centre and the handle, so
// sideways movement has no effect. The size is then the distance from the region's centre to that
// projected point.
void CColorWheelRegion::DragRadial(KQFPOINT q, bool inner)
{
    const KQFPOINT h = inner ? m_inner : m_outer;
    if (R4(h.x) == 0) {
        q = KQFPOINT{h.x, q.y};
    } else if (R4(h.y) == 0) {
        q = KQFPOINT{q.x, h.y};
    } else {
        // With the handle at (0.3,0.4) and the pointer at (0.5,0.5), t is 0.35 / 0.25 = 1.4 and
        // the point is (0.42,0.56), at distance 0.7. An outer handle with m_r0 0.4 then gives a
        // size of 0.3. The branches above keep the divisor from being zero.
        const float t = (q.x * h.x + q.y * h.y) / (h.x * h.x + h.y * h.y);
        q = KQFPOINT{t * h.x, t * h.y};
    }
    if (inner) {
        float e = RegionLength(q);
        // Past the wheel's centre the distance counts as negative for an ellipse, so it keeps
        // growing: m_r0 0.2 and 0.1 beyond give 0.3. A sector stops at the centre, which gives
        // 0.2.
        if (Opposite(q.x, m_centre.x, kSmallest) || Opposite(q.y, m_centre.y, kSmallest))
            e = m_type == KQREGION_SECTOR ? 0 : -e;
        SetRadialSize(std::max(kSmallest, m_r0 - e));
    } else {
        // An outer handle pulled inside the region's own centre, or across the wheel's centre,
        // leaves the minimum size.
        const bool other = Opposite(q.x, m_centre.x, 0) || Opposite(q.y, m_centre.y, 0);
        SetRadialSize(std::max(kSmallest, other ? kSmallest : RegionLength(q) - m_r0));
    }
}

// A sector's handle keeps its radius and follows only the pointer's angle. An ellipse's handle
// slides along the straight line through the region's centre and the handle. Both handles set the
// one shared half-width, so the opposite side moves too.
void CColorWheelRegion::DragAngular(KQFPOINT q, bool plus)
{
    const KQFPOINT h = plus ? m_plus : m_minus;
    KQFPOINT p{};
    const bool sector = m_type == KQREGION_SECTOR;
    if (sector) {
        p = Polar(RegionLength(h), RegionAngle(q));
    } else if (R4(m_centre.x) == 0) {
        p = KQFPOINT{q.x, h.y};
    } else if (R4(m_centre.y) == 0) {
        p = KQFPOINT{h.x, q.y};
    } else if (R4(h.x) == R4(m_centre.x)) {
        p = h;
    } else {
        const KQFPOINT d{h.x - m_centre.x, h.y - m_centre.y};
        const float t = ((q.x - m_centre.x) * d.x + (q.y - m_centre.y) * d.y) / (d.x * d.x + d.y * d.y);
        p = KQFPOINT{m_centre.x + t * d.x, m_centre.y + t * d.y};
    }
    const float f = RegionAngle(p);
    // The difference is wrapped to a positive turn so that the side comes out right across angle
    // zero: m_theta0 6.0 and f 0.3 give -5.7, wrapped to 0.583, which is the plus side.
    float beyond = f - m_theta0;
    if (beyond < 0)
        beyond += kTwoPiF;
    const bool plusSide = beyond >= kSmallest && beyond <= kPi;
    const float distance = RegionLength(KQFPOINT{p.x - m_centre.x, p.y - m_centre.y});
    // Stays at the minimum when a handle is dragged over to the other side, so the region
    // collapses and does not flip. With m_theta0 1.0 and a pointer angle of 1.4, the plus handle
    // of a sector gives 0.4 and the minus handle the minimum.
    float w = kSmallest;
    if (plus && plusSide) {
        w = sector ? beyond : distance;
    } else if (!plus && !plusSide) {
        float back = m_theta0 - f;
        if (back < 0)
            back += kTwoPiF;
        w = sector ? back : distance;
    }
    SetAngularSize(w);
    ComputeHandles();
}

// The wheel's region face -----------------------------------------------------------

KQFPOINT CColorWheelCtrl::Stored(KQFPOINT p) const
{
    // In mode 4 callers' coordinates leave out the wheel's rotation, which is counted in turns:
    // with m_rotation 0.25, (1,0) is stored as (0,-1). Shown is the inverse, so GetRegion reports
    // positions in the same coordinates that AddRegion and MoveRegion take.
    return m_nMode == 4 ? Rotate(p, -kTwoPiF * m_rotation) : p;
}

KQFPOINT CColorWheelCtrl::Shown(KQFPOINT p) const
{
    return m_nMode == 4 ? Rotate(p, kTwoPiF * m_rotation) : p;
}

// Only centres and handles turn. The sizes are relative to the centre's direction and stay valid.
void CColorWheelCtrl::RotateRegions(float turns)
{
    for (auto& [id, region] : m_regions) {
        (void)id;
        region->m_centre = Rotate(region->m_centre, kTwoPiF * turns);
        region->ComputeHandles();
    }
}

POINT CColorWheelCtrl::ClientOfUnit(KQFPOINT p) const
{
    // The wheel's centre lies at left + n and bottom - n - 1. With left 0, bottom 101 and n 50 it
    // is (50,50), and the unit point (0.5,-1) maps to (75,0). Adding 0.5 before floor rounds
    // negative offsets to the nearest pixel as well, which a plain cast would not.
    const int n = m_nRadius;
    return POINT{m_rcArea.left + n + static_cast<LONG>(std::floor(p.x * n + 0.5f)),
                 m_rcArea.bottom - n - 1 + static_cast<LONG>(std::floor(p.y * n + 0.5f))};
}

KQFPOINT CColorWheelCtrl::UnitOfClient(POINT p) const
{
    // The lower bound of 1 avoids a division by zero on a wheel without a radius. The result is
    // not limited, so points outside the wheel give lengths above 1.
    const float n = static_cast<float>(std::max(1, m_nRadius));
    return KQFPOINT{(p.x - (m_rcArea.left + m_nRadius)) / n, (p.y - (m_rcArea.bottom - m_nRadius - 1)) / n};
}

void CColorWheelCtrl::TakeColourFromRegion()
{
    // The centre is rounded to a whole pixel on the way, so the colour taken is that of the
    // nearest pixel and not of the exact centre.
    if (m_pCurrent && m_nRadius > 0)
        PointToColour(ClientOfUnit(m_pCurrent->m_centre));
}

const CColorWheelRegion* CColorWheelCtrl::Region(DWORD id) const
{
    auto it = m_regions.find(id);
    return it == m_regions.end() ? nullptr : it->second.get();
}

DWORD CColorWheelCtrl::CurrentRegionId() const
{
    for (const auto& [id, region] : m_regions)
        if (region.get() == m_pCurrent)
            return id;
    // All bits set stands for no current region.
    return static_cast<DWORD>(-1);
}

HRESULT CColorWheelCtrl::AddRegion(DWORD id, int type, float x, float y, float rr, float w, DWORD flags, BOOL visible)
{
    if (m_bClassicMode)
        return E_FAIL;
    // The negated comparisons also reject NaN, which fails every comparison. The checks come
    // before the old entry is touched, so a refused call leaves an existing region with this id in
    // place. A corner such as (1,1) passes and is pulled to the rim by the constructor.
    if (!(rr > kSmallest) || !(w > kSmallest) || !(x >= -1 && x <= 1) || !(y >= -1 && y <= 1) ||
        RegionLength(KQFPOINT{x, y}) < kSmallest || (type != KQREGION_SECTOR && type != KQREGION_ELLIPSE))
        return E_FAIL;
    auto region = std::make_unique<CColorWheelRegion>(x, y, rr, w, type, flags, visible);
    auto old = m_regions.find(id);
    if (old != m_regions.end()) {
        // m_regions owns the regions and m_pCurrent is a plain pointer into it, so the pointer
        // must be cleared before the entry is erased.
        if (old->second.get() == m_pCurrent)
            m_pCurrent = nullptr;
        m_regions.erase(old);
    }
    CColorWheelRegion* added = region.get();
    m_regions[id] = std::move(region);
    // The constructor limits the centre in the caller's coordinates, and only then is it turned
    // into the stored orientation.
    const KQFPOINT centre = Stored(added->m_centre);
    added->SetCentre(centre.x, centre.y);
    added->ComputeHandles();
    // A visible region becomes current at once and gives the wheel its colour. A hidden one leaves
    // the selection alone, unless it replaced the current region.
    if (visible) {
        m_pCurrent = added;
        TakeColourFromRegion();
        if (QWidget* widget = GetWidget())
            widget->update();
    }
    return S_OK;
}

HRESULT CColorWheelCtrl::RemoveRegion(DWORD id)
{
    if (m_bClassicMode)
        return E_FAIL;
    auto it = m_regions.find(id);
    // Removing an unknown id returns S_FALSE, which still passes SUCCEEDED.
    if (it == m_regions.end())
        return S_FALSE;
    if (it->second.get() == m_pCurrent)
        m_pCurrent = nullptr;
    m_regions.erase(it);
    if (QWidget* widget = GetWidget())
        widget->update();
    return S_OK;
}

HRESULT CColorWheelCtrl::SelectRegion(DWORD id)
{
    auto it = m_regions.find(id);
    // Hidden regions cannot be selected. HideRegion keeps to the same rule by dropping the
    // selection of the region it hides.
    if (it == m_regions.end() || !it->second->m_bVisible)
        return E_FAIL;
    m_pCurrent = it->second.get();
    TakeColourFromRegion();
    if (QWidget* widget = GetWidget())
        widget->update();
    return S_OK;
}

// Makes the region visible without selecting it or touching the wheel's colour. An unknown id is
// an error here, while HideRegion answers it with S_FALSE.
HRESULT CColorWheelCtrl::ShowRegion(DWORD id)
{
    auto it = m_regions.find(id);
    if (it == m_regions.end())
        return E_FAIL;
    it->second->m_bVisible = TRUE;
    if (QWidget* widget = GetWidget())
        widget->update();
    return S_OK;
}

HRESULT CColorWheelCtrl::HideRegion(DWORD id)
{
    auto it = m_regions.find(id);
    if (it == m_regions.end())
        return S_FALSE;
    it->second->m_bVisible = FALSE;
    if (it->second.get() == m_pCurrent)
        m_pCurrent = nullptr;
    if (QWidget* widget = GetWidget())
        widget->update();
    return S_OK;
}

// Each output pointer may be null and is then skipped. Hidden regions are reported as well.
HRESULT CColorWheelCtrl::GetRegion(DWORD id, int* type, float* x, float* y, float* rr, float* w, BOOL* visible) const
{
    const CColorWheelRegion* region = Region(id);
    if (!region)
        return E_FAIL;
    const KQFPOINT centre = Shown(region->m_centre);
    if (type)
        *type = region->m_type;
    if (x)
        *x = centre.x;
    if (y)
        *y = centre.y;
    if (rr)
        *rr = region->m_rr;
    if (w)
        *w = region->m_w;
    if (visible)
        *visible = region->m_bVisible;
    return S_OK;
}

HRESULT CColorWheelCtrl::MoveRegion(DWORD id, float x, float y)
{
    if (m_bClassicMode || x > 1 || y > 1)
        return E_FAIL;
    auto it = m_regions.find(id);
    if (it == m_regions.end())
        return E_FAIL;
    const KQFPOINT p = Stored(KQFPOINT{x, y});
    // Passes on SetCentre's result, so the caller gets 1 when the region landed somewhere other
    // than asked. The wheel's colour is not taken again here.
    const HRESULT hr = it->second->SetCentre(p.x, p.y);
    it->second->ComputeHandles();
    if (it->second->m_bVisible && SUCCEEDED(hr))
        if (QWidget* widget = GetWidget())
            widget->update();
    return hr;
}

HRESULT CColorWheelCtrl::SetRegionRadialSize(DWORD id, float rr)
{
    auto it = m_regions.find(id);
    if (m_bClassicMode || it == m_regions.end())
        return E_FAIL;
    // An out-of-range size is limited and still reported as S_OK: -1 is stored as 0.0001.
    // SetRegionAngularSize differs in returning 1 when it had to limit the value.
    it->second->SetRadialSize(rr);
    if (QWidget* widget = GetWidget())
        widget->update();
    return S_OK;
}

HRESULT CColorWheelCtrl::SetRegionAngularSize(DWORD id, float w)
{
    auto it = m_regions.find(id);
    if (m_bClassicMode || it == m_regions.end())
        return E_FAIL;
    const BOOL clamped = it->second->SetAngularSize(w);
    it->second->ComputeHandles();
    if (QWidget* widget = GetWidget())
        widget->update();
    return clamped ? 1 : 0;
}

HRESULT CColorWheelCtrl::SetRegionType(DWORD id, int type, DWORD flags)
{
    auto it = m_regions.find(id);
    if (m_bClassicMode || it == m_regions.end())
        return E_FAIL;
    // Whether a size had to be cut down is not passed on. A caller that needs to know can read the
    // sizes back with GetRegion.
    it->second->SetType(type, flags);
    it->second->ComputeHandles();
    if (QWidget* widget = GetWidget())
        widget->update();
    return S_OK;
}

// Tests the current region first and, on a hit, moves p onto the grabbed handle or the region's
// centre. A miss drops the selection before the other regions are tried, so the caller can tell a
// new selection by comparing m_pCurrent before and after.
int CColorWheelCtrl::HitRegions(KQFPOINT& p)
{
    if (m_pCurrent) {
        CColorWheelRegion& r = *m_pCurrent;
        const bool fixed = (r.m_flags & KQREGIONF_FIXED) != 0;
        auto near = [&](KQFPOINT h) { return std::fabs(h.x - p.x) < kHandleReach && std::fabs(h.y - p.y) < kHandleReach; };
        struct Handle {
            KQFPOINT at;
            int grab;
            bool allowed;
        };
        // The order decides when handles overlap: the first match wins, so inner beats outer. A
        // fixed region offers no handles but can still be grabbed by its body, and a rim sector's
        // outer edge cannot be pulled.
        const Handle handles[4] = {{r.m_inner, KQWHEEL_GRAB_INNER, !fixed},
                                   {r.m_outer, KQWHEEL_GRAB_OUTER, !fixed && !(r.m_flags & KQREGIONF_RIM)},
                                   {r.m_plus, KQWHEEL_GRAB_PLUS, !fixed},
                                   {r.m_minus, KQWHEEL_GRAB_MINUS, !fixed}};
        for (const Handle& h : handles)
            if (h.allowed && near(h.at)) {
                p = h.at;
                return h.grab;
            }
        if (r.HitBody(p)) {
            p = r.m_centre;
            return KQWHEEL_GRAB_CENTRE;
        }
        m_pCurrent = nullptr;
    }
    // Only selects: the press does not drag.
    for (auto& [id, region] : m_regions) {
        (void)id;
        if (region->m_bVisible && (region->m_type == KQREGION_SECTOR || region->m_type == KQREGION_ELLIPSE) &&
            region->HitBody(p)) {
            m_pCurrent = region.get();
            break;
        }
    }
    return KQWHEEL_GRAB_COLOUR;
}

// The points are offsets from the wheel's centre, so the painter's origin must already be there.
void CColorWheelCtrl::DrawRegions(QPainter& painter)
{
    const float n = static_cast<float>(m_nRadius);
    auto pt = [n](KQFPOINT p) { return QPoint(static_cast<int>(std::floor(p.x * n + 0.5f)), static_cast<int>(std::floor(p.y * n + 0.5f))); };
    auto square = [&](KQFPOINT at) {
        const QPoint c = pt(at);
        const QPoint corners[4] = {c + QPoint(-2, -2), c + QPoint(2, -2), c + QPoint(2, 2), c + QPoint(-2, 2)};
        painter.drawPolygon(corners, 4);
    };
    for (const auto& [id, region] : m_regions) {
        (void)id;
        const CColorWheelRegion& r = *region;
        if (!r.m_bVisible)
            continue;
        if (r.m_type == KQREGION_SECTOR) {
            const float ri = std::max(r.m_r0 - r.m_rr, 0.0f);
            const float ro = (r.m_flags & KQREGIONF_RIM) ? 1.0f : r.m_r0 + r.m_rr;
            const float t1 = r.m_theta0 - r.m_w;
            const float t2 = r.m_theta0 + r.m_w;
            auto arc = [&](float radius) {
                if (pt(Polar(radius, t1)) == pt(Polar(radius, t2)))
                    return;
                // Qt takes sixteenths of a degree: t1 of 0 and t2 of a quarter turn give a start
                // of 0 and a span of -1440. The rectangle is centred on the origin, with the
                // rounded radius as half its side.
                const int side = static_cast<int>(std::floor(radius * n + 0.5f));
                // Screen angles run clockwise here; Qt's run the other way.
                painter.drawArc(QRect(-side, -side, 2 * side, 2 * side), static_cast<int>(-t1 * 180 / kPi * 16),
                                static_cast<int>(-(t2 - t1) * 180 / kPi * 16));
            };
            arc(ri);
            arc(ro);
            painter.drawLine(pt(Polar(ri, t1)), pt(Polar(ro, t1)));
            // When both edges fall on the same pixels the second is left out, since an inverted
            // line drawn twice would vanish.
            if (pt(Polar(ro, t1)) != pt(Polar(ro, t2)))
                painter.drawLine(pt(Polar(ri, t2)), pt(Polar(ro, t2)));
        } else if (r.m_type == KQREGION_ELLIPSE) {
            KQFPOINT radial{r.m_r0 > 0 ? r.m_centre.x / r.m_r0 : 1.0f, r.m_r0 > 0 ? r.m_centre.y / r.m_r0 : 0.0f};
            // Centres close to an axis use the exact axis direction, matching the special cases in
            // DragAngular. The sign can be dropped because the outline is symmetric about its
            // centre.
            if (RoundTo4Decimals(r.m_centre.y) == 0)
                radial = KQFPOINT{1, 0};
            else if (RoundTo4Decimals(r.m_centre.x) == 0)
                radial = KQFPOINT{0, 1};
            const KQFPOINT tangent{-radial.y, radial.x};
            const int k = static_cast<int>(std::floor(r.m_w * n));
            std::vector<QPoint> points;
            points.reserve(static_cast<std::size_t>(2 * k + 5));
            // One outline point at sideways offset t, on the outer side for sign 1 and the inner
            // side for -1. With m_w 0.3 and t 0.18, u is 0.6 and the point lies 0.8 of m_rr from
            // the centre line. Clamping u keeps the root's argument from going negative.
            auto on = [&](float t, float sign) {
                const float u = r.m_w > 0 ? std::clamp(t / r.m_w, -1.0f, 1.0f) : 0.0f;
                const float along = sign * r.m_rr * std::sqrt(1 - u * u);
                return pt(KQFPOINT{r.m_centre.x + t * tangent.x + along * radial.x,
                                   r.m_centre.y + t * tangent.y + along * radial.y});
            };
            // Steps one pixel at a time and one step past each end. The clamp turns those extra
            // steps into exactly plus and minus m_w, so the two halves meet at the tips.
            for (int i = -k - 1; i <= k + 1; ++i)
                points.push_back(on(std::clamp(i / n, -r.m_w, r.m_w), 1));
            for (int i = k + 1; i >= -k - 1; --i)
                points.push_back(on(std::clamp(i / n, -r.m_w, r.m_w), -1));
            points.push_back(points.front());
            painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        }
    }
    if (m_pCurrent && (m_pCurrent->m_type == KQREGION_SECTOR || m_pCurrent->m_type == KQREGION_ELLIPSE)) {
        const CColorWheelRegion& r = *m_pCurrent;
        square(r.m_centre);
        if (!(r.m_flags & KQREGIONF_FIXED)) {
            square(r.m_plus);
            square(r.m_minus);
            // A sector's outer handle is hidden when the edge is tied to the rim or lies beyond
            // the wheel. An ellipse keeps its handle in either case.
            const bool outerShown = r.m_type != KQREGION_SECTOR ||
                                    (!(r.m_flags & KQREGIONF_RIM) &&
                                     RegionLength(r.m_outer) <= 1 + static_cast<float>(CKQFloat::Epsilon));
            if (outerShown)
                square(r.m_outer);
            square(r.m_inner);
        }
    }
}

// Faces -----------------------------------------------------------------------------------

KQ_FORWARD_UNKNOWN(CColorWheelCtrl, XColorWheelRegion)
STDMETHODIMP CColorWheelCtrl::XColorWheelRegion::AddRegion(DWORD id, int type, float x, float y, float radialSize,
                                                           float angularSize, DWORD flags, BOOL visible)
{
    // This face adds no checks of its own: validation and result codes come from the control's
    // method of the same name, as for the other calls below.
    return m_pThis->AddRegion(id, type, x, y, radialSize, angularSize, flags, visible);
}
STDMETHODIMP CColorWheelCtrl::XColorWheelRegion::RemoveRegion(DWORD id)
{
    return m_pThis->RemoveRegion(id);
}
STDMETHODIMP CColorWheelCtrl::XColorWheelRegion::SelectRegion(DWORD id)
{
    return m_pThis->SelectRegion(id);
}
STDMETHODIMP CColorWheelCtrl::XColorWheelRegion::ShowRegion(DWORD id)
{
    return m_pThis->ShowRegion(id);
}
STDMETHODIMP CColorWheelCtrl::XColorWheelRegion::HideRegion(DWORD id)
{
    return m_pThis->HideRegion(id);
}
STDMETHODIMP CColorWheelCtrl::XColorWheelRegion::GetRegion(DWORD id, int* type, float* x, float* y, float* radialSize,
                                                           float* angularSize, BOOL* visible)
{
    return m_pThis->GetRegion(id, type, x, y, radialSize, angularSize, visible);
}
STDMETHODIMP CColorWheelCtrl::XColorWheelRegion::MoveRegion(DWORD id, float x, float y)
{
    return m_pThis->MoveRegion(id, x, y);
}
STDMETHODIMP CColorWheelCtrl::XColorWheelRegion::SetRegionRadialSize(DWORD id, float radialSize)
{
    return m_pThis->SetRegionRadialSize(id, radialSize);
}
STDMETHODIMP CColorWheelCtrl::XColorWheelRegion::SetRegionAngularSize(DWORD id, float angularSize)
{
    // The result may be 1 for a limited width, so callers should test with SUCCEEDED and not
    // compare with S_OK.
    return m_pThis->SetRegionAngularSize(id, angularSize);
}
STDMETHODIMP CColorWheelCtrl::XColorWheelRegion::SetRegionType(DWORD id, int type, DWORD flags)
{
    return m_pThis->SetRegionType(id, type, flags);
}
