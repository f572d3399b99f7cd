/*
 * Answers a media graph's pulls with pictures from an open file parser. SetParser has to come
 * first: it takes a reference to the parser and fetches its image stream and format, and requests
 * fail with E_POINTER while no parser is held. RequestData then sends an image request to
 * RequestImage, which returns a render controller, and an expression request to RequestExpression,
 * which returns an expression built around the parser. SetSettings passes settings on and marks
 * the output dirty through the port. One mutex guards parser, stream and format across these
 * calls.
 */
#include "graph/file_parser_op.h"

#include "server/module_state.h"

#include <corbel/coord_converter.h>
#include <corbel/enum_unknowns.h>
#include <corbel/generic_objects.h>
#include <corbel/node_queries.h>

#include <oskel/oskel.h>
#include <pendra/expression.h>
#include <pendra/graph_codes.h>
#include <pendra/image_oper.h>

#include <platform/text.h>
#include <platform/variant.h>

#include <cwchar>

namespace harlen {

namespace {

// The image-request record carries its image fields from this version on.
constexpr ULONG kImageParamSize = 184;
// The stand-in for a frame that cannot be read: an effect's own source.
constexpr GUID kSubstituteExpression = KQEXPR_StreamReaderSource3;
constexpr ULONG kParserExpressionWithAlpha = 3;
constexpr ULONG kParserExpressionOpaque = 17;
constexpr LONG kFieldFlagInterlaced = 4;
constexpr LONG kFieldFlagUpperFirst = 8;

// The property may have any type that VariantChangeType can turn into a double. Where it is absent
// or does not convert, the value keeps what it held, which for the constructor's calls is the
// member's initial 0. Both variants are initialised first, so clearing them is valid on either
// path.
void ReadDouble(const wchar_t* name, double* value)
{
    VARIANT v;
    VariantInit(&v);
    VARIANT d;
    VariantInit(&d);
    if (SUCCEEDED(KQContentGetProperty(name, &v)) && SUCCEEDED(VariantChangeType(&d, &v, 0, VT_R8)))
        *value = d.dblVal;
    VariantClear(&v);
    VariantClear(&d);
}

void ReadLong(const wchar_t* name, LONG* value)
{
    VARIANT v;
    VariantInit(&v);
    VARIANT l;
    VariantInit(&l);
    if (SUCCEEDED(KQContentGetProperty(name, &v)) && SUCCEEDED(VariantChangeType(&l, &v, 0, VT_I4)))
        *value = l.lVal;
    VariantClear(&v);
    VariantClear(&l);
}

} // namespace

CFileParserOp::CFileParserOp()
{
    // Matched by UnlockModule in the destructor, so even a node that CreateInstance drops again
    // leaves the count balanced.
    LockModule();
    ReadLong(L"Project Field Dominance", &m_fieldDominance);
    ReadDouble(L"Project Frame World Size (X)", &m_worldWidth);
    ReadDouble(L"Project Frame World Size (Y)", &m_worldHeight);
}

CFileParserOp::~CFileParserOp()
{
    if (m_stream)
        m_stream->Release();
    if (m_parser)
        m_parser->Release();
    // FindMediaPort and the enumerator hand out the port, so it can outlive this node. It was
    // created with a pointer to the node, and is therefore terminated before the node's own
    // reference goes.
    if (m_port) {
        m_port->Terminate();
        m_port->Release();
    }
    UnlockModule();
}

HRESULT CFileParserOp::CreateInstance(CFileParserOp** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* op = new (std::nothrow) CFileParserOp();
    if (!op)
        return E_OUTOFMEMORY;
    tagKQMEDIAPORTINFO info;
    info.strName = L"Out";
    info.dwFlags = KQPORT_OUTPUT;
    const HRESULT hr = CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(op), &info, &op->m_port);
    if (FAILED(hr) || !op->m_port) {
        op->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    *out = op;
    return S_OK;
}

STDMETHODIMP CFileParserOp::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown resolves through IKQMediaNode: several bases derive from IUnknown, and COM identity
    // needs the same pointer from each query.
    if (riid == IID_IUnknown || riid == IID_IKQMediaNode)
        *ppv = static_cast<IKQMediaNode*>(this);
    else if (riid == IID_IKQRequestData)
        *ppv = static_cast<IKQRequestData*>(this);
    else if (riid == IID_IKQTimeSpan)
        *ppv = static_cast<IKQTimeSpan*>(this);
    else if (riid == IID_IKQContentProvider)
        *ppv = static_cast<IKQContentProvider*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP CFileParserOp::GetInfo(tagKQMEDIANODEINFO* info)
{
    if (!info)
        return E_POINTER;
    info->idNode = GUID_NULL;
    platform::CopyTextToField(L"CFileParserOp", info->szName, platform::FieldFit::Cut);
    info->dwNumInputs = 0;
    info->dwNumOutputs = 1;
    return S_OK;
}

STDMETHODIMP CFileParserOp::FindMediaPort(const wchar_t* name, REFIID riid, void** out)
{
    if (!name || !out)
        return E_POINTER;
    *out = nullptr;
    tagKQMEDIAPORTINFO info;
    if (m_port && SUCCEEDED(m_port->GetInfo(&info)) && info.strName && std::wcscmp(info.strName, name) == 0)
        return m_port->QueryInterface(riid, out);
    return E_FAIL;
}

STDMETHODIMP CFileParserOp::EnumMediaPorts(ULONG which, REFIID riid, IEnumUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQEnumUnknowns* list = nullptr;
    HRESULT hr = CKQEnumUnknowns::CreateInstance(riid, &list);
    if (FAILED(hr))
        return hr;
    // Asking for inputs alone gives an empty list and S_OK, not an error.
    if ((which & KQENUM_OUTPUTS) && m_port)
        list->AppendUnknown(static_cast<IKQMediaPort*>(m_port));
    *out = list;
    return S_OK;
}

STDMETHODIMP CFileParserOp::CreateMediaPort(const wchar_t*, ULONG, ULONG, void**)
{
    return E_NOTIMPL;
}

STDMETHODIMP CFileParserOp::DeleteMediaPort(const wchar_t*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CFileParserOp::OnConnectMediaPort(IUnknown*)
{
    return S_OK;
}

STDMETHODIMP CFileParserOp::OnDisconnectMediaPort(IUnknown*)
{
    return S_OK;
}

STDMETHODIMP CFileParserOp::Validate()
{
    return S_OK;
}

STDMETHODIMP CFileParserOp::SetDefaults()
{
    return S_OK;
}

STDMETHODIMP CFileParserOp::GetStart(double* start)
{
    if (!start)
        return E_POINTER;
    *start = m_span.GetStart().GetSeconds();
    return S_OK;
}

STDMETHODIMP CFileParserOp::SetStart(double)
{
    return E_NOTIMPL;
}

STDMETHODIMP CFileParserOp::GetDuration(double* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = m_span.GetDuration().GetSeconds();
    return S_OK;
}

STDMETHODIMP CFileParserOp::SetDuration(double)
{
    return E_NOTIMPL;
}

STDMETHODIMP CFileParserOp::GetContent(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IKQContent* content = nullptr;
    if (FAILED(KQContentGetContent(&content)) || !content)
        return E_POINTER;
    const HRESULT hr = content->QueryInterface(riid, out);
    content->Release();
    return hr;
}

HRESULT CFileParserOp::SetParser(IKQMediaFileParser* parser)
{
    std::lock_guard hold(m_lock);
    // The new reference is taken before the old one is dropped, so passing in the parser already
    // held cannot destroy it midway. A null parser clears the held one and ends in E_POINTER.
    if (parser)
        parser->AddRef();
    if (m_parser)
        m_parser->Release();
    m_parser = parser;
    if (!m_parser)
        return E_POINTER;
    BOOL image = FALSE;
    HRESULT hr = m_parser->HasStream(1, &image);
    if (FAILED(hr))
        return hr;
    if (!image)
        return E_FAIL;
    if (m_stream) {
        m_stream->Release();
        m_stream = nullptr;
    }
    hr = m_parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, reinterpret_cast<void**>(&m_stream));
    if (FAILED(hr))
        return hr;
    m_format = tagKQImageStreamFormat{};
    // The record states its own size before the parser fills it in; RequestExpression later reads
    // hasAlpha from it.
    m_format.size = sizeof m_format;
    return m_parser->GetStreamFormat(1, 0, &m_format);
}

HRESULT CFileParserOp::SetSettings(const void* blob, ULONG size)
{
    {
        std::lock_guard hold(m_lock);
        if (!m_parser)
            return E_POINTER;
        const HRESULT hr = m_parser->SetSettings(blob, size);
        if (FAILED(hr))
            return hr;
    }
    // The lock is released by now. A listener may pull a new frame from within Notify, and
    // RequestData takes the same non-recursive mutex, so notifying under it could deadlock.
    tagKQGRAPHNOTIFICATION notification{};
    KQGraphNotificationInit(&notification, m_span, KQNOTIFY_DIRTY);
    notification.dwFlags |= KQNOTIFYFLAG_INTRINSIC;
    const HRESULT hr = m_port->Notify(static_cast<IKQMediaNode*>(this), &notification);
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CFileParserOp::RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    {
        // Only an early check: the lock ends with this block because RequestImage and
        // RequestExpression take it again themselves. The parser may be replaced in between, so
        // each of them tests what it uses once more.
        std::lock_guard hold(m_lock);
        if (!m_parser)
            return E_POINTER;
    }
    if (param->idRequest == KQREQUEST_Image || param->idRequest == KQREQUEST_Image2)
        return RequestImage(param, data);
    if (param->idRequest == KQREQUEST_Expression)
        return RequestExpression(data);
    return S_FALSE;
}

HRESULT CFileParserOp::RequestImage(const tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (param->cbSize < kImageParamSize)
        return E_INVALIDARG;
    const auto* request = static_cast<const tagKQGRAPHIMAGEPARAM*>(param);
    platform::ComPtr<IKQImage> image;
    HRESULT hr = qbILCreateImage(IID_IKQImage, image.put_void());
    if (FAILED(hr) || !image)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    image->SetFormat(request->idImageFormat);

    // Starts as a failure, so a node without an image stream takes the same substitute path as an
    // unreadable frame.
    HRESULT read = E_FAIL;
    {
        std::lock_guard hold(m_lock);
        if (m_stream)
            read = m_stream->ReadImage(image.get(), m_frame);
    }

    double x = 0, y = 0, w = m_worldWidth, h = m_worldHeight;
    platform::ComPtr<CKQExpression> substitute;
    if (FAILED(read)) {
        // The graph still gets an answer that covers the frame world.
        tagKQExprType type{};
        type.ulKind = KQEXPRTYPE_KIND_INTERFACE2;
        type.idType = kSubstituteExpression;
        hr = CKQExpression::CreateInstance(static_cast<IKQMediaNode*>(this), type, substitute.put());
        if (FAILED(hr))
            return hr;
    } else {
        // The image's pixel size serves as its size in world units. In a 640 by 480 world, a 320
        // by 240 image lands at x = (640 - 320) / 2 = 160 and y = 120; one 720 wide gets x = -40
        // and overhangs both sides equally.
        LONG pw = 0, ph = 0;
        image->GetSize(&pw, &ph);
        w = pw;
        h = ph;
        x = (m_worldWidth - w) / 2;
        y = (m_worldHeight - h) / 2;
        image->SetAspect(w, h);
        image->SetPosition(x, y);
        // Dominance 0 and 1 both mark the image as interlaced, and 0 adds the upper-first flag;
        // another value, such as 2, sets neither.
        if (m_fieldDominance == 0 || m_fieldDominance == 1)
            image->SetImageFlag(kFieldFlagInterlaced, TRUE);
        if (m_fieldDominance == 0)
            image->SetImageFlag(kFieldFlagUpperFirst, TRUE);
    }

    platform::ComPtr<IKQImageRenderController> controller;
    hr = KQCoCreateInstance(CLSID_KQImageRenderController, IID_IKQImageRenderController, controller.put_void());
    if (FAILED(hr) || !controller)
        return FAILED(hr) ? hr : E_FAIL;
    hr = substitute ? controller->SetExpression(static_cast<IKQExpression*>(substitute.get()))
                    : controller->SetImage(image.get());
    if (FAILED(hr))
        return hr;

    KQCoordConverter converter(request, nullptr);
    double sx = 0, sy = 0, sw = 0, sh = 0;
    LONG rw = 0, rh = 0;
    converter.SnapRegionOnPixels(x, y, w, h, &sx, &sy, &sw, &sh, &rw, &rh);
    controller->SetPos(static_cast<float>(sx), static_cast<float>(sy));
    controller->SetSize(static_cast<float>(sw), static_cast<float>(sh));
    controller->SetRes(rw, rh);
    controller->SetOffset(0, 0);
    controller->SetFormat(request->idImageFormat);
    controller->SetFieldDominance(m_fieldDominance);

    // A result already in the record is released, so the caller must hand in either null or a
    // reference it owns.
    if (data->pUnkResult)
        data->pUnkResult->Release();
    data->pUnkResult = nullptr;
    return controller->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&data->pUnkResult));
}

HRESULT CFileParserOp::RequestExpression(tagKQGRAPHDATA* data)
{
    // The reference is taken under the lock, so the parser stays alive while the expression is
    // built outside it, even if SetParser replaces it meanwhile.
    platform::ComPtr<IUnknown> parser;
    BOOL alpha = FALSE;
    {
        std::lock_guard hold(m_lock);
        if (m_parser)
            m_parser->QueryInterface(IID_IUnknown, parser.put_void());
        alpha = m_format.hasAlpha;
    }
    if (!parser)
        return E_POINTER;
    tagKQExprType type{};
    // Static storage keeps the name valid after this call, should the expression hold on to the
    // pointer.
    static const wchar_t kName[] = L"parserop";
    type.pValue = const_cast<wchar_t*>(kName);
    type.ulKind = KQEXPRTYPE_KIND_PATH;
    type.ulFlags = alpha ? kParserExpressionWithAlpha : kParserExpressionOpaque;
    type.idType = KQEXPR_CacheRead;
    CKQExpression* expression = nullptr;
    const HRESULT hr = CKQExpression::CreateInstance(parser.get(), type, &expression);
    if (FAILED(hr))
        return hr;
    if (data->pUnkResult)
        data->pUnkResult->Release();
    // The reference from CreateInstance passes to the caller, hence no AddRef or Release here.
    data->pUnkResult = static_cast<IKQExpression*>(expression);
    return S_OK;
}

} // namespace harlen
