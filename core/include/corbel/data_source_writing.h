// The process's notice of the data source whose media is being written: a
// generic object (KQQueryGenericObject with CLSID_KQDataSourceWriting) that a
// writer tells the data source's identifier while it creates a file for it,
// and the null identifier once the file exists, so that whoever indexes new
// files can take the file as that data source's media.
#pragma once

#include <platform/com.h>

// {7B2B2669-7379-4E57-A883-9D8788BEE254}
DEFINE_GUID(CLSID_KQDataSourceWriting, 0x7B2B2669, 0x7379, 0x4E57, 0xA8, 0x83, 0x9D, 0x87, 0x88, 0xBE, 0xE2, 0x54);
// {AF230A51-4934-4CB2-8069-E776A6FE7D7C}
DEFINE_GUID(IID_IKQDataSourceWriting, 0xAF230A51, 0x4934, 0x4CB2, 0x80, 0x69, 0xE7, 0x76, 0xA6, 0xFE, 0x7D, 0x7C);

struct IKQDataSourceWriting : IUnknown {
    // `writing` is TRUE with the identifier of the data source being written
    // and FALSE with the null identifier when nothing is written any more.
    STDMETHOD(SetDataSourceBeingWritten)(REFGUID dataSource, BOOL writing) PURE;

protected:
    ~IKQDataSourceWriting() = default;
};
