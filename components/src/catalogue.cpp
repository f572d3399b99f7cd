// The ten components of the plug-in and their creation functions.
#include "catalogue.h"

namespace zephal {

// The parameters are host, outer, iid and out, in the order in which CreateComponent passes them
// on.
zmbResult CreateLogLut(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateLinearLut(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateGammaLut(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateCustom1DLut(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateCustom3DLut(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult CreateGeneratedLut(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult Create1DReader(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult Create3DReader(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult Create1DWriter(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);
zmbResult Create3DWriter(IZMBUnknown*, IZMBUnknown*, const _zmbUID&, void**);

// The counter lives inside the function, so it is set up on first use whatever the order of static
// initialisation. ZMBCanUnloadNow allows unloading only while it is zero.
std::atomic<long>& LiveObjects()
{
    static std::atomic<long> count{0};
    return count;
}

// ZMBRegisterComponent uses the row position as its index and answers ZMB_FALSE from 10 on. A new
// row needs the array size raised here, in the header and below; a size larger than the number of
// rows would leave rows with a null creation function.
const std::array<ComponentRow, 10>& Components()
{
    static const std::array<ComponentRow, 10> rows = {{
        {L"1DLogLut",
         CID_1DLogLut,
         {0x2D0D2F5B, 0x9C66, 0x4DCE, {0x93, 0xE3, 0x09, 0x1E, 0xA7, 0xBD, 0xBA, 0x24}},
         CreateLogLut},
        {L"1DLinearLut",
         CID_1DLinearLut,
         {0x234B106C, 0x8A12, 0x4BE3, {0xBB, 0x5D, 0x84, 0x03, 0x36, 0x03, 0x57, 0xB1}},
         CreateLinearLut},
        {L"1DGammaLut",
         CID_1DGammaLut,
         {0x4721A95D, 0x99D5, 0x453D, {0xA3, 0xC1, 0x43, 0xC1, 0xBA, 0xDB, 0x55, 0xF3}},
         CreateGammaLut},
        {L"1DCustomLut",
         CID_1DCustomLut,
         {0x7FE08D68, 0xB4F1, 0x4C29, {0xB4, 0x0F, 0x14, 0x9E, 0xC6, 0xC6, 0xD3, 0xA4}},
         CreateCustom1DLut},
        {L"3DCustomLut",
         CID_3DCustomLut,
         {0x916C527F, 0x3C8F, 0x40DE, {0x80, 0x69, 0xED, 0xBB, 0x6C, 0x09, 0x72, 0x0A}},
         CreateCustom3DLut},
        {L"1DGeneratedLut",
         CID_1DGeneratedLut,
         {0xCDF02E84, 0x2543, 0x4508, {0x81, 0xFD, 0x04, 0xF8, 0x92, 0x19, 0xEB, 0x0D}},
         CreateGeneratedLut},
        {L"1DLutParser",
         CID_1DLutParser,
         {0xDE19608C, 0x862C, 0x48AB, {0xA3, 0xAA, 0x3B, 0x6F, 0x22, 0xDA, 0x53, 0x35}},
         Create1DReader},
        {L"3DLutParser",
         CID_3DLutParser,
         {0x28927DD8, 0xCD1D, 0x4552, {0x96, 0x7A, 0x34, 0x42, 0x5C, 0x00, 0x0D, 0x96}},
         Create3DReader},
        {L"Kq1DLutParser",
         CID_Kq1DLutParser,
         {0x00BA3C89, 0x0532, 0x4369, {0xBF, 0x1D, 0xFA, 0x3C, 0x19, 0xA3, 0x14, 0xE5}},
         Create1DWriter},
        {L"Kq3DLutParser",
         CID_Kq3DLutParser,
         {0xAF5F0623, 0x82C1, 0x422A, {0xA6, 0xA6, 0xA0, 0x54, 0x23, 0x68, 0xA4, 0x89}},
         Create3DWriter},
    }};
    return rows;
}

// Either identifier of a row matches, and the first matching row wins. ZMBGetClassFactory relies
// on the null result to refuse an unknown class before it makes a factory.
CreateFunction FindCreateFunction(const _zmbUID& id)
{
    for (const ComponentRow& row : Components())
        if (row.componentId == id || row.classId == id)
            return row.create;
    return nullptr;
}

zmbResult CreateComponent(const _zmbUID& id, IZMBUnknown* host, IZMBUnknown* outer, const _zmbUID& iid, void** out)
{
    // The out pointer is cleared before anything else can fail, so the refusals below leave null
    // behind.
    if (!out)
        return ZMB_E_INVALIDARG;
    *out = nullptr;
    CreateFunction create = FindCreateFunction(id);
    if (!create)
        return ZMB_E_CLASSNOTAVAILABLE;
    // The identifier has been checked by now, so an unknown one is reported as such even when the
    // aggregation request is wrong too.
    if (outer && !(iid == IID_IZMBUnknown))
        return ZMB_E_NOAGGREGATION;
    // The host is passed on as given; createForHost turns a null one away before it calls here.
    return create(host, outer, iid, out);
}

} // namespace zephal
