/*
 * Presents a set of curves as one: the manager holds member curves and a summary curve that merges
 * their keys. Members count in their own time, the summary in that time plus m_timelineOffset. A
 * change marks the summary out of date and posts a notification to the manager itself; its arrival
 * runs Rebuild and tells the sinks, and a read that comes sooner rebuilds first. m_lock guards the
 * shared state, but key edits and sink calls run on copies of the lists with the lock released. An
 * interactive move shows only in the summary until EndMoveKeys writes it to the members.
 */
#include "animation/meta_curve_mgr.h"

#include "class_table.h"

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/ui_helpers.h>

#include <kestral/time_value.h>

#include <algorithm>
#include <cwchar>
#include <string>

namespace dovrik {

using platform::ComPtr;

namespace {

// Posted to the manager itself: rebuild the summary and tell the sinks.
constexpr ULONG kSummaryOutOfDate = 32131;
constexpr ULONG kPostQueued = KQ_XTHREAD_POST_QUEUE | KQ_XTHREAD_POST_FROM_OTHER_THREADS;
constexpr const wchar_t* kTimeFormatChange = L"KQTIMEFORMAT_CHANGE";
constexpr const wchar_t* kTimelineTimeChange = L"KQ Global-TimelineTimeMayHaveChanged";
// The frame grid when the content names none.
constexpr auto kDefaultFormat = static_cast<tagKQTIMEFORMAT>(10);
constexpr int kNameLength = 341;

// COM gives one IUnknown pointer per object, so two interface pointers belong to the same object
// exactly when their keys are equal. Null comes back both for a null object and for a failed
// query; Advise and Unadvise tell the two apart by their argument.
IUnknown* IdentityKey(IUnknown* object)
{
    if (!object)
        return nullptr;
    ComPtr<IUnknown> identity;
    if (FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())))
        return nullptr;
    return identity.get(); // compared only, never called
}

// A member is named by its identifier number and text.
struct Identifier {
    GUID clsid = CLSID_KQMetaCurveMgr;
    ULONG number = 0;
    // One element longer than the length passed to GetIdentifier, and zeroed, so the text still
    // ends when all 341 places are filled.
    wchar_t name[kNameLength + 1] = {};

    explicit Identifier(IKQMetaCurve* curve) { curve->GetIdentifier(&clsid, &number, name, kNameLength); }
    bool operator==(const Identifier& other) const
    {
        // The clsid is left out: two curves with the same number and name count as one member even
        // if their clsids differ.
        return number == other.number && std::wcscmp(name, other.name) == 0;
    }
};

tagKQTIMEFORMAT ProjectFormat()
{
    ComPtr<IKQContent> content;
    if (FAILED(KQContentGetContent(content.put())) || !content)
        return kDefaultFormat;
    VARIANT rate;
    VariantInit(&rate);
    tagKQTIMEFORMAT format = kDefaultFormat;
    // The property may come in another variant type, so it is converted in place to a 32-bit
    // integer. If reading or converting fails, the default format stands.
    if (SUCCEEDED(content->GetProperty(L"Project Frame Rate", &rate)) &&
        SUCCEEDED(VariantChangeType(&rate, &rate, 0, VT_I4)))
        format = static_cast<tagKQTIMEFORMAT>(rate.lVal);
    VariantClear(&rate);
    return format;
}

double RoundToFrame(double t, tagKQTIMEFORMAT format)
{
    double rounded = t;
    // On failure the time is used as it came, so callers get a usable number in either case.
    if (FAILED(KQRoundFrameBoundery(t, &rounded, format)))
        return t;
    return rounded;
}

double HalfFrame(tagKQTIMEFORMAT format)
{
    // The length of one frame in seconds, halved: at 25 frames per second a frame is 0.04 and the
    // result 0.02. It serves as the tolerance for matching keys to a frame.
    return CKQTime(format, 1.0).GetSeconds() * 0.5;
}

} // namespace

CKQMetaCurveMgr::CKQMetaCurveMgr() : m_moduleLocked(MetaCurveMgrFactory::LockModule())
{
}

// Holds the setup that can fail, apart from the constructor. The notifier and the summary are
// required. On failure the object may be half set up; the destructor tests each pointer and copes
// with that.
HRESULT CKQMetaCurveMgr::Construct()
{
    HRESULT hr = KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&m_notifier));
    if (FAILED(hr) || !m_notifier) {
        m_notifier = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    m_notifier->Register(static_cast<IKqNotifySink*>(this), kTimeFormatChange, nullptr);
    m_notifier->Register(static_cast<IKqNotifySink*>(this), kTimelineTimeChange, nullptr);
    CKQSummaryMetaCurve* summary = nullptr;
    hr = CKQSummaryMetaCurve::CreateInstance(&summary);
    // Stored even when the call failed, so that the destructor releases whatever was created.
    if (summary)
        m_summary = summary;
    if (FAILED(hr))
        return hr;
    m_timelineOffset = TimelineOffset();
    // Without an undo manager edits still apply; they are simply not recorded.
    if (FAILED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, reinterpret_cast<void**>(&m_undo))))
        m_undo = nullptr;
    return S_OK;
}

CKQMetaCurveMgr::~CKQMetaCurveMgr()
{
    // Both registrations are withdrawn before anything else is released, so that no named
    // notification reaches a manager that is being taken down.
    if (m_notifier) {
        m_notifier->Unregister(static_cast<IKqNotifySink*>(this), kTimeFormatChange);
        m_notifier->Unregister(static_cast<IKqNotifySink*>(this), kTimelineTimeChange);
        m_notifier->Release();
    }
    for (IKQMetaCurve* member : m_members) {
        // Unadvise comes before Release, since the member may go away with this reference and
        // would otherwise still list the manager as a sink.
        member->Unadvise(static_cast<IKQMetaCurveNotifySink*>(this));
        member->Release();
    }
    if (m_xthread) {
        // A posted notification may still be waiting; it must be cancelled, or it would be
        // delivered to a destroyed object.
        m_xthread->CancelSinkNotifications(static_cast<IKQXThreadNotifySink*>(this));
        m_xthread->Release();
    }
    if (m_summary)
        m_summary->Release();
    if (m_undo)
        m_undo->Release();
    if (m_moduleLocked)
        MetaCurveMgrFactory::UnlockModule();
}

STDMETHODIMP CKQMetaCurveMgr::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IKQMetaCurveMgr || riid == IID_IKQMetaCurve)
        *ppv = static_cast<IKQMetaCurveMgr*>(this);
    else if (riid == IID_IKQMetaCurveNotifySink)
        *ppv = static_cast<IKQMetaCurveNotifySink*>(this);
    else if (riid == IID_IKQXThreadNotifySink)
        *ppv = static_cast<IKQXThreadNotifySink*>(this);
    else
        return CKQCOMObject::QueryInterface(riid, ppv);
    AddRef();
    return S_OK;
}

// ---- Reading -------------------------------------------------------------------

STDMETHODIMP CKQMetaCurveMgr::GetType(GUID* type)
{
    if (!type)
        return E_POINTER;
    *type = KQMETACURVE_TYPE_Manager;
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch)
{
    if (clsid)
        *clsid = KQMETACURVE_TYPE_Manager;
    if (cookie)
        *cookie = 0;
    if (name && cch > kNameLength)
        StringFromGUID2(KQMETACURVE_TYPE_Manager, name, cch);
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::GetNumKeys(ULONG* count)
{
    if (!count)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    // A change may be marked while its notification is still waiting, so the summary is brought up
    // to date here. The sinks are not told by this; the waiting notification still does that.
    if (m_pending)
        Rebuild();
    return m_summary->GetNumKeys(count);
}

STDMETHODIMP CKQMetaCurveMgr::GetKeyParameter(UINT index, double* time)
{
    if (!time)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    if (m_pending)
        Rebuild();
    // The time returned is the summary's, with the timeline offset in it, unlike the times that
    // the members return.
    return m_summary->GetKeyParameter(index, time);
}

// ---- Key edits -----------------------------------------------------------------

STDMETHODIMP CKQMetaCurveMgr::SetKey(double time, double tolerance, BOOL undo, IUnknown* sender)
{
    return EditEach(time, tolerance, undo, sender, false);
}

STDMETHODIMP CKQMetaCurveMgr::RemoveKey(double time, double tolerance, BOOL undo, IUnknown* sender)
{
    return EditEach(time, tolerance, undo, sender, true);
}

// Shared body of SetKey and RemoveKey. The members are edited with m_lock released, because a
// member's change report comes back through OnMetaCurveChanged, which takes the lock.
HRESULT CKQMetaCurveMgr::EditEach(double time, double tolerance, BOOL undo, IUnknown* sender, bool remove)
{
    Members members;
    double local = 0.0;
    bool opened = false;
    {
        std::lock_guard hold(m_lock);
        if (m_members.empty())
            return S_FALSE;
        // Converts to the members' time: with an offset of 2.0, a time of 12.0 becomes 10.0, which
        // is then put on the frame grid.
        local = RoundToFrame(time - m_timelineOffset, ProjectFormat());
        // Remembered so that CloseComplex closes only what was really opened; without undo nothing
        // is open.
        opened = OpenComplex(undo) == S_OK;
        members = Snapshot();
    }
    IUnknown* self = static_cast<IKQMetaCurveMgr*>(this);
    // The members see the manager as the sender. The real sender is named below, when the manager
    // marks its own summary.
    for (auto& member : members)
        remove ? member->RemoveKey(local, tolerance, undo, self) : member->SetKey(local, tolerance, undo, self);
    std::lock_guard hold(m_lock);
    CloseComplex(opened);
    MarkOutOfDate(sender);
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::RemoveAllKeys(BOOL undo, IUnknown* sender)
{
    Members members;
    bool opened = false;
    {
        std::lock_guard hold(m_lock);
        opened = OpenComplex(undo) == S_OK;
        // The loop runs on a copy, because m_members may change once the lock is released.
        members = Snapshot();
    }
    for (auto& member : members)
        member->RemoveAllKeys(undo, static_cast<IKQMetaCurveMgr*>(this));
    std::lock_guard hold(m_lock);
    CloseComplex(opened);
    MarkOutOfDate(sender);
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::MoveKeys(double* times, UINT count, double offset, double tolerance, BOOL undo,
                                       IUnknown* sender)
{
    if (!times)
        return E_POINTER;
    Members members;
    bool opened = false;
    {
        std::lock_guard hold(m_lock);
        opened = OpenComplex(undo) == S_OK;
        members = Snapshot();
    }
    // The members tell the manager of their own moves.
    for (auto& member : members)
        member->MoveKeys(times, count, offset, tolerance, undo, sender);
    std::lock_guard hold(m_lock);
    CloseComplex(opened);
    return S_OK;
}

// ---- Copy, cut and paste -----------------------------------------------------------

STDMETHODIMP CKQMetaCurveMgr::CopyKeys(double start, double end, int, BYTE** data, ULONG* size)
{
    if (!data || !size)
        return E_POINTER;
    return CutCopy(start, end, data, size, FALSE, nullptr, false);
}

STDMETHODIMP CKQMetaCurveMgr::CutKeys(double start, double end, int, BYTE** data, ULONG* size, BOOL undo,
                                      IUnknown* sender)
{
    if (!data || !size)
        return E_POINTER;
    return CutCopy(start, end, data, size, undo, sender, true);
}

STDMETHODIMP CKQMetaCurveMgr::CopyKeysToClipboard(double start, double end)
{
    return CutCopy(start, end, nullptr, nullptr, FALSE, nullptr, false);
}

STDMETHODIMP CKQMetaCurveMgr::CutKeysToClipboard(double start, double end, LONG, IUnknown* sender)
{
    return CutCopy(start, end, nullptr, nullptr, FALSE, sender, true);
}

// Shared body of the copy and cut methods. A null data pointer selects the clipboard as the
// target. The range is first narrowed to the keys inside it, then each member that overlaps it
// adds one block to the clip.
HRESULT CKQMetaCurveMgr::CutCopy(double start, double end, BYTE** data, ULONG* size, BOOL undo, IUnknown* sender,
                                 bool cut)
{
    Members taking;
    double earliest = 0.0;
    double latest = 0.0;
    bool opened = false;
    {
        std::lock_guard hold(m_lock);
        if (m_members.empty())
            return E_UNEXPECTED;
        const double from = start - m_timelineOffset;
        const double to = end - m_timelineOffset;
        // The bounds start turned round so that min and max can close in on the keys. For a range
        // of 1.0 to 5.0 and keys at 0.5, 2.0, 4.0 and 7.0, earliest goes from 5.0 to 2.0 and
        // latest from 1.0 to 4.0.
        earliest = to;
        latest = from;
        bool found = false;
        for (IKQMetaCurve* member : m_members) {
            ULONG n = 0;
            double first = 0.0;
            double last = 0.0;
            // The test for zero keys must come before n - 1, which would wrap round in an unsigned
            // number. First and last key bound the member only if its keys are in ascending order.
            if (FAILED(member->GetNumKeys(&n)) || n == 0 || FAILED(member->GetKeyParameter(0, &first)) ||
                FAILED(member->GetKeyParameter(n - 1, &last)) || last < from || first > to)
                continue;
            taking.emplace_back(member);
            for (ULONG i = 0; i < n; ++i) {
                double t = 0.0;
                // A key exactly at from does not count for the narrowing, one exactly at to does.
                if (FAILED(member->GetKeyParameter(i, &t)) || t <= from || t > to)
                    continue;
                earliest = std::min(earliest, t);
                latest = std::max(latest, t);
                found = true;
            }
        }
        // Without a key inside, the members would be asked for the range
        // turned round; there is nothing to copy.
        if (!found && from < to)
            return S_FALSE;
        opened = cut && OpenComplex(undo) == S_OK;
    }
    const int several = taking.size() > 1 ? 1 : 0;
    CWriteMultiCurveClipData clip;
    int added = 0;
    for (auto& member : taking) {
        Identifier id(member.get());
        GUID type = GUID_NULL;
        member->GetType(&type);
        BYTE* block = nullptr;
        ULONG blockSize = 0;
        const HRESULT hr = cut ? member->CutKeys(earliest, latest, several, &block, &blockSize, TRUE, sender)
                               : member->CopyKeys(earliest, latest, several, &block, &blockSize);
        if (hr == S_OK && block && clip.AddCurve(id.clsid, id.name, type, 0, 0, block, blockSize))
            ++added;
        // Freed in each round, whether or not the block was added; CoTaskMemFree accepts null.
        CoTaskMemFree(block);
    }
    {
        std::lock_guard hold(m_lock);
        // Closed before any of the returns below, so that an empty result does not leave the
        // complex event open.
        CloseComplex(opened);
    }
    if (!added)
        return E_UNEXPECTED;
    if (data) {
        unsigned long length = 0;
        // The caller's size is written only once the buffer has been made.
        if (!clip.GetFinalClipDataBuffer(reinterpret_cast<void**>(data), &length))
            return E_OUTOFMEMORY;
        *size = length;
        return S_OK;
    }
    // Without a clipboard nothing was copied, and the caller hears so.
    return clip.WriteDataToClipboard() ? S_OK : E_FAIL;
}

STDMETHODIMP CKQMetaCurveMgr::PasteKeys(double start, double end, const BYTE* data, ULONG size, BOOL undo,
                                        IUnknown* sender)
{
    // Lives to the end of the method, so the wait cursor also covers the early returns.
    CKQWaitCursor wait;
    Members members;
    bool opened = false;
    {
        std::lock_guard hold(m_lock);
        if (m_members.empty())
            return E_UNEXPECTED;
    }
    // Null data goes in with a size of 0, whatever size the caller passed.
    CReadMultiCurveClipData clip(data, data ? size : 0);
    if (!clip.IsCurveOnClipboard())
        return S_FALSE;
    {
        std::lock_guard hold(m_lock);
        opened = OpenComplex(undo) == S_OK;
        // Taken anew after the clip has been read, because the lock was released meanwhile and the
        // members may have changed.
        members = Snapshot();
    }
    const int single = members.size() == 1 ? 1 : 0;
    for (auto& member : members) {
        Identifier id(member.get());
        GUID type = GUID_NULL;
        member->GetType(&type);
        // A member for which the clip holds nothing suitable is passed over and does not stop the
        // paste for the others.
        if (!clip.PasteAvailableForCurve(id.clsid, id.name, type, 0, single))
            continue;
        int whole = 0;
        void* block = nullptr;
        unsigned long blockSize = 0;
        if (clip.GetCurveBufferForPaste(id.clsid, id.name, single, &whole, &block, &blockSize) && block)
            member->PasteKeys(start, end, static_cast<const BYTE*>(block), blockSize, TRUE, sender);
        // The block belongs to this loop even when nothing was pasted from it.
        CoTaskMemFree(block);
    }
    std::lock_guard hold(m_lock);
    CloseComplex(opened);
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::PasteKeysAt(double start, double end, BOOL undo, IUnknown* sender)
{
    double offset = 0.0;
    {
        std::lock_guard hold(m_lock);
        offset = m_timelineOffset;
    }
    // PasteKeys hands its times to the members unchanged, so the offset is taken off here: with an
    // offset of 2.0, a paste at 12.0 to 14.0 becomes 10.0 to 12.0.
    return PasteKeys(start - offset, end - offset, nullptr, 0, undo, sender);
}

STDMETHODIMP CKQMetaCurveMgr::CanPaste()
{
    std::lock_guard hold(m_lock);
    if (m_members.empty())
        return S_FALSE;
    CReadMultiCurveClipData clip;
    if (!clip.IsCurveOnClipboard())
        return S_FALSE;
    const int single = m_members.size() == 1 ? 1 : 0;
    // One member that can take a curve is enough. This asks the same question as PasteKeys, with
    // the same arguments, but fetches no data.
    for (IKQMetaCurve* member : m_members) {
        Identifier id(member);
        GUID type = GUID_NULL;
        member->GetType(&type);
        if (clip.PasteAvailableForCurve(id.clsid, id.name, type, 0, single))
            return S_OK;
    }
    return S_FALSE;
}

// ---- Listeners -----------------------------------------------------------------

STDMETHODIMP CKQMetaCurveMgr::Advise(IUnknown* sink)
{
    IUnknown* identity = IdentityKey(sink);
    if (!identity)
        return sink ? E_NOINTERFACE : E_POINTER;
    std::lock_guard hold(m_lock);
    // A sink is listed once however often it is advised, so a single Unadvise ends its
    // notifications. The list holds no reference, so a sink must unadvise before it is destroyed.
    if (std::find(m_sinks.begin(), m_sinks.end(), identity) == m_sinks.end())
        m_sinks.push_back(identity);
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::Unadvise(IUnknown* sink)
{
    IUnknown* identity = IdentityKey(sink);
    if (!identity)
        return sink ? E_NOINTERFACE : E_POINTER;
    std::lock_guard hold(m_lock);
    auto it = std::find(m_sinks.begin(), m_sinks.end(), identity);
    if (it == m_sinks.end())
        return S_FALSE;
    m_sinks.erase(it);
    return S_OK;
}

// The lock must not be held by the caller's own scope here. The list is copied and each sink gets
// a reference under the lock, then the calls are made without it, so a sink may advise, unadvise
// or read the manager from its callback.
void CKQMetaCurveMgr::TellSinks(IUnknown* except)
{
    std::vector<IUnknown*> sinks;
    {
        std::lock_guard hold(m_lock);
        sinks = m_sinks;
        for (IUnknown* sink : sinks)
            sink->AddRef();
    }
    IUnknown* self = static_cast<CKQCOMObject*>(this);
    for (IUnknown* sink : sinks) {
        ComPtr<IKQMetaCurveNotifySink> face;
        // Compares identity pointers, so except must come from IdentityKey; another interface
        // pointer of the same object might not match. Null leaves nobody out.
        if (sink != except && SUCCEEDED(sink->QueryInterface(IID_IKQMetaCurveNotifySink, face.put_void())) && face)
            face->OnMetaCurveChanged(self, 1);
        sink->Release();
    }
}

// ---- Members -------------------------------------------------------------------

CKQMetaCurveMgr::Members CKQMetaCurveMgr::Snapshot() const
{
    Members members;
    for (IKQMetaCurve* member : m_members)
        members.emplace_back(member);
    return members;
}

bool CKQMetaCurveMgr::HasMember(IKQMetaCurve* curve) const
{
    const Identifier wanted(curve);
    return std::any_of(m_members.begin(), m_members.end(),
                       [&](IKQMetaCurve* member) { return Identifier(member) == wanted; });
}

// Takes a reference and starts listening; removal undoes both. It neither looks for duplicates nor
// marks the summary, which is left to the callers, and m_lock must be held.
void CKQMetaCurveMgr::Append(IKQMetaCurve* curve)
{
    curve->AddRef();
    m_members.push_back(curve);
    curve->Advise(static_cast<IKQMetaCurveNotifySink*>(this));
}

STDMETHODIMP CKQMetaCurveMgr::AddCurve(IKQMetaCurve* curve, IUnknown* sender)
{
    if (!curve)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    if (HasMember(curve))
        return S_FALSE;
    Append(curve);
    MarkOutOfDate(sender);
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::AddCurves(IKQMetaCurve** curves, ULONG count, BOOL checkDuplicates, IUnknown* sender)
{
    if (!curves)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    // Only the members present before this call are compared. With three members and a batch that
    // holds the same new curve twice, both copies are added, since the search ends after the
    // third.
    const auto present = static_cast<std::ptrdiff_t>(m_members.size());
    for (ULONG i = 0; i < count; ++i) {
        IKQMetaCurve* curve = curves[i];
        if (!curve)
            continue;
        if (checkDuplicates) {
            const Identifier wanted(curve);
            // The end is worked out from begin() in each round, because Append may move the
            // vector's storage.
            if (std::any_of(m_members.begin(), m_members.begin() + present,
                            [&](IKQMetaCurve* member) { return Identifier(member) == wanted; }))
                continue;
        }
        Append(curve);
    }
    MarkOutOfDate(sender);
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::RemoveCurve(IKQMetaCurve* curve, IUnknown* sender)
{
    if (!curve)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    const Identifier wanted(curve);
    // The match is by identifier, so the member found may be another object than the one passed
    // in. Unadvise and Release therefore go to the stored pointer.
    auto it = std::find_if(m_members.begin(), m_members.end(),
                           [&](IKQMetaCurve* member) { return Identifier(member) == wanted; });
    if (it != m_members.end()) {
        IKQMetaCurve* member = *it;
        m_members.erase(it);
        member->Unadvise(static_cast<IKQMetaCurveNotifySink*>(this));
        member->Release();
    }
    // Reached also when no member matched; the call still succeeds.
    MarkOutOfDate(sender);
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::RemoveAllCurves(IUnknown* sender)
{
    std::lock_guard hold(m_lock);
    if (m_members.empty())
        return S_FALSE;
    std::vector<IKQMetaCurve*> members;
    // The list is emptied first, so the manager no longer counts these curves as members while
    // they are being let go.
    members.swap(m_members);
    for (IKQMetaCurve* member : members) {
        member->Unadvise(static_cast<IKQMetaCurveNotifySink*>(this));
        member->Release();
    }
    MarkOutOfDate(sender);
    return S_OK;
}

// ---- Interactive move ------------------------------------------------------------

STDMETHODIMP CKQMetaCurveMgr::BeginMoveKeys(double* times, UINT count, double, void* required)
{
    if (!times || !required)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    // A move runs from kIdle through kBegun, kMoving and kCommitting back to kIdle, and only one
    // can be open at a time.
    if (!m_summary || m_move != Move::kIdle)
        return E_UNEXPECTED;
    const tagKQTIMEFORMAT format = ProjectFormat();
    m_moving.clear();
    // Rounded the same way as the key times in Rebuild, which looks for them by exact comparison.
    // Unrounded times would not be found there.
    for (UINT i = 0; i < count; ++i)
        m_moving.push_back(RoundToFrame(times[i], format));
    m_moveOffset = 0.0;
    m_move = Move::kBegun;
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::SetMoveOffset(void*, double offset, BOOL notify, IUnknown* sender)
{
    {
        std::lock_guard hold(m_lock);
        if (m_move != Move::kBegun && m_move != Move::kMoving)
            return E_UNEXPECTED;
        const double snapped = RoundToFrame(offset, ProjectFormat());
        // Small drags that stay on the same frame end here, without a rebuild. A first offset that
        // rounds to 0.0 also leaves the move in kBegun.
        if (snapped == m_moveOffset)
            return S_FALSE;
        // The offset counts from the start of the move and is not added up: 0.5 followed by 0.75
        // shows the keys at 0.75 from their old place, not at 1.25. The members are untouched, so
        // each rebuild starts from the old times.
        m_moveOffset = snapped;
        m_move = Move::kMoving;
        Rebuild();
    }
    // Told directly and not through a posted notification, and after the lock has been released.
    if (notify)
        TellSinks(IdentityKey(sender));
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::EndMoveKeys(void*, IUnknown* sender)
{
    Members members;
    std::vector<double> local;
    double offset = 0.0;
    bool opened = false;
    {
        std::lock_guard hold(m_lock);
        if (m_move != Move::kBegun && m_move != Move::kMoving)
            return E_UNEXPECTED;
        members = Snapshot();
        // m_moving holds summary times; the members need their own. With an offset of 2.0, a key
        // shown at 12.0 is moved as 10.0.
        for (double t : m_moving)
            local.push_back(t - m_timelineOffset);
        // Rebuild adds the move offset only in kMoving. Leaving that state first keeps a rebuild
        // that happens during the commit from shifting keys the members have already moved.
        m_move = Move::kCommitting;
        opened = OpenComplex(TRUE) == S_OK;
        offset = m_moveOffset;
    }
    // A move that ends where it began touches no member, but the state is still reset and the
    // summary marked.
    if (offset != 0.0 && !local.empty()) {
        const double tolerance = HalfFrame(ProjectFormat());
        for (auto& member : members)
            member->MoveKeys(local.data(), static_cast<UINT>(local.size()), offset, tolerance, TRUE,
                             static_cast<IKQMetaCurveMgr*>(this));
    }
    std::lock_guard hold(m_lock);
    CloseComplex(opened);
    m_move = Move::kIdle;
    MarkOutOfDate(sender);
    return S_OK;
}

// ---- Summary and notifications -------------------------------------------------------

void CKQMetaCurveMgr::MarkOutOfDate(IUnknown* sender)
{
    IUnknown* identity = IdentityKey(sender);
    // Changes by different senders share one notification. If A and then B mark before the
    // rebuild, nobody may be left out, and a further mark by A does not change that, since null
    // differs from A.
    if (m_pending && m_pendingSender != identity) {
        m_pendingSender = nullptr; // everyone hears of it
    } else {
        m_pending = true;
        m_pendingSender = identity;
    }
    // Looked up on first use, and again on the next call if it failed. Without the notifier the
    // pending mark still makes the next read rebuild.
    if (!m_xthread && FAILED(KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                                                  reinterpret_cast<void**>(&m_xthread))))
        m_xthread = nullptr;
    if (m_xthread)
        m_xthread->PostNotification(static_cast<IKQXThreadNotifySink*>(this), kSummaryOutOfDate, nullptr, kPostQueued);
}

// Rebuilds the whole summary from the members' present keys; m_lock must be held. The summary is
// edited without undo, since it can always be derived again.
void CKQMetaCurveMgr::Rebuild()
{
    m_summary->RemoveAllKeys(FALSE, nullptr);
    const tagKQTIMEFORMAT format = ProjectFormat();
    const double tolerance = HalfFrame(format);
    for (IKQMetaCurve* member : m_members) {
        ULONG n = 0;
        if (FAILED(member->GetNumKeys(&n)))
            continue;
        for (ULONG i = 0; i < n; ++i) {
            double local = 0.0;
            if (FAILED(member->GetKeyParameter(i, &local)))
                continue;
            // With an offset of 2.0, a member key at 1.0 appears at 3.0. If 3.0 is among the keys
            // being moved and the move offset is 0.5, it appears at 3.5.
            double global = RoundToFrame(m_timelineOffset + local, format);
            if (m_move == Move::kMoving && std::find(m_moving.begin(), m_moving.end(), global) != m_moving.end())
                global += m_moveOffset;
            m_summary->SetKey(global, tolerance, FALSE, nullptr);
        }
    }
    // Only the mark is cleared. The sender stays noted for the notification that is still to come.
    m_pending = false;
}

STDMETHODIMP CKQMetaCurveMgr::OnMetaCurveChanged(IUnknown*, ULONG)
{
    std::lock_guard hold(m_lock);
    // No sender is named, so the sinks all hear of a change that a member reports.
    MarkOutOfDate(nullptr);
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::Notify(ULONG code, void*)
{
    if (code != kSummaryOutOfDate)
        return S_OK;
    IUnknown* except = nullptr;
    {
        std::lock_guard hold(m_lock);
        // Read under the same lock as the rebuild, since a later change may replace the sender
        // before the sinks are told.
        except = m_pendingSender;
        Rebuild();
    }
    TellSinks(except);
    return S_OK;
}

STDMETHODIMP CKQMetaCurveMgr::Notify(const wchar_t* name, ULONG, const VARIANT*)
{
    if (!name)
        return S_OK;
    std::lock_guard hold(m_lock);
    if (std::wcscmp(name, kTimeFormatChange) == 0) {
        const double offset = TimelineOffset();
        // The summary is marked only if the offset differs, because its key times are built from
        // it.
        if (offset != m_timelineOffset) {
            m_timelineOffset = offset;
            MarkOutOfDate(nullptr);
        }
    } else if (std::wcscmp(name, kTimelineTimeChange) == 0) {
        MarkOutOfDate(nullptr);
    }
    return S_OK;
}

double CKQMetaCurveMgr::TimelineOffset()
{
    KQTIMEDISPLAYFORMAT display = 0;
    tagKQTIMEFORMAT format = kDefaultFormat;
    double rate = 1.0;
    if (FAILED(m_time.GetDisplayFormat(&display, &format, &rate)))
        return 0.0;
    double offset = 0.0;
    // The offset to the root wins when both flags are set. With neither flag, or when a query
    // fails, the offset is 0.0 and summary and member times are the same.
    if (display & KQTIMEDISPLAY_OFFSET_TO_ROOT) {
        if (FAILED(m_time.GetOffsetToRoot(&offset)))
            offset = 0.0;
    } else if (display & KQTIMEDISPLAY_OFFSET_TO_PARENT) {
        if (FAILED(m_time.GetOffsetToParent(&offset)))
            offset = 0.0;
    }
    return offset;
}

HRESULT CKQMetaCurveMgr::OpenComplex(BOOL undo)
{
    // S_FALSE says that nothing was opened. Callers must compare with S_OK and not use SUCCEEDED,
    // or they would close an event they never opened.
    if (!undo || !m_undo)
        return S_FALSE;
    return m_undo->OpenComplexEvent(nullptr, nullptr);
}

void CKQMetaCurveMgr::CloseComplex(bool opened)
{
    if (opened && m_undo)
        m_undo->CloseComplexEvent();
}

HRESULT MetaCurveMgrFactory::CreateObject(CKQMetaCurveMgr** out)
{
    *out = new (std::nothrow) CKQMetaCurveMgr();
    if (!*out)
        return S_OK;
    // When Construct fails, Release drops the only reference and the destructor undoes whatever
    // had been set up; the caller gets null with the error.
    const HRESULT hr = (*out)->Construct();
    if (FAILED(hr)) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

} // namespace dovrik
