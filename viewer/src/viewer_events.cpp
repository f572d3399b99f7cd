// Helpers over the viewer's event records.

#include <glaver/viewer_events.h>

#include <cstring>

// Zeroes the whole record, not just its base part, so size must be the full size of the derived
// record. A null event or a size below the base's leaves everything untouched.
void VWInitEvent(tagVWEVENT* event, DWORD size, REFGUID kind)
{
    if (!event || size < sizeof(tagVWEVENT))
        return;
    std::memset(static_cast<void*>(event), 0, size);
    event->size = size;
    event->kind = kind;
}

HRESULT VWCheckEventSize(const tagVWEVENT* event, DWORD minimumSize)
{
    if (!event)
        return E_POINTER;
    // A larger record passes; only one that is too short is refused.
    return event->size < minimumSize ? E_INVALIDARG : S_OK;
}

bool VWIsPenKind(REFGUID kind)
{
    return kind == VWEVENT_PENDOWN || kind == VWEVENT_PENUP || kind == VWEVENT_PENMOVE;
}

bool VWIsKeyKind(REFGUID kind)
{
    return kind == VWEVENT_KEYDOWN || kind == VWEVENT_KEYUP;
}

bool VWIsDropKind(REFGUID kind)
{
    return kind == VWEVENT_DRAGOVER || kind == VWEVENT_DRAGENTER || kind == VWEVENT_DRAGLEAVE ||
           kind == VWEVENT_DROP;
}
