// Fan-out proxies over the lower HALs' video inputs, video outputs and
// resizers: one lower object per lower HAL, in the control's order, and the
// current one (that of the current lower HAL) that most calls go to.
#pragma once

#include <fennix/low_hal.h>
#include <platform/simple_object.h>

namespace fennix {

// The lower-object list the three proxies share.
// Face is the lower interface stored in the list.
template <class Face> class LowerList : public CLowHalManager {
public:
    // The list starts empty, so until something is added TakeLowerAt and LowerAtCurrent answer
    // null for every index.
    LowerList() = default;
    // Gives up the one reference that each stored entry stands for. The list is a base of the
    // proxies, so this runs after the proxy's own destructor body, and that body may still use the
    // lower objects.
    ~LowerList()
    {
        // Places emptied by TakeLowerAt are null and must be skipped.
        for (Face* lower : m_lowers)
            if (lower)
                lower->Release();
    }
    // The stored object at index, its place left empty; null for any other index.
    Face* TakeLowerAt(LONG index)
    {
        // The size is cast to the signed type of the index, so that -1 is caught as negative and
        // not compared as a huge unsigned number.
        if (index < 0 || index >= static_cast<LONG>(m_lowers.size()))
            return nullptr;
        // The list's reference passes to the caller, who must release it. With A, B, C stored,
        // index 1 returns B and leaves A, null, C; a second call for index 1 returns null.
        Face* lower = m_lowers[index];
        // The place is blanked, not erased. Erasing would shift the later objects, and their
        // indexes would no longer match the order of the lower HALs; leaving the pointer would
        // make the destructor release it a second time.
        m_lowers[index] = nullptr;
        return lower;
    }
    // The object at the current index, or null.
    Face* LowerAtCurrent() const
    {
        // The index is read once, so the range check and the subscript work on the same value.
        const LONG index = CurrentIndex();
        // The pointer is lent without a reference of its own; it stays good as long as the list
        // holds the object. With three entries, an index of -1 or 3 gives null, and so does a
        // place that has been emptied.
        return index >= 0 && index < static_cast<LONG>(m_lowers.size()) ? m_lowers[index] : nullptr;
    }
    // Counts places, not objects: after one of three objects has been taken, this is still 3.
    size_t LowerCount() const { return m_lowers.size(); }

protected:
    // One place per lower object; an entry may be null. Whoever stores a pointer here must store a
    // reference with it, because the destructor releases what it finds.
    std::vector<Face*> m_lowers;
};

class CLowHalVideoIn final : public platform::RefCounted<IKQIdentify, IKQLHwVideoIn>, public LowerList<IKQLHwVideoIn> {
public:
    CLowHalVideoIn() = default;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    void* ClassCast(REFGUID clsid) override;

    STDMETHOD(Disable)() override;
    STDMETHOD(Enable)() override;
    STDMETHOD(Op3)() override;
    STDMETHOD(Op4)() override;
    STDMETHOD(Op5)() override;
    STDMETHOD(Op6)() override;
    STDMETHOD(Op7)(DWORD value, DWORD* out) override;
    STDMETHOD(EnumFormats)(IKQHwEnumVideoFormats** out) override;
    STDMETHOD(SetFormat)(const tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(GetFormat)(tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(EnumConnectors)(IKQHwEnumVideoInputs** out) override;
    STDMETHOD(SelectConnector)(const tagKQHwVideoConnector* connector) override;
    STDMETHOD(GetConnector)(tagKQHwVideoConnector* connector) override;
    STDMETHOD(GetConnectorCodec)(const tagKQHwVideoConnector* connector, IKQLHwIOCodec** out) override;
    STDMETHOD(Op15)(DWORD value, DWORD* out) override;
    STDMETHOD(Op16)(DWORD value, DWORD* out) override;
    STDMETHOD(Op17)(DWORD a, DWORD b) override;
    STDMETHOD(Op18)(DWORD a, DWORD b, DWORD c) override;
    STDMETHOD(WaitForFrame)(int64_t* time) override;
    STDMETHOD(Op20)(DWORD value, DWORD* out) override;
    STDMETHOD(Op21)(double value) override;

    // Adding and taking deal in plain IUnknown, so the three proxies have the same signatures and
    // can be filled and emptied in the same way.
    HRESULT AddLower(IUnknown* object);
    IUnknown* TakeLower(LONG index);
    void SelectCurrent();

private:
    // The defaulted destructor does nothing with m_current; the references are released by the
    // list base alone.
    ~CLowHalVideoIn() override = default;
    // A pointer kept beside the list. The list's own code does not touch it, so this class has to
    // bring it up to date when the current index or the stored object changes.
    IKQLHwVideoIn* m_current = nullptr;
};

class CLowHalVideoOut final : public platform::RefCounted<IKQIdentify, IKQLHwVideoOut>,
                              public LowerList<IKQLHwVideoOut> {
public:
    CLowHalVideoOut();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    void* ClassCast(REFGUID clsid) override;

    STDMETHOD(Prepare)() override;
    STDMETHOD(Close)() override;
    STDMETHOD(Start)() override;
    STDMETHOD(Stop)() override;
    STDMETHOD(Pause)() override;
    STDMETHOD(Op6)() override;
    STDMETHOD(Op7)(DWORD value, DWORD* out) override;
    STDMETHOD(Op8)(DWORD value, DWORD* out) override;
    STDMETHOD(Op9)(DWORD value) override;
    STDMETHOD(EnumConnectors)(IKQHwEnumVideoOutputs** out) override;
    STDMETHOD(SelectConnector)(const tagKQHwVideoConnector* connector) override;
    STDMETHOD(GetConnector)(tagKQHwVideoConnector* connector) override;
    STDMETHOD(GetConnectorCodec)(const tagKQHwVideoConnector* connector, IKQLHwIOCodec** out) override;
    STDMETHOD(EnumFormats)(IKQHwEnumVideoFormats** out) override;
    STDMETHOD(SetFormat)(const tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(GetFormat)(tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(GetStatus)(DWORD* dropped, DWORD* shown, DWORD* queued, int64_t* time) override;
    STDMETHOD(Op18)(DWORD a, DWORD b) override;
    STDMETHOD(GetFreeBuffers)(DWORD* count) override;
    STDMETHOD(SendBuffer)(IUnknown* buffer, int64_t time, HANDLE event) override;
    STDMETHOD(Op21)(DWORD value) override;
    STDMETHOD(Op22)(DWORD value, DWORD* out) override;
    STDMETHOD(Op23)(DWORD value, DWORD* out) override;
    STDMETHOD(SetFlags)(DWORD flags) override;
    STDMETHOD(WaitForFrame)(int64_t* time) override;

    HRESULT AddLower(IUnknown* object);
    IUnknown* TakeLower(LONG index);
    void SelectCurrent();

private:
    // The further faces share the proxy's reference count.
    struct SyncFace final : IKQLHwSyncSource {
        // A plain pointer without a reference. The face is a member of the proxy, so it cannot
        // outlive its owner, and a counted pointer would keep the proxy alive for good. It has no
        // default and must be set before the face is handed out.
        CLowHalVideoOut* owner;
        // Forwarding to the owner gives the same answers through a face as through the proxy
        // itself, as COM identity requires.
        STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return owner->QueryInterface(iid, out); }
        STDMETHOD_(ULONG, AddRef)() override { return owner->AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return owner->Release(); }
        // The result is a plain LONG and not an HRESULT. CLowHalSyncSource::Op1 reads -1 from its
        // lower source as having no answer.
        STDMETHOD_(LONG, Op1)() override;
        STDMETHOD(Op2)(LONG index, tagKQLHwSyncSourceInfo* info) override;
        STDMETHOD(Op3)(LONG index, tagKQLHwSyncSourceInfo* info) override;
        STDMETHOD(Op4)(LONG id) override;
        STDMETHOD(Op5)(LONG* id) override;
    };
    struct ConverterFace final : IKQLHwOutputConverter {
        CLowHalVideoOut* owner;
        STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return owner->QueryInterface(iid, out); }
        STDMETHOD_(ULONG, AddRef)() override { return owner->AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return owner->Release(); }
        STDMETHOD(Op1)(LONG* first, LONG* second, const tagKQHwVideoFormat* format) override;
        STDMETHOD(Op2)(LONG* first, LONG* second) override;
        STDMETHOD(Op3)(LONG* first, LONG* second) override;
        STDMETHOD(Op4)(LONG id) override;
        STDMETHOD(Op5)(LONG id, tagKQLHwOutputConverterInfo* info, const tagKQHwVideoFormat* format) override;
        STDMETHOD(Op6)(LONG index, tagKQLHwOutputConverterInfo* info, const tagKQHwVideoFormat* format) override;
        STDMETHOD(Op7)(LONG index, tagKQLHwOutputConverterInfo* info, const tagKQHwVideoFormat* format) override;
    };
    struct GpuFace final : IKQLHwOutputGPUSupport {
        CLowHalVideoOut* owner;
        STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return owner->QueryInterface(iid, out); }
        STDMETHOD_(ULONG, AddRef)() override { return owner->AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return owner->Release(); }
        STDMETHOD(Op1)() override;
    };

    // This body runs before the list base releases the lower objects, so the further faces can
    // still be let go while their objects are held.
    ~CLowHalVideoOut();
    void ReleaseSubFaces();
    // The converter of the lower HAL serving the format (the current one
    // without a format); the failure to answer when there is none.
    HRESULT ConverterFor(const tagKQHwVideoFormat* format, IKQLHwOutputConverter** out);

    // Null until a lower object has been selected, as are the three further lower faces below.
    IKQLHwVideoOut* m_current = nullptr;
    IKQLHwSyncSource* m_sync = nullptr;
    IKQLHwOutputConverter* m_converter = nullptr;
    IKQLHwOutputGPUSupport* m_gpu = nullptr;
    // Held by value: handing out a face allocates nothing, and a client holding one keeps the
    // whole proxy alive through the forwarded count.
    SyncFace m_syncFace;
    ConverterFace m_converterFace;
    GpuFace m_gpuFace;
};

// Unlike the other two proxies, the list holds plain IUnknown pointers. What LowerAtCurrent
// returns here is therefore not yet the resizer interface that m_current needs.
class CLowHalResizer final : public platform::RefCounted<IKQIdentify, IKQLHwEditDisplayResizer>,
                             public LowerList<IUnknown> {
public:
    CLowHalResizer() = default;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    void* ClassCast(REFGUID clsid) override;

    STDMETHOD(Op1)() override;
    STDMETHOD(Op2)() override;
    STDMETHOD(SetFormat)(const tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(GetFormat)(tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(SetFieldMode)(LONG mode) override;
    STDMETHOD(Op6)() override;
    STDMETHOD(Op7)() override;
    STDMETHOD(Op8)() override;
    STDMETHOD(Op9)() override;
    STDMETHOD(Op10)() override;
    STDMETHOD(Op11)() override;
    STDMETHOD(Op12)() override;
    STDMETHOD(Op13)() override;
    STDMETHOD(Op14)() override;
    STDMETHOD(GetSize)(DWORD* width, DWORD* height) override;

    HRESULT AddLower(IUnknown* object);
    IUnknown* TakeLower(LONG index);
    void SelectCurrent();

private:
    ~CLowHalResizer();
    IKQLHwEditDisplayResizer* m_current = nullptr;
};

} // namespace fennix
