// Doubles of the toolbar tests: a look manager with synthetic looks, a fixture
// with the fake command-map server (and the host's key mappings) installed,
// and helpers that make bitmaps and read painted pixels.
#pragma once

#include <ctrl/button_theme.h>
#include <ctrl/toolbar_button.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/desktop_double.h>
#include <tovaline_testing/fake_cmd_map_server.h>
#include <tovaline_testing/offscreen_app.h>

#include <corbel/generic_objects.h>
#include <dovrik/look_manager.h>

#include <platform/gdi.h>

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace toolbar_test {

// A bitmap of one colour (COLORREF), w x h.
inline HBITMAP SolidBitmap(int w, int h, COLORREF colour)
{
    const DWORD pixel = 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    std::vector<DWORD> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), pixel);
    return CreateBitmap(w, h, 1, 32, pixels.data());
}

// The fake server's image of one colour (blue, green, red, alpha from the top).
inline tovaline_test::FakeCmdImage SolidImage(int w, int h, COLORREF colour)
{
    tovaline_test::FakeCmdImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                        0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour));
    return image;
}

inline std::pair<LONG, LONG> Pair(const SIZE& size)
{
    return {size.cx, size.cy};
}

inline COLORREF PixelAt(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}

// The colour of state image `state` in look `look` (distinct for every pair).
inline COLORREF StateColour(int look, int state)
{
    return RGB(static_cast<BYTE>(40 + 30 * state), static_cast<BYTE>(20 + 100 * look), 200);
}

// The look manager: looks by name, each with its state bitmaps, integers and
// colours of every section (answered per look, so switching the current look
// changes every answer).
class FakeLookManager final : public tovaline_test::GenericObjectDouble<IKQLookMgr, IID_IKQLookMgr> {
public:
    struct Look {
        std::wstring name;
        std::map<std::pair<std::wstring, std::wstring>, COLORREF> bitmaps; // (section, state) -> colour
        std::map<std::tuple<std::wstring, std::wstring, std::wstring>, long> ints;
        std::map<std::tuple<std::wstring, std::wstring, std::wstring>, COLORREF> colours;
    };

    STDMETHODIMP GetThemeName(unsigned index, wchar_t* name, unsigned size) override
    {
        if (index >= looks.size())
            return E_INVALIDARG;
        return Copy(looks[index].name, name, size);
    }
    STDMETHODIMP GetDefaultTheme(wchar_t* name, unsigned size) override { return Copy(defaultLook, name, size); }
    STDMETHODIMP GetCurrentTheme(wchar_t* name, unsigned size) override { return Copy(Current().name, name, size); }
    STDMETHODIMP SetCurrentTheme(const wchar_t* name) override
    {
        for (std::size_t i = 0; i < looks.size(); ++i)
            if (looks[i].name == name) {
                const bool same = i == current;
                current = i;
                return same ? S_FALSE : S_OK;
            }
        return E_INVALIDARG;
    }
    STDMETHODIMP GetThemeBitmap(const wchar_t* kind, const wchar_t* name, HBITMAP* bitmap) override
    {
        *bitmap = nullptr;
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
        Look look;
        look.name = name;
        const int index = static_cast<int>(looks.size());
        for (int state = 0; state < KQBUTTONSTATE_COUNT; ++state) {
            look.bitmaps[{L"Toolbars\\Buttons", KQButtonStateName(state)}] = StateColour(index, state);
            if (withColours)
                look.colours[{L"Toolbars\\Buttons", L"TextColor", KQButtonStateName(state)}] =
                    RGB(static_cast<BYTE>(state), static_cast<BYTE>(index), 7);
        }
        looks.push_back(look);
        return looks.back();
    }

    Look& Current() { return looks.at(current); }

    std::vector<Look> looks;
    std::wstring defaultLook;
    std::size_t current = 0;
    int bitmapWidth = 8;
    int bitmapHeight = 8;

private:
    static HRESULT Copy(const std::wstring& text, wchar_t* buffer, unsigned size)
    {
        if (text.size() >= size)
            return E_FAIL;
        std::wmemcpy(buffer, text.c_str(), text.size() + 1);
        return S_OK;
    }
};

// The shared themes reload from the current look, as a change of the look does.
inline void ReloadSharedThemes()
{
    for (int i = 0; i < 4; ++i)
        if (auto* theme =
                dynamic_cast<CKQDefaultButtonTheme*>(CKQToolbarButton::GetTheme(static_cast<KQTOOLBARBUTTON_THEME>(i))))
            theme->Notify(L"LookManagerCurrentTheme", 0, nullptr);
}

// Widgets on the offscreen platform with the process's services of the
// toolbar tests: the fake command-map server (with the host's key mappings)
// and, when a test installs one, a look manager.
class ToolbarTest : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        KQInitGenericObjects();
        server = new tovaline_test::FakeCmdMapServer();
        desktop = new tovaline_test::DesktopDouble();
        desktop->shortcut = L"Undefined";
        desktop->AddRef();
        server->desktop = static_cast<IKQDesktop*>(desktop);
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        server->DropArguments();
        if (looks) {
            looks->Release();
            looks = nullptr;
        }
        ReloadSharedThemes(); // back to no look: the themes hold nothing of this test
        server->Release();
        desktop->Release();
        OffscreenApplicationTest::TearDown();
    }
    void InstallServer() { ASSERT_EQ(server->Install(), S_OK); }
    // A look manager with two button looks ("Steel" the default and current, "Dusk"), installed.
    void InstallLooks(bool withColours = true)
    {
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
