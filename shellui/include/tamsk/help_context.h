// The help topics of the components a property frame inspects: one row per
// component class, looked up by the frame's help command.
#pragma once

#include <platform/com.h>

struct tagKQHelpContextRow {
    GUID clsid;
    LONG context; // -1 in the terminating row
};

// The rows in table order, ended by {GUID_NULL, -1}.
extern const tagKQHelpContextRow HelpContextTable[];

// The topic of the first row whose class equals `clsid`: S_OK with the topic,
// S_FALSE with -1 when the class has none (the terminator, or a row of -1),
// E_POINTER for a null output.
HRESULT KQGetHelpContext(REFGUID clsid, LONG* context);
