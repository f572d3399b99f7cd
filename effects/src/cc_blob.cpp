// Stored colour-correction settings: a little-endian blob of "num", "mode",
// "modDate", then "num" entries of a 16-bit blob identifier and a value whose
// type the identifier's row gives.
#include "zrk/cc_params.h"
#include "zrk/mem_stream.h"

#include "cc_param_table.h"

#include <cstring>
#include <new>

using namespace zrkcc;

CCParamObject::CCParamObject()
{
    CCInitParams(&m_params);
}

void CCParamObject::Decode(ZRKMemStream& stream)
{
    const std::int16_t num = stream.ReadShort("num");
    m_params.mode = stream.ReadShort("mode");
    m_params.mod_date = stream.ReadLong("modDate");
    for (int i = 0; i < num; ++i) {
        const std::uint16_t id = stream.ReadUShort("id");
        // Identifiers beyond the table belong to later writers: what follows is ignored.
        if (id >= kBlobRows)
            return;
        const BlobRow& row = kBlobTable[id];
        double value = 0.0;
        switch (row.type) {
        case EntryType::Boolean: value = stream.ReadUByte("val"); break;
        case EntryType::Double: value = stream.ReadDouble("val"); break;
        case EntryType::Short: value = stream.ReadShort("val"); break;
        case EntryType::Byte: value = stream.ReadByte("val"); break;
        }
        CCSetParam(row.param, &m_params, value);
    }
}

bool CCParamObject::IsEqual(const cc_params_t* other) const
{
    if (!other)
        return false;
    for (const BlobRow& row : kBlobTable) {
        if (IsInertParam(row.param))
            continue;
        if (!(CCGetParam(row.param, &m_params) == CCGetParam(row.param, other)))
            return false;
    }
    return true;
}

ZRKCCParams::ZRKCCParams()
{
    CCInitParams(&m_params);
}

ZRKCCParams& ZRKCCParams::operator=(const cc_params_t& params)
{
    std::memmove(&m_params, &params, sizeof(m_params));
    return *this;
}

long ZRKCCParams::InitializeFromBuffer(const void* data, short length)
{
    // A negative length would widen into a huge size.
    if (length < 0)
        return kZRKResultInvalidArg;
    try {
        ZRKMemStream stream(static_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(length));
        stream.clearSwapBytes();
        CCParamObject object;
        object.Decode(stream);
        m_params = object.params();
        return kZRKResultOK;
    } catch (...) {
        return kZRKResultUnexpected;
    }
}

double ZRKCCParams::GetRawParam(ccUIParam_t id) const
{
    return CCGetParam(id, &m_params);
}
