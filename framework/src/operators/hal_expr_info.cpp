// What an expression of a HAL-played media file carries.
#include <pendra/expression.h>

#include <corbel/file_list.h>
#include <corbel/file_parsers.h>
#include <corbel/hal.h>
#include <corbel/media_stores.h>

using platform::ComPtr;

namespace {

// Media kinds the video HAL may know by a name of its own that are no parser
// class of this system: its native media, and one kind that media records of
// the editing system can carry.
const GUID kHalMediaKinds[] = {
    KQHW_FILE_FORMAT_GEN,
    {0x7F24B2B1, 0x7C42, 0x11CE, {0xBC, 0x0E, 0x00, 0xAA, 0x00, 0x6C, 0x28, 0x9C}},
};

const GUID kHalParsers[] = {CLSID_KQVideoHalFileParser, CLSID_KQDPXFileParser, CLSID_KQCineonFileParser,
                            CLSID_KQMXFFileParser};

bool IsHalParser(const GUID& parser)
{
    for (const GUID& known : kHalMediaKinds)
        if (known == parser)
            return true;
    for (const GUID& known : kHalParsers)
        if (known == parser)
            return true;
    return false;
}

} // namespace

std::span<const GUID> CKQHALExprInfo::HalParserClasses()
{
    return kHalParsers;
}

CKQHALExprInfo::CKQHALExprInfo(const void* source, BOOL isFileList, BOOL videoLevels, const GUID& parserClass,
                               const GUID& sourceLut, KQMediaType mediaType, BOOL anyParser, BOOL useSecondName)
    : m_isFileList(isFileList), m_videoLevels(videoLevels), m_parserClass(parserClass), m_sourceLut(sourceLut),
      m_mediaType(mediaType), m_useSecondName(useSecondName)
{
    if (isFileList) {
        m_fileList = static_cast<IKQFileList*>(const_cast<void*>(source));
        if (m_fileList) {
            m_fileList->AddRef();
            BSTR name = nullptr;
            if (SUCCEEDED(m_fileList->GetListString(&name)) && name)
                m_fileName = name;
            SysFreeString(name);
        }
    } else {
        m_fileName = static_cast<const wchar_t*>(source);
    }
    if (!anyParser && !IsHalParser(parserClass))
        return;
    // The HAL names of the file come from the video HAL's media stores. The
    // video HAL stand-in offers no store lookup, so they stay empty here.
    ComPtr<IKQHwVideoControl> control;
    KQHWGetHwVideoControl(IID_IKQHwVideoControl, control.put_void());
}

CKQHALExprInfo::~CKQHALExprInfo()
{
    if (m_fileList)
        m_fileList->Release();
}

STDMETHODIMP CKQHALExprInfo::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQHALExprInfo)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQHALExprInfo*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQHALExprInfo::GetFilename(const wchar_t** out)
{
    if (!out)
        return E_POINTER;
    *out = m_fileName;
    return m_isFileList ? E_FAIL : S_OK;
}

STDMETHODIMP CKQHALExprInfo::GetKQFileList(IKQFileList** out)
{
    if (!out)
        return E_POINTER;
    *out = m_fileList;
    if (!m_fileList)
        return E_FAIL;
    m_fileList->AddRef();
    return S_OK;
}

STDMETHODIMP CKQHALExprInfo::GetParserType(GUID* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = m_parserClass;
    return S_OK;
}

STDMETHODIMP CKQHALExprInfo::GetSourceLUTId(GUID* out)
{
    if (!out)
        return E_POINTER;
    *out = m_sourceLut;
    return S_OK;
}

STDMETHODIMP CKQHALExprInfo::GetClipFromCache(ULONG flags, IKQHwClip** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IKQHwClipCache> cache;
    HRESULT hr = E_FAIL;
    if (m_mediaType == KQ_MT_IMAGE)
        hr = KQHWGetHwVideoControl(IID_IKQHwClipCache, cache.put_void());
    else if (m_mediaType == KQ_MT_AUDIO)
        hr = KQHWGetHwAudioControl(IID_IKQHwClipCache, cache.put_void());
    if (FAILED(hr))
        return hr;
    if (!cache)
        return E_FAIL;
    const bool second = m_useSecondName && m_halSecondName.GetLength() > 0;
    if (!second)
        flags &= ~ULONG(1);
    return cache->GetClip(m_halName, second ? static_cast<const wchar_t*>(m_halSecondName) : nullptr, m_halMediaKind,
                          flags, out);
}
