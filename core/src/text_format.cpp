/*
 * Builds wide text from printf-style formats that follow the Windows meaning of %s and %c, and
 * holds corbel's own numbered texts. A format is first rewritten for this platform's wide printf,
 * then printed into a buffer that grows until the result fits. The string table is read directly
 * by number and is also registered with the platform during static initialization. A text that
 * cannot be produced or found comes back empty, with no separate error.
 */
#include "text_format.h"

#include <platform/module.h>
#include <platform/resource.h>

#include <cstdarg>
#include <cwchar>
#include <iterator>
#include <vector>

namespace corbel::detail {

namespace {

// "%s" and "%c" of the system's texts are wide; this platform's wide printf
// wants "%ls" and "%lc" for those.
std::wstring widenConversions(const wchar_t* format)
{
    // Only an s or c right after the flags, width and precision gains an l: "%-10s" becomes
    // "%-10ls", while "%ls" and "%hs" keep their form because the letter met there is l or h.
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        ++p;
        if (*p == L'%') {
            out += *p;
            continue;
        }
        // wcschr also finds the terminator of its search string, so without the test of *p this
        // loop would run past the end of the format.
        while (*p && std::wcschr(L"-+ #0123456789.", *p))
            out += *p++;
        // A format that ends inside a conversion stops here; the ++p of the outer loop would
        // otherwise step over the terminator.
        if (!*p)
            break;
        if (*p == L's' || *p == L'c')
            out += L'l';
        out += *p;
    }
    return out;
}

} // namespace

std::wstring FormatText(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = FormatTextV(format, args);
    va_end(args);
    return text;
}

std::wstring FormatTextV(const wchar_t* format, va_list args)
{
    const std::wstring wide = widenConversions(format);
    std::vector<wchar_t> buffer(256);
    // vswprintf answers a short buffer with a negative value and not with the length needed, so
    // the size is found by trying 256, 1024, 4096 and so on.
    for (;;) {
        va_list copy;
        // An attempt uses up its va_list, so each one gets a fresh copy and args stays usable for
        // the next round.
        va_copy(copy, args);
        const int n = std::vswprintf(buffer.data(), buffer.size(), wide.c_str(), copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < buffer.size())
            return std::wstring(buffer.data(), static_cast<size_t>(n));
        // The limit is tested before growing, so the last attempt has 4194304 characters. A
        // lasting error is negative too and ends here once every size has failed.
        if (buffer.size() > (1u << 20))
            return std::wstring();
        buffer.resize(buffer.size() * 4);
    }
}

namespace {

// Texts with placeholders are formats for FormatText, and the arguments must match in type and
// order: 561 takes a wide string, then an int.
const platform::StringResource kCorbelStrings[] = {
    {1, L"No Short Name"},
    {2, L"No Long Name"},
    {5, L"Preset name"},
    {6, L"Last accessed preset name"},
    {7, L"Reset %s to its default value"},
    {8, L"Default Value"},
    {544, L"Vorn\u00AE KQ"},
    {561, L"There is insufficient disk space to complete the operation. Please ensure that drive %s has at "
          L"least %d megabytes of disk space free."},
    {562, L"Start time"},
    {563, L"Start time"},
    {564, L"Duration"},
    {565, L"Duration"},
    {574, L"The KQ System registry entry is missing. Please run setup again."},
    {575, L"The KQ presets folder ->%s<- cannot be found.\nHas it been moved or deleted since the KQ "
          L"installation?\n\nPlease check your application setup."},
    {577, L"The project is currently busy.  Please try again later."},
    {578, L"An error occured while trying to lock the project."},
    {580, L"inbox"},
    {581, L"renderer"},
    {583, L"//%s/kq_renderer"},
    {585, L"File '%s' already exists and is read-only. Do you want to replace it anyway?"},
    {586, L"The file cannot be created. The directory you specified may be read-only or you may not have the "
          L"appropriate permissions."},
    {587, L"File '%s' already exists. Do you want to replace it?"},
    {588, L"The file you have chosen is currently open.   Please choose another name."},
    {589, L"Deleting this animation will also delete all locked keys.\nDo you want to continue?"},
    {590, L"(This folder does not contain any Preset file)"},
    {591, L"Mix Param"},
    {592, L"The project could not be locked because it belongs to another KQ Workgroup."},
    {593, L"An error occured while trying to lock the project.  Check the security settings on the computer "
          L"running the Project Indexer as well as this computer."},
    {594, L"Can't drop property"},
    {595, L"Linking these two properties would create a cycle, which is not supported."},
    {596, L"These two properties are part of a different properties hierarchy and cannot\nbe linked (they might be "
          L"part of different sequences for example)."},
    {597, L"Create and connect new expression"},
    {598, L"Copy animation here"},
    {599, L"Move animation here"},
    {600, L"%s (currently connected to %s)"},
    {601, L"%s (currently disconnected)"},
    {602, L"New Input"},
};

// corbel's texts can be loaded by number through its module handle, as other
// modules' can. The module has one table: further texts of corbel go into it.
const bool g_registered = [] {
    HMODULE module = platform::ModuleFromAddress(kCorbelStrings);
    if (!module)
        return false;
    FreeLibrary(module); // a borrowed handle: the module stays loaded while its code runs
    platform::RegisterStringTable(module, kCorbelStrings, std::size(kCorbelStrings));
    return true;
}();

} // namespace

// Searches the table itself, so it works whether or not the registration succeeded. The numbers
// have gaps: 3 gives an empty text.
std::wstring CorbelString(UINT id)
{
    for (const auto& e : kCorbelStrings)
        if (e.id == id)
            return e.text;
    return std::wstring();
}

bool CopyToBuffer(const std::wstring& text, wchar_t* buffer, size_t size)
{
    // The terminator needs a place too: four characters fit a size of 5, five do not. On failure
    // the buffer is left untouched.
    if (!buffer || text.size() >= size)
        return false;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

} // namespace corbel::detail
