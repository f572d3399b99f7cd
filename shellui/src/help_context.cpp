#include <tamsk/help_context.h>
#include <tamsk/preset_helper.h>

// Only the components whose topics are known are listed; a class that is not
// here gets no help topic rather than a wrong one.
const tagKQHelpContextRow HelpContextTable[] = {
    {{0x33E1A990, 0x128C, 0x11D0, {0xBA, 0x57, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72}}, 1000},
    {{0x7A26BDF1, 0xC7E5, 0x11CF, {0xA5, 0x96, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x81}}, 1000},
    {{0xD63786F1, 0x4A86, 0x11D0, {0xA5, 0xB3, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x81}}, 1005},
    {CLSID_KQPresetExclusiveClass, 3292},
    {{0x17F47DD9, 0x8E56, 0x11D0, {0x95, 0x2B, 0x08, 0x00, 0x36, 0xA3, 0x0C, 0x03}}, 3000}, // paint
    {{0x9BCD1DAA, 0x4EB7, 0x418D, {0xB4, 0x73, 0x59, 0xE5, 0xFF, 0xEA, 0x1F, 0x82}}, 1051}, // text expression
    {GUID_NULL, -1},
};

HRESULT KQGetHelpContext(REFGUID clsid, LONG* context)
{
    if (!context)
        return E_POINTER;
    const tagKQHelpContextRow* row = HelpContextTable;
    while (row->clsid != clsid && row->clsid != GUID_NULL)
        ++row;
    // The terminator carries -1, so a class that is not listed reads as no topic.
    *context = row->clsid == clsid ? row->context : -1;
    return *context == -1 ? S_FALSE : S_OK;
}
