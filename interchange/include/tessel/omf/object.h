// The base of every wrapper of the OMF layer: it holds one toolkit object of
// an open OMF file, reads the object's named attributes, and makes the
// wrappers of the toolkit objects it hands out.
#pragma once

#include "tessel/aaf/object.h"
#include "tessel/object.h"

#include <platform/simple_object.h>
#include <plimsol/omf_toolkit.h>

#include <atomic>
#include <memory>
#include <string>

namespace KO {

class Container;

// {1BBD0C5C-253D-4F4E-8BBA-300E2E89FD63}
DEFINE_GUID(IID_COMFObject, 0x1BBD0C5C, 0x253D, 0x4F4E, 0x8B, 0xBA, 0x30, 0x0E, 0x2E, 0x89, 0xFD, 0x63);

// The objects of the layer alive in the process: toolkit-object holders and
// wrappers. A closed container with every caller's reference released leaves 0.
long LiveObjectCount();

// Text handed to the toolkit: UTF-8, in a string of the caller's own.
std::string ToToolkitText(const std::wstring& text);
// Text read from the toolkit (UTF-8; a byte that is not valid UTF-8 counts as Latin-1).
std::wstring FromToolkitText(const char* text);

// The reference-counted carrier of one toolkit object handle: what an OMF
// wrapper hands out as its internal object. Born with no reference:
// CreateInstance takes the first.
class COMFObject final : public platform::RefCounted<IUnknown> {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;

    HRESULT SetHandle(omfObject_t handle)
    {
        m_handle = handle;
        return S_OK;
    }
    omfObject_t Handle() const { return m_handle; }

private:
    COMFObject();
    ~COMFObject() override;

    omfObject_t m_handle = nullptr;
};

class Object : public virtual HJ::Object {
public:
    // Binds the wrapper to `wrapper`'s toolkit object (a COMFObject) and to the
    // container's file; without a container the file stays empty.
    virtual HRESULT Initialize(IUnknown* wrapper, HJ::ContainerIF* container);

    // Named attributes: with an empty list name the object's own attribute of
    // that name, else the member of that attribute list. E_FAIL when the object
    // has no attributes, the list is not a list, or nothing carries the name.
    HRESULT GetListStringAttribute(const std::wstring& list, const std::wstring& name, std::wstring* out);
    HRESULT GetListIntAttribute(const std::wstring& list, const std::wstring& name, std::int64_t* out);
    HRESULT GetStringAttribute(const std::wstring& name, std::wstring* out);
    // The layer keeps no integer attributes of its own and writes none.
    HRESULT GetIntAttribute(const std::wstring& name, std::int64_t* out);
    HRESULT SetIntAttribute(const std::wstring& name, std::int64_t value);
    HRESULT SetStringAttribute(const std::wstring& name, const std::wstring& text);

    // The writer of the file, asked of the owning container (E_POINTER without one).
    HRESULT GetProductName(std::wstring* out);
    HRESULT GetProductVersionMajor(WORD* out);
    HRESULT GetProductVersionMinor(WORD* out);

    // A new carrier of `handle`, with one reference for the caller.
    static HRESULT WrapHandle(omfObject_t handle, IUnknown** out);

    // The wrapper of a segment by its toolkit class; a sequence of one component
    // gives that component's wrapper. E_NOTIMPL for a class the layer does not read.
    HRESULT CreateSegment(omfCpntObj_t component, HJ::SegmentIF** out);
    HRESULT CreateComponent(omfCpntObj_t component, HJ::ComponentIF** out);
    // Gives a new mob object its owning slot and parent from this object.
    HRESULT LinkOwners(HJ::UnknownIF* made);

    omfObject_t Handle() const { return m_object; }
    // The open file, while the owning container lives and keeps it open; null
    // (and `status` an error) otherwise.
    omfHdl_t File(HRESULT* status = nullptr) const;
    Container* OwningContainer() const;

protected:
    Object();
    ~Object() override;

private:
    HRESULT FindAttribute(const std::wstring& list, const std::wstring& name, omfObject_t* out);

    omfObject_t m_object = nullptr;
    std::weak_ptr<const void> m_containerAlive;
    bool m_hasContainer = false;
};

// A toolkit status as the layer's result: 0 is S_OK, anything else E_UNEXPECTED.
inline HRESULT FromStatus(omfErr_t status)
{
    return status == OM_ERR_NONE ? S_OK : E_UNEXPECTED;
}

// Whether the object's class is `tag` or descends from it; false when the toolkit cannot tell.
inline bool IsOfClass(omfHdl_t file, omfObject_t object, const char* tag)
{
    omfErr_t status = OM_ERR_NONE;
    return omfsIsTypeOf(file, object, tag, &status) && status == OM_ERR_NONE;
}

// Whether the file keeps an effect's inputs as tracks with an edit rate of their
// own (the OMF 1 revisions, and a revision the toolkit cannot tell) rather than
// as effect slots, which take the rate of the track holding the effect.
inline bool KeepsEffectInputsAsTracks(omfHdl_t file)
{
    omfFileRev_t revision = kOmfRev1x;
    if (omfsFileGetRev(file, &revision) != OM_ERR_NONE)
        revision = kOmfRev1x;
    return revision == kOmfRev1x || revision == kOmfRevIMA;
}

} // namespace KO
