// Arbitrary bytes dropped on a command toolbar in the toolbar-item formats,
// as a wide file list and as file names: the handlers must refuse damage
// without reading past a block, build at most one item per dropped name, and
// leave the toolbar unchanged when the drop reports no effect.
//
// Input: byte 0 chooses the formats offered (bit 0 button, 1 complex command,
// 2 script command, 3 wide file list, 4 file names, 5 text, 6 this process's
// drag mark), byte 1 is the key state; the rest is each chosen block.
#include <ctrl/command_toolbar.h>
#include <ctrl/toolbar_drag_drop.h>

#include <corbel/complex_commands.h>
#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>

#include <QApplication>
#include <QMimeData>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// The preset button command, shown by a button that takes any file.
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
    // The counts are fixed because the object is a member of Registry, inside the static Services,
    // and no Release may free it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Index 6 must give the name that Services registers for MakePresetButton, or the command
    // leads to no control class. Indexes other than 0 and 6 give null and S_FALSE.
    STDMETHODIMP GetText(long index, const wchar_t** text) override
    {
        *text = index == 0 ? L"Preset" : index == 6 ? L"FuzzPresetButton" : nullptr;
        return *text ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetText(long, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetIds(GUID*, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetIds(const GUID*, const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP AddStep(const GUID*, const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP ClearSteps() override { return E_NOTIMPL; }
    STDMETHODIMP_(unsigned) GetStepCount() override { return 0; }
    STDMETHODIMP GetStep(unsigned, GUID*, GUID*) override { return E_INVALIDARG; }
    STDMETHODIMP_(BOOL) IsCommand(const GUID*, const GUID*) override { return FALSE; }
    STDMETHODIMP SetFlags(DWORD, DWORD) override { return E_NOTIMPL; }
    // The comma expression stores 0 and then yields S_OK.
    STDMETHODIMP GetFlags(DWORD* flags) override { return *flags = 0, S_OK; }
};

// A command manager that knows a single command, the preset button of the complex toolbar map, and
// answers it with its one Description.
class Registry final : public IKQComplexCmdMgr, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // Both bases derive from IUnknown, so one has to stand for the object's identity; it is
        // the IKQGeneric side each time.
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
        return *map == KQCMDMAP_ComplexToolbar && *command == KQCMD_PresetButton;
    }
    // HasCommand dereferences both ids, so neither may be null.
    STDMETHODIMP FindCommand(const GUID* map, const GUID* command, IKQComplexCmd** out) override
    {
        *out = HasCommand(map, command) ? &m_description : nullptr;
        return *out ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetServer(IKQComplexCmdServer**) override { return E_NOTIMPL; }

private:
    Description m_description;
};

// A toolbar button that also offers IKQPresetButton through a nested object. That object forwards
// its IUnknown calls to the button, so the two share one identity and one reference count.
class PresetButton final : public CKQBaseCplxButton {
public:
    explicit PresetButton(QWidget* parent) : CKQBaseCplxButton(parent) { m_xPreset.owner = this; }
    HRESULT ExternalQueryInterface(REFIID iid, void** out) override
    {
        if (out && iid == IID_IKQPresetButton) {
            *out = static_cast<IKQPresetButton*>(&m_xPreset);
            // The reference is taken on the button, because m_xPreset lives inside it and has no
            // count of its own.
            ExternalAddRef();
            return S_OK;
        }
        return CKQBaseCplxButton::ExternalQueryInterface(iid, out);
    }

private:
    struct XPreset final : IKQPresetButton {
        PresetButton* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return owner->ExternalQueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return owner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner->ExternalRelease(); }
        STDMETHODIMP GetPresetFile(wchar_t* buffer, UINT capacity) override
        {
            // SetPresetFile accepts a path without keeping it, so the name read back is empty
            // whatever was dropped.
            return KQCopyTextToBuffer(L"", buffer, capacity);
        }
        STDMETHODIMP SetPresetFile(const wchar_t*) override { return S_OK; }
    } m_xPreset;
};

QWidget* MakePresetButton(QWidget* parent)
{
    return new PresetButton(parent);
}

struct Services {
    Services()
    {
        // Qt reads the platform name while QApplication is being built, so this comes first; the
        // offscreen platform needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_SERVER); // the handlers' messages are logged, not shown
        KQInitGenericObjects();
        KQSetGenericObject(CLSID_KQComplexCmdMgr, FALSE, static_cast<IKQGeneric*>(&registry));
        KQRegisterComplexControlClass(L"FuzzPresetButton", &MakePresetButton);
    }
    // The generic objects end while the registry and the application both still exist; members are
    // destroyed only after this body.
    ~Services()
    {
        KQTermGenericObjects();
        app.reset();
    }
    int argc = 1;
    char name[20] = "fuzz_toolbar_drop";
    char* argv[2] = {name, nullptr};
    Registry registry;
    std::unique_ptr<QApplication> app;
};

void Prepare()
{
    // Built on the first input and kept for the later ones, since a process can have only one
    // QApplication at a time.
    static Services services;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Prepare();
    // Both control bytes are needed, and without this check size - 2 would wrap. An input of
    // exactly two bytes goes on with an empty block.
    if (size < 2)
        return 0;
    const std::uint8_t formats = data[0];
    const DWORD keys = data[1];
    const QByteArray block(reinterpret_cast<const char*>(data + 2), static_cast<int>(size - 2));
    QMimeData dropped;
    if (formats & 0x01)
        dropped.setData(kKQToolbarButtonFormat, block);
    if (formats & 0x02)
        dropped.setData(kKQComplexCommandFormat, block);
    if (formats & 0x04)
        dropped.setData(kKQScriptCommandFormat, block);
    if (formats & 0x08)
        dropped.setData(kKQFileDropFormat, block);
    // Becomes the upper bound for the items a drop may build.
    int names = 0;
    if (formats & 0x10) {
        QList<QUrl> urls;
        // Each line becomes a path under the root: "a\nb" gives /a and /b, so names is 2. An empty
        // block still splits into one empty line, which gives the single name "/".
        for (const QByteArray& line : block.split('\n'))
            urls.push_back(QUrl::fromLocalFile(QString::fromUtf8("/") + QString::fromUtf8(line)));
        names = static_cast<int>(urls.size());
        dropped.setUrls(urls);
    }
    if (formats & 0x20)
        dropped.setText(QString::fromUtf8(block));
    if (formats & 0x40)
        KQMarkToolbarDragSource(&dropped);

    // Unpacks the raw block directly as well, so the file list reader sees it even when bit 3 is
    // clear.
    std::vector<std::wstring> files;
    KQUnpackFileList(block, &files);
    // Without file names from bit 4, the bound is the number of files that the toolbar's own
    // reader finds in the offered data.
    if (!(formats & 0x10))
        names = static_cast<int>(KQDroppedFiles(&dropped).size());

    // A new toolbar for each input starts empty, so its size after the drop is the number of items
    // the drop made.
    auto* toolbar = new CKQCommandToolbar();
    RECT rect{0, 0, 200, 30};
    toolbar->OnCreate(nullptr, 0, 0, rect, nullptr);
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    toolbar->OnDragEnter(&dropped, keys, {5, 5}, &effect);
    // effect carries the offer in and the answer out. It is set again before each call, or a
    // refusal from the previous one would become the next offer.
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    toolbar->OnDragOver(keys, {5, 5}, &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    toolbar->OnDrop(&dropped, keys, {5, 5}, &effect);
    const int made = static_cast<int>(toolbar->Items().size());
    if (effect == DROPEFFECT_NONE && made != 0)
        __builtin_trap(); // a drop without effect changes nothing
    // Three names allow up to three items. With no names the limit is one, for the formats that
    // describe a single item.
    if (made > (names > 0 ? names : 1))
        __builtin_trap(); // never more than one item per dropped name
    toolbar->InternalRelease();
    return 0;
}
