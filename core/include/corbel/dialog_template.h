// Reading a dialog template's bytes (classic or extended): its style, its
// size in dialog units and the font it names, and from them the size in
// pixels of a dialog laid out on it. The bytes come from module resources
// that any module registers, so a short or malformed template is refused.
#pragma once

#include <platform/gdi.h>
#include <platform/wintypes.h>

#include <cstddef>
#include <string>

struct KQDIALOGTEMPLATEINFO {
    bool extended = false;
    DWORD style = 0;
    // The dialog's size in dialog units.
    SHORT cx = 0;
    SHORT cy = 0;
    // The set-font style bit (0x40) names a point size and a face.
    bool hasFont = false;
    WORD pointSize = 0;
    std::wstring faceName;
};

// False when the bytes end before a field the template's form and style call for.
bool KQReadDialogTemplate(const BYTE* data, std::size_t size, KQDIALOGTEMPLATEINFO* info);

// The template's size in pixels: dialog units through the base units of its
// font, or of the system's dialog font for a template without one or a face
// the system lacks. False (and 0 x 0) for a template the reader refuses.
bool KQGetDialogTemplatePixelSize(const BYTE* data, std::size_t size, SIZE* pixels);
