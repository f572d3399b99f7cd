// The reference-counted, aggregatable base object of the component framework.
#pragma once

#include <zmb/zmb.h>

#include <platform/sync.h>

class CZMBUnknown {
public:
    // The non-delegating unknown: its three operations forward to the owner's
    // InternalQueryInterface, InternalAddRef and InternalRelease.
    class PrivateUnknown final : public IZMBUnknown {
    public:
        explicit PrivateUnknown(CZMBUnknown* owner) : m_owner(owner) {}
        zmbResult QueryInterface(const _zmbUID& iid, void** out) override;
        std::uint32_t AddRef() override;
        std::uint32_t Release() override;
        CZMBUnknown* GetOwner() const { return m_owner; }
        void SetOwner(CZMBUnknown* owner) { m_owner = owner; }

    private:
        CZMBUnknown* m_owner;
    };

    // `outer`: the controlling unknown when the object is aggregated; null
    // makes the object its own controlling unknown.
    explicit CZMBUnknown(IZMBUnknown* outer = nullptr);
    CZMBUnknown(const CZMBUnknown&) = delete;
    CZMBUnknown& operator=(const CZMBUnknown&) = delete;
    virtual ~CZMBUnknown();

    // Second-phase set-up hook; the base succeeds.
    virtual zmbResult InternalInitialize(void* argument);
    // Called when the count reaches zero, before DeleteThis.
    virtual void ReleaseFinal();
    virtual void DeleteThis();
    // Answers the unknown with the inner unknown; subclasses add their interfaces.
    virtual zmbResult InternalQueryInterface(const _zmbUID& iid, void** out);
    virtual std::uint32_t InternalAddRef();
    virtual std::uint32_t InternalRelease();

    IZMBUnknown* GetPrivateUnknown() { return &m_inner; }
    IZMBUnknown* GetControllingUnknown() const { return m_outer; }

    // Live objects of the framework in this library, so a module can tell
    // whether it may unload.
    static LONG GetObjectCount();

protected:
    volatile LONG m_refs = 0;
    IZMBUnknown* m_outer;
    PrivateUnknown m_inner;
};
