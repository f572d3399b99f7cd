// Channel identifiers: the first 16 bytes of the SHA-1 digest of a fixed byte
// sequence made of the source, its UMID label and the channel name, so that
// every module that sees the same channel names it alike.
#include <vusk/channels.h>
#include <vusk/quality.h>

#include <platform/com.h>

#include <nettle/sha1.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void PutGuidNetworkOrder(const GUID& g, BYTE* out)
{
    out[0] = static_cast<BYTE>(g.Data1 >> 24);
    out[1] = static_cast<BYTE>(g.Data1 >> 16);
    out[2] = static_cast<BYTE>(g.Data1 >> 8);
    out[3] = static_cast<BYTE>(g.Data1);
    out[4] = static_cast<BYTE>(g.Data2 >> 8);
    out[5] = static_cast<BYTE>(g.Data2);
    out[6] = static_cast<BYTE>(g.Data3 >> 8);
    out[7] = static_cast<BYTE>(g.Data3);
    std::memcpy(out + 8, g.Data4, 8);
}

GUID GuidFromNetworkOrder(const BYTE* in)
{
    GUID g{};
    g.Data1 = static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
              static_cast<uint32_t>(in[2]) << 8 | in[3];
    g.Data2 = static_cast<uint16_t>(in[4] << 8 | in[5]);
    g.Data3 = static_cast<uint16_t>(in[6] << 8 | in[7]);
    std::memcpy(g.Data4, in + 8, 8);
    return g;
}

// The GUID in braces from the first "{" of a name.
bool GuidInName(const wchar_t* name, GUID* out)
{
    const wchar_t* open = std::wcschr(name, L'{');
    if (!open || std::wcslen(open) < 38 || open[37] != L'}')
        return false;
    const std::wstring text(open, 38);
    return SUCCEEDED(CLSIDFromString(text.c_str(), out));
}

KQMediaType ChannelTypeOf(int32_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        return static_cast<KQMediaType>(type);
    default:
        return static_cast<KQMediaType>(0);
    }
}

} // namespace

HRESULT VUSKFromOVT(REFGUID source, const OVT_CHANNEL* channel, tagVUSKChannel* out, const BYTE* label)
{
    if (!channel || !out)
        return E_POINTER;
    out->id = GUID_NULL;
    out->type = ChannelTypeOf(channel->type);
    // The name is read up to its terminator within its 64 characters.
    const size_t stored = wcsnlen(channel->name, 64);
    const std::wstring name(channel->name, stored < 64 ? stored : 63);
    if (source == GUID_NULL) {
        GUID id{};
        if (!GuidInName(name.c_str(), &id))
            return E_INVALIDARG;
        out->id = id;
        return S_OK;
    }
    GUID identity = source;
    std::wstring n = name;
    if (source == VUSK_SOURCE_IN_NAME) {
        if (!GuidInName(name.c_str(), &identity))
            return E_INVALIDARG;
        n = name.substr(0, name.find(L' '));
    }
    std::vector<BYTE> b(40 + n.size(), 0);
    b[0] = 0x77;
    b[1] = static_cast<BYTE>(n.size() + 38);
    BYTE zero[16] = {};
    const BYTE* l = label ? label : zero;
    std::memcpy(&b[6], l + 4, 12);
    std::memcpy(&b[18], l, 4);
    PutGuidNetworkOrder(identity, &b[22]);
    b[38] = static_cast<BYTE>(n.size() >> 8);
    b[39] = static_cast<BYTE>(n.size());
    for (size_t i = 0; i < n.size(); ++i)
        b[40 + i] = static_cast<BYTE>(n[i] & 0xFF);
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, b.size(), b.data());
    BYTE digest[SHA1_DIGEST_SIZE];
    sha1_digest(&context, sizeof digest, digest);
    out->id = GuidFromNetworkOrder(digest);
    return S_OK;
}

HRESULT VUSKStoreQualityDescriptor(const tagVUSKQualityDescriptor* quality, GUID* qid)
{
    if (!quality || !qid)
        return E_POINTER;
    *qid = GUID_NULL;
    platform::ComPtr<IVUSKQualityManager> manager;
    HRESULT hr = VUSKGetQualityManager(quality->type, IID_IVUSKQualityManager, manager.put_void());
    if (FAILED(hr))
        return hr;
    return manager->StoreQualityDescriptor(quality, qid);
}

HRESULT VUSKGetQualityDescriptor(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality)
{
    if (!quality)
        return E_POINTER;
    platform::ComPtr<IVUSKQualityManager> manager;
    HRESULT hr = VUSKGetQualityManager(type, IID_IVUSKQualityManager, manager.put_void());
    if (FAILED(hr))
        return hr;
    return manager->GetQualityDescriptor(type, qid, quality);
}
