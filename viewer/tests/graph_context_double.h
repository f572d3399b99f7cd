// A graph context for the viewer's objects that pull from the graph: the
// viewer's bottom layer as the viewer handler is (the context it shows and
// the name of its clock), the port of a 25-frame project behind it, and the
// framework's event service, the image-puller service and the clocks
// installed as generic objects.
#pragma once

#include "graph_doubles.h"
#include "layer_double.h"

#include <glaver/viewer.h>

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/node_queries.h>
#include <kestral/pixel_format_ids.h>
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/sync_doubles.h>
#include <tovaline_testing/viewer_handler_double.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace glaver_test {

// The viewer's bottom layer as the viewer handler is: the context it shows
// (with its output port) and, when it is a handler, the name of its clock.
class GraphLayer final : public StackLayer, public IViewerController, public tovaline_test::ViewerHandlerStub {
public:
    GraphLayer() : ViewerHandlerStub(L"clock") {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IViewerLayer)
            *out = static_cast<IViewerLayer*>(this);
        else if (iid == IID_IViewerController)
            *out = static_cast<IViewerController*>(this);
        else if (iid == IID_IViewerHandler && handler)
            *out = static_cast<IViewerHandler*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    STDMETHODIMP GetView(tagVWCONTROLLER* view) override
    {
        *view = tagVWCONTROLLER{};
        view->port = port;
        return S_OK;
    }
    STDMETHODIMP SetContext(const tagVWCONTROLLER*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP PushContext(const tagVWCONTROLLER*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeContext(ULONG, const tagVWCONTROLLER*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveContext(ULONG) override { return E_NOTIMPL; }

    STDMETHODIMP_(BOOL) AreContextsEnabled() override { return TRUE; }
    STDMETHODIMP GetViewerNumber(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP_(DWORD) GetMaterialInfoState() override { return 0; }
    STDMETHODIMP GetSyncPortName(wchar_t* buffer, ULONG length) override
    {
        wcsncpy(buffer, clock.c_str(), length - 1);
        buffer[length - 1] = 0;
        return S_OK;
    }

    IUnknown* port = nullptr; // the test's
    bool handler = true;
};

// The node behind the context port: it gives the project its settings come from.
class ContentNode final : public IKQContentProvider {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQContentProvider)
            return E_NOINTERFACE;
        *out = static_cast<IKQContentProvider*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetContent(REFIID iid, void** out) override { return content->QueryInterface(iid, out); }
    ULONG refs = 1;
    IKQContent* content = nullptr;
};

// The context and its services for one test. Install after any fresh
// generic-object table the test makes; the test ends the table itself.
struct GraphContext {
    GraphContext()
    {
        content = new tovaline_test::StandInContent;
        content->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        content->Set(L"Project Working W2F Factor (X)", 1.0);
        content->Set(L"Project Working W2F Factor (Y)", 1.0);
        content->SetLong(L"Project Video Configuration", 0);
        content->SetLong(L"Project Compression Type", 1);
        content->Set(L"Project Compression Ratio", 1.0);
        content->SetGuid(L"Image Format (GUID)", MFIF_RGBA_RAW_32);
        content->SetGuid(L"Image Format With Alpha (GUID)", MFIF_RGBA_RAW_32);
        content->SetLong(L"Project Rendering Precision", 0);
        node.content = content;
        port.node = &node;
        layer.port = &port;
    }
    ~GraphContext()
    {
        if (clocks)
            clocks->Release();
        content->Release();
    }
    GraphContext(const GraphContext&) = delete;
    GraphContext& operator=(const GraphContext&) = delete;
    void Install()
    {
        EXPECT_EQ(KQSetGenericObject(CLSID_KQFramework, FALSE, static_cast<IKQGeneric*>(&framework)), S_OK);
        EXPECT_EQ(KQSetGenericObject(CLSID_KQImagePuller, FALSE, static_cast<IKQGeneric*>(&pulls)), S_OK);
        clocks = new tovaline_test::SyncManagerDouble;
        EXPECT_EQ(clocks->Install(), S_OK);
        clocks->Port(L"clock").seconds = 2.0;
    }
    // The viewer shows the project's frame of that world size through the bottom layer.
    void Show(CKQViewer* viewer, double worldX, double worldY)
    {
        content->Set(L"Project Frame World Size (X)", worldX);
        content->Set(L"Project Frame World Size (Y)", worldY);
        viewer->InsertLayer(0, static_cast<IViewerLayer*>(&layer));
    }
    void Hide(CKQViewer* viewer) { viewer->RemoveLayer(static_cast<IViewerLayer*>(&layer)); }

    Framework framework;
    PullService pulls;
    tovaline_test::SyncManagerDouble* clocks = nullptr;
    tovaline_test::StandInContent* content = nullptr;
    ContentNode node;
    NotifyingPort port;
    GraphLayer layer;
};

} // namespace glaver_test
