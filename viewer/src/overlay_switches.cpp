// The material-information overlay's flags and marker boxes.

#include <glaver/overlay_switches.h>

int CVWVornMaterialInfoUI::SetFlags(ULONG flags, ULONG a, ULONG b, ULONG c)
{
    // VWMATERIAL_FLAG_REDRAW is a request, not a state: it forces the redraw and the result 1, but
    // is masked out before the flags are stored.
    bool changed = false;
    if (a != m_ulA) {
        m_ulA = a;
        changed = true;
    } else {
        changed = (flags & VWMATERIAL_FLAG_REDRAW) != 0;
    }
    if (b != m_ulB) {
        m_ulB = b;
        changed = true;
    }
    if (c != m_ulC) {
        m_ulC = c;
        changed = true;
    }
    const ULONG stored = flags & ~VWMATERIAL_FLAG_REDRAW;
    const ULONG old = m_ulFlags;
    // Collects the bits that go from on to off, call after call: old flags 6 and new flags 3 add
    // 4.
    m_ulClearedBits |= old & ~stored;
    m_ulFlags = stored;
    const bool result = stored != old || changed;
    if (result)
        InvalidateBox(GetRenderBox(3).Record(), 3);
    return result ? 1 : 0;
}

CVWBox2d CVWVornMaterialInfoUI::GetLeftTeethBoxInVCS(const CVWBox2d& box)
{
    // The box's position is not read, so the result is relative to its own corner, here and in the
    // functions below. 40 stays free at top and bottom: a height of 400 gives 320.
    return {0, 40, 20, box.GetHeight() - 80};
}

CVWBox2d CVWVornMaterialInfoUI::GetRightTeethBoxInVCS(const CVWBox2d& box)
{
    return {box.GetWidth() - 20, 40, 20, box.GetHeight() - 80};
}

CVWBox2d CVWVornMaterialInfoUI::GetLeftMarkBoxInVCS(const CVWBox2d& box)
{
    return {15, box.GetHeight() - 53, 15, 15};
}

CVWBox2d CVWVornMaterialInfoUI::GetRightMarkBoxInVCS(const CVWBox2d& box)
{
    return {box.GetWidth() - 30, box.GetHeight() - 53, 15, 15};
}

CVWBox2d CVWVornMaterialInfoUI::GetLeftMostMarkBoxInVCS(const CVWBox2d& box)
{
    // Ends at 15, where the left mark box begins; the right-hand pair mirrors this and meets at
    // width - 15.
    return {12, box.GetHeight() - 53, 3, 15};
}

CVWBox2d CVWVornMaterialInfoUI::GetRightMostMarkBoxInVCS(const CVWBox2d& box)
{
    return {box.GetWidth() - 15, box.GetHeight() - 53, 3, 15};
}

CVWBox2d CVWVornMaterialInfoUI::GetGlobalMarkerBoxInVCS(const CVWBox2d& box)
{
    // The three markers start 25 apart around the middle: at width 200 they start at 70, 95 and
    // 120.
    return {box.GetWidth() * 0.5 - 30, box.GetHeight() - 40, 10, 20};
}

CVWBox2d CVWVornMaterialInfoUI::GetTLMarkerBoxInVCS(const CVWBox2d& box)
{
    return {box.GetWidth() * 0.5 - 5, box.GetHeight() - 40, 10, 20};
}

CVWBox2d CVWVornMaterialInfoUI::GetClipMarkerBoxInVCS(const CVWBox2d& box)
{
    return {box.GetWidth() * 0.5 + 20, box.GetHeight() - 40, 10, 20};
}
