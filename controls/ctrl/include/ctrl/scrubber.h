// CScrubberCtrl, a horizontal scrubbing strip: a stretched background over
// which thumbs slide along one shared range. Three thumbs are fixed (the main
// position thumb, id 4, and two smaller ones below it, ids 2 and 3); numbered
// marker thumbs come and go at run time. Every thumb is a track control of
// its own; the strip lays them out, gives them their images and range, and
// passes their notifications on to its parent.
#pragma once

#include <wickel/faces.h>
#include <wickel/image_list.h>
#include <wickel/windows.h>

#include <platform/com.h>

#include <QCursor>
#include <QWidget>

#include <map>
#include <vector>

// {6A944000-3820-11D0-931E-00A024079957}
DEFINE_GUID(IID_IKQScrubberControl, 0x6A944000, 0x3820, 0x11D0, 0x93, 0x1E, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

struct IKQScrubberControl : IKQControl {
    STDMETHOD(GetNotifyingTrack)(int* id) PURE;
    // Modes 1 to 3 show frame 0 to 2 (2 hides the thumb); 4 and 5 pick the main thumb's image.
    STDMETHOD(SetTrackMode)(int track, int mode) PURE;
    STDMETHOD(GetTrackMode)(int track, int* mode) PURE;
    // The first argument is not used.
    STDMETHOD(SetTracksRange)(int unused, double minimum, double maximum) PURE;
    STDMETHOD(GetTracksRange)(int unused, double* minimum, double* maximum) PURE;
    STDMETHOD(SetTrackValue)(int track, double value) PURE;
    STDMETHOD(GetTrackValue)(int track, double* value) PURE;
    // Flags bit 0, else bit 1, else neither picks one of three marker image sets.
    STDMETHOD(SetMarkerImage)(int track, int index, DWORD flags) PURE;
    // E_FAIL when the marker cannot be made.
    STDMETHOD(AddMarker)(double value, int* id, int index, DWORD flags) PURE;
    // E_FAIL for an id that is no marker's.
    STDMETHOD(RemoveMarker)(int id) PURE;
    STDMETHOD(Reserved)(DWORD unused) PURE;

protected:
    ~IKQScrubberControl() = default;
};

class CScrubberCtrl : public QWidget, public IKQScrubberControl, public IKQCtlNotify {
public:
    static constexpr int MainTrack = 4;
    static constexpr int UpperTrack = 2;
    static constexpr int LowerTrack = 3;
    // Bitmap resources of the module's scrubber images.
    static constexpr UINT BackgroundBitmap = 14190;
    static constexpr UINT MainThumbBitmap = 14188;
    static constexpr UINT MainThumbAltBitmap = 14194;
    static constexpr UINT UpperThumbBitmap = 14189;
    static constexpr UINT LowerThumbBitmap = 14187;
    static constexpr UINT MarkerBitmaps[3] = {14300, 14308, 14316};
    static constexpr int MarkerImages = 8;
    static constexpr int BackgroundHeight = 22;

    explicit CScrubberCtrl(QWidget* parent = nullptr, int id = 0);
    ~CScrubberCtrl() override;
    CScrubberCtrl(const CScrubberCtrl&) = delete;
    CScrubberCtrl& operator=(const CScrubberCtrl&) = delete;

    HWND Window() const { return m_hwnd; }
    // The window of track 2, 3, 4 or of a marker; null for another id.
    HWND GetTrack(int id) const;
    // The bitmap the track's thumb was last given (0 for no such track).
    UINT GetTrackImage(int id) const;
    std::size_t MarkerCount() const { return m_markers.size(); }
    // Marker ids are numbered for the whole process; tests start again at 6.
    static void ResetMarkerIds();

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP SetValue(const VARIANT*) override { return S_FALSE; }
    STDMETHODIMP GetValue(VARIANT*) override { return S_FALSE; }
    STDMETHODIMP SetRange(const VARIANT*, const VARIANT*) override { return S_FALSE; }
    STDMETHODIMP GetRange(VARIANT*, VARIANT*) override { return S_FALSE; }
    STDMETHODIMP SetStyle(DWORD, DWORD) override { return S_FALSE; }
    STDMETHODIMP GetStyle(DWORD* style) override;
    STDMETHODIMP GetNotifyingTrack(int* id) override;
    STDMETHODIMP SetTrackMode(int track, int mode) override;
    STDMETHODIMP GetTrackMode(int track, int* mode) override;
    STDMETHODIMP SetTracksRange(int unused, double minimum, double maximum) override;
    STDMETHODIMP GetTracksRange(int unused, double* minimum, double* maximum) override;
    STDMETHODIMP SetTrackValue(int track, double value) override;
    STDMETHODIMP GetTrackValue(int track, double* value) override;
    STDMETHODIMP SetMarkerImage(int track, int index, DWORD flags) override;
    STDMETHODIMP AddMarker(double value, int* id, int index, DWORD flags) override;
    STDMETHODIMP RemoveMarker(int id) override;
    STDMETHODIMP Reserved(DWORD) override { return E_NOTIMPL; }
    // IKQCtlNotify: a track's notification, passed on as the strip's own.
    STDMETHODIMP Notify(UINT id, IKQControl* control, tagKQCTLCOMMANDNOTIFY code) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    HWND MakeTrack(int id);
    void SetUpTrack(HWND track, UINT image, int frameWidth, int hot, const QCursor* cursor, DWORD extraStyle);
    void SetThumbImage(int id, UINT image, int frameWidth, int hot);
    void Layout(const QRect& area);
    void Redraw(int id);

    HWND m_hwnd = nullptr;
    int m_id = 0;
    HWND m_tracks[5] = {};
    std::vector<HWND> m_markers;
    std::map<int, UINT> m_images;
    int m_nLastNotifier = 0;
    QCursor m_cursors[3];
    CKqImageList m_background;
    BOOL m_bPaintEnabled = TRUE;
};
