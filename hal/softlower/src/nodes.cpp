/*
 * Produces video frames and passes them down a graph of execution nodes. For the input node,
 * ReadyResources reserves a buffer for a given time, and Execute fills it from the configured file
 * or with a plain colour, stamps it and hands it to the output node. The resizer forwards buffers
 * untouched and only takes part in attribute matching. SoftNode supplies the shared interface
 * lookup, release reporting and format handling, and keeps the node's format in step with the
 * control's under the control's lock. Buffers come from the downstream node or, when it answers
 * S_FALSE, from the shared pool.
 */
#include "nodes.h"

#include "enumerators.h"
#include "time_source.h"

#include <corbel/running_mode.h>
#include <kestral/colour.h>
#include <oskel/oskel.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <new>

namespace druvel {
namespace {

// Red, green and blue parts of the colour frames, in the order Execute cycles through them; the
// last entry is black.
const double kColours[8][3] = {
    {0.8, 0.8, 0.8}, {0.8, 0.8, 0.0}, {0.0, 0.8, 0.8}, {0.0, 0.8, 0.0},
    {0.8, 0.0, 0.8}, {0.8, 0.0, 0.0}, {0.0, 0.0, 0.8}, {0.0, 0.0, 0.0},
};

// Owns one image reference and drops it on scope exit, so the early returns in Execute need no
// cleanup of their own.
struct ImageRef {
    IKQImage* p = nullptr;
    ~ImageRef()
    {
        if (p)
            p->Release();
    }
};

// The fraction is cut off: a source of 10,000,000 ticks a second at 29.97 gives 333,667. A rate of
// zero or less gives 0 and avoids the division.
int64_t TicksPerFrame(double rate)
{
    return rate > 0 ? static_cast<int64_t>(Time().TicksPerSecond() / rate) : 0;
}

} // namespace

CHwBufferPool& AssistPool()
{
    // The pool is allocated once and never deleted, so it is not torn down with the static objects
    // at process exit.
    static CHwBufferPool* pool = [] {
        auto* p = new CHwBufferPool;
        p->SetName(L"ASSIST HAL Pool");
        return p;
    }();
    return *pool;
}

// Node mill -------------------------------------------------------------------

STDMETHODIMP ntNodeMill::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (iid != IID_IKQIdentify)
        return E_NOINTERFACE;
    *out = static_cast<IKQIdentify*>(this);
    AddRef();
    return S_OK;
}

// Returns a bare pointer without adding a reference, unlike QueryInterface.
STDMETHODIMP_(void*) ntNodeMill::ClassCast(const GUID& classId)
{
    return classId == CLSID_nodeMill ? static_cast<nodeMill*>(this) : nullptr;
}

// The caller passes its lower-HAL face already cast, because with several bases that pointer can
// differ from this one. The fallback returns before AddRef, leaving the reference to the base's
// own QueryInterface.
HRESULT SoftNode::QueryFaces(REFIID iid, void** out, REFIID faceIid, void* face)
{
    if (!out)
        return E_INVALIDARG;
    if (iid == IID_IKQIdentify)
        *out = static_cast<IKQIdentify*>(this);
    else if (iid == faceIid)
        *out = face;
    else
        return ExecNode::QueryInterface(iid, out);
    AddRef();
    return S_OK;
}

// The control hears of the release before the delete, while the node still exists. The count is
// kept in a local because the member is gone once the node deletes itself.
ULONG SoftNode::ReleaseReporting(void (CLHALVideoControl::*report)(bool last))
{
    const LONG n = --m_refs;
    if (CLHALVideoControl* control = CLHALVideoControl::Current())
        (control->*report)(n == 0);
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

HRESULT SoftNode::EnumControlFormats(IUnknown* face, IKQHwEnumVideoFormats** out)
{
    if (!out)
        return E_POINTER;
    CLHALVideoControl* control = CLHALVideoControl::Current();
    // Without a control the formats are listed as if samples had no alpha.
    auto* e = new (std::nothrow) CLHALEnumVideoFormats(control && control->SampleHasAlpha(), face);
    if (!e)
        return E_OUTOFMEMORY;
    *out = e;
    return S_OK;
}

// Checks a format against the enumerated ones and then stores it in both places. The lock is moved
// into `held`, so the caller still owns it on return, also after a refused format; with no control
// `held` stays empty.
HRESULT SoftNode::TakeFormat(IUnknown* face, const tagKQHwVideoStorageFormat* format,
                             std::unique_lock<std::recursive_mutex>& held)
{
    if (!format)
        return E_POINTER;
    IKQHwEnumVideoFormats* formats = nullptr;
    HRESULT hr = EnumControlFormats(face, &formats);
    if (FAILED(hr))
        return hr;
    CLHALVideoControl* control = CLHALVideoControl::Current();
    if (control)
        held = std::unique_lock(control->Lock());
    // The copy is taken before the check, so what is validated is exactly what gets stored.
    const tagKQHwVideoStorageFormat copy = *format;
    hr = ValidateFormat(formats, copy.format);
    formats->Release();
    // Compares with S_OK and not with FAILED, so a success code such as S_FALSE also counts as a
    // refusal.
    if (hr != S_OK)
        return hr;
    m_format = copy;
    if (control)
        control->CurrentFormat() = copy;
    return S_OK;
}

HRESULT SoftNode::CopyFormat(tagKQHwVideoStorageFormat* out) const
{
    if (!out)
        return E_POINTER;
    *out = m_format;
    return S_OK;
}

// The backslash and n are written as two characters, the line break escape of dot labels. Hex and
// uppercase stick to a stream, so the caller's flags are put back.
void SoftNode::DumpLabel(std::ostream& os, const char* kind)
{
    const auto flags = os.flags();
    os << kind << "\\n0x" << std::hex << std::uppercase << reinterpret_cast<std::uintptr_t>(this);
    os.flags(flags);
}

// Video input -----------------------------------------------------------------

int64_t CVideoInNode::s_frameCounter = 0;
int CVideoInNode::s_colourIndex = 0;

CVideoInNode::CVideoInNode() : SoftNode(0, 0)
{
    DefaultStorageFormat(&m_format, true);
    m_connector = Connector(0);
    qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&m_ancillaryImage));
    // The result is not needed: without a file IsOpen stays false and Execute makes colour frames.
    m_file.OpenConfigured();
}

CVideoInNode::~CVideoInNode()
{
    Cleanup();
    if (m_ancillaryImage)
        m_ancillaryImage->Release();
}

STDMETHODIMP CVideoInNode::QueryInterface(REFIID iid, void** out)
{
    return QueryFaces(iid, out, IID_IKQLHwVideoIn, static_cast<IKQLHwVideoIn*>(this));
}

STDMETHODIMP_(ULONG) CVideoInNode::AddRef()
{
    return ExecNode::AddRef();
}

STDMETHODIMP_(ULONG) CVideoInNode::Release()
{
    return ReleaseReporting(&CLHALVideoControl::OnInputNodeReleased);
}

// Gives back the reserved buffer and forgets its time, so the next ReadyResources has to reserve
// afresh.
HRESULT CVideoInNode::Cleanup()
{
    if (m_pending) {
        m_pending->Release();
        m_pending = nullptr;
    }
    m_pendingTime = -1;
    return ExecNode::Cleanup();
}

// Reserves the buffer that Execute will fill. Asking again for the time already reserved succeeds
// at once; another time drops the old reservation first.
HRESULT CVideoInNode::ReadyResources(int64_t time, BandwidthControl*, CFENNIXNode*)
{
    if (m_pending && m_pendingTime == time)
        return S_OK;
    Cleanup();
    ExecNode* output = OutputNode();
    if (!output)
        return E_UNEXPECTED;
    // Attempts that get this far alternate between going on and reporting busy. The flag starts at
    // 1, so the first goes on and sets 0, the second returns KQHW_E_NODE_BUSY and sets 1, and the
    // third goes on again.
    const int before = m_alternate;
    m_alternate = !m_alternate;
    if (before == 0)
        return KQHW_E_NODE_BUSY;
    HRESULT hr = output->GetOutputBuffer(&m_pending);
    // S_FALSE counts as success but means the output supplied no buffer, so it must be caught
    // before the SUCCEEDED test.
    if (hr == S_FALSE)
        hr = AssistPool().GetHwBuffer(&m_pending);
    if (SUCCEEDED(hr)) {
        m_pendingTime = time;
        return hr;
    }
    if (m_pending)
        m_pending->Release();
    m_pending = nullptr;
    m_pendingTime = -1;
    // A shortage of buffers is reported with the same busy code as the alternate attempts; other
    // failures pass through unchanged.
    return hr == KQHW_E_NO_FREE_BUFFER ? KQHW_E_NODE_BUSY : hr;
}

HRESULT CVideoInNode::Execute(int64_t, int64_t time, tagKQHwVideoStorageFormat)
{
    ExecNode* output = OutputNode();
    if (!output || !m_pending)
        return E_UNEXPECTED;
    // Ownership moves from the member to the local guard, so the buffer is released once on every
    // return path and a later Cleanup cannot release it again.
    IKQLHwBuffer* buffer = m_pending;
    m_pending = nullptr;
    struct BufferRef {
        IKQLHwBuffer* p;
        ~BufferRef() { p->Release(); }
    } hold{buffer};

    if (m_file.IsOpen()) {
        // A frame of the file played: its own raster, stamped at the file's rate.
        HRESULT hr = m_file.ReadNext(buffer);
        if (FAILED(hr))
            return hr;
        // A file without a usable rate is paced and stamped at the rate of the node's format.
        const double rate = m_file.FrameRate() > 0 ? m_file.FrameRate() : m_format.format.dFrameRate;
        // The stamp is the frame number times the whole ticks per frame: with 400,000 ticks a
        // frame, frame 3 gets 1,200,000. The counter is shared by the process, so a new node
        // carries on from it.
        buffer->SetTimeStamp(static_cast<uint64_t>(TicksPerFrame(rate) * s_frameCounter));
        ++s_frameCounter;
        hr = buffer->SetFull(S_OK);
        if (FAILED(hr))
            return hr;
        output->AcceptBuffer(buffer, OutputNodePort(), time);
        // At 25 frames a second this waits 40 ms; the test keeps a zero rate out of the division.
        if (rate > 0)
            Time().Sleep(static_cast<uint32_t>(1000 / rate));
        return hr;
    }

    const tagKQHwVideoFormat& f = m_format.format;
    const auto w = static_cast<LONG>(f.dwWidth);
    const auto h = static_cast<LONG>(f.dwHeight);
    const GUID format = f.idImageFormat;
    KQHwBufferContent content = KQBC_Unknown;
    KQHwFieldTopness topness = KQFT_Unknown;
    KQHWGetContentAndTopnessFromDominance(static_cast<KQVideoFieldDominance>(f.fieldDominance), &content, &topness);
    const auto ancillary = static_cast<LONG>(f.dwAncillaryLines);

    // Ancillary lines are blanked as far as possible: if their memory cannot be had or attached,
    // the picture is still made. Only a failed size computation ends the frame here.
    if (m_format.vcid == 1 && ancillary != 0) {
        ULONG bytes = 0;
        HRESULT hr = KQHWComputeBufferSize(w, ancillary, format, &bytes);
        if (FAILED(hr))
            return hr;
        unsigned char* lines = nullptr;
        if (SUCCEEDED(buffer->SetAncillaryDataSize(bytes)) && SUCCEEDED(buffer->GetAncillaryData(&lines, &bytes)) &&
            m_ancillaryImage) {
            m_ancillaryImage->SetFormat(format);
            m_ancillaryImage->SetSize(w, ancillary);
            if (SUCCEEDED(m_ancillaryImage->AttachMemory(lines, bytes))) {
                const qbILBox box{0, 0, w, ancillary};
                qbILFillImageWithColor(m_ancillaryImage, qbILColor(0, 0, 0, 0), 7, &box, nullptr);
            }
            // The image object is a member used again for later frames, while the lines belong to
            // this buffer, so Free is called whether or not the attach worked.
            m_ancillaryImage->Free();
        }
    }

    HRESULT hr = buffer->SetImageFormat(format, content, topness, f.dwWidth, f.dwHeight);
    if (FAILED(hr))
        return hr;
    unsigned char* pixels = nullptr;
    ULONG bytes = 0;
    hr = buffer->GetImageData(&pixels, &bytes);
    if (FAILED(hr))
        return hr;

    // These are declared after the buffer's guard and so are destroyed before it: the image laid
    // over the buffer's pixels goes before the buffer's reference does.
    ImageRef target;
    ImageRef eightBit;
    hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&target.p));
    if (FAILED(hr))
        return hr;
    // For this format the colour is filled into a separate MFIF_CbYCrY_16 image and converted into
    // the buffer at the end; other formats are filled in the buffer directly.
    const bool tenBit = format == MFIF_CbYCrY_10_6;
    if (tenBit) {
        hr = qbILCreateAndAllocImage(IID_IKQImage, w, h, MFIF_CbYCrY_16, 0, reinterpret_cast<void**>(&eightBit.p));
        if (FAILED(hr))
            return hr;
    }
    target.p->SetFormat(format);
    target.p->SetSize(w, h);
    hr = target.p->AttachMemory(pixels, bytes);
    if (FAILED(hr))
        return hr;

    // The index is wrapped before the fill's result is tested, so a failure cannot leave it past
    // the table. Entry 7 is used, the index becomes 8, and the remainder brings it back to 0.
    const double* rgb = kColours[s_colourIndex++];
    const qbILBox box{0, 0, w, h};
    hr = qbILFillImageWithColor(tenBit ? eightBit.p : target.p, qbILColor(rgb[0], rgb[1], rgb[2], 0), 7, &box, nullptr);
    s_colourIndex %= 8;
    if (FAILED(hr))
        return hr;
    if (tenBit) {
        hr = qbILConvertImage(eightBit.p, target.p, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
        if (FAILED(hr))
            return hr;
    }
    buffer->SetTimeStamp(static_cast<uint64_t>(TicksPerFrame(f.dFrameRate) * s_frameCounter));
    // Failures up to this point return before the counter moves, so they leave no gap in the time
    // stamps.
    ++s_frameCounter;
    hr = buffer->SetFull(S_OK);
    if (FAILED(hr))
        return hr;
    output->AcceptBuffer(buffer, OutputNodePort(), time);
    if (f.dFrameRate > 0)
        Time().Sleep(static_cast<uint32_t>(3000 / f.dFrameRate));
    return hr;
}

bool CVideoInNode::Match(AttrTypeDomain&, ExecNode* upstream, int)
{
    return upstream->CanProduce(static_cast<AttrDomain>(0));
}

bool CVideoInNode::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    return upstream->CanProduce(AttrPF_YCC422) || upstream->CanProduce(AttrPF_YCC422Alpha);
}

// The channel type is worked out from the current format at each call, so a SetFormat changes the
// answer here and in CanProduce.
bool CVideoInNode::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    return upstream->CanProduce(vemtGetChannelTypeFromFormat(ImageFormat()));
}

bool CVideoInNode::CanProduce(AttrComponentFormat value)
{
    return value == vemtGetChannelTypeFromFormat(ImageFormat());
}

// The enabled flag lives on the control's output node, not on this one. The control's lock is held
// from looking the node up until the flag is set; with no control or output the call still
// succeeds.
STDMETHODIMP CVideoInNode::Disable()
{
    if (CLHALVideoControl* control = CLHALVideoControl::Current()) {
        std::lock_guard guard(control->Lock());
        if (CVideoOutNode* out = control->OutputNode())
            out->SetEnabled(false);
    }
    return S_OK;
}

STDMETHODIMP CVideoInNode::Enable()
{
    if (CLHALVideoControl* control = CLHALVideoControl::Current()) {
        std::lock_guard guard(control->Lock());
        if (CVideoOutNode* out = control->OutputNode())
            out->SetEnabled(true);
    }
    return S_OK;
}

// Drops the reserved buffer, so Execute fails with E_UNEXPECTED until ReadyResources has run
// again.
STDMETHODIMP CVideoInNode::Op4()
{
    Cleanup();
    return S_OK;
}

STDMETHODIMP CVideoInNode::Op5()
{
    Cleanup();
    return S_OK;
}

STDMETHODIMP CVideoInNode::Op7(DWORD, DWORD* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_OK;
}

// A null pointer is accepted here and in Op16, whereas Op7 and Op20 answer it with E_POINTER.
STDMETHODIMP CVideoInNode::Op15(DWORD, DWORD* out)
{
    if (out)
        *out = 0;
    return S_OK;
}

STDMETHODIMP CVideoInNode::Op16(DWORD, DWORD* out)
{
    if (out)
        *out = 0;
    return S_OK;
}

STDMETHODIMP CVideoInNode::Op20(DWORD, DWORD* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_OK;
}

STDMETHODIMP CVideoInNode::EnumFormats(IKQHwEnumVideoFormats** out)
{
    return EnumControlFormats(static_cast<IKQLHwVideoIn*>(this), out);
}

STDMETHODIMP CVideoInNode::SetFormat(const tagKQHwVideoStorageFormat* format)
{
    // The lock handed back by TakeFormat is let go when this local leaves scope.
    std::unique_lock<std::recursive_mutex> held;
    return TakeFormat(static_cast<IKQLHwVideoIn*>(this), format, held);
}

STDMETHODIMP CVideoInNode::GetFormat(tagKQHwVideoStorageFormat* format)
{
    return CopyFormat(format);
}

STDMETHODIMP CVideoInNode::EnumConnectors(IKQHwEnumVideoInputs** out)
{
    if (!out)
        return E_POINTER;
    auto* e = new (std::nothrow) CLHALEnumVideoIo;
    if (!e)
        return E_OUTOFMEMORY;
    const HRESULT hr = e->QueryInterface(IID_IKQHwEnumVideoInputs, reinterpret_cast<void**>(out));
    // Drops the creation reference: after a successful query the caller's reference remains, and
    // after a failed one the enumerator does not leak.
    e->Release();
    return hr;
}

STDMETHODIMP CVideoInNode::SelectConnector(const tagKQHwVideoConnector* connector)
{
    // The namespace is spelled out because the plain name would find this member function instead
    // of the free one.
    return druvel::SelectConnector(connector, &m_connector);
}

STDMETHODIMP CVideoInNode::GetConnector(tagKQHwVideoConnector* connector)
{
    if (!connector)
        return E_INVALIDARG;
    *connector = m_connector;
    return S_OK;
}

STDMETHODIMP CVideoInNode::GetConnectorCodec(const tagKQHwVideoConnector* connector, IKQLHwIOCodec** out)
{
    return MakeConnectorCodec(1, connector, out);
}

STDMETHODIMP CVideoInNode::WaitForFrame(int64_t* time)
{
    const double rate = m_format.format.dFrameRate;
    // The wait uses the rate cut to a whole number: 29.97 becomes 29 and gives 34 ms, and a rate
    // below 1 does not wait. The time returned below uses the full rate and the shared counter.
    const auto r = static_cast<int64_t>(rate);
    if (r > 0)
        Time().Sleep(static_cast<uint32_t>(1000 / r));
    if (time)
        *time = TicksPerFrame(rate) * s_frameCounter;
    return S_OK;
}

// Resizer ---------------------------------------------------------------------

STDMETHODIMP CResizerNode::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    if (iid == IID_IKQIdentify) {
        *out = static_cast<IKQIdentify*>(this);
        AddRef();
        return S_OK;
    }
    return ExecNode::QueryInterface(iid, out);
}

// Passes the request downstream, so the upstream node writes straight into the output's buffer
// when there is one.
HRESULT CResizerNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    ExecNode* output = OutputNode();
    if (!output)
        return E_UNEXPECTED;
    const HRESULT hr = output->GetOutputBuffer(out);
    return hr == S_FALSE ? AssistPool().GetHwBuffer(out) : hr;
}

HRESULT CResizerNode::AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t time)
{
    ExecNode* output = OutputNode();
    if (!output || !buffer)
        return E_UNEXPECTED;
    // The buffer goes on unchanged to input 0, and the downstream result is not passed back.
    output->AcceptBuffer(buffer, 0, time);
    return S_OK;
}

bool CResizerNode::Match(AttrTypeDomain&, ExecNode* upstream, int)
{
    return upstream->CanProduce(static_cast<AttrDomain>(0));
}

// Depends on the colour model, so that must be matched or set first; while it is unknown no pixel
// format is accepted. The first candidate the upstream can produce is remembered, with
// FourWithAlpha tried before RGB and, for other models, YCC422 before YCC422Alpha.
bool CResizerNode::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    if (m_colourModel == AttrCM_Unknown)
        return false;
    const AttrPixelFormat tries[2][2] = {{AttrPF_FourWithAlpha, AttrPF_RGB}, {AttrPF_YCC422, AttrPF_YCC422Alpha}};
    for (AttrPixelFormat candidate : tries[m_colourModel == AttrCM_RGB ? 0 : 1])
        if (upstream->CanProduce(candidate)) {
            m_pixelFormat = candidate;
            return true;
        }
    return false;
}

bool CResizerNode::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    // The component type is stored even when the upstream cannot produce it, so CanProduce then
    // answers for U8 either way.
    m_componentFormat = VEMT_CT_U8;
    return upstream->CanProduce(VEMT_CT_U8);
}

// Takes the model from the control's current format. The format is copied out under the lock,
// which is released before the upstream is asked; without a control GUID_NULL is looked up
// instead.
bool CResizerNode::Match(AttrTypeColorModel&, ExecNode* upstream, int)
{
    GUID format = GUID_NULL;
    if (CLHALVideoControl* control = CLHALVideoControl::Current()) {
        std::lock_guard guard(control->Lock());
        format = control->CurrentFormat().format.idImageFormat;
    }
    m_colourModel = GetAttrColorModel(format);
    return upstream->CanProduce(m_colourModel);
}

void CResizerNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = m_componentFormat;
}

void CResizerNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = m_colourModel;
}

} // namespace druvel
