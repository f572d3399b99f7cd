// Arbitrary bytes offered as the object reference of drag data to an
// expression drop site, as a property page's animated control gets them: a
// block is honoured only when it names this process and a token of its
// table, and then only as the object that made the token; anything else is
// refused without touching memory it names.
//
// A block that starts with "SELF" has those four bytes replaced by this
// process's id, so the corpus can hold a token of this process.
#include <corbel/expression_drop_site.h>
#include <corbel/preset_files.h>
#include <corbel/running_mode.h>

#include <QApplication>
#include <QByteArray>
#include <QMimeData>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The object behind the one live token.
class Referenced final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// A drop site with one target and no property of its own: the drag checks of the base run.
class Site final : public CKQExpressionDropSite {
public:
    ULONG GetNumTargets() override { return 1; }
    HRESULT GetTargetSource(ULONG, REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return S_FALSE;
    }
    HRESULT SetTargetSource(ULONG, IKQMediaNode*) override { return E_UNEXPECTED; }
    HRESULT GetTargetRoot(ULONG, REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
};

struct Services {
    Services()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_SERVER);
        KQSetPresetObjectData(&kept, &object); // the first token of the process: 1
        site = new Site;
    }
    ~Services() { site->Release(); }
    int argc = 1;
    char name[8] = "fuzz";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    Referenced object;
    QMimeData kept;
    Site* site = nullptr;
};

Services& Prepare()
{
    static Services services;
    return services;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Services& services = Prepare();
    QByteArray block(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (block.startsWith("SELF")) {
        const auto pid = static_cast<std::uint32_t>(::getpid());
        for (int i = 0; i < 4; ++i)
            block[i] = static_cast<char>(pid >> (8 * i));
    }
    QMimeData offered;
    offered.setData(QString::fromLatin1(kKQObjectReferenceMime), block);

    IUnknown* found = nullptr;
    const HRESULT hr = KQGetPresetObjectFromDataObject(&offered, IID_IUnknown, reinterpret_cast<void**>(&found));
    // Only the live token's own object can come back.
    if (hr == S_OK && found != static_cast<IUnknown*>(&services.object))
        std::abort();
    if (found)
        found->Release();
    if ((hr == S_OK) != KQIsPresetDataAvailable(&offered))
        std::abort();

    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
    IDropTarget* target = services.site->DropTarget();
    target->DragEnter(&offered, MK_LBUTTON, POINTL{1, 1}, &effect);
    effect = DROPEFFECT_LINK;
    target->DragOver(MK_LBUTTON, POINTL{2, 2}, &effect);
    target->DragLeave();
    return 0;
}
