// String tables of modules. A Windows module carries its texts as string
// resources; here a module registers its table under its own handle when it
// loads, and LoadStringW reads it from there.
#pragma once

#include "platform/gdi.h"
#include "platform/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Copies string `id` of `module` into `buffer`, at most bufferMax - 1
// characters, always terminated. Returns the characters copied without the
// terminator; 0 when the module has no such string, the string is empty, or
// the buffer is null or has no room.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax);

namespace platform {

struct StringResource {
    UINT id;
    const wchar_t* text;
};

// Registers the string table of `module`, replacing an earlier one. The texts
// are copied.
void RegisterStringTable(HINSTANCE module, const StringResource* entries, std::size_t count);
void UnregisterStringTable(HINSTANCE module);

// Dialog templates of modules, kept as the bytes a Windows module carries
// them in (a classic or an extended template). A module that lays out a
// dialog from its template registers the bytes under its handle.
void RegisterDialogTemplate(HINSTANCE module, UINT id, const BYTE* data, std::size_t size);
void UnregisterDialogTemplates(HINSTANCE module);
// A copy of the template; false when the module registered none of that id.
bool FindDialogTemplate(HINSTANCE module, UINT id, std::vector<BYTE>& out);

// Bitmap resources of modules, kept as a Windows module carries them: a
// packed device-independent bitmap (its 40-byte header, then the rows, no
// file header). The bytes are copied; LoadBitmapW decodes them.
void RegisterBitmapResource(HINSTANCE module, UINT id, const BYTE* data, std::size_t size);
void UnregisterBitmapResources(HINSTANCE module);

// Menu resources of modules, one item a row in the order a menu template lists them: an item
// with MF_POPUP opens a submenu whose items follow it; MF_END marks the last item of a level
// (the top level included). MF_SEPARATOR, MF_GRAYED, MF_DISABLED and MF_CHECKED are kept; the
// id is the command (none for submenus and separators). The rows are copied; LoadMenuW builds
// the menu from them.
struct MenuResourceItem {
    UINT flags;
    UINT id;
    const wchar_t* text;
};
void RegisterMenuResource(HINSTANCE module, UINT id, const MenuResourceItem* items, std::size_t count);
void UnregisterMenuResources(HINSTANCE module);

// Cursor resources of modules: a picture of 0xAARRGGBB pixels, rows from the top, and its hot
// spot. The pixels are copied.
struct CursorResource {
    LONG width = 0;
    LONG height = 0;
    LONG hotX = 0;
    LONG hotY = 0;
    std::vector<DWORD> pixels;
};
void RegisterCursorResource(HINSTANCE module, UINT id, const CursorResource& cursor);
void UnregisterCursorResources(HINSTANCE module);
// A copy of the cursor; false when the module registered none of that id.
bool FindCursorResource(HINSTANCE module, UINT id, CursorResource& out);

} // namespace platform

// A resource named by number.
inline LPCWSTR MAKEINTRESOURCEW(UINT id)
{
    return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(LPCWSTR name)
{
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

// A new bitmap, which the caller deletes, made from bitmap resource `name`
// (a number only) of `module`. Null when the module registered no such
// bitmap or its bytes are not an uncompressed 24- or 32-bit bitmap that
// they hold whole.
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);

// The dialog base units of the system font: width in the low word, height in
// the high word (8 x 16 here, as no system font is measured).
LONG GetDialogBaseUnits();
