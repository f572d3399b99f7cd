// A component-framework plug-in for the console-host tests: one component
// class built on the framework's base object, and a count of registrations.
#include <kestral/zmb_unknown.h>

#include <atomic>
#include <new>

namespace {

// {5A1E0C33-7D21-4F0B-9C6E-2B8D4E6F7A01}
DEFINE_ZMBUID(CLSID_TestComponent, 0x5A1E0C33, 0x7D21, 0x4F0B, 0x9C, 0x6E, 0x2B, 0x8D, 0x4E, 0x6F, 0x7A, 0x01);

std::atomic<int> g_registrations{0};
// The constructor and destructor of the component keep this count, and ZMBCanUnloadNow reads it.
std::atomic<int> g_liveComponents{0};

class TestComponent final : public CZMBUnknown {
public:
    explicit TestComponent(IZMBUnknown* outer) : CZMBUnknown(outer) { ++g_liveComponents; }
    ~TestComponent() override { --g_liveComponents; }
};

class Factory final : public IZMBComponentFactory {
public:
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override
    {
        if (!out)
            return ZMB_E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IZMBUnknown || iid == IID_IZMBComponentFactory))
            return ZMB_E_NOINTERFACE;
        *out = this;
        return ZMB_OK;
    }
    // The factory is a static object, so references do not control its life: both counts are fixed
    // and Release frees nothing. QueryInterface can therefore hand out the pointer without calling
    // AddRef.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    zmbResult CreateInstance(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out) override
    {
        if (!out)
            return ZMB_E_POINTER;
        *out = nullptr;
        if (!(clsid == CLSID_TestComponent))
            return ZMB_E_CLASSNOTREGISTERED;
        auto* component = new (std::nothrow) TestComponent(outer);
        if (!component)
            return ZMB_E_OUTOFMEMORY;
        // The creation code holds its own reference during the query and gives it back afterwards,
        // whether or not the query succeeded. On success the caller is left with the reference
        // that belongs to the returned interface.
        IZMBUnknown* inner = component->GetPrivateUnknown();
        inner->AddRef();
        zmbResult r = inner->QueryInterface(iid, out);
        inner->Release();
        return r;
    }
};

Factory g_factory;

} // namespace

extern "C" zmbResult ZMBRegisterPlugin(IZMBUnknown*)
{
    ++g_registrations;
    return ZMB_OK;
}

extern "C" zmbResult ZMBRegisterComponent(std::uint32_t index, _zmbUID* clsid)
{
    // Index 0 is the one valid entry, so a caller counting upwards gets the class at 0 and
    // ZMB_FALSE at 1. A null clsid gives the same answer as the end of the list.
    if (index > 0 || !clsid)
        return ZMB_FALSE;
    *clsid = CLSID_TestComponent;
    return ZMB_OK;
}

extern "C" zmbResult ZMBGetClassFactory(const _zmbUID& clsid, IZMBComponentFactory** factory)
{
    // An unknown class id still writes to the output, which becomes null.
    if (!factory)
        return ZMB_E_POINTER;
    *factory = clsid == CLSID_TestComponent ? &g_factory : nullptr;
    return *factory ? ZMB_OK : ZMB_E_CLASSNOTREGISTERED;
}

extern "C" zmbResult ZMBCanUnloadNow()
{
    return g_liveComponents == 0 ? ZMB_OK : ZMB_FALSE;
}

extern "C" int kestral_test_plugin_registrations()
{
    return g_registrations;
}
