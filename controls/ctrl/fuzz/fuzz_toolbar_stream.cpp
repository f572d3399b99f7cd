// Arbitrary bytes loaded as a command toolbar's saved layout, in the current
// and the older form: the load must stop at damage without hanging, and a
// toolbar that loaded saves a stream that loads back to the same items.
#include <ctrl/command_toolbar.h>
#include <ctrl/toggle_controls.h>

#include <corbel/complex_commands.h>
#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>

#include <platform/storage.h>

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

// One complex command, shown by the multi-command control, whose own chunk the stream may hold.
constexpr GUID kMap = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// The registry knows this id only together with kMap.
constexpr GUID kMulti = {0xA0000004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};

class Description final : public IKQComplexCmd {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQComplexCmd)
            return E_NOINTERFACE;
        *out = static_cast<IKQComplexCmd*>(this);
        return S_OK;
    }
    // The counts are fixed, as the object lives inside the static Services.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetText(long index, const wchar_t** text) override
    {
        *text = index == 0 ? L"Multi" : index == 6 ? L"KQMultiCmdCCtrl" : nullptr;
        return *text ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetText(long, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetIds(GUID*, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetIds(const GUID*, const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP AddStep(const GUID*, const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP ClearSteps() override { return E_NOTIMPL; }
    STDMETHODIMP_(unsigned) GetStepCount() override { return 2; }
    // Indexes 0 and 1 give commands that start with 0xB0000000 and 0xB0000001, both in kMap.
    // HasCommand recognises neither, so a step is never itself a complex command.
    STDMETHODIMP GetStep(unsigned index, GUID* map, GUID* command) override
    {
        *map = kMap;
        *command = {0xB0000000u + index, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        return S_OK;
    }
    STDMETHODIMP_(BOOL) IsCommand(const GUID*, const GUID*) override { return FALSE; }
    STDMETHODIMP SetFlags(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetFlags(DWORD* flags) override { return *flags = 0, S_OK; }
};

class Registry final : public IKQComplexCmdMgr, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // IUnknown is answered with the same base as IKQGeneric, which keeps the object's identity
        // the same for each query.
        if (iid == IID_IUnknown || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IKQComplexCmdMgr)
            *out = static_cast<IKQComplexCmdMgr*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP_(BOOL) HasCommand(const GUID* map, const GUID* command) override
    {
        return *map == kMap && *command == kMulti;
    }
    STDMETHODIMP FindCommand(const GUID* map, const GUID* command, IKQComplexCmd** out) override
    {
        *out = HasCommand(map, command) ? &m_description : nullptr;
        return *out ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetServer(IKQComplexCmdServer**) override { return E_NOTIMPL; }

private:
    Description m_description;
};

// Lists the items' command ids in the order in which the toolbar holds them, one entry per item.
// Comparing two lists therefore checks number, order and command, but not the other state of an
// item.
std::vector<GUID> Commands(const CKQCommandToolbar& toolbar)
{
    std::vector<GUID> out;
    for (const auto& [id, item] : toolbar.Items())
        out.push_back(item->m_command);
    return out;
}

// The process's application and services, let go of at exit.
struct Services {
    Services()
    {
        // Must be set before QApplication is built, which is when Qt reads it.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_SERVER); // a lossy load logs its message instead of showing it
        KQInitGenericObjects();
        KQSetGenericObject(CLSID_KQComplexCmdMgr, FALSE, static_cast<IKQGeneric*>(&registry));
        CKQToggleCtrl::Register();
    }
    // The generic objects are let go of while the registry, a member destroyed after this body, is
    // still there.
    ~Services()
    {
        KQTermGenericObjects();
        app.reset();
    }
    int argc = 1;
    char name[20] = "fuzz_toolbar_stream";
    char* argv[2] = {name, nullptr};
    Registry registry;
    std::unique_ptr<QApplication> app;
};

void Prepare()
{
    // The first input builds the services and later inputs share them, so only the toolbars are
    // new each time.
    static Services services;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Prepare();
    platform::ComPtr<IStream> stream;
    // The whole input is the stream; no leading byte is taken off as a selector.
    if (FAILED(platform::CreateMemoryStream(data, size, stream.put())))
        return 0;
    auto* toolbar = new CKQCommandToolbar();
    RECT rect{0, 0, 200, 30};
    toolbar->OnCreate(nullptr, 0, 0, rect, nullptr);
    // A failed load ends the run here, but only after checking that the toolbar is still empty. A
    // trap stops the process, which the fuzzer reports together with the input.
    if (FAILED(toolbar->GetPersistStream()->Load(stream.get()))) {
        if (!toolbar->Items().empty())
            __builtin_trap(); // a refused stream adds nothing
        toolbar->InternalRelease();
        return 0;
    }
    // Copied now because the toolbar is released before the comparison.
    const std::vector<GUID> loaded = Commands(*toolbar);
    platform::ComPtr<IStream> saved;
    platform::CreateMemoryStream(nullptr, 0, saved.put());
    // Whatever a load accepted must also save, even when the load was lossy.
    if (FAILED(toolbar->GetPersistStream()->Save(saved.get(), TRUE)))
        __builtin_trap();
    toolbar->InternalRelease();
    LARGE_INTEGER start{};
    // Saving leaves the position at the end of the stream; without the rewind the twin would find
    // nothing to read.
    saved->Seek(start, STREAM_SEEK_SET, nullptr);
    // A second, empty toolbar, so that its items can come only from the saved bytes.
    auto* twin = new CKQCommandToolbar();
    twin->OnCreate(nullptr, 0, 0, rect, nullptr);
    // The comparison is with the items that were loaded, not with the input bytes. A lossy load
    // may keep less than the input held, and only what it kept has to survive the round trip.
    if (FAILED(twin->GetPersistStream()->Load(saved.get())) || Commands(*twin) != loaded)
        __builtin_trap();
    twin->InternalRelease();
    return 0;
}
