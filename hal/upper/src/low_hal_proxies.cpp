// The lower-HAL proxies: start-up calls go to every lower object, the rest to
// the current one; the video output routes converter calls by video format.
#include "low_hal_proxies.h"

#include <druvel/shown_frames.h>

namespace fennix {
namespace {

// Calls on a proxy whose current lower HAL has no such object.
constexpr HRESULT kNoCurrent = E_UNEXPECTED;

// A null entry stands for a lower HAL without this interface and is skipped. The calls go on after
// a failure, and the first failure is returned: E_FAIL, S_OK, E_ABORT gives E_FAIL. Success codes
// other than S_OK are not passed on.
template <class Face, class Call> HRESULT EveryLower(const std::vector<Face*>& lowers, Call call)
{
    HRESULT result = S_OK;
    for (Face* lower : lowers) {
        if (!lower)
            continue;
        const HRESULT hr = call(lower);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// The reference on the identify interface is dropped before the raw pointer is returned, so this
// function holds nothing for the caller. The pointer is good only as long as the lower object
// lives.
template <class Face> void* CastThroughCurrent(Face* current, REFGUID clsid)
{
    if (!current)
        return nullptr;
    IKQIdentify* identify = nullptr;
    if (FAILED(current->QueryInterface(IID_IKQIdentify, reinterpret_cast<void**>(&identify))) || !identify)
        return nullptr;
    void* object = identify->ClassCast(clsid);
    identify->Release();
    return object;
}

// AddRef comes before Release, so assigning the object already in the slot cannot destroy it on
// the way. Passing null just empties the slot, and an empty slot is fine too.
template <class Face> void Assign(Face*& slot, Face* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// The result carries a reference that the caller must release or keep. A null object and a missing
// interface both give null, so callers need a single check.
template <class Face> Face* Query(IUnknown* object, REFIID iid)
{
    Face* face = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&face))))
        return nullptr;
    return face;
}

} // namespace

// Shared by the video input and the video output. As the macro contains the return, it forms the
// whole body of a method.
#define FORWARD(call) return m_current ? m_current->call : kNoCurrent

// ---- Video input ------------------------------------------------------------

STDMETHODIMP CLowHalVideoIn::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (iid == IID_IKQLHwVideoIn || iid == IID_IUnknown)
        *out = static_cast<IKQLHwVideoIn*>(this);
    else if (iid == IID_IKQIdentify)
        *out = static_cast<IKQIdentify*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

void* CLowHalVideoIn::ClassCast(REFGUID clsid)
{
    return CastThroughCurrent(m_current, clsid);
}

// All lower inputs are called, not just the current one, so a later switch does not land on an
// input that missed the call.
STDMETHODIMP CLowHalVideoIn::Disable()
{
    return EveryLower(m_lowers, [](IKQLHwVideoIn* in) { return in->Disable(); });
}
STDMETHODIMP CLowHalVideoIn::Enable()
{
    return EveryLower(m_lowers, [](IKQLHwVideoIn* in) { return in->Enable(); });
}
STDMETHODIMP CLowHalVideoIn::Op3()
{
    FORWARD(Op3());
}
STDMETHODIMP CLowHalVideoIn::Op4()
{
    FORWARD(Op4());
}
STDMETHODIMP CLowHalVideoIn::Op5()
{
    FORWARD(Op5());
}
STDMETHODIMP CLowHalVideoIn::Op6()
{
    FORWARD(Op6());
}
STDMETHODIMP CLowHalVideoIn::Op7(DWORD value, DWORD* out)
{
    FORWARD(Op7(value, out));
}
// The list comes from the shared table, to which CLowHalVideoOut::AddLower adds the formats of the
// lower outputs. The lower inputs are not asked, and the list does not depend on which of them is
// current.
STDMETHODIMP CLowHalVideoIn::EnumFormats(IKQHwEnumVideoFormats** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = EnumVideoFormats();
    return *out ? S_OK : E_UNEXPECTED;
}
STDMETHODIMP CLowHalVideoIn::SetFormat(const tagKQHwVideoStorageFormat* format)
{
    FORWARD(SetFormat(format));
}
STDMETHODIMP CLowHalVideoIn::GetFormat(tagKQHwVideoStorageFormat* format)
{
    FORWARD(GetFormat(format));
}
STDMETHODIMP CLowHalVideoIn::EnumConnectors(IKQHwEnumVideoInputs** out)
{
    FORWARD(EnumConnectors(out));
}
STDMETHODIMP CLowHalVideoIn::SelectConnector(const tagKQHwVideoConnector* c)
{
    FORWARD(SelectConnector(c));
}
STDMETHODIMP CLowHalVideoIn::GetConnector(tagKQHwVideoConnector* c)
{
    FORWARD(GetConnector(c));
}
STDMETHODIMP CLowHalVideoIn::GetConnectorCodec(const tagKQHwVideoConnector* c, IKQLHwIOCodec** out)
{
    FORWARD(GetConnectorCodec(c, out));
}
STDMETHODIMP CLowHalVideoIn::Op15(DWORD value, DWORD* out)
{
    FORWARD(Op15(value, out));
}
STDMETHODIMP CLowHalVideoIn::Op16(DWORD value, DWORD* out)
{
    FORWARD(Op16(value, out));
}
STDMETHODIMP CLowHalVideoIn::Op17(DWORD a, DWORD b)
{
    FORWARD(Op17(a, b));
}
STDMETHODIMP CLowHalVideoIn::Op18(DWORD a, DWORD b, DWORD c)
{
    FORWARD(Op18(a, b, c));
}
STDMETHODIMP CLowHalVideoIn::WaitForFrame(int64_t* time)
{
    FORWARD(WaitForFrame(time));
}
STDMETHODIMP CLowHalVideoIn::Op20(DWORD value, DWORD* out)
{
    FORWARD(Op20(value, out));
}
STDMETHODIMP CLowHalVideoIn::Op21(double value)
{
    FORWARD(Op21(value));
}

// An object without the interface is stored as null on purpose: leaving it out would shift the
// later entries away from the index of their lower HAL. The reference from Query belongs to the
// list.
HRESULT CLowHalVideoIn::AddLower(IUnknown* object)
{
    if (!object)
        return E_POINTER;
    m_lowers.push_back(Query<IKQLHwVideoIn>(object, IID_IKQLHwVideoIn));
    // The entry just added is current if its position equals the shared index. m_current only
    // borrows the list's pointer, so it needs no release of its own.
    if (static_cast<LONG>(m_lowers.size()) - 1 == CurrentIndex())
        m_current = m_lowers.back();
    return S_OK;
}

// m_current is cleared before the entry leaves the list, since it holds no reference and would
// otherwise dangle. Forwarded calls then answer E_UNEXPECTED.
IUnknown* CLowHalVideoIn::TakeLower(LONG index)
{
    if (index == CurrentIndex())
        m_current = nullptr;
    return TakeLowerAt(index);
}

// The control calls this after it has stored the new index. If the chosen lower HAL has no input
// object, m_current becomes null and forwarded calls fail without a crash.
void CLowHalVideoIn::SelectCurrent()
{
    m_current = LowerAtCurrent();
}

// ---- Video output -----------------------------------------------------------

CLowHalVideoOut::CLowHalVideoOut()
{
    // The three faces are members that work on the proxy's state through this pointer. It has to
    // be set before QueryInterface can hand one out.
    m_syncFace.owner = this;
    m_converterFace.owner = this;
    m_gpuFace.owner = this;
}

CLowHalVideoOut::~CLowHalVideoOut()
{
    ReleaseSubFaces();
}

// The faces themselves stay valid for callers that hold them. They just find null here and answer
// as if the lower output lacked the interface.
void CLowHalVideoOut::ReleaseSubFaces()
{
    Assign<IKQLHwSyncSource>(m_sync, nullptr);
    Assign<IKQLHwOutputConverter>(m_converter, nullptr);
    Assign<IKQLHwOutputGPUSupport>(m_gpu, nullptr);
}

// The sync, converter and GPU faces are handed out even if the current lower output has no such
// interface, so a caller learns of the lack from the result of a call. That lets a face be fetched
// once and kept across a change of the lower HAL. The shown frames differ: that pointer and its
// reference belong to the lower output and do not follow a switch.
STDMETHODIMP CLowHalVideoOut::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (iid == IID_IKQLHwVideoOut || iid == IID_IUnknown)
        *out = static_cast<IKQLHwVideoOut*>(this);
    else if (iid == IID_IKQIdentify)
        *out = static_cast<IKQIdentify*>(this);
    else if (iid == IID_IKQLHwSyncSource)
        *out = &m_syncFace;
    else if (iid == IID_IKQLHwOutputConverter)
        *out = &m_converterFace;
    else if (iid == IID_IKQLHwOutputGPUSupport)
        *out = &m_gpuFace;
    else if (iid == IID_IKQLHwShownFrames && m_current)
        // The frames a software output kept are read from the lower output that showed them.
        return m_current->QueryInterface(iid, out);
    else
        return E_NOINTERFACE;
    // The count is the proxy's own for the faces as well, so a caller holding just a face keeps
    // the whole proxy alive.
    AddRef();
    return S_OK;
}

// The proxy's own class identifier gives the proxy itself, which lets a holder of the interface
// reach the class behind it. Other identifiers are left to the current lower output.
void* CLowHalVideoOut::ClassCast(REFGUID clsid)
{
    if (clsid == CLSID_LowHalVideoOut)
        return this;
    return CastThroughCurrent(m_current, clsid);
}

// All lower outputs are prepared, so a switch of the format can go to another one without
// preparing it first. Starting and stopping concern the current one alone.
STDMETHODIMP CLowHalVideoOut::Prepare()
{
    return EveryLower(m_lowers, [](IKQLHwVideoOut* out) { return out->Prepare(); });
}
STDMETHODIMP CLowHalVideoOut::Close()
{
    return EveryLower(m_lowers, [](IKQLHwVideoOut* out) { return out->Close(); });
}
STDMETHODIMP CLowHalVideoOut::Start()
{
    FORWARD(Start());
}
STDMETHODIMP CLowHalVideoOut::Stop()
{
    FORWARD(Stop());
}
STDMETHODIMP CLowHalVideoOut::Pause()
{
    FORWARD(Pause());
}
STDMETHODIMP CLowHalVideoOut::Op6()
{
    FORWARD(Op6());
}
STDMETHODIMP CLowHalVideoOut::Op7(DWORD value, DWORD* out)
{
    FORWARD(Op7(value, out));
}
STDMETHODIMP CLowHalVideoOut::Op8(DWORD value, DWORD* out)
{
    FORWARD(Op8(value, out));
}
STDMETHODIMP CLowHalVideoOut::Op9(DWORD value)
{
    FORWARD(Op9(value));
}
STDMETHODIMP CLowHalVideoOut::EnumConnectors(IKQHwEnumVideoOutputs** out)
{
    FORWARD(EnumConnectors(out));
}
STDMETHODIMP CLowHalVideoOut::SelectConnector(const tagKQHwVideoConnector* c)
{
    FORWARD(SelectConnector(c));
}
STDMETHODIMP CLowHalVideoOut::GetConnector(tagKQHwVideoConnector* c)
{
    FORWARD(GetConnector(c));
}
STDMETHODIMP CLowHalVideoOut::GetConnectorCodec(const tagKQHwVideoConnector* c, IKQLHwIOCodec** out)
{
    FORWARD(GetConnectorCodec(c, out));
}
// The formats are the merged offers of the lower outputs, so the list can hold some that the
// current one does not serve. The caller releases the enumerator.
STDMETHODIMP CLowHalVideoOut::EnumFormats(IKQHwEnumVideoFormats** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = EnumVideoFormats();
    return *out ? S_OK : E_UNEXPECTED;
}
// This does not choose a lower HAL by the format. When the format belongs to another one,
// CLowHalControl::SelectForFormat has to run first, or the current output gets a format meant for
// its neighbour.
STDMETHODIMP CLowHalVideoOut::SetFormat(const tagKQHwVideoStorageFormat* format)
{
    FORWARD(SetFormat(format));
}
STDMETHODIMP CLowHalVideoOut::GetFormat(tagKQHwVideoStorageFormat* format)
{
    FORWARD(GetFormat(format));
}
STDMETHODIMP CLowHalVideoOut::GetStatus(DWORD* dropped, DWORD* shown, DWORD* queued, int64_t* time)
{
    FORWARD(GetStatus(dropped, shown, queued, time));
}
STDMETHODIMP CLowHalVideoOut::Op18(DWORD a, DWORD b)
{
    FORWARD(Op18(a, b));
}
STDMETHODIMP CLowHalVideoOut::GetFreeBuffers(DWORD* count)
{
    FORWARD(GetFreeBuffers(count));
}
STDMETHODIMP CLowHalVideoOut::SendBuffer(IUnknown* buffer, int64_t time, HANDLE event)
{
    FORWARD(SendBuffer(buffer, time, event));
}
STDMETHODIMP CLowHalVideoOut::Op21(DWORD value)
{
    FORWARD(Op21(value));
}
STDMETHODIMP CLowHalVideoOut::Op22(DWORD value, DWORD* out)
{
    FORWARD(Op22(value, out));
}
STDMETHODIMP CLowHalVideoOut::Op23(DWORD value, DWORD* out)
{
    FORWARD(Op23(value, out));
}
STDMETHODIMP CLowHalVideoOut::SetFlags(DWORD flags)
{
    FORWARD(SetFlags(flags));
}
STDMETHODIMP CLowHalVideoOut::WaitForFrame(int64_t* time)
{
    FORWARD(WaitForFrame(time));
}

#undef FORWARD

// Without a sync source the first operation answers -1, the rest E_NOTIMPL.
STDMETHODIMP_(LONG) CLowHalVideoOut::SyncFace::Op1()
{
    // m_sync is read anew at the call, so a face fetched before a switch of the lower HAL reaches
    // the new source afterwards.
    return owner->m_sync ? owner->m_sync->Op1() : -1;
}
STDMETHODIMP CLowHalVideoOut::SyncFace::Op2(LONG index, tagKQLHwSyncSourceInfo* info)
{
    return owner->m_sync ? owner->m_sync->Op2(index, info) : E_NOTIMPL;
}
STDMETHODIMP CLowHalVideoOut::SyncFace::Op3(LONG index, tagKQLHwSyncSourceInfo* info)
{
    return owner->m_sync ? owner->m_sync->Op3(index, info) : E_NOTIMPL;
}
STDMETHODIMP CLowHalVideoOut::SyncFace::Op4(LONG id)
{
    return owner->m_sync ? owner->m_sync->Op4(id) : E_NOTIMPL;
}
STDMETHODIMP CLowHalVideoOut::SyncFace::Op5(LONG* id)
{
    return owner->m_sync ? owner->m_sync->Op5(id) : E_NOTIMPL;
}

// A null format means the converter of the current output. Otherwise the table decides: if index 1
// serves the format while index 0 is current, the object at position 1 is asked. An unknown format
// gives E_UNEXPECTED, a lower output without a converter E_NOTIMPL. The pointer is lent, so the
// caller must not release it.
HRESULT CLowHalVideoOut::ConverterFor(const tagKQHwVideoFormat* format, IKQLHwOutputConverter** out)
{
    *out = nullptr;
    if (!format) {
        *out = m_converter;
        return m_converter ? S_OK : E_NOTIMPL;
    }
    const LONG index = FindLowerHalForFormat(format);
    if (index < 0)
        return E_UNEXPECTED;
    // The index comes from the shared table, not from this list, so it is checked against the
    // list's size. A null entry ends in the same E_NOTIMPL.
    IKQLHwVideoOut* lower = index < static_cast<LONG>(m_lowers.size()) ? m_lowers[index] : nullptr;
    if (!lower)
        return E_NOTIMPL;
    *out = Query<IKQLHwOutputConverter>(lower, IID_IKQLHwOutputConverter);
    if (!*out)
        return E_NOTIMPL;
    // The caller holds the proxy's reference on the current converter only.
    (*out)->Release();
    return S_OK;
}

// The macro expands to several statements and uses a parameter that must be called format. It
// therefore has to be the whole body of a method and cannot follow an if without braces. Errors of
// ConverterFor are returned as they are.
#define ROUTE(call)                                                                                                    \
    IKQLHwOutputConverter* converter = nullptr;                                                                        \
    if (const HRESULT hr = owner->ConverterFor(format, &converter); FAILED(hr))                                        \
        return hr;                                                                                                     \
    return converter->call

STDMETHODIMP CLowHalVideoOut::ConverterFace::Op1(LONG* first, LONG* second, const tagKQHwVideoFormat* format)
{
    ROUTE(Op1(first, second, format));
}
// There is no format to route by here, so the current output's converter answers. The same holds
// for the two operations below.
STDMETHODIMP CLowHalVideoOut::ConverterFace::Op2(LONG* first, LONG* second)
{
    return owner->m_converter ? owner->m_converter->Op2(first, second) : E_NOTIMPL;
}
STDMETHODIMP CLowHalVideoOut::ConverterFace::Op3(LONG* first, LONG* second)
{
    return owner->m_converter ? owner->m_converter->Op3(first, second) : E_NOTIMPL;
}
STDMETHODIMP CLowHalVideoOut::ConverterFace::Op4(LONG id)
{
    return owner->m_converter ? owner->m_converter->Op4(id) : E_NOTIMPL;
}
STDMETHODIMP CLowHalVideoOut::ConverterFace::Op5(LONG id, tagKQLHwOutputConverterInfo* info,
                                                 const tagKQHwVideoFormat* format)
{
    ROUTE(Op5(id, info, format));
}
STDMETHODIMP CLowHalVideoOut::ConverterFace::Op6(LONG index, tagKQLHwOutputConverterInfo* info,
                                                 const tagKQHwVideoFormat* format)
{
    ROUTE(Op6(index, info, format));
}
STDMETHODIMP CLowHalVideoOut::ConverterFace::Op7(LONG index, tagKQLHwOutputConverterInfo* info,
                                                 const tagKQHwVideoFormat* format)
{
    ROUTE(Op7(index, info, format));
}

#undef ROUTE

STDMETHODIMP CLowHalVideoOut::GpuFace::Op1()
{
    return owner->m_gpu ? owner->m_gpu->Op1() : E_NOTIMPL;
}

// Adding does three things in a fixed order: the object takes its place in the list, becomes
// current if the shared index says so, and offers its formats to the shared table.
HRESULT CLowHalVideoOut::AddLower(IUnknown* object)
{
    if (!object)
        return E_POINTER;
    IKQLHwVideoOut* lower = Query<IKQLHwVideoOut>(object, IID_IKQLHwVideoOut);
    // A null entry keeps the positions in step with the control's list. It offers no formats, so
    // the table does not route to it on its own account.
    m_lowers.push_back(lower);
    const LONG index = static_cast<LONG>(m_lowers.size()) - 1;
    // SelectCurrent reads the list, so the entry has to be in place before this call. It also
    // fetches the sync, converter and GPU interfaces, which setting the pointer alone would miss.
    if (index == CurrentIndex())
        SelectCurrent();
    if (lower) {
        IKQHwEnumVideoFormats* formats = nullptr;
        if (SUCCEEDED(lower->EnumFormats(&formats)) && formats) {
            // The index tells the table whom to route to. If index 0 already offered an equal
            // format of the same choice, the entry stays with 0 and this offer of index 1 has no
            // effect.
            AddFormats(formats, index);
            formats->Release();
        }
    }
    return S_OK;
}

// The sub-interfaces hold references on the lower output. They are released before it goes back to
// its lower HAL, or it would still be in use at that moment.
IUnknown* CLowHalVideoOut::TakeLower(LONG index)
{
    if (index == CurrentIndex()) {
        m_current = nullptr;
        ReleaseSubFaces();
    }
    return TakeLowerAt(index);
}

// The old sub-interfaces go even when the new entry is null, so no converter or sync source of the
// previous lower HAL can answer after a switch. An interface that the new output lacks stays null.
void CLowHalVideoOut::SelectCurrent()
{
    m_current = LowerAtCurrent();
    ReleaseSubFaces();
    if (!m_current)
        return;
    m_sync = Query<IKQLHwSyncSource>(m_current, IID_IKQLHwSyncSource);
    m_converter = Query<IKQLHwOutputConverter>(m_current, IID_IKQLHwOutputConverter);
    m_gpu = Query<IKQLHwOutputGPUSupport>(m_current, IID_IKQLHwOutputGPUSupport);
}

// ---- Resizer ----------------------------------------------------------------

CLowHalResizer::~CLowHalResizer()
{
    // Unlike in the video proxies, m_current holds a reference of its own here, because it comes
    // from a separate query and not from the list.
    Assign<IKQLHwEditDisplayResizer>(m_current, nullptr);
}

// The resizer interface is offered only if the current lower object has it.
// CLowHalControl::CreateResource passes that answer on, so a caller can get E_NOINTERFACE although
// the proxy exists and stays in its slot.
STDMETHODIMP CLowHalResizer::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if ((iid == IID_IKQLHwEditDisplayResizer && m_current) || iid == IID_IUnknown)
        *out = static_cast<IKQLHwEditDisplayResizer*>(this);
    else if (iid == IID_IKQIdentify)
        *out = static_cast<IKQIdentify*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// The list entry is used instead of m_current, so the cast also works for a current lower object
// without the resizer interface.
void* CLowHalResizer::ClassCast(REFGUID clsid)
{
    return CastThroughCurrent(LowerAtCurrent(), clsid);
}

STDMETHODIMP CLowHalResizer::Op1()
{
    // The first failure; S_OK when every call succeeded; S_FALSE for an empty list.
    HRESULT result = S_FALSE;
    for (IUnknown* lower : m_lowers) {
        IKQLHwEditDisplayResizer* resizer = Query<IKQLHwEditDisplayResizer>(lower, IID_IKQLHwEditDisplayResizer);
        if (!resizer) {
            // A missing interface replaces only the starting S_FALSE. An S_OK or an earlier
            // failure stays as it is, and the loop goes on to the remaining objects.
            if (result == S_FALSE)
                result = E_NOTIMPL;
            continue;
        }
        const HRESULT hr = resizer->Op1();
        resizer->Release();
        if (FAILED(hr)) {
            if (SUCCEEDED(result))
                result = hr;
        } else if (SUCCEEDED(result)) {
            result = S_OK;
        }
    }
    return result;
}

// A lower object without the interface is passed over here and not counted as a failure, unlike in
// Op1. An empty list therefore gives S_OK.
STDMETHODIMP CLowHalResizer::Op2()
{
    HRESULT result = S_OK;
    for (IUnknown* lower : m_lowers) {
        IKQLHwEditDisplayResizer* resizer = Query<IKQLHwEditDisplayResizer>(lower, IID_IKQLHwEditDisplayResizer);
        if (!resizer)
            continue;
        const HRESULT hr = resizer->Op2();
        resizer->Release();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// These operations concern the current resizer alone. Without one they answer E_NOTIMPL, where the
// video proxies answer E_UNEXPECTED.
#define RESIZE(op)                                                                                                     \
    STDMETHODIMP CLowHalResizer::op()                                                                                  \
    {                                                                                                                  \
        return m_current ? m_current->op() : E_NOTIMPL;                                                                \
    }
RESIZE(Op6)
RESIZE(Op7)
RESIZE(Op8)
RESIZE(Op9)
RESIZE(Op10)
RESIZE(Op11)
RESIZE(Op12)
RESIZE(Op13)
RESIZE(Op14)
#undef RESIZE

STDMETHODIMP CLowHalResizer::SetFormat(const tagKQHwVideoStorageFormat* format)
{
    return m_current ? m_current->SetFormat(format) : E_NOTIMPL;
}

STDMETHODIMP CLowHalResizer::GetFormat(tagKQHwVideoStorageFormat* format)
{
    return m_current ? m_current->GetFormat(format) : E_NOTIMPL;
}

STDMETHODIMP CLowHalResizer::SetFieldMode(LONG mode)
{
    return m_current ? m_current->SetFieldMode(mode) : E_NOTIMPL;
}

STDMETHODIMP CLowHalResizer::GetSize(DWORD* width, DWORD* height)
{
    return m_current ? m_current->GetSize(width, height) : E_NOTIMPL;
}

// The object is stored as plain IUnknown, whether or not it has the resizer interface, so the
// positions match the lower HALs without null entries. The AddRef is the list's own, since the
// control releases its reference right after this call.
HRESULT CLowHalResizer::AddLower(IUnknown* object)
{
    if (!object)
        return E_POINTER;
    object->AddRef();
    m_lowers.push_back(object);
    if (static_cast<LONG>(m_lowers.size()) - 1 == CurrentIndex())
        SelectCurrent();
    return S_OK;
}

// The reference in m_current is dropped before the object is handed back, so that only the one
// taken from the list travels with it.
IUnknown* CLowHalResizer::TakeLower(LONG index)
{
    if (index == CurrentIndex())
        Assign<IKQLHwEditDisplayResizer>(m_current, nullptr);
    return TakeLowerAt(index);
}

// The old reference must be released first, because the query result overwrites the slot. With no
// object at the current index, or one without the interface, m_current stays null and the calls
// above answer E_NOTIMPL.
void CLowHalResizer::SelectCurrent()
{
    Assign<IKQLHwEditDisplayResizer>(m_current, nullptr);
    m_current = Query<IKQLHwEditDisplayResizer>(LowerAtCurrent(), IID_IKQLHwEditDisplayResizer);
}

} // namespace fennix
