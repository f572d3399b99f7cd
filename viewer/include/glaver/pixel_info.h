// The pixel-information readout: in the lower right corner of the viewer,
// the position under the mouse and the colour of the picture's pixel there,
// each channel in the colour space chosen for colour display. It follows the
// mouse through the viewer's calls, reads the pixel from the viewer's image
// cache and follows the colour-space setting through a notification.
#pragma once

#include <glaver/objects.h>
#include <glaver/viewer_layers.h>

#include <corbel/color_picker.h>
#include <corbel/coord_converter.h>
#include <corbel/host_framework.h>
#include <corbel/notifier.h>
#include <corbel/session_services.h>
#include <kestral/colour.h>

#include <string>


// Where the readout sits: this far from the right edge while it is narrow.
constexpr LONG VW_PIXELINFO_RIGHT = 147;
constexpr LONG VW_PIXELINFO_NARROW = 127;
constexpr LONG VW_PIXELINFO_MARGIN = 20;

class CVWDebugInfo : public CKQVWObject,
                     public corbel_host::IKQNTEventNotifySync,
                     public IKqNotifySink,
                     public IVWImageCacheClient {
public:
    CVWDebugInfo();
    ~CVWDebugInfo() override;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQVWObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQVWObject::Release(); }

    BOOL IsA(REFGUID classId) const override;
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void SetUserToView(const tagVWTRANSFO4& t) override;
    void OnRender(IViewerSurface* surface) override;

    void UpdateMouseValue(const tagVWPOINT2D& p, ULONG flags);
    void UpdateTransferValue(double value, ULONG flags);
    void UpdateRGBAValue();
    // The tools layer hands it the viewer's image cache.
    void SetImageCache(IUnknown* object) override;
    void SetTextColor(COLORREF colour) { m_textColor = colour; }

    // A change of the colour-space property (IKqNotifySink).
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    // The image cache's event was set (IKQNTEventNotifySync).
    STDMETHODIMP Notify(void* reserved) override;

    const wchar_t* GetText() const { return m_text; }
    const qbILColor& GetPixelColor() const { return m_color; }
    // The pixel box of a text of that size for a viewport of cx x cy pixels.
    static RECT TextRect(const SIZE& text, LONG cx, LONG cy);
    SIZE GetStrInfoSize() const;

private:
    void UpdateText(ULONG flags);
    void UpdateInfo(const std::wstring& text, ULONG flags);
    void DisplayColorSpaceChanged(LONG mode);
    bool ViewportSize(LONG* cx, LONG* cy) const;

    double m_transfer = 0;
    tagVWPOINT2D m_mouse{0, 0};
    double m_shown[2] = {0, 0};
    qbILColor m_color{0, 0, 0, 0};
    COLORREF m_textColor = 0xFFFFFF;
    BSTR m_text = nullptr;
    KQCoordConverter m_converter{1.0, 1.0, nullptr};
    IKQImageCache* m_pCache = nullptr;
    CKQNTEventHelper m_event;
    CKQNotifierHelper m_notifier;
    LONG m_mode = 0;
    std::wstring m_template;
    bool m_bHavePropertyName = false;
    std::wstring m_propertyName;
};
