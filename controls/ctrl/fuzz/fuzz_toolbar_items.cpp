// Arbitrary bytes loaded by the saved forms of the toolbar's own items: the
// load must stop at damage without hanging or reading past the stream, and an
// item that loaded saves bytes that load back to the same item.
//
// Input: byte 0 chooses the item (0 the group label, 1 the preset button, 2
// the preset list button, 3 the command menu button, 4 the script button);
// the rest is its stream.
#include <ctrl/command_menu_button.h>
#include <ctrl/complex_command.h>
#include <ctrl/preset_button.h>
#include <ctrl/preset_list_button.h>
#include <ctrl/script_button.h>
#include <ctrl/toolbar_layout.h>

#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>

#include <wickel/windows.h>

#include <platform/storage.h>

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct Services {
    Services()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_SERVER);
        KQInitGenericObjects();
    }
    ~Services()
    {
        KQTermGenericObjects();
        app.reset();
    }
    int argc = 1;
    char name[20] = "fuzz_toolbar_items";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};

void Prepare()
{
    static Services services;
}

// A new control of the window class with its IPersistStream; null when it cannot be made.
platform::ComPtr<IPersistStream> MakeItem(const wchar_t* windowClass, IKQComplexCommandControl** control)
{
    platform::ComPtr<IPersistStream> persist;
    if (!KQCreateComplexControl(windowClass, nullptr, 1, control) || !*control)
        return persist;
    (*control)->QueryInterface(IID_IPersistStream, persist.put_void());
    (*control)->Release(); // the caller holds the control's first reference alone
    return persist;
}

std::vector<BYTE> Saved(IPersistStream* item)
{
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(nullptr, 0, stream.put());
    std::vector<BYTE> out;
    if (FAILED(item->Save(stream.get(), TRUE)) || !platform::ReadWholeStream(stream.get(), out))
        __builtin_trap(); // a loaded item always saves
    return out;
}

} // namespace

// Sizing a button to a label of unusual characters makes Qt look up fallback
// fonts, whose patterns the font library keeps for the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Prepare();
    if (size < 1)
        return 0;
    const wchar_t* windowClass = nullptr;
    switch (data[0]) {
    case 0: windowClass = L"CKQToolbarGroupLabel"; break;
    case 1: windowClass = L"CKQPresetButton"; break;
    case 2: windowClass = L"CKQPresetListButton"; break;
    case 3: windowClass = L"CKQCommandMenuButton"; break;
    case 4: windowClass = L"CKQScriptButton"; break;
    default: return 0;
    }
    platform::ComPtr<IStream> stream;
    if (FAILED(platform::CreateMemoryStream(data + 1, size - 1, stream.put())))
        return 0;
    IKQComplexCommandControl* control = nullptr;
    platform::ComPtr<IPersistStream> item = MakeItem(windowClass, &control);
    if (!item) {
        if (control)
            control->Release();
        return 0;
    }
    const bool loaded = SUCCEEDED(item->Load(stream.get()));
    const std::vector<BYTE> first = Saved(item.get());
    item.reset();
    control->Release(); // the window's reference: the item goes
    if (!loaded)
        return 0;
    IKQComplexCommandControl* again = nullptr;
    platform::ComPtr<IPersistStream> twin = MakeItem(windowClass, &again);
    platform::ComPtr<IStream> copy;
    platform::CreateMemoryStream(first.data(), first.size(), copy.put());
    if (FAILED(twin->Load(copy.get())) || Saved(twin.get()) != first)
        __builtin_trap(); // what an item saves loads back to the same item
    twin.reset();
    again->Release();
    return 0;
}
