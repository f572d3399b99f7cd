// Selection manager calls, innermost effects and flavors, effect application,
// time-span alignment and image data-format codes.
#include <corbel/generic_objects.h>
#include <corbel/selection_helpers.h>
#include <corbel/time_window.h>

#include "generic_objects_fixture.h"

#include <kestral/pixel_format.h>
#include <oskel/oskel.h>

#include <platform/variant.h>

#include <tovaline_testing/selection_doubles.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// {C0DE5E10-0000-4000-8000-000000000001}
DEFINE_GUID(IID_ITestEffect, 0xC0DE5E10, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

// Objects whose faces the test chooses; every face is the object itself.
class Object : public IKqManageEffect,
               public IKQNestedGraph,
               public IDispatch,
               public IKQTimeSpan,
               public IKQTimeWindow,
               public IKQSelectionChangeSink {
public:
    std::vector<GUID> faces;     // interfaces it answers besides IUnknown
    Object* inner = nullptr;     // what the wrapper or host hands out
    HRESULT invokeResult = S_OK; // automation
    HRESULT methodResult = S_OK; // the result variant's code
    bool invertsImage = false;   // the method turns the image's first byte over
    double duration = 0;
    tagKQTRIMMODE trimMode = KQTRIMMODE_TRIM;
    std::vector<std::wstring> calls;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown)
            *out = static_cast<IKQNestedGraph*>(this);
        for (const GUID& face : faces) {
            if (riid != face)
                continue;
            if (face == IID_IKqManageEffect)
                *out = static_cast<IKqManageEffect*>(this);
            else if (face == IID_IKQNestedGraph)
                *out = static_cast<IKQNestedGraph*>(this);
            else if (face == IID_IDispatch)
                *out = static_cast<IDispatch*>(this);
            else if (face == IID_IKQTimeSpan)
                *out = static_cast<IKQTimeSpan*>(this);
            else if (face == IID_IKQTimeWindow)
                *out = static_cast<IKQTimeWindow*>(this);
            else if (face == IID_IKQSelectionChangeSink)
                *out = static_cast<IKQSelectionChangeSink*>(this);
            else
                *out = static_cast<IKQNestedGraph*>(this); // a test-only effect face
        }
        return *out ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetInnerObject(REFIID riid, void** out) override
    {
        return inner ? inner->QueryInterface(riid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP GetWrappedObject(REFIID riid, void** out) override
    {
        *out = nullptr;
        return inner ? inner->QueryInterface(riid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        calls.push_back(L"invoke " + std::to_wstring(member) + L" args " + std::to_wstring(params->cArgs));
        if (FAILED(invokeResult))
            return invokeResult;
        if (invertsImage && params->cArgs == 1 && params->rgvarg[0].vt == VT_UNKNOWN) {
            void* pixels = nullptr;
            reinterpret_cast<IKQImage*>(params->rgvarg[0].punkVal)->GetPixels(&pixels);
            static_cast<BYTE*>(pixels)[0] ^= 0xFF;
        }
        if (FAILED(methodResult)) {
            result->vt = VT_ERROR;
            result->scode = methodResult;
        } else {
            result->vt = VT_EMPTY;
        }
        return S_OK;
    }
    STDMETHODIMP GetStart(double*) override { return E_NOTIMPL; }
    STDMETHODIMP SetStart(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetDuration(double* d) override
    {
        *d = duration;
        return S_OK;
    }
    STDMETHODIMP SetDuration(double d) override
    {
        duration = d;
        return S_OK;
    }
    STDMETHODIMP TrimStart(double) override { return E_NOTIMPL; }
    STDMETHODIMP TrimEnd(double delta) override
    {
        calls.push_back(L"trim end " + std::to_wstring(delta));
        duration += delta;
        return S_OK;
    }
    STDMETHODIMP GetTrimMode(tagKQTRIMMODE* mode) override
    {
        *mode = trimMode;
        return S_OK;
    }
    STDMETHODIMP SetTrimMode(tagKQTRIMMODE mode) override
    {
        trimMode = mode;
        return S_OK;
    }
    STDMETHODIMP Roll(double) override { return E_NOTIMPL; }
    STDMETHODIMP CutAtTime(double, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP BeginChange() override
    {
        calls.push_back(L"begin");
        return S_OK;
    }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP EndChange() override
    {
        calls.push_back(L"end");
        return S_OK;
    }
};

IUnknown* Unknown(Object& o)
{
    return static_cast<IKQNestedGraph*>(&o);
}

TEST(Selection, InnerMostEffect)
{
    Object effect;
    effect.faces = {IID_ITestEffect};
    Object host;
    host.faces = {IID_IKqManageEffect};
    host.inner = &effect;
    Object wrapperOfHost;
    wrapperOfHost.faces = {IID_IKQNestedGraph};
    wrapperOfHost.inner = &host;
    Object wrapperOfEffect;
    wrapperOfEffect.faces = {IID_IKQNestedGraph};
    wrapperOfEffect.inner = &effect;
    Object plain;
    plain.faces = {IID_ITestEffect};

    struct Case {
        const char* what;
        Object* object;
        bool strict;
        HRESULT expected;
        bool found;
    } cases[] = {
        {"host", &host, true, S_OK, true},
        {"wrapper of a host", &wrapperOfHost, true, S_OK, true},
        {"wrapper, strict", &wrapperOfEffect, true, S_FALSE, false},
        {"wrapper, lenient", &wrapperOfEffect, false, S_OK, true},
        {"plain object, strict", &plain, true, S_FALSE, false},
        {"plain object, lenient", &plain, false, S_OK, true},
    };
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(KQGetInnerMostEffect(Unknown(*c.object), c.strict, IID_ITestEffect, &out), c.expected) << c.what;
        EXPECT_EQ(out != nullptr, c.found) << c.what;
    }
    void* out = nullptr;
    EXPECT_EQ(KQGetInnerMostEffect(nullptr, true, IID_ITestEffect, &out), E_INVALIDARG);
}

TEST(Selection, Flavors)
{
    Object effect;
    effect.faces = {IID_ITestEffect};
    Object host;
    host.faces = {IID_IKqManageEffect, IID_ITestEffect};
    host.inner = &effect;
    Object wrapper;
    wrapper.faces = {IID_IKQNestedGraph, IID_ITestEffect};
    wrapper.inner = &host;

    void* out = reinterpret_cast<void*>(0x1);
    const GUID other = {0x57020D13, 0xBBD1, 0x11D4, {0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8}};
    EXPECT_EQ(KQGetSelectionFlavor(Unknown(wrapper), other, IID_ITestEffect, &out), KQ_E_FLAVOR_NOT_AVAILABLE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));

    EXPECT_EQ(KQGetSelectionFlavor(Unknown(wrapper), KQSELFLAVOR_Wrapper, IID_ITestEffect, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQNestedGraph*>(&wrapper));
    EXPECT_EQ(KQGetSelectionFlavor(Unknown(wrapper), KQSELFLAVOR_Host, IID_ITestEffect, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQNestedGraph*>(&host));
    EXPECT_EQ(KQGetSelectionFlavor(Unknown(wrapper), KQSELFLAVOR_InnerMost, IID_ITestEffect, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQNestedGraph*>(&effect));
    // Without a wrapper the wrapper flavor gives nothing and touches nothing.
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(KQGetSelectionFlavor(Unknown(host), KQSELFLAVOR_Wrapper, IID_ITestEffect, &out), S_OK);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
}

// A 1 x 1 bitmap of one known pixel (blue, green, red, fourth byte), and its pixel read back.
HBITMAP OnePixel(const BYTE (&bgra)[4])
{
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    return CreateDIBitmap(nullptr, &info.bmiHeader, CBM_INIT, bgra, &info, DIB_RGB_COLORS);
}
std::vector<BYTE> PixelOf(HBITMAP bitmap)
{
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    BYTE bgra[4] = {};
    const HDC dc = CreateCompatibleDC(nullptr);
    const int lines = GetDIBits(dc, bitmap, 0, 1, bgra, &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    return lines == 1 ? std::vector<BYTE>(bgra, bgra + 4) : std::vector<BYTE>{};
}

TEST(Selection, ApplyEffectOnBitmapReplacesTheBitmapOnlyOnSuccess)
{
    Object effect;
    effect.faces = {IID_IDispatch};
    effect.invertsImage = true;
    HBITMAP bitmap = OnePixel({10, 20, 30, 40});
    ASSERT_NE(bitmap, nullptr);

    // No such method, or a failing one: the bitmap stays as it was.
    effect.invokeResult = DISP_E_MEMBERNOTFOUND;
    const HBITMAP before = bitmap;
    EXPECT_EQ(KQApplyEffectOnBitmap(Unknown(effect), &bitmap), DISP_E_MEMBERNOTFOUND);
    effect.invokeResult = S_OK;
    effect.methodResult = E_OUTOFMEMORY;
    EXPECT_EQ(KQApplyEffectOnBitmap(Unknown(effect), &bitmap), E_FAIL);
    EXPECT_EQ(bitmap, before);
    EXPECT_EQ(PixelOf(bitmap), (std::vector<BYTE>{10, 20, 30, 40}));

    // The effect turns the image's red byte over; the old bitmap is deleted.
    effect.methodResult = S_OK;
    ASSERT_EQ(KQApplyEffectOnBitmap(Unknown(effect), &bitmap), S_OK);
    EXPECT_NE(bitmap, before);
    BITMAP gone{};
    EXPECT_EQ(GetObjectW(before, sizeof gone, &gone), 0);
    EXPECT_EQ(PixelOf(bitmap), (std::vector<BYTE>{10, 20, 30 ^ 0xFF, 40}));

    EXPECT_EQ(KQApplyEffectOnBitmap(nullptr, &bitmap), E_POINTER);
    EXPECT_EQ(KQApplyEffectOnBitmap(Unknown(effect), nullptr), E_POINTER);
    HBITMAP stale = before;
    EXPECT_EQ(KQApplyEffectOnBitmap(Unknown(effect), &stale), E_FAIL);
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(Selection, ApplyEffectThroughAutomation)
{
    Object effect;
    effect.faces = {IID_IDispatch};
    EXPECT_EQ(KQApplyEffectOnImage(Unknown(effect), nullptr), S_OK);
    ASSERT_EQ(effect.calls.size(), 1u);
    EXPECT_EQ(effect.calls[0], L"invoke 5306 args 1");
    effect.methodResult = E_OUTOFMEMORY;
    EXPECT_EQ(KQApplyEffectOnImage(Unknown(effect), nullptr), E_OUTOFMEMORY);
    effect.invokeResult = DISP_E_MEMBERNOTFOUND;
    EXPECT_EQ(KQApplyEffectOnImage(Unknown(effect), nullptr), DISP_E_MEMBERNOTFOUND);
    Object noAutomation;
    EXPECT_EQ(KQApplyEffectOnImage(Unknown(noAutomation), nullptr), E_NOINTERFACE);
    EXPECT_EQ(KQApplyEffectOnImage(nullptr, nullptr), E_INVALIDARG);
}

TEST(Selection, PlugInFollowsItsHostsDuration)
{
    Object plugIn, host;
    plugIn.faces = host.faces = {IID_IKQTimeSpan, IID_IKQTimeWindow};
    plugIn.duration = 10;
    host.duration = 12;
    plugIn.trimMode = KQTRIMMODE_TRIM;
    host.trimMode = KQTRIMMODE_NOTRIM;
    ASSERT_EQ(KQSyncPlugInTimeSpanWithHost(Unknown(plugIn), Unknown(host)), S_OK);
    EXPECT_EQ(plugIn.duration, 12);
    EXPECT_EQ(plugIn.trimMode, KQTRIMMODE_NOTRIM);
    Object noSpan;
    EXPECT_EQ(KQSyncPlugInTimeSpanWithHost(Unknown(noSpan), Unknown(host)), E_NOINTERFACE);
    EXPECT_EQ(KQSyncPlugInTimeSpanWithHost(nullptr, Unknown(host)), E_INVALIDARG);
}

TEST(Selection, PresetNamesStayInTheirFolder)
{
    Object effect;
    for (const wchar_t* name : {L"   ", L"..\\escape", L"a/b", L".."})
        EXPECT_EQ(KQCreateNewPreset(Unknown(effect), L"/tmp", name, L"", L"", GUID_NULL, nullptr), E_INVALIDARG)
            << name;
    EXPECT_EQ(KQCreateNewPreset(Unknown(effect), L"/tmp", nullptr, L"", L"", GUID_NULL, nullptr), E_POINTER);
}

// A provider whose other faces are those of an object.
class Provider final : public tovaline_test::SelectionProviderDefaults {
public:
    explicit Provider(Object& faces) : m_faces(faces) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override { return m_faces.QueryInterface(riid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetSelectedObjects(REFGUID, int, REFGUID, ULONG* count, void**) override
    {
        *count = 3;
        return S_OK;
    }

private:
    Object& m_faces;
};

using SelectionManagerAlias = tovaline_test::SelectionManagerDouble;

using SelectionManagerTest = corbel_test::GenericObjectsTest;

TEST_F(SelectionManagerTest, ChangesOpenAndCloseOnTheCurrentProvider)
{
    IKQSelectionChangeSink* sink = reinterpret_cast<IKQSelectionChangeSink*>(0x1);
    // No manager: its lookup's failure.
    EXPECT_TRUE(FAILED(KQBeginSelectionChange(&sink)));
    EXPECT_EQ(sink, nullptr);

    auto* manager = new SelectionManagerAlias(nullptr);
    ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQSelectionManager*>(manager)), S_OK);
    manager->Release();
    EXPECT_EQ(KQBeginSelectionChange(&sink), S_FALSE);

    Object changes;
    changes.faces = {IID_IKQSelectionChangeSink};
    Provider provider(changes);
    ASSERT_EQ(KQActivateSelectionProvider(&provider), S_OK);
    ULONG count = 0;
    EXPECT_EQ(KQGetCurrentSelectedObjects(GUID_NULL, 0, GUID_NULL, &count, nullptr), S_OK);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(KQBeginSelectionChange(&sink), S_OK);
    ASSERT_EQ(sink, static_cast<IKQSelectionChangeSink*>(&changes));
    EXPECT_EQ(KQEndSelectionChange(sink), S_OK);
    EXPECT_EQ(changes.calls, (std::vector<std::wstring>{L"begin", L"end"}));
    EXPECT_EQ(KQEndSelectionChange(nullptr), E_INVALIDARG);

    Object noFaces;
    Provider noSink(noFaces);
    ASSERT_EQ(KQActivateSelectionProvider(&noSink), S_OK);
    EXPECT_EQ(KQBeginSelectionChange(&sink), S_FALSE);
    EXPECT_EQ(sink, nullptr);
}

TEST(DataFormat, CodesFromChannelTypeAndFlags)
{
    struct Case {
        const char* what;
        const GUID& format;
        HRESULT expected;
        UINT code;
    } cases[] = {
        {"8-bit RGBA", VEMTUID_RGBA_RAW_32, S_OK, 11 | 0x400},
        {"8-bit YCbCr 4:2:2", VEMTUID_YCC_422_16, S_OK, 12 | 0x200},
        {"8-bit YCbCrA 4:2:2", VEMTUID_YCCA_RAW_32, S_OK, 12 | 0x200 | 0x400},
        {"8-bit mono", VEMTUID_MONO_RAW_8, S_OK, 11 | 0x100},
        {"S2.14 RGBA", VEMTUID_RGBA_S2_14, S_OK, 4 | 0x400},
        {"10.6 RGBA", VEMTUID_RGBA_10_6, S_OK, 8 | 0x400},
        {"float RGBA", VEMTUID_RGBA_FLOAT, S_OK, 2 | 0x400},
        {"v210 mono", VEMTUID_MONO_V210, S_OK, 10 | 0x100},
        {"10-bit big-endian RGB", VEMTUID_RGB_10BE, S_OK, 9},
        {"10-bit little-endian mono", VEMTUID_MONO_10LE, S_OK, 9 | 0x100},
        {"half float has no code", VEMTUID_RGBA_HALF, E_FAIL, 0},
        {"null format", GUID_NULL, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        UINT code = 77;
        EXPECT_EQ(ACDataFormatFromILGUID(c.format, code), c.expected) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    }
    UINT code = 77;
    const GUID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    EXPECT_EQ(ACDataFormatFromILGUID(unknown, code), E_FAIL);
    EXPECT_EQ(code, 0u);
}

} // namespace
