#include <tamsk/help_context.h>
#include <tamsk/preset_helper.h>

#include <corbel/anim_editor.h>
#include <corbel/node_queries.h>

// Only the components whose topics are known are listed; a class that is not
// here gets no help topic rather than a wrong one.
const tagKQHelpContextRow HelpContextTable[] = {
    {{0x33E1A990, 0x128C, 0x11D0, {0xBA, 0x57, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72}}, 1000},
    {{0x7A26BDF1, 0xC7E5, 0x11CF, {0xA5, 0x96, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x81}}, 1000},
    {{0xD63786F1, 0x4A86, 0x11D0, {0xA5, 0xB3, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x81}}, 1005},
    {CLSID_KQPresetExclusiveClass, 3292},
    {CLSID_KQPaint, 3000},
    {CLSID_KQTextExpression, 1051},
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
