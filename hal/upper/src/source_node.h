// The leaf of a playback graph, one per stream of a clip: each frame's buffer
// comes from the HAL's stream reader, is copied into the buffer the
// downstream node lends when the two differ, and is handed on with the
// stream's attributes and LUT.
#pragma once

#include "stream_faces.h"

#include <vintrel/exec_node.h>

#include <string>

class CFENNIXBufferPools;

namespace fennix {

// {20A5A1B7-3E9A-4526-9879-3DBB49118F5B}
DEFINE_GUID(CLSID_SourceNode, 0x20A5A1B7, 0x3E9A, 0x4526, 0x98, 0x79, 0x3D, 0xBB, 0x49, 0x11, 0x8F, 0x5B);

// The storage domain of media that no store claims.
constexpr LONG kStorageDomainLocal = 3;

class SourceNode final : public ExecNode {
public:
    SourceNode(ULONG level, LONG streamIndex, LONG openArgument, const FENNIXStreamRequest& request,
               StreamReaderFace* reader, CFENNIXBufferPools* pools, bool alphaPremultiplied, bool overlaysNotRendered,
               LONG extra, IFENNIXStreamEffect* effect);

    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;
    void DumpDottyLabel(std::ostream& os) override;
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override;
    bool IsRunningSynchronously() override { return true; }
    HRESULT ReadyResources(int64_t time, BandwidthControl* control, CFENNIXNode* node) override;
    HRESULT Execute(int64_t player, int64_t time, tagKQHwVideoStorageFormat format) override;
    HRESULT Cleanup() override;
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return false; }
    bool Match(AttrTypeLookUpTable&, ExecNode*, int) override { return false; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return false; }
    bool Match(AttrTypeComponentFormat&, ExecNode*, int) override { return false; }
    bool Match(AttrTypeColorModel&, ExecNode*, int) override { return false; }
    bool Match(AttrTypeAlphaCompression&, ExecNode*, int) override { return false; }
    bool Match(AttrTypeColorCompression&, ExecNode*, int) override { return false; }
    bool CanProduce(AttrDomain value) override;
    bool CanProduce(AttrLookUpTable value) override;
    bool CanProduce(AttrPixelFormat value) override;
    bool CanProduce(AttrComponentFormat value) override;
    bool CanProduce(AttrColorModel value) override;
    bool CanProduce(AttrAlphaCompression value) override;
    bool CanProduce(AttrColorCompression value) override;
    void GetOutput(AttrDomain* out) override;
    void GetOutput(AttrLookUpTable* out) override;
    void GetOutput(AttrPixelFormat* out) override;
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    void GetOutput(AttrAlphaCompression* out) override;
    void GetOutput(AttrColorCompression* out) override;
    const wchar_t* DbgNameTchar() override { return L"SourceNode"; }
    const wchar_t* DbgInitialsTchar() override { return L"SRC"; }

    // The second phase of construction: the stream opened and described.
    HRESULT Init();
    // Copies one buffer into another: the destination must hold the source's picture.
    HRESULT CopyBuffer(IKQLHwBuffer* source, IKQLHwBuffer* destination);

    GUID ImageFormat() const { return m_imageFormat; }
    LONG StreamIndex() const { return m_streamIndex; }
    bool LowerQuality() const { return m_lowerQuality; }

private:
    ~SourceNode() override;
    void ReleaseBuffers();
    // The stream's LUT: the reader's or the effect's for a colour-managed format.
    GUID ResolveLut();

    int64_t m_preparedTime = -1;
    IKQLHwBuffer* m_input = nullptr;
    IKQLHwBuffer* m_output = nullptr;
    LONG m_streamIndex;
    StreamReaderFace* m_reader;
    CFENNIXBufferPools* m_pools;
    bool m_alphaPremultiplied;
    bool m_overlaysNotRendered;
    bool m_useDownstreamBuffers = true;
    bool m_lowerQuality = false;
    AttrComponentFormat m_component = VEMT_CT_NONE;
    LONG m_storageDomain = -1;
    LONG m_outputDomain = -1;
    GUID m_colourCompression{};
    GUID m_alphaCompression{};
    GUID m_imageFormat{};
    GUID m_storedFormat{};
    LONG m_extra;
    GUID m_lut;
    FENNIXStreamRequest m_request;
    std::wstring m_name;
    std::wstring m_secondName;
    LONG m_openArgument;
    IFENNIXStreamEffect* m_effect;
};

} // namespace fennix
