// The material-information overlay's flag word and the boxes of its markers.
#pragma once

#include <glaver/objects.h>

// A request bit: it asks for a redraw and is never stored.
constexpr ULONG VWMATERIAL_FLAG_REDRAW = 0x200;

class CVWVornMaterialInfoUI : public CKQVWObject {
public:
    CVWVornMaterialInfoUI() = default;
    // Nonzero when something changed; then the render box is invalidated.
    int SetFlags(ULONG flags, ULONG a, ULONG b, ULONG c);
    ULONG GetFlags() const { return m_ulFlags; }
    // Every bit SetFlags turned off since the drawing last took them.
    ULONG GetClearedBits() const { return m_ulClearedBits; }

protected:
    // In the overlay's own view coordinates, from the size of `box` alone.
    static CVWBox2d GetLeftTeethBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetRightTeethBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetLeftMarkBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetRightMarkBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetLeftMostMarkBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetRightMostMarkBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetGlobalMarkerBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetTLMarkerBoxInVCS(const CVWBox2d& box);
    static CVWBox2d GetClipMarkerBoxInVCS(const CVWBox2d& box);

    ULONG m_ulFlags = 0;
    ULONG m_ulA = 0;
    ULONG m_ulB = 0;
    ULONG m_ulC = 0;
    ULONG m_ulClearedBits = 0;
};
