/*
 * Implements a scrubber made of a main, an upper and a lower track plus a changing set of markers,
 * each of them a track window of its own. Methods find a track by its id and talk to it through
 * the interface stored as a property of its window. Notifications from the tracks arrive in
 * Notify, which keeps the sender's id and passes the code to the parent, so the parent can ask
 * which track it came from. One range is meant for all tracks: SetTracksRange hands it to each,
 * and a new marker copies it from the upper track.
 */
#include "ctrl/scrubber.h"

#include "ctrl/module.h"

#include <wickel/module.h>
#include <wickel/notify.h>
#include <wickel/track_ctrl.h>

#include <platform/gdi_text.h>
#include <platform/guid.h>
#include <platform/variant.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace {

constexpr COLORREF kMask = 0xFF0000; // pure blue, left transparent
constexpr DWORD kTrackStyle = 0x1000D;
constexpr DWORD kMarkerStyle = 0x40;

// The markers are numbered for the whole process; the first one is 6.
int s_nNextMarkerId = 5;

// A strip of three thumb frames on the mask colour: the normal, the hidden
// and the highlighted face.
QImage ThumbStrip(int frameWidth, int height, QColor face)
{
    QImage strip(3 * frameWidth, height, QImage::Format_RGB32);
    strip.fill(QColor(0, 0, 255));
    QPainter painter(&strip);
    for (int frame = 0; frame < 3; ++frame) {
        // The hidden frame is painted in the mask colour itself, so nothing of it shows. Each face
        // leaves a one-pixel rim of mask colour: with a width of 7, frame 2 starts at x = 14 and
        // its face covers 15 to 19.
        const QColor colour = frame == 1 ? QColor(0, 0, 255) : frame == 2 ? face.lighter(140) : face;
        painter.fillRect(frame * frameWidth + 1, 1, frameWidth - 2, height - 2, colour);
    }
    return strip;
}

// The module's scrubber images, drawn once per process.
void RegisterImages()
{
    static const bool registered = [] {
        const HINSTANCE module = KqCtrlGetModuleInstance();
        QImage background(49, CScrubberCtrl::BackgroundHeight, QImage::Format_RGB32);
        background.fill(QColor(96, 94, 92));
        QPainter groove(&background);
        groove.fillRect(0, 9, 49, 4, QColor(40, 39, 38));
        // The painter has to finish with the image before the image is handed on.
        groove.end();
        KQCtlRegisterSkinImage(module, static_cast<int>(CScrubberCtrl::BackgroundBitmap), background);
        KQCtlRegisterBitmapImage(module, CScrubberCtrl::MainThumbBitmap, ThumbStrip(7, 17, QColor(230, 230, 230)));
        KQCtlRegisterBitmapImage(module, CScrubberCtrl::MainThumbAltBitmap, ThumbStrip(7, 17, QColor(230, 180, 60)));
        KQCtlRegisterBitmapImage(module, CScrubberCtrl::UpperThumbBitmap, ThumbStrip(8, 12, QColor(80, 160, 230)));
        KQCtlRegisterBitmapImage(module, CScrubberCtrl::LowerThumbBitmap, ThumbStrip(8, 12, QColor(230, 90, 80)));
        const QColor sets[3] = {QColor(240, 200, 40), QColor(90, 200, 90), QColor(200, 200, 200)};
        // Each set takes consecutive ids from its base, so image 3 of a set is base + 3, drawn
        // with darker(130). AddMarker and SetMarkerImage rely on this when they add the index to
        // the base.
        for (int set = 0; set < 3; ++set)
            for (int index = 0; index < CScrubberCtrl::MarkerImages; ++index)
                KQCtlRegisterBitmapImage(module, CScrubberCtrl::MarkerBitmaps[set] + static_cast<UINT>(index),
                                         ThumbStrip(7, 16, sets[set].darker(100 + 10 * index)));
        return true;
    }();
    (void)registered;
}

// Gives the track interface of a window, or null when the window is null, carries no KQCTLIFACE
// property or doesn't know the interface. The property must have been stored as an IUnknown
// pointer, since it is cast back to exactly that. The caller releases the result.
IKQTrackControl* TrackFace(HWND track)
{
    auto* object = track ? static_cast<IUnknown*>(KQCtlGetProp(track, L"KQCTLIFACE")) : nullptr;
    void* face = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IKQTrackControl, &face)))
        return nullptr;
    return static_cast<IKQTrackControl*>(face);
}

VARIANT R8Value(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

} // namespace

// The next marker gets id 6 again. Ids handed out earlier can then come up a second time, and
// GetTrack returns the first marker that matches.
void CScrubberCtrl::ResetMarkerIds()
{
    s_nNextMarkerId = 5;
}

CScrubberCtrl::CScrubberCtrl(QWidget* parent, int id) : QWidget(parent), m_id(id)
{
    RegisterImages();
    m_hwnd = KQCtlWindowFromWidget(this);
    KQCtlSetClassName(m_hwnd, L"KQScrubberCtrl");
    KQCtlSetDlgCtrlID(m_hwnd, id);
    // The cast goes through IKQScrubberControl, the same base QueryInterface uses for
    // IID_IUnknown. Readers of the property cast it back to IUnknown, so that type has to be the
    // one stored.
    IUnknown* self = static_cast<IUnknown*>(static_cast<IKQScrubberControl*>(this));
    // An interface already stored for this window is left in place.
    if (!KQCtlGetProp(m_hwnd, L"KQCTLIFACE"))
        KQCtlSetProp(m_hwnd, L"KQCTLIFACE", self);
    KQCtlSubclassThis(m_hwnd, nullptr, TRUE, nullptr);
    // The tracks' notifications come to this object's IKQCtlNotify.
    KQCtlSetProp(m_hwnd, L"KQCTLNOTIFY", self);

    m_cursors[0] = QCursor(Qt::SizeHorCursor);
    m_cursors[1] = QCursor(Qt::SplitHCursor);
    m_cursors[2] = QCursor(Qt::SplitHCursor);
    for (int track : {MainTrack, UpperTrack, LowerTrack})
        m_tracks[track] = MakeTrack(track);
    const HINSTANCE module = KqCtrlGetModuleInstance();
    SetUpTrack(m_tracks[MainTrack], MainThumbBitmap, 7, 3, &m_cursors[0], 0);
    SetUpTrack(m_tracks[UpperTrack], UpperThumbBitmap, 8, 7, &m_cursors[1], 0);
    SetUpTrack(m_tracks[LowerTrack], LowerThumbBitmap, 8, 1, &m_cursors[2], 0);
    m_images[MainTrack] = MainThumbBitmap;
    m_images[UpperTrack] = UpperThumbBitmap;
    m_images[LowerTrack] = LowerThumbBitmap;

    const int ids[1] = {static_cast<int>(BackgroundBitmap)};
    const RECT stretch{22, 0, 27, 0};
    m_background.Create(1, ids, &stretch, module);
    // The height is fixed before the first Layout, so that the tracks are placed within the final
    // rectangle.
    setFixedHeight(BackgroundHeight);
    Layout(rect());
    for (int track : {MainTrack, UpperTrack, LowerTrack})
        if (QWidget* widget = KQCtlWidgetFromWindow(m_tracks[track]))
            widget->show();
}

CScrubberCtrl::~CScrubberCtrl()
{
    // The track widgets are still alive here, as QWidget deletes its children only after this
    // body. Unsubscribing now keeps them from notifying an object that is already half destroyed.
    for (HWND track : m_tracks)
        if (track)
            KQCtlUnadvise(track);
    for (HWND marker : m_markers)
        KQCtlUnadvise(marker);
    // Both properties hold plain pointers to this object and must not outlast it.
    KQCtlRemoveProp(m_hwnd, L"KQCTLNOTIFY");
    KQCtlRemoveProp(m_hwnd, L"KQCTLIFACE");
}

HWND CScrubberCtrl::MakeTrack(int id)
{
    return KQCtlCreateWindow(L"kqnewtrackctrl", L"", KQ_WS_CHILD | KQ_WS_VISIBLE, id, this);
}

// Gives a track its style, thumb image, cursor and starting range, then subscribes this object to
// it. A window without a track interface is left as it is and isn't subscribed. The image id isn't
// recorded here, so callers enter it in m_images themselves.
void CScrubberCtrl::SetUpTrack(HWND track, UINT image, int frameWidth, int hot, const QCursor* cursor,
                               DWORD extraStyle)
{
    IKQTrackControl* face = TrackFace(track);
    if (!face)
        return;
    face->SetStyle(0, kTrackStyle | extraStyle);
    face->LoadThumbBitmap(KqCtrlGetModuleInstance(), image, frameWidth, hot, kMask);
    face->SetThumbCursor(cursor);
    // 0 to 100 is only the starting range; AddMarker replaces it with the range in use.
    const VARIANT low = R8Value(0.0);
    const VARIANT high = R8Value(100.0);
    face->SetRange(&low, &high);
    face->Release();
    KQCtlAdvise(track, static_cast<IKQCtlNotify*>(this));
}

STDMETHODIMP CScrubberCtrl::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IKQControl) || IsEqualGUID(iid, IID_IKQScrubberControl))
        *out = static_cast<IKQScrubberControl*>(this);
    else if (IsEqualGUID(iid, IID_IKQCtlNotify))
        *out = static_cast<IKQCtlNotify*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

STDMETHODIMP CScrubberCtrl::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = m_hwnd;
    return S_OK;
}

// The control reports no styles of its own, and a null pointer is accepted.
STDMETHODIMP CScrubberCtrl::GetStyle(DWORD* style)
{
    if (style)
        *style = 0;
    return S_FALSE;
}

// The three fixed ids index m_tracks directly; other ids are compared with the control ids of the
// markers. An unknown id gives null, for which TrackFace also gives null, so SetTrackValue with
// such an id sets nothing and still returns S_OK.
HWND CScrubberCtrl::GetTrack(int id) const
{
    if (id == MainTrack || id == UpperTrack || id == LowerTrack)
        return m_tracks[id];
    for (HWND marker : m_markers)
        if (KQCtlGetDlgCtrlID(marker) == id)
            return marker;
    return nullptr;
}

// Returns 0 for an id that has no track or no recorded image.
UINT CScrubberCtrl::GetTrackImage(int id) const
{
    const auto found = m_images.find(id);
    return GetTrack(id) && found != m_images.end() ? found->second : 0;
}

STDMETHODIMP CScrubberCtrl::GetNotifyingTrack(int* id)
{
    if (!id)
        return E_POINTER;
    *id = m_nLastNotifier;
    return S_OK;
}

void CScrubberCtrl::SetThumbImage(int id, UINT image, int frameWidth, int hot)
{
    if (IKQTrackControl* face = TrackFace(GetTrack(id))) {
        face->LoadThumbBitmap(KqCtrlGetModuleInstance(), image, frameWidth, hot, kMask);
        face->Release();
        // Recorded only when the track was found, so GetTrackImage doesn't report an image for a
        // track that never received it.
        m_images[id] = image;
    }
}

// Modes 1 to 3 choose thumb frame mode - 1, and mode 2 hides the widget as well: mode 3 shows the
// widget with frame 2, the highlighted face. Modes 4 and 5 swap the main thumb between its two
// bitmaps and do nothing for other tracks. Other modes are ignored, also with S_OK.
STDMETHODIMP CScrubberCtrl::SetTrackMode(int track, int mode)
{
    HWND window = GetTrack(track);
    if (mode >= 1 && mode <= 3) {
        if (IKQTrackControl* face = TrackFace(window)) {
            face->SetImageIndex(mode - 1);
            face->Release();
        }
        if (QWidget* widget = KQCtlWidgetFromWindow(window))
            widget->setVisible(mode != 2);
    } else if ((mode == 4 || mode == 5) && track == MainTrack) {
        SetThumbImage(MainTrack, mode == 4 ? MainThumbBitmap : MainThumbAltBitmap, 7, 3);
    }
    return S_OK;
}

// Reverses modes 1 to 3 of SetTrackMode by adding 1 to the frame number; modes 4 and 5 are not
// reported. When the track is unknown or its frame is outside 0 to 2, the output isn't written
// although S_OK is returned, so the caller should set it beforehand.
STDMETHODIMP CScrubberCtrl::GetTrackMode(int track, int* mode)
{
    if (!mode)
        return E_POINTER;
    if (IKQTrackControl* face = TrackFace(GetTrack(track))) {
        int frame = -1;
        face->GetImageIndex(&frame);
        face->Release();
        if (frame >= 0 && frame <= 2)
            *mode = frame + 1;
    }
    return S_OK;
}

STDMETHODIMP CScrubberCtrl::SetTracksRange(int, double minimum, double maximum)
{
    // While this flag is off paintEvent draws nothing. It goes back on after the last track has
    // its new range, and one update then paints the result.
    m_bPaintEnabled = FALSE;
    const VARIANT low = R8Value(minimum);
    const VARIANT high = R8Value(maximum);
    std::vector<HWND> all{m_tracks[UpperTrack], m_tracks[LowerTrack], m_tracks[MainTrack]};
    all.insert(all.end(), m_markers.begin(), m_markers.end());
    for (HWND track : all)
        if (IKQTrackControl* face = TrackFace(track)) {
            face->SetRange(&low, &high);
            face->Release();
        }
    m_bPaintEnabled = TRUE;
    update();
    return S_OK;
}

// The upper track answers for all, since SetTracksRange gives the three tracks and the markers the
// same range. The outputs stay untouched if that track has no interface.
STDMETHODIMP CScrubberCtrl::GetTracksRange(int, double* minimum, double* maximum)
{
    if (!minimum || !maximum)
        return E_POINTER;
    if (IKQTrackControl* face = TrackFace(m_tracks[UpperTrack])) {
        VARIANT low = R8Value(0.0);
        VARIANT high = R8Value(0.0);
        face->GetRange(&low, &high);
        face->Release();
        *minimum = low.dblVal;
        *maximum = high.dblVal;
    }
    return S_OK;
}

void CScrubberCtrl::Redraw(int id)
{
    if (QWidget* widget = KQCtlWidgetFromWindow(GetTrack(id)))
        widget->update();
}

STDMETHODIMP CScrubberCtrl::SetTrackValue(int track, double value)
{
    if (IKQTrackControl* face = TrackFace(GetTrack(track))) {
        const VARIANT v = R8Value(value);
        face->SetValue(&v);
        face->Release();
    }
    Redraw(track);
    // The main thumb stays drawn over the others.
    if (track != MainTrack)
        Redraw(MainTrack);
    return S_OK;
}

STDMETHODIMP CScrubberCtrl::GetTrackValue(int track, double* value)
{
    if (!value)
        return E_POINTER;
    // Starting from 0.0 makes an unknown track report 0. A value that comes back in another type
    // than VT_R8 is reported as 0 too.
    VARIANT v = R8Value(0.0);
    if (IKQTrackControl* face = TrackFace(GetTrack(track))) {
        face->GetValue(&v);
        face->Release();
    }
    *value = v.vt == VT_R8 ? v.dblVal : 0.0;
    return S_OK;
}

STDMETHODIMP CScrubberCtrl::SetMarkerImage(int track, int index, DWORD flags)
{
    // Bit 1 wins over bit 2, and neither picks the third set: flags 3 with index 2 gives
    // MarkerBitmaps[0] + 2. The index isn't checked here; images are registered only for 0 up to
    // MarkerImages - 1.
    const UINT base = (flags & 1) ? MarkerBitmaps[0] : (flags & 2) ? MarkerBitmaps[1] : MarkerBitmaps[2];
    SetThumbImage(track, base + static_cast<UINT>(index), 7, 4);
    return S_OK;
}

// Creates a marker track with the next id, gives it image, range and place, and sets its value
// last. The steps depend on each other, so keep their order.
STDMETHODIMP CScrubberCtrl::AddMarker(double value, int* id, int index, DWORD flags)
{
    m_bPaintEnabled = FALSE;
    const int markerId = ++s_nNextMarkerId;
    HWND marker = KQCtlCreateWindow(L"kqnewtrackctrl", L"", KQ_WS_CHILD | KQ_WS_VISIBLE, markerId, this);
    // On failure painting is switched back on and the output id stays unwritten, but the number
    // has been used up.
    if (!marker) {
        m_bPaintEnabled = TRUE;
        return E_FAIL;
    }
    if (id)
        *id = markerId;
    // The marker must be in the list before its value is set, because SetTrackValue finds it there
    // by id.
    m_markers.push_back(marker);
    const UINT base = (flags & 1) ? MarkerBitmaps[0] : (flags & 2) ? MarkerBitmaps[1] : MarkerBitmaps[2];
    SetUpTrack(marker, base + static_cast<UINT>(index), 7, 4, nullptr, kMarkerStyle);
    m_images[markerId] = base + static_cast<UINT>(index);
    double low = 0;
    double high = 0;
    // This overrides the 0 to 100 that SetUpTrack has just given, so the marker shares the scale
    // of the other tracks.
    GetTracksRange(0, &low, &high);
    if (IKQTrackControl* face = TrackFace(marker)) {
        const VARIANT a = R8Value(low);
        const VARIANT b = R8Value(high);
        face->SetRange(&a, &b);
        face->Release();
    }
    // Shown only once it has its image and range, so that it is never placed without them.
    if (QWidget* widget = KQCtlWidgetFromWindow(marker)) {
        widget->setGeometry(6, 4, width() - 9, height() - 4);
        widget->show();
    }
    m_bPaintEnabled = TRUE;
    // Set after the range, so that the value is taken on the final scale and not on the starting
    // one.
    SetTrackValue(markerId, value);
    return S_OK;
}

STDMETHODIMP CScrubberCtrl::RemoveMarker(int id)
{
    const auto found = std::find_if(m_markers.begin(), m_markers.end(),
                                    [id](HWND marker) { return KQCtlGetDlgCtrlID(marker) == id; });
    // The three fixed tracks aren't in this list, so their ids fail here and they can't be
    // removed.
    if (found == m_markers.end())
        return E_FAIL;
    SetTrackMode(id, 3);
    // The handle is copied first, because erasing invalidates the iterator.
    HWND marker = *found;
    m_markers.erase(found);
    m_images.erase(id);
    // Unsubscribed before the widget is deleted, so that a dying marker sends nothing to this
    // object.
    KQCtlUnadvise(marker);
    delete KQCtlWidgetFromWindow(marker);
    return S_OK;
}

STDMETHODIMP CScrubberCtrl::Notify(UINT id, IKQControl*, tagKQCTLCOMMANDNOTIFY code)
{
    // Stored before the parent is told, so that the parent can call GetNotifyingTrack from within
    // its handler.
    m_nLastNotifier = static_cast<int>(id);
    KQCtlParentNotify(m_hwnd, static_cast<UINT>(m_id), static_cast<UINT>(code), TRUE);
    return S_OK;
}

// Places the three fixed tracks over one another with slightly different left edges and a common
// right edge. For an area 200 wide starting at 0 the main track takes x = 6 with width 190, the
// upper 4 with 192 and the lower 8 with 188, so that all three end at 196.
void CScrubberCtrl::Layout(const QRect& area)
{
    const int l = area.left();
    const int t = area.top();
    const int w = area.width();
    const int h = area.height();
    const struct {
        int id;
        QRect place;
    } places[] = {{MainTrack, QRect(l + 6, t + 3, w - 10, h - 6)},
                  {UpperTrack, QRect(l + 4, t + 6, w - 8, h - 7)},
                  {LowerTrack, QRect(l + 8, t + 6, w - 12, h - 7)}};
    for (const auto& place : places)
        if (QWidget* widget = KQCtlWidgetFromWindow(m_tracks[place.id])) {
            widget->setGeometry(place.place);
            widget->update();
        }
}

void CScrubberCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout(rect());
}

void CScrubberCtrl::paintEvent(QPaintEvent*)
{
    if (!m_bPaintEnabled)
        return;
    QPainter painter(this);
    m_background.Draw(painter, RECT{0, 0, width(), height()}, 0, 0);
}

void CScrubberCtrl::mousePressEvent(QMouseEvent* event)
{
    // The main thumb jumps to the click.
    QWidget* main = KQCtlWidgetFromWindow(m_tracks[MainTrack]);
    if (IKQTrackControl* face = TrackFace(m_tracks[MainTrack])) {
        // PostClick gets a position relative to the main track, not to this widget: with the track
        // at x = 6, a click at 50 is passed on as 44.
        const QPoint inside = main ? main->mapFrom(this, event->position().toPoint()) : event->position().toPoint();
        face->PostClick(inside.x());
        face->Release();
    }
    QWidget::mousePressEvent(event);
}
