// Thumbnails of what an output port of a media graph shows at a time: one
// manager per process keeps, per port, the thumbnails rendered so far by
// frame number, renders a missing one at once through a graph puller or in
// the background (the requester's sink is told when it is done), and forgets
// thumbnails and pending requests of a time span when the port's content
// changes. Every operation may be called from any thread; a port forgets on
// the thread that made it, where forgets from other threads are delivered.
#pragma once

#include <corbel/image_graph_puller.h>
#include <kestral/time_span.h>

#include <platform/com.h>
#include <platform/gdi.h>

struct IKQImage;
struct IKQRequestData;
class CVTNRequest;

// {12E2D8FD-1B94-4C63-83F4-A75B65D3C1D8}
DEFINE_GUID(IID_IKQVTNNotify, 0x12E2D8FD, 0x1B94, 0x4C63, 0x83, 0xF4, 0xA7, 0x5B, 0x65, 0xD3, 0xC1, 0xD8);

// The requester of a background thumbnail: told on the port's thread once the
// request ended, its status (and image, on success) in the request.
struct IKQVTNNotify : IUnknown {
    STDMETHOD(OnRequestComplete)(CVTNRequest* request) PURE;

protected:
    ~IKQVTNNotify() = default;
};

// The manager's attribute bit: only cached thumbnails, nothing is rendered or requested.
constexpr DWORD KQVTN_CACHED_ONLY = 0x1;

// A thumbnail image and its size; an empty one has none (0 x 0).
class CVTNImage {
public:
    CVTNImage() = default;
    // Takes a reference to the image (null gives an empty one).
    explicit CVTNImage(IKQImage* image);
    CVTNImage(const CVTNImage& other);
    CVTNImage& operator=(const CVTNImage& other);
    ~CVTNImage();

    // The image with an added reference; null for an empty one.
    IKQImage* GetImage() const;
    SIZE GetSize() const { return SIZE{m_width, m_height}; }
    bool IsEmpty() const { return m_pImage == nullptr; }

private:
    LONG m_width = 0;
    LONG m_height = 0;
    IKQImage* m_pImage = nullptr;
};

// One background request, pooled by the manager.
class CVTNRequest {
public:
    // Null when memory is short.
    static CVTNRequest* CreateInstance(tagKQTIMEFORMAT format);
    static void DeleteInstance(CVTNRequest* request);
    CVTNRequest(const CVTNRequest&) = delete;
    CVTNRequest& operator=(const CVTNRequest&) = delete;

    // Forgets the job, the frame and the interfaces; the status goes back to S_FALSE.
    void Cleanup();
    // The span's format (rate 1), after a Cleanup.
    void SetFormat(tagKQTIMEFORMAT format);

    const CKQTimeSpan& GetSpan() const { return m_span; }
    LONG GetFrame() const { return m_nFrame; }
    ULONG GetJobId() const { return m_nJobId; }
    HRESULT GetStatus() const { return m_hrStatus; }
    // The finished image with an added reference; null before it is there.
    IKQImage* GetImage() const;
    HANDLE GetEvent() const { return m_hEvent; }

private:
    friend class CVTNManager;
    friend class CVTNPort;
    explicit CVTNRequest(tagKQTIMEFORMAT format);
    ~CVTNRequest();

    CKQTimeSpan m_span;
    ULONG m_nJobId = 0;
    LONG m_nFrame = 0;
    IKQRequestData* m_pData = nullptr;
    IKQImage* m_pImage = nullptr;
    IKQVTNNotify* m_pSink = nullptr;
    HANDLE m_hEvent = nullptr;
    // What the background puller is handed: pointers keep their full width.
    tagKQIMAGEPULLREQUEST m_block{};
    HRESULT m_hrStatus = S_FALSE;
};

class CVTNPort;

class CVTNManager {
public:
    static HRESULT CreateInstance(CVTNManager** manager);
    // The manager with an added reference; null when there is none (it is never made here).
    static CVTNManager* GetInstance();
    ULONG AddRef();
    ULONG Release();

    DWORD GetAttributes() const;
    // Adds bits; none is ever cleared.
    void SetAttributes(DWORD bits);

    // A pooled request given the format, or a new one.
    CVTNRequest* GetRequest(tagKQTIMEFORMAT format);
    void FreeRequest(CVTNRequest* request);
    // Back to the manager's pool, or destroyed when there is no manager.
    static HRESULT DeleteInstance(CVTNRequest* request);

    // `port` answers IKQRequestData and IKQMediaPort; `size` is in pixels.
    // The cached thumbnail of the frame, else one rendered now (S_FALSE and
    // no image when it cannot be).
    HRESULT GetThumbnail(IUnknown* port, const CKQTime& time, SIZE size, IKQImage** image);
    // The cached thumbnail, else S_FALSE and a background request whose end
    // reaches `sink` (IKQVTNNotify); S_OK without an image while one is pending.
    HRESULT GetThumbnail(IUnknown* port, const CKQTime& time, SIZE size, IUnknown* sink, IKQImage** image);
    HRESULT Forget(IUnknown* port, const CKQTimeSpan& span);
    HRESULT ForgetPending(IUnknown* port);

    // The number of ports the manager keeps (a port goes once its cache is empty).
    int GetPortCount();

private:
    friend class CVTNPort;
    CVTNManager();
    virtual ~CVTNManager();
    CVTNManager(const CVTNManager&) = delete;
    CVTNManager& operator=(const CVTNManager&) = delete;

    HRESULT LookupPort(IUnknown* port, CVTNPort** found);
    CVTNPort* FindPort(IUnknown* port);
    void DropPortIfEmpty(IUnknown* identity, CVTNPort* port);
    // A forget that a port posted to itself, delivered by the notifier.
    void ForgetDelivered(CVTNPort* port, const CKQTimeSpan& span);

    static CVTNManager* s_pvtnManager;
    struct State;
    State* m_pState;
};
