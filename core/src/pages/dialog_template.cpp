#include <corbel/dialog_template.h>
#include <corbel/light_property_page.h>

#include <platform/resource.h>

#include <utility>

namespace {

WORD TemplateWord(const BYTE* data, std::size_t at)
{
    return static_cast<WORD>(data[at] | (data[at + 1] << 8));
}

// Steps over a menu or class field (an ordinal or a terminated text) or the
// title (a terminated text); false when the template ends first.
bool SkipField(const BYTE* data, std::size_t size, std::size_t& at, bool ordinalAllowed)
{
    if (at + 2 > size)
        return false;
    if (ordinalAllowed && TemplateWord(data, at) == 0xFFFF) {
        at += 4;
        return at <= size;
    }
    for (; at + 2 <= size; at += 2) {
        if (TemplateWord(data, at) == 0) {
            at += 2;
            return true;
        }
    }
    return false;
}

} // namespace

bool KQReadDialogTemplate(const BYTE* data, std::size_t size, KQDIALOGTEMPLATEINFO* info)
{
    if (!data || !info || size < 4)
        return false;
    KQDIALOGTEMPLATEINFO read;
    read.extended = TemplateWord(data, 2) == 0xFFFF;
    const std::size_t styleAt = read.extended ? 12 : 0;
    const std::size_t sizeAt = read.extended ? 22 : 14;
    if (size < sizeAt + 4)
        return false;
    read.style = TemplateWord(data, styleAt) | (static_cast<DWORD>(TemplateWord(data, styleAt + 2)) << 16);
    read.cx = static_cast<SHORT>(TemplateWord(data, sizeAt));
    read.cy = static_cast<SHORT>(TemplateWord(data, sizeAt + 2));
    read.hasFont = (read.style & 0x40) != 0;
    if (read.hasFont) {
        // The font follows the menu, the class and the title.
        std::size_t at = sizeAt + 4;
        if (!SkipField(data, size, at, true) || !SkipField(data, size, at, true) ||
            !SkipField(data, size, at, false))
            return false;
        // The point size; the extended form adds weight, italic and character set.
        const std::size_t fontFields = read.extended ? 6 : 2;
        if (at + fontFields > size)
            return false;
        read.pointSize = TemplateWord(data, at);
        at += fontFields;
        for (; at + 2 <= size && TemplateWord(data, at) != 0; at += 2)
            read.faceName.push_back(static_cast<wchar_t>(TemplateWord(data, at)));
    }
    *info = std::move(read);
    return true;
}

bool KQGetDialogTemplatePixelSize(const BYTE* data, std::size_t size, SIZE* pixels)
{
    if (!pixels)
        return false;
    *pixels = SIZE{};
    KQDIALOGTEMPLATEINFO info;
    if (!KQReadDialogTemplate(data, size, &info))
        return false;
    // A face the system lacks, and a template without one, take the dialog base units.
    const bool face = info.hasFont && !info.faceName.empty();
    CKQLightBasePropertyPage::ConvertDialogUnitsToPixels(face ? info.faceName.c_str() : nullptr, info.pointSize,
                                                         info.cx, info.cy, pixels);
    return true;
}
