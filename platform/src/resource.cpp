/*
 * Keeps strings, dialog templates, bitmaps, menus and cursors in memory by module and numeric id,
 * and serves Win32-style load calls from them. Register calls copy the caller's data into one
 * shared set of maps under a single mutex, and Unregister calls drop a module's entries of one
 * kind. Lookups copy data out under that mutex, so menus and bitmaps are checked and built from a
 * private copy with the lock released. A resource must be registered before it is loaded.
 */
#include "platform/resource.h"

#include "platform/menu.h"

#include <cstdint>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

// One menu item in a flat, depth-first list: after a row with MF_POPUP come the rows of its
// submenu, and MF_END marks the last row of a level.
struct MenuRow {
    UINT flags;
    UINT id;
    std::wstring text;
};

// Every map goes from module to id to value, and `lock` guards all of them. std::mutex is not
// recursive, so code that holds it must not call Keep, Drop, Find or anything built on them.
struct Tables {
    std::mutex lock;
    std::map<HINSTANCE, std::map<UINT, std::wstring>> byModule;
    std::map<HINSTANCE, std::map<UINT, std::vector<BYTE>>> dialogs;
    std::map<HINSTANCE, std::map<UINT, std::vector<BYTE>>> bitmaps;
    std::map<HINSTANCE, std::map<UINT, std::vector<MenuRow>>> menus;
    std::map<HINSTANCE, std::map<UINT, platform::CursorResource>> cursors;
};

Tables& tables()
{
    static Tables* t = new Tables; // never destroyed: modules may read their strings during static teardown
    return *t;
}

template <class Value> using ResourceTable = std::map<HINSTANCE, std::map<UINT, Value>> Tables::*;

// One table per kind of resource (dialog templates and bitmaps as bytes, menus as rows, cursors).
template <class Value> void Keep(ResourceTable<Value> table, HINSTANCE module, UINT id, Value value)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    (t.*table)[module][id] = std::move(value);
}

template <class Value> void Drop(ResourceTable<Value> table, HINSTANCE module)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    (t.*table).erase(module);
}

// `out` is written only on a hit and receives a copy, which stays valid if the module unregisters
// right afterwards.
template <class Value> bool Find(ResourceTable<Value> table, HINSTANCE module, UINT id, Value& out)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto m = (t.*table).find(module);
    if (m == (t.*table).end())
        return false;
    const auto d = m->second.find(id);
    if (d == m->second.end())
        return false;
    out = d->second;
    return true;
}

void KeepBlob(ResourceTable<std::vector<BYTE>> table, HINSTANCE module, UINT id, const BYTE* data, std::size_t size)
{
    // A null `data` gives an empty range whatever `size` says, so the id is still registered, with
    // no bytes.
    Keep(table, module, id, std::vector<BYTE>(data, data ? data + size : data));
}

} // namespace

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax)
{
    if (!buffer || bufferMax <= 0)
        return 0;
    buffer[0] = L'\0';
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    auto m = t.byModule.find(module);
    if (m == t.byModule.end())
        return 0;
    auto s = m->second.find(id);
    if (s == m->second.end())
        return 0;
    // Text that does not fit is cut, and the result leaves out the terminator: "Cancel" with a
    // `bufferMax` of 4 gives "Can" and returns 3.
    std::size_t n = s->second.size();
    if (n > static_cast<std::size_t>(bufferMax - 1))
        n = static_cast<std::size_t>(bufferMax - 1);
    std::wmemcpy(buffer, s->second.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

namespace platform {

// Replaces the module's whole string table, unlike the other Register functions, which set one id
// at a time. Entries without text are skipped, and the last of several with the same id wins.
void RegisterStringTable(HINSTANCE module, const StringResource* entries, std::size_t count)
{
    std::map<UINT, std::wstring> table;
    for (std::size_t i = 0; entries && i < count; ++i)
        if (entries[i].text)
            table[entries[i].id] = entries[i].text;
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.byModule[module] = std::move(table);
}

void UnregisterStringTable(HINSTANCE module)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.byModule.erase(module);
}

} // namespace platform

namespace platform {

void RegisterDialogTemplate(HINSTANCE module, UINT id, const BYTE* data, std::size_t size)
{
    KeepBlob(&Tables::dialogs, module, id, data, size);
}

void UnregisterDialogTemplates(HINSTANCE module)
{
    Drop(&Tables::dialogs, module);
}

bool FindDialogTemplate(HINSTANCE module, UINT id, std::vector<BYTE>& out)
{
    return Find(&Tables::dialogs, module, id, out);
}

} // namespace platform

namespace platform {

void RegisterBitmapResource(HINSTANCE module, UINT id, const BYTE* data, std::size_t size)
{
    KeepBlob(&Tables::bitmaps, module, id, data, size);
}

void UnregisterBitmapResources(HINSTANCE module)
{
    Drop(&Tables::bitmaps, module);
}

void RegisterMenuResource(HINSTANCE module, UINT id, const MenuResourceItem* items, std::size_t count)
{
    std::vector<MenuRow> rows;
    rows.reserve(items ? count : 0);
    for (std::size_t i = 0; items && i < count; ++i)
        rows.push_back({items[i].flags, items[i].id, items[i].text ? items[i].text : L""});
    Keep(&Tables::menus, module, id, std::move(rows));
}

void UnregisterMenuResources(HINSTANCE module)
{
    Drop(&Tables::menus, module);
}

void RegisterCursorResource(HINSTANCE module, UINT id, const CursorResource& cursor)
{
    Keep(&Tables::cursors, module, id, cursor);
}

void UnregisterCursorResources(HINSTANCE module)
{
    Drop(&Tables::cursors, module);
}

bool FindCursorResource(HINSTANCE module, UINT id, CursorResource& out)
{
    return Find(&Tables::cursors, module, id, out);
}

} // namespace platform

namespace {

// Appends the items of one level, from `at` to the item marked as its end, to `menu`; false when
// the rows run out before the level ends or a submenu cannot be made.
bool BuildMenuLevel(const std::vector<MenuRow>& rows, std::size_t& at, HMENU menu, int depth)
{
    constexpr int deepest = 32; // a menu tree deeper than this is taken as damaged
    if (depth > deepest)
        return false;
    while (at < rows.size()) {
        // `at` is shared by all levels, so a submenu's call moves it past that submenu's rows.
        // With rows File (popup), Open, Exit (end), Help (end), the nested call takes Open and
        // Exit and this level goes on at Help.
        const MenuRow& row = rows[at++];
        // Only these flags reach AppendMenuW; MF_POPUP is added back below, and MF_END serves this
        // walk alone.
        const UINT kept = row.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_CHECKED);
        if (row.flags & MF_POPUP) {
            const HMENU sub = CreatePopupMenu();
            if (!BuildMenuLevel(rows, at, sub, depth + 1) ||
                !AppendMenuW(menu, kept | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), row.text.c_str())) {
                // The submenu is not attached to `menu` yet, so destroying `menu` would not free
                // it.
                DestroyMenu(sub);
                return false;
            }
        } else if (!AppendMenuW(menu, kept, row.flags & MF_SEPARATOR ? 0 : row.id, row.text.c_str())) {
            return false;
        }
        if (row.flags & MF_END)
            return true;
    }
    return false;
}

} // namespace

HMENU LoadMenuW(HINSTANCE module, LPCWSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    std::vector<MenuRow> rows;
    if (!Find(&Tables::menus, module, static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name)), rows))
        return nullptr;
    const HMENU menu = CreatePopupMenu();
    std::size_t at = 0;
    // A failure part way destroys the menu with the submenus already attached, so the caller gets
    // a whole menu or null.
    if (rows.empty() || !BuildMenuLevel(rows, at, menu, 0)) {
        DestroyMenu(menu);
        return nullptr;
    }
    return menu;
}

namespace {

// Reads four bytes, lowest first, whatever the host's byte order. The caller ensures that `at + 3`
// is inside the vector; LoadBitmapW does so by asking for 40 bytes first.
DWORD Le32(const std::vector<BYTE>& b, std::size_t at)
{
    return static_cast<DWORD>(b[at]) | static_cast<DWORD>(b[at + 1]) << 8 | static_cast<DWORD>(b[at + 2]) << 16 |
           static_cast<DWORD>(b[at + 3]) << 24;
}

WORD Le16(const std::vector<BYTE>& b, std::size_t at)
{
    return static_cast<WORD>(b[at] | b[at + 1] << 8);
}

} // namespace

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name)
{
    if (!name || !IS_INTRESOURCE(name))
        return nullptr;
    const UINT id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
    std::vector<BYTE> dib;
    if (!Find(&Tables::bitmaps, module, id, dib))
        return nullptr;
    constexpr std::size_t kHeader = 40;
    if (dib.size() < kHeader)
        return nullptr;
    BITMAPINFO info{};
    BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = Le32(dib, 0);
    h.biWidth = static_cast<LONG>(Le32(dib, 4));
    h.biHeight = static_cast<LONG>(Le32(dib, 8));
    h.biPlanes = Le16(dib, 12);
    h.biBitCount = Le16(dib, 14);
    h.biCompression = Le32(dib, 16);
    h.biSizeImage = Le32(dib, 20);
    h.biXPelsPerMeter = static_cast<LONG>(Le32(dib, 24));
    h.biYPelsPerMeter = static_cast<LONG>(Le32(dib, 28));
    h.biClrUsed = Le32(dib, 32);
    h.biClrImportant = Le32(dib, 36);
    // Only uncompressed 24- and 32-bit images pass. A negative height marks rows stored from the
    // top down, and INT32_MIN is refused because it has no positive counterpart in 32 bits.
    if (h.biSize < kHeader || h.biSize > dib.size() || h.biPlanes != 1 || h.biCompression != BI_RGB ||
        (h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return nullptr;
    // The rows follow the header and the optional colour table; all of them
    // must be there before any is read.
    const ULONGLONG rowsAt = static_cast<ULONGLONG>(h.biSize) + static_cast<ULONGLONG>(h.biClrUsed) * 4;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32
    // * 4 gives 16 bytes.
    const ULONGLONG stride = (static_cast<ULONGLONG>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    const ULONGLONG rows = static_cast<ULONGLONG>(h.biHeight < 0 ? -static_cast<LONGLONG>(h.biHeight) : h.biHeight);
    // The first test keeps the subtraction in the second from wrapping; the 64-bit product cannot
    // overflow with a width and height of 31 bits.
    if (rowsAt > dib.size() || stride * rows > dib.size() - rowsAt)
        return nullptr;
    // A longer header is passed on as a plain BITMAPINFOHEADER. `rowsAt` depends on the stored
    // size, so it must be worked out before this.
    h.biSize = sizeof(BITMAPINFOHEADER);
    return CreateDIBitmap(nullptr, &h, CBM_INIT, dib.data() + rowsAt, &info, DIB_RGB_COLORS);
}

LONG GetDialogBaseUnits()
{
    // The width goes in the low word and the height in the high word: 8 | 16 << 16 is 0x00100008.
    constexpr LONG kWidth = 8;
    constexpr LONG kHeight = 16;
    return kWidth | (kHeight << 16);
}
