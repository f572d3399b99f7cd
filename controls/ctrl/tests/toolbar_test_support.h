// Doubles of the toolbar tests: a look manager with synthetic looks, a fixture
// with the fake command-map server (and the host's key mappings) installed,
// and helpers that make bitmaps and read painted pixels.
#pragma once

#include <ctrl/button_theme.h>
#include <ctrl/toolbar_button.h>
#include <ctrl/toolbar_drag_drop.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/desktop_double.h>
#include <tovaline_testing/fake_cmd_map_server.h>
#include <tovaline_testing/offscreen_app.h>

#include <corbel/complex_commands.h>
#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/look_manager.h>
#include <corbel/selection_helpers.h>

#include <platform/file.h>
#include <platform/gdi.h>
#include <platform/persist.h>
#include <platform/persist_stream.h>
#include <platform/storage.h>

#include <QFile>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace toolbar_test {

// Bytes written as hex pairs, spaces ignored.
inline std::vector<BYTE> Hex(const char* text)
{
    // Pairs must be written without a gap inside them: "0A ff" gives {0x0A, 0xFF}.
    std::vector<BYTE> out;
    // Testing p[1] as well as p[0] keeps the two-character read below inside the text; a lone last
    // digit ends the loop and adds nothing.
    for (const char* p = text; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // std::stoi throws when the pair does not begin with a hex digit, so a typing error in a
        // test's bytes ends that test instead of yielding a wrong byte.
        out.push_back(static_cast<BYTE>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Everything a stream holds.
inline std::vector<BYTE> Bytes(IStream* stream)
{
    std::vector<BYTE> out;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
    // functions. After a failed read the test goes on with whatever `out` holds.
    EXPECT_TRUE(platform::ReadWholeStream(stream, out));
    return out;
}

// A memory stream holding the bytes, at its start.
inline platform::ComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes)
{
    platform::ComPtr<IStream> stream;
    // A failure is recorded but does not stop the caller, which then receives the pointer as the
    // failed call left it.
    EXPECT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put()), S_OK);
    return stream;
}

// A bitmap of one colour (COLORREF), w x h.
inline HBITMAP SolidBitmap(int w, int h, COLORREF colour)
{
    // A COLORREF keeps red in its low byte (0x00BBGGRR), while a 32-bit bitmap pixel is
    // 0xAARRGGBB, so red and blue change places and alpha is set to opaque. RGB(200, 100, 50)
    // becomes 0xFFC86432.
    const DWORD pixel = 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    std::vector<DWORD> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), pixel);
    // CreateBitmap copies the pixels, so the vector may end with this function. The caller owns
    // the handle and frees it with DeleteObject.
    return CreateBitmap(w, h, 1, 32, pixels.data());
}

// A bitmap whose column i has colour columns[i], `h` rows high.
inline HBITMAP StripedBitmap(const std::vector<COLORREF>& columns, int h)
{
    const int w = static_cast<int>(columns.size());
    // The width comes from the number of colours, so three colours and h = 2 make six pixels.
    std::vector<DWORD> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = columns[static_cast<std::size_t>(x)];
            // Rows follow each other without padding: with three columns, x = 2 in row 1 is
            // element 1 * 3 + 2 = 5. The colour depends on x alone, which makes the stripes
            // vertical.
            pixels[static_cast<std::size_t>(y * w + x)] =
                0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }
    return CreateBitmap(w, h, 1, 32, pixels.data());
}

// The fake server's image of one colour (blue, green, red, alpha from the top).
inline tovaline_test::FakeCmdImage SolidImage(int w, int h, COLORREF colour)
{
    tovaline_test::FakeCmdImage image;
    image.width = w;
    image.height = h;
    // The same 0xAARRGGBB value as in SolidBitmap; on a little-endian machine its bytes lie in
    // memory as blue, green, red, alpha.
    image.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                        0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour));
    return image;
}

// SIZE has no comparison of its own; as a pair, a size can be compared and printed by EXPECT_EQ.
inline std::pair<LONG, LONG> Pair(const SIZE& size)
{
    return {size.cx, size.cy};
}

// The result is a COLORREF, so it compares directly with RGB(...) and StateColour. Alpha is
// dropped: two pixels that differ only in opacity compare equal.
inline COLORREF PixelAt(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}

// The colour of state image `state` in look `look` (distinct for every pair).
inline COLORREF StateColour(int look, int state)
{
    // Red tells the state and green the look: state 2 of look 1 is RGB(100, 120, 200). The casts
    // to BYTE keep the values distinct only while they stay below 256, which holds for states up
    // to 7 and looks up to 2.
    return RGB(static_cast<BYTE>(40 + 30 * state), static_cast<BYTE>(20 + 100 * look), 200);
}

// The look manager: looks by name, each with its state bitmaps, integers and
// colours of every section (answered per look, so switching the current look
// changes every answer).
class FakeLookManager final : public tovaline_test::GenericObjectDouble<IKQLookMgr, IID_IKQLookMgr> {
public:
    // The answers of one look. The keys are matched exactly, including case and backslashes, and a
    // key that is absent makes the matching getter fail.
    struct Look {
        std::wstring name;
        std::map<std::pair<std::wstring, std::wstring>, COLORREF> bitmaps; // (section, state) -> colour
        // (section, name) -> the colour of each column, left to right
        std::map<std::pair<std::wstring, std::wstring>, std::vector<COLORREF>> stripes;
        // Keyed by the three strings in the order GetThemeInt and GetThemeColor receive them:
        // kind, section, key.
        std::map<std::tuple<std::wstring, std::wstring, std::wstring>, long> ints;
        std::map<std::tuple<std::wstring, std::wstring, std::wstring>, COLORREF> colours;
    };

    STDMETHODIMP GetThemeName(unsigned index, wchar_t* name, unsigned size) override
    {
        // The first index past the end fails, so a caller can list the looks by counting up from 0
        // until a call fails.
        if (index >= looks.size())
            return E_INVALIDARG;
        return Copy(looks[index].name, name, size);
    }
    STDMETHODIMP GetDefaultTheme(wchar_t* name, unsigned size) override { return Copy(defaultLook, name, size); }
    STDMETHODIMP GetCurrentTheme(wchar_t* name, unsigned size) override { return Copy(Current().name, name, size); }
    // Choosing the look that is already current answers S_FALSE, which still passes SUCCEEDED;
    // only an unknown name is an error, and it leaves the current look as it was. Nobody is
    // notified from here.
    STDMETHODIMP SetCurrentTheme(const wchar_t* name) override
    {
        for (std::size_t i = 0; i < looks.size(); ++i)
            if (looks[i].name == name) {
                // Compared before `current` is overwritten, otherwise the answer would be S_FALSE
                // every time.
                const bool same = i == current;
                current = i;
                return same ? S_FALSE : S_OK;
            }
        return E_INVALIDARG;
    }
    STDMETHODIMP GetThemeBitmap(const wchar_t* kind, const wchar_t* name, HBITMAP* bitmap) override
    {
        *bitmap = nullptr;
        // Stripes win over a plain colour stored under the same key. Their width is the number of
        // columns, so bitmapWidth has no effect here, while bitmapHeight still counts. Each
        // successful call makes a new bitmap that the caller must delete.
        if (const auto striped = Current().stripes.find({kind, name}); striped != Current().stripes.end()) {
            *bitmap = StripedBitmap(striped->second, bitmapHeight);
            return S_OK;
        }
        const auto found = Current().bitmaps.find({kind, name});
        if (found == Current().bitmaps.end())
            return E_FAIL;
        *bitmap = SolidBitmap(bitmapWidth, bitmapHeight, found->second);
        return S_OK;
    }
    STDMETHODIMP GetThemeString(const wchar_t*, const wchar_t*, const wchar_t*, wchar_t*, unsigned) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetThemeInt(const wchar_t* kind, const wchar_t* section, const wchar_t* key, long* value) override
    {
        // A missing value writes 0 and also fails, so a caller that checks the result can tell it
        // from a stored 0.
        const auto found = Current().ints.find({kind, section, key});
        *value = found == Current().ints.end() ? 0 : found->second;
        return found == Current().ints.end() ? E_FAIL : S_OK;
    }
    STDMETHODIMP GetThemeColor(const wchar_t* kind, const wchar_t* section, const wchar_t* key,
                               COLORREF* colour) override
    {
        const auto found = Current().colours.find({kind, section, key});
        *colour = found == Current().colours.end() ? 0 : found->second;
        return found == Current().colours.end() ? E_FAIL : S_OK;
    }

    // A look whose button section has the six state images and, when asked,
    // text colours and geometry.
    Look& AddButtonLook(const wchar_t* name, bool withColours)
    {
        // The look is filled as a local and copied into the vector at the end. The returned
        // reference points into `looks`, so another AddButtonLook may invalidate it.
        Look look;
        look.name = name;
        // Taken before the push, so it is the index the new look will have. The order in which
        // looks are added therefore decides their colours.
        const int index = static_cast<int>(looks.size());
        for (int state = 0; state < KQBUTTONSTATE_COUNT; ++state) {
            look.bitmaps[{L"Toolbars\\Buttons", KQButtonStateName(state)}] = StateColour(index, state);
            // The text colour spells out where it came from: RGB(3, 1, 7) is state 3 of look 1.
            // Without colours, GetThemeColor fails for these keys.
            if (withColours)
                look.colours[{L"Toolbars\\Buttons", L"TextColor", KQButtonStateName(state)}] =
                    RGB(static_cast<BYTE>(state), static_cast<BYTE>(index), 7);
        }
        looks.push_back(look);
        return looks.back();
    }

    // at() throws when `current` is not a valid index, so the bitmap, integer and colour getters
    // need at least one look to have been added.
    Look& Current() { return looks.at(current); }

    std::vector<Look> looks;
    // Returned as it stands and not checked against the names in `looks`.
    std::wstring defaultLook;
    // An index into `looks`. Tests also set it directly, which changes the answers at once but
    // does not make the shared themes reload.
    std::size_t current = 0;
    // The size of the plain bitmaps GetThemeBitmap makes; a change affects only the bitmaps made
    // afterwards.
    int bitmapWidth = 8;
    int bitmapHeight = 8;

private:
    static HRESULT Copy(const std::wstring& text, wchar_t* buffer, unsigned size)
    {
        // `size` counts characters including the terminator: "Dusk" needs 5. With 4 the call fails
        // and the buffer is not touched, so a name is never cut short.
        if (text.size() >= size)
            return E_FAIL;
        std::wmemcpy(buffer, text.c_str(), text.size() + 1);
        return S_OK;
    }
};

// The shared themes reload from the current look, as a change of the look does.
inline void ReloadSharedThemes()
{
    // The themes are shared by the whole process and outlive a test, hence the explicit
    // notification. The dynamic_cast passes over a null theme and over themes of another class.
    for (int i = 0; i < 4; ++i)
        if (auto* theme =
                dynamic_cast<CKQDefaultButtonTheme*>(CKQToolbarButton::GetTheme(static_cast<KQTOOLBARBUTTON_THEME>(i))))
            theme->Notify(L"LookManagerCurrentTheme", 0, nullptr);
}

// The complex-command registry: descriptions by command pair, each with its
// window name "Player" (text 0), window class (text 6), steps and flags.
class FakeComplexCmd final : public tovaline_test::OwnedDouble<IKQComplexCmd> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQComplexCmd)
            return E_NOINTERFACE;
        *out = static_cast<IKQComplexCmd*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetText(long index, const wchar_t** text) override
    {
        // The pointer handed out belongs to the string in `texts` and stays good only until that
        // entry is changed or erased or the command goes. A missing text gives null and S_FALSE,
        // not an error.
        const auto found = texts.find(index);
        *text = found == texts.end() ? nullptr : found->second.c_str();
        return *text ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetText(long, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetIds(GUID*, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetIds(const GUID*, const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP AddStep(const GUID*, const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP ClearSteps() override { return E_NOTIMPL; }
    // Steps are added by pushing (map, command) pairs into `steps` directly, since AddStep is not
    // implemented; the count and GetStep follow that vector.
    STDMETHODIMP_(unsigned) GetStepCount() override { return static_cast<unsigned>(steps.size()); }
    STDMETHODIMP GetStep(unsigned index, GUID* map, GUID* command) override
    {
        if (index >= steps.size())
            return E_INVALIDARG;
        *map = steps[index].first;
        *command = steps[index].second;
        return S_OK;
    }
    STDMETHODIMP_(BOOL) IsCommand(const GUID*, const GUID*) override { return FALSE; }
    STDMETHODIMP SetFlags(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetFlags(DWORD* out) override
    {
        *out = flags;
        return S_OK;
    }
    DWORD flags = 0;
    std::map<long, std::wstring> texts;
    std::vector<std::pair<GUID, GUID>> steps;
};

class FakeComplexRegistry final : public tovaline_test::GenericObjectDouble<IKQComplexCmdMgr, IID_IKQComplexCmdMgr> {
public:
    ~FakeComplexRegistry() override
    {
        // The registry holds one reference on each command, the one from its creation in Define,
        // and gives it back here.
        for (auto& [key, command] : commands)
            command->Release();
    }
    // The reference returned lets a test add flags, steps or other texts after the command is
    // registered; the registry remains the owner.
    FakeComplexCmd& Define(REFGUID map, REFGUID command, const wchar_t* windowClass)
    {
        auto* made = new FakeComplexCmd();
        made->texts[0] = L"Player";
        made->texts[6] = windowClass;
        commands[{map, command}] = made;
        return *made;
    }
    STDMETHODIMP_(BOOL) HasCommand(const GUID* map, const GUID* command) override
    {
        return commands.count({*map, *command}) ? TRUE : FALSE;
    }
    STDMETHODIMP FindCommand(const GUID* map, const GUID* command, IKQComplexCmd** out) override
    {
        *out = nullptr;
        const auto found = commands.find({*map, *command});
        if (found == commands.end())
            return E_FAIL;
        // The caller gets a reference of its own, so its Release does not use up the one the
        // destructor gives back.
        found->second->AddRef();
        *out = found->second;
        return S_OK;
    }
    STDMETHODIMP GetServer(IKQComplexCmdServer**) override { return E_NOTIMPL; }
    std::map<std::pair<GUID, GUID>, FakeComplexCmd*> commands;
};

// The application's settings: short values that live for the run.
class RuntimeSettings final : public tovaline_test::OwnedDouble<IKqCurrentProperties, IKQGeneric> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // Both bases derive from IUnknown, so the object has two such pointers. IID_IUnknown must
        // give the same one each time, since COM compares objects by it; the IKqCurrentProperties
        // side is the one chosen.
        if (iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IUnknown || iid == IID_IKqCurrentProperties)
            *out = static_cast<IKqCurrentProperties*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP SetValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        // Strings are looked up first, so a name in both maps is answered as a string. The BSTR is
        // newly allocated and the caller frees it, as VariantClear does. An unknown name gives
        // S_FALSE and leaves `value` untouched.
        if (const auto text = texts.find(name); text != texts.end()) {
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(text->second.c_str());
            return S_OK;
        }
        const auto it = values.find(name);
        if (it == values.end())
            return S_FALSE;
        value->vt = VT_I2;
        value->iVal = it->second;
        return S_OK;
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override
    {
        // Only VT_I2 is taken, which matches the type GetAmbientValue answers with; any other type
        // is refused and the old value stays.
        if (!value || value->vt != VT_I2)
            return E_INVALIDARG;
        values[name] = value->iVal;
        return S_OK;
    }
    std::map<std::wstring, SHORT> values;
    std::map<std::wstring, std::wstring> texts; // answered as strings
};

// A preset that loads a file whose text starts with "PRESET" and has a thumbnail.
class FilePreset final : public tovaline_test::OwnedDouble<IKQPreset, IPersistFile, IPersistStorage> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // Both persist interfaces derive from IPersist, and that interface itself is not answered.
        // The single GetClassID below serves both of them.
        if (iid == IID_IUnknown || iid == IID_IKQPreset)
            *out = static_cast<IKQPreset*>(this);
        else if (iid == IID_IPersistFile)
            *out = static_cast<IPersistFile*>(this);
        else if (iid == IID_IPersistStorage)
            *out = static_cast<IPersistStorage*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Initialize(const wchar_t*, const wchar_t*, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP SaveObject(IPersistStream*) override { return E_NOTIMPL; }
    STDMETHODIMP LoadObject(IPersistStream*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDescription(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAVIPreview(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetThumbnail(HBITMAP) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAVIPreview(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    // Makes a new bitmap on each call, which the caller owns.
    STDMETHODIMP GetThumbnail(HBITMAP* bitmap) override
    {
        *bitmap = SolidBitmap(16, 16, RGB(10, 20, 30));
        return S_OK;
    }
    STDMETHODIMP GetFormatTag(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectCLSID(GUID*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectFamilies(GUID*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP IsObjectOfFamily(const GUID* family) override
    {
        return *family == KQFAMILY_CommandPresets ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetTimeSpan(double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = CLSID_KQPreset;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(LPCOLESTR fileName, DWORD) override
    {
        // The caller passes a Windows-style name, which is turned into a path of the host system
        // before Qt opens it.
        QFile file(QString::fromStdWString(platform::PosixPathOf(fileName)));
        // One error stands for every failure: a file that cannot be opened, one shorter than six
        // bytes and one that starts otherwise. The comparison is case-sensitive, so "preset" is
        // refused too.
        return file.open(QIODevice::ReadOnly) && file.read(6) == "PRESET" ? S_OK : STG_E_FILENOTFOUND;
    }
    STDMETHODIMP Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }
    // The storage interface can be queried, but loading from or saving to a storage is not
    // implemented.
    STDMETHODIMP InitNew(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP Load(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStorage*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP SaveCompleted(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP HandsOffStorage() override { return S_OK; }
};

// The caller receives the reference from the creation and must release it.
inline HRESULT MakeFilePreset(IKQPreset** preset)
{
    *preset = new FilePreset();
    return S_OK;
}

// Widgets on the offscreen platform with the process's services of the
// toolbar tests: the fake command-map server (with the host's key mappings)
// and, when a test installs one, a look manager.
class ToolbarTest : public tovaline_test::OffscreenApplicationTest {
protected:
    // The server is created here but not installed, so a test that does not call InstallServer
    // runs without one.
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        KQInitGenericObjects();
        server = new tovaline_test::FakeCmdMapServer();
        desktop = new tovaline_test::DesktopDouble();
        // "Undefined" is the text the tooltip code takes for no key mapping, so by default
        // tooltips carry no key.
        desktop->shortcut = L"Undefined";
        // The second reference goes with the pointer stored in the server; TearDown gives back the
        // fixture's own.
        desktop->AddRef();
        server->desktop = static_cast<IKQDesktop*>(desktop);
    }
    void TearDown() override
    {
        // The order matters. The generic objects are ended first, so the themes reloaded below no
        // longer find this test's look manager; only then do the fixture's own references go.
        KQTermGenericObjects();
        server->DropArguments();
        // Null unless the test called InstallLooks.
        if (looks) {
            looks->Release();
            looks = nullptr;
        }
        ReloadSharedThemes(); // back to no look: the themes hold nothing of this test
        server->Release();
        desktop->Release();
        OffscreenApplicationTest::TearDown();
    }
    // An ASSERT in a helper leaves only the helper; the test itself runs on after a failure here.
    void InstallServer() { ASSERT_EQ(server->Install(), S_OK); }
    // A look manager with two button looks ("Steel" the default and current, "Dusk"), installed.
    void InstallLooks(bool withColours = true)
    {
        // "Steel" is added first, so it has index 0 and is current because `current` starts at 0;
        // "Dusk" has index 1. StateColour takes the same indexes. The fixture keeps the creation
        // reference until TearDown.
        looks = new FakeLookManager();
        looks->AddButtonLook(L"Steel", withColours);
        looks->AddButtonLook(L"Dusk", withColours);
        looks->defaultLook = L"Steel";
        ASSERT_EQ(KQSetGenericObject(CLSID_KQLookMgr, FALSE, static_cast<IKQGeneric*>(looks)), S_OK);
        ReloadSharedThemes();
    }

    tovaline_test::FakeCmdMapServer* server = nullptr;
    tovaline_test::DesktopDouble* desktop = nullptr;
    FakeLookManager* looks = nullptr;
};

} // namespace toolbar_test
