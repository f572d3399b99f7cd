// What the control hands its clients in front of lower-HAL objects: an
// enumerator of the current lower HAL's video inputs or outputs, and its sync
// sources and output converters with fixed answers where the lower HAL has
// none, so that every client sees one sync source and two converters.
#pragma once

#include <corbel/lower_hal.h>
#include <platform/simple_object.h>

#include <atomic>

namespace fennix {

// Where the enumerator's lower object goes back when the enumerator goes.
class LowerResourceOwner {
public:
    virtual void ReleaseLowerInput(IKQLHwVideoIn* input) = 0;
    virtual HRESULT ReleaseResource(LONG context, LONG ownerKind, LONG resourceKind) = 0;

protected:
    virtual ~LowerResourceOwner() = default;
};

// What selecting a converter needs of the player.
class ConverterPlayer {
public:
    virtual bool IsOutputInCaptureMode() = 0;
    virtual HRESULT SetCaptureMode(bool on, bool run, bool wait) = 0;
    // 1: stopped.
    virtual LONG GetState() = 0;
    virtual HRESULT StopVideoOutput() = 0;
    virtual HRESULT StartVideoOutput() = 0;

protected:
    virtual ~ConverterPlayer() = default;
};

// The converter kind whose first converter is "NONE".
constexpr LONG kConverterKindNoneFirst = 64;
// The player is not stopped.
constexpr HRESULT KQHW_E_NOT_STOPPED = static_cast<HRESULT>(0xD62E340B);

class CLowHalEnumVideoIO final : public CKQHwConnectorEnumerator<E_POINTER> {
public:
    CLowHalEnumVideoIO(LowerResourceOwner* owner, IKQLHwVideoIn* input, IKQLHwVideoOut* output);

    STDMETHOD(Next)(ULONG count, tagKQHwVideoConnector* items, ULONG* fetched) override;
    STDMETHOD(Skip)(ULONG count) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IKQHwEnumVideoInputs**) override { return E_NOTIMPL; }
    STDMETHOD(Clone)(IKQHwEnumVideoOutputs**) override { return E_NOTIMPL; }

private:
    ~CLowHalEnumVideoIO();

    LowerResourceOwner* m_owner;
    IKQLHwVideoIn* m_input;
    IKQHwEnumVideoInputs* m_inputs = nullptr;
    IKQHwEnumVideoOutputs* m_outputs = nullptr;
    IKQLHwVideoOut* m_output;
};

class CLowHalSyncSource final : public platform::CountedObject<E_INVALIDARG, IKQLHwSyncSource, IID_IKQLHwSyncSource> {
public:
    explicit CLowHalSyncSource(IKQLHwSyncSource* lower);
    STDMETHOD_(LONG, Op1)() override;
    STDMETHOD(Op2)(LONG index, tagKQLHwSyncSourceInfo* info) override;
    STDMETHOD(Op3)(LONG index, tagKQLHwSyncSourceInfo* info) override;
    STDMETHOD(Op4)(LONG id) override;
    STDMETHOD(Op5)(LONG* id) override;

private:
    ~CLowHalSyncSource();
    IKQLHwSyncSource* m_lower;
};

class CLowHalOutputConverterControl final : public platform::RefCounted<IKQLHwOutputConverter> {
public:
    // Without a player the lower converter is not kept.
    CLowHalOutputConverterControl(LONG kind, IKQLHwOutputConverter* lower, ConverterPlayer* player);

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD(Op1)(LONG* first, LONG* second, const tagKQHwVideoFormat* format) override;
    STDMETHOD(Op2)(LONG* first, LONG* second) override;
    STDMETHOD(Op3)(LONG* first, LONG* second) override;
    STDMETHOD(Op4)(LONG id) override;
    STDMETHOD(Op5)(LONG id, tagKQLHwOutputConverterInfo* info, const tagKQHwVideoFormat* format) override;
    STDMETHOD(Op6)(LONG index, tagKQLHwOutputConverterInfo* info, const tagKQHwVideoFormat* format) override;
    STDMETHOD(Op7)(LONG index, tagKQLHwOutputConverterInfo* info, const tagKQHwVideoFormat* format) override;

private:
    ~CLowHalOutputConverterControl() override;

    LONG m_kind;

    IKQLHwOutputConverter* m_lower;
    ConverterPlayer* m_player;
};

} // namespace fennix
