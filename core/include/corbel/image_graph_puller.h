// Pulls one image at one time out of a media graph: finds the port to pull
// from, builds a request for one frame of the project from the project's
// settings, and hands it to the host's image-puller service. The result comes
// back in the same call (synchronous pull) or later on the main thread
// (asynchronous pull), converted to the asked pixel format, through the
// overridable OnPulledImage.
#pragma once

#include <corbel/coord_converter.h>
#include <corbel/host_framework.h>

// The host's image-puller service, a generic object.
// {42D3AD21-C48C-11CF-82E6-00A024191BAD}
DEFINE_GUID(CLSID_KQImagePuller, 0x42D3AD21, 0xC48C, 0x11CF, 0x82, 0xE6, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {334E27B4-1E0D-11D0-8B9C-080036030E03}
DEFINE_GUID(IID_IKQImagePuller, 0x334E27B4, 0x1E0D, 0x11D0, 0x8B, 0x9C, 0x08, 0x00, 0x36, 0x03, 0x0E, 0x03);
// {0C0C3001-C409-11CF-82E6-00A024191BAD}: the same service's registration of stretches to render.
DEFINE_GUID(IID_IKQRenderRegistration, 0x0C0C3001, 0xC409, 0x11CF, 0x82, 0xE6, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
struct IKQRenderRegistration : IUnknown {
    // `port` is the output whose picture over `span` is to be rendered.
    STDMETHOD(RegisterToRender)(IUnknown* port, const tagKQTIMESPAN* span) PURE;

protected:
    ~IKQRenderRegistration() = default;
};
// {78B54773-61A0-11CF-AFD4-00AA00629284}
DEFINE_GUID(IID_IKQBounds, 0x78B54773, 0x61A0, 0x11CF, 0xAF, 0xD4, 0x00, 0xAA, 0x00, 0x62, 0x92, 0x84);
// {CA0FA5BF-09E9-11D2-8721-00A0C906813A}
DEFINE_GUID(IID_IKQRequestSource, 0xCA0FA5BF, 0x09E9, 0x11D2, 0x87, 0x21, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x3A);

// Flags of CKQImageGraphPuller::Execute.
constexpr ULONG KQPULL_NO_PREFETCH = 0x01;     // asynchronous pull without request flag 0x2
constexpr ULONG KQPULL_WORKING_FACTORS = 0x02; // the project's working factors without a raster size
constexpr ULONG KQPULL_INPUT_PORT = 0x04;      // the node's input port of the index
constexpr ULONG KQPULL_ADD_NODE_START = 0x08;  // the start of the port's node is added
constexpr ULONG KQPULL_TIME_IN_FRAMES = 0x10;  // the time counts frames of the project rate
constexpr ULONG KQPULL_SOURCE_BOUNDS = 0x20;   // pull the region the source says it covers
constexpr ULONG KQPULL_REQUEST_FLAG_40 = 0x40; // request flag 0x40
constexpr ULONG KQPULL_SYNCHRONOUS = 0x80;     // wait inside Execute; allowed off the main thread

// The record handed to the image-puller service.
struct tagKQIMAGEPULLREQUEST {
    IUnknown* pSource; // the request-data (or notify) interface of the port pulled from
    DWORD dwReserved;
    tagKQGRAPHIMAGEPARAM param;
    HANDLE hEvent; // signalled by the service when the pull is finished
    DWORD dwFlags;
    LONG lPriority; // the Windows priority of the service's work
    DWORD dwReserved2;
    BYTE resultInfo[24];
    GUID idContent; // zero unless the pull keeps it
    GUID idFinalFormat;
};

struct IKQImagePuller : IUnknown {
    // A non-zero cookie for the pull.
    STDMETHOD(StartPull)(tagKQIMAGEPULLREQUEST* request, ULONG* cookie) PURE;
    // E_INVALIDARG while the pull is not finished; else its result and result object.
    STDMETHOD(GetPullResult)(ULONG cookie, REFIID riid, IUnknown** out, ULONG reserved) PURE;
    STDMETHOD(CancelPull)(ULONG cookie) PURE;

protected:
    ~IKQImagePuller() = default;
};

// What a source answers to a bounds request.
struct IKQBounds : IUnknown {
    STDMETHOD(GetSize)(float* width, float* height) PURE;
    STDMETHOD(GetPos)(float* x, float* y) PURE;

protected:
    ~IKQBounds() = default;
};

// The object two levels above a child, which gives the request-data interface to pull through.
struct IKQRequestSource : IUnknown {
    STDMETHOD(GetRequestInterface)(ULONG kind, REFIID riid, void** out) PURE;

protected:
    ~IKQRequestSource() = default;
};

// One pull at a time. Not reference counted: its owner makes and destroys it.
class CKQImageGraphPuller : public corbel_host::IKQNTEventNotifySync {
public:
    CKQImageGraphPuller();
    CKQImageGraphPuller(const CKQImageGraphPuller&) = delete;
    CKQImageGraphPuller& operator=(const CKQImageGraphPuller&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // The framework's call on the main thread once the pull's event is signalled.
    STDMETHODIMP Notify(void* userData) override;
    virtual ~CKQImageGraphPuller();

    // A pull still in flight is cancelled first. E_FAIL without the puller
    // service; E_ABORT when a synchronous pull is not answered in time.
    HRESULT Execute(IUnknown* object, ULONG portIndex, double time, ULONG flags, LONG width, LONG height,
                    GUID finalFormat);
    void Interrupt();
    bool IsPulling() const { return m_cookie != 0; }

    // How long a synchronous pull waits for the service (milliseconds).
    void SetSyncTimeout(DWORD milliseconds) { m_syncTimeout = milliseconds; }

protected:
    // Once for each finished pull; the image is released after the call.
    virtual void OnPulledImage(HRESULT result, IUnknown* image);

private:
    IKQImagePuller* GetImagePuller();
    HANDLE GetNTEvent();
    IUnknown* GetPort(IUnknown* object, ULONG index, ULONG flags, double& offset);
    void InstallNotifySink(bool install);
    void Deliver(HRESULT result, IUnknown* object);

    corbel_host::IKqFramework* m_framework = nullptr;
    IKQImagePuller* m_imagePuller = nullptr;
    HANDLE m_event = nullptr;
    ULONG m_cookie = 0;
    GUID m_finalFormat;
    DWORD m_syncTimeout = 60000;
};
