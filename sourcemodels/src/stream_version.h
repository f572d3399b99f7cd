// The version word that the server's small stream records begin with.
#pragma once

#include <corbel/message_box.h>
#include <corbel/stream_helper.h>

// Reads the UInt16 version; E_FAIL when it cannot be read, and, after telling
// the user (the caption names the loader), when it is not `expected`.
inline HRESULT OvtReadStreamVersion(CKQStreamHelper& in, USHORT expected, const wchar_t* caption)
{
    USHORT version = 0;
    if (FAILED(in.GetUInt16(&version)))
        return E_FAIL;
    if (version != expected) {
        KQMessageBox(L"Outdated file format detected. OVT can't load an object.", caption,
                     KQGetWarningMessageBoxIcon());
        return E_FAIL;
    }
    return S_OK;
}
