// Expressions: how a picture is produced, as a typed reference to a media
// node with an ordered list of sub-expressions and an optional cache object;
// and the information an expression of a HAL-played media file carries.
#pragma once

#include <corbel/media_type.h>
#include <corbel/content.h>
#include <corbel/ro_string.h>
#include <platform/com.h>
#include <platform/simple_object.h>

#include <atomic>
#include <span>
#include <vector>

struct IKQFileList;
struct IKQHwClip;

// {A5490D50-CC4C-11CE-B0FC-00AA004A86AB}
DEFINE_GUID(IID_IKQExpression, 0xA5490D50, 0xCC4C, 0x11CE, 0xB0, 0xFC, 0x00, 0xAA, 0x00, 0x4A, 0x86, 0xAB);
// {5BEFE556-E5FE-41E7-B072-D028E359B9F6}
DEFINE_GUID(IID_IKQHALExprInfo, 0x5BEFE556, 0xE5FE, 0x41E7, 0xB0, 0x72, 0xD0, 0x28, 0xE3, 0x59, 0xB9, 0xF6);
// {5C15AC10-8611-11D1-889D-00A0C9252804}: the clip cache of the HAL controls
DEFINE_GUID(IID_IKQHwClipCache, 0x5C15AC10, 0x8611, 0x11D1, 0x88, 0x9D, 0x00, 0xA0, 0xC9, 0x25, 0x28, 0x04);
// {D3B55A80-73D3-11D0-82C6-00A0243F1013}: the type of a source expression
DEFINE_GUID(KQEXPR_Source, 0xD3B55A80, 0x73D3, 0x11D0, 0x82, 0xC6, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {0BC5A2F9-5C49-11CF-A04A-00A02418CFB9}: the type of a cache read
DEFINE_GUID(KQEXPR_CacheRead, 0x0BC5A2F9, 0x5C49, 0x11CF, 0xA0, 0x4A, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);
// {291013E3-3A74-11D0-9F99-00A0C919937F}: a stream-reader source read as kind 5
DEFINE_GUID(KQEXPR_StreamReaderSource, 0x291013E3, 0x3A74, 0x11D0, 0x9F, 0x99, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x7F);
// {BD904E61-7ACD-11D0-82FD-00A024191BAD}: a stream-reader source read as kind 3
DEFINE_GUID(KQEXPR_StreamReaderSource3, 0xBD904E61, 0x7ACD, 0x11D0, 0x82, 0xFD, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);

// Kinds of the value.
constexpr ULONG KQEXPRTYPE_KIND_PATH = 1;      // a wide string: the effect's storage path
constexpr ULONG KQEXPRTYPE_KIND_INTERFACE = 2; // an interface held with a reference
constexpr ULONG KQEXPRTYPE_KIND_INTERFACE2 = 4;
// Type flags.
constexpr ULONG KQEXPR_FLAG_SOURCE = 0x4;

// The expression type record. Between modules it is 52 bytes; here the value
// is a pointer, and the record never leaves the process as bytes.
struct tagKQExprType {
    void* pValue;       // see the kinds
    ULONG ulKind;       // KQEXPRTYPE_KIND_*
    ULONG ulProducer;   // a 32-bit value of the producer (a cache read puts its file record's here)
    ULONG ulStgOffset;  // storage offset, in frames; offsetting a sub-expression adds to it
    ULONG ulMode;       // execution mode: 0x2 and 0x4 mark modes that can play in real time
    ULONG ulClass;      // effect class
    ULONG ulFlags;      // 0x4: a source expression
    ULONG ulQuality[2]; // the read format's quality descriptor
    GUID idType;        // type identifier
};

// True when the kind holds an interface with a reference.
inline bool KQExprTypeHoldsInterface(const tagKQExprType& type)
{
    return type.ulKind == KQEXPRTYPE_KIND_INTERFACE || type.ulKind == KQEXPRTYPE_KIND_INTERFACE2;
}

struct IKQExpression : IUnknown {
    STDMETHOD(GetNode)(IUnknown** out) PURE;
    // Points at the expression's own record.
    STDMETHOD(GetType)(tagKQExprType** out) PURE;
    STDMETHOD(Add)(IUnknown* sub) PURE;
    STDMETHOD(GetNum)(ULONG* count) PURE;
    STDMETHOD(GetAt)(ULONG index, IKQExpression** out) PURE;
    STDMETHOD(ReplaceAt)(ULONG index, IUnknown* sub) PURE;
    // Drops the sub-expressions and marks the record as a source.
    STDMETHOD(MakeSource)() PURE;
    STDMETHOD(GetCache)(IUnknown** out) PURE;
    STDMETHOD(SetCache)(IUnknown* cache) PURE;
    virtual ~IKQExpression() = default;
};

// The clone face of expressions shares its slot with the master-clip factory.
using IKQClone = IKQMasterClipFactory;

class CKQExpression final : public IKQExpression, public IKQClone {
public:
    // One reference on the new expression. E_OUTOFMEMORY, or Init's failure
    // with nothing made.
    static HRESULT CreateInstance(IUnknown* node, const tagKQExprType& type, CKQExpression** out);

    HRESULT Init(IUnknown* node, const tagKQExprType& type);
    void Term();

    // Each reference also holds the node.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetNode(IUnknown** out) override;
    STDMETHODIMP GetType(tagKQExprType** out) override;
    STDMETHODIMP Add(IUnknown* sub) override;
    STDMETHODIMP GetNum(ULONG* count) override;
    STDMETHODIMP GetAt(ULONG index, IKQExpression** out) override;
    STDMETHODIMP ReplaceAt(ULONG index, IUnknown* sub) override;
    STDMETHODIMP MakeSource() override;
    STDMETHODIMP GetCache(IUnknown** out) override;
    STDMETHODIMP SetCache(IUnknown* cache) override;

    // The clone: same node, type and cache; the sub-expressions are shared.
    STDMETHODIMP CreateContent(REFIID riid, void** out) override;
    HRESULT Clone(REFIID riid, void** out) { return CreateContent(riid, out); }

private:
    CKQExpression();
    ~CKQExpression() override;
    CKQExpression(const CKQExpression&) = delete;
    CKQExpression& operator=(const CKQExpression&) = delete;

    tagKQExprType m_type{};
    CKQROString m_value;
    std::vector<IKQExpression*> m_subs; // one reference each
    IUnknown* m_node = nullptr;
    IUnknown* m_cache = nullptr;
    std::atomic<LONG> m_refs{0};
};

// The HAL's clip cache: the clip of a media file as the HAL knows it.
struct IKQHwClipCache : IUnknown {
    STDMETHOD(GetClip)
    (const wchar_t* halName, const wchar_t* secondName, LONG mediaKind, ULONG flags, IKQHwClip** out) PURE;

protected:
    ~IKQHwClipCache() = default;
};


struct IKQHALExprInfo : IUnknown {
    STDMETHOD_(BOOL, IsKQFileList)() PURE;
    // Always gives the name; E_FAIL when the source is a file list.
    STDMETHOD(GetFilename)(const wchar_t** out) PURE;
    STDMETHOD(GetKQFileList)(IKQFileList** out) PURE;
    STDMETHOD_(BOOL, UseVideoLevels)() PURE;
    STDMETHOD(GetParserType)(GUID* out) PURE;
    STDMETHOD(GetSourceLUTId)(GUID* out) PURE;
    STDMETHOD(GetClipFromCache)(ULONG flags, IKQHwClip** out) PURE;
    virtual ~IKQHALExprInfo() = default;
};

class CKQHALExprInfo final : public platform::RefCounted<IKQHALExprInfo> {
public:
    // `source` is a wide file name, or an IKQFileList when isFileList is set.
    // Born with one reference; construction never fails.
    CKQHALExprInfo(const void* source, BOOL isFileList, BOOL videoLevels, const GUID& parserClass,
                   const GUID& sourceLut, KQMediaType mediaType, BOOL anyParser, BOOL useSecondName);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // The parser classes whose media the video HAL may know by a name of its own.
    static std::span<const GUID> HalParserClasses();

    STDMETHODIMP_(BOOL) IsKQFileList() override { return m_isFileList; }
    STDMETHODIMP GetFilename(const wchar_t** out) override;
    STDMETHODIMP GetKQFileList(IKQFileList** out) override;
    STDMETHODIMP_(BOOL) UseVideoLevels() override { return m_videoLevels; }
    STDMETHODIMP GetParserType(GUID* out) override;
    STDMETHODIMP GetSourceLUTId(GUID* out) override;
    STDMETHODIMP GetClipFromCache(ULONG flags, IKQHwClip** out) override;

    const wchar_t* GetHalName() const { return m_halName; }

private:
    ~CKQHALExprInfo() override;

    IKQFileList* m_fileList = nullptr;
    CKQROString m_fileName;
    BOOL m_isFileList;
    BOOL m_videoLevels;
    GUID m_parserClass;
    GUID m_sourceLut;
    CKQROString m_halName;
    CKQROString m_halSecondName;
    KQMediaType m_mediaType;
    LONG m_halMediaKind = 0;
    BOOL m_useSecondName;
};
