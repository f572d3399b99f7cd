#pragma once

// The shape every class extension shares: aggregation under the AAF object of
// its class, IAAFPlugin with its descriptor, IAAFClassExtension, resolving the
// AAF object, and the boundary where a thrown result code becomes the result.

#include "unknown.h"
#include "zrk/aaf_definitions.h"
#include "zrk/aaf_extensions.h"

#include <new>

namespace zrkaaf {

// Runs one operation; a thrown result code is its result, any other exception 0x801201D1.
template <typename F> HRESULT Guarded(F&& operation) noexcept
{
    try {
        return operation();
    } catch (long code) {
        return static_cast<HRESULT>(code);
    } catch (...) {
        return kZRKUnexpectedException;
    }
}

// What distinguishes one extension: its class, its descriptor and its registration.
struct ExtensionTraits {
    const aafUID_t* extendedClass;
    const aafUID_t* descriptorId;
    const aafCharacter* descriptorName;
    const aafCharacter* description;
    void (*registerDefinitions)(IAAFDictionary*);
};

// Fills in a plug-in descriptor for one extension (shared by all nine).
HRESULT CreateExtensionDescriptor(const ExtensionTraits& traits, IAAFDictionary* dictionary, IAAFPluginDef** out);

template <typename Private>
class CAAFZRKExtension : public Private, public IAAFPlugin, public IAAFClassExtension, public CAAFUnknown {
public:
    CAAFZRKExtension(IUnknown* outer, const ExtensionTraits& traits) : CAAFUnknown(outer), m_traits(traits) {}

    // Delegating IUnknown of all three public parts.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return Controlling()->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return Controlling()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Controlling()->Release(); }

    HRESULT InternalQueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (iid == AAFInterfaceID<Private>::value)
            *out = static_cast<Private*>(this);
        else if (iid == IID_IAAFPlugin)
            *out = static_cast<IAAFPlugin*>(this);
        else if (iid == IID_IAAFClassExtension)
            *out = static_cast<IAAFClassExtension*>(this);
        else
            return CAAFUnknown::InternalQueryInterface(iid, out);
        static_cast<IUnknown*>(*out)->AddRef();
        return S_OK;
    }

    // IAAFPlugin
    STDMETHODIMP CountDefinitions(aafUInt32* count) override
    {
        if (!count)
            return kZRKNullParam;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetIndexedDefinitionID(aafUInt32, aafUID_t* id) override
    {
        if (!id)
            return kZRKNullParam;
        *id = *m_traits.extendedClass;
        return S_OK;
    }
    STDMETHODIMP GetPluginDescriptorID(aafUID_t* id) override
    {
        if (!id)
            return kZRKNullParam;
        *id = *m_traits.descriptorId;
        return S_OK;
    }
    STDMETHODIMP GetIndexedDefinitionObject(aafUInt32 index, IAAFDictionary* dictionary, IAAFDefObject** out) override
    {
        if (!dictionary || !out)
            return kZRKNullParam;
        if (index != 0)
            return kZRKBadDefinitionIndex;
        return Guarded([&]() -> HRESULT {
            zrkCheck(RegisterDefinitions(dictionary));
            platform::ComPtr<IAAFClassDef> cls;
            zrkCheck(dictionary->LookupClassDef(*m_traits.extendedClass, cls.put()));
            zrkCheck(cls->QueryInterface(IID_IAAFDefObject, reinterpret_cast<void**>(out)));
            return S_OK;
        });
    }
    STDMETHODIMP CreateDescriptor(IAAFDictionary* dictionary, IAAFPluginDef** out) override
    {
        return CreateExtensionDescriptor(m_traits, dictionary, out);
    }

    // IAAFClassExtension
    STDMETHODIMP RegisterDefinitions(IAAFDictionary* dictionary) override
    {
        if (!dictionary)
            return kZRKNullParam;
        return Guarded([&]() -> HRESULT {
            m_traits.registerDefinitions(dictionary);
            return S_OK;
        });
    }

protected:
    // Finds the AAF object this extension belongs to; the pointer is held without a reference.
    HRESULT Resolve()
    {
        if (m_resolved)
            return S_OK;
        IAAFObject* object = nullptr;
        HRESULT hr = Controlling()->QueryInterface(IID_IAAFObject, reinterpret_cast<void**>(&object));
        if (FAILED(hr))
            return hr;
        m_object = object;
        object->Release();
        m_resolved = true;
        return S_OK;
    }
    // Resolves inside a guarded operation.
    IAAFObject* Object()
    {
        zrkCheck(Resolve());
        return m_object;
    }

    // Operation shapes shared by the private interfaces.
    HRESULT SetText(const aafUID_t& property, aafCharacter_constptr text)
    {
        if (!text)
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT {
            zrkSetStringProperty(Object(), property, text);
            return S_OK;
        });
    }
    HRESULT TextLength(const aafUID_t& property, aafUInt32* length)
    {
        if (!length)
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT {
            zrkGetStringPropertyBufLen(Object(), property, length);
            return S_OK;
        });
    }
    HRESULT GetText(const aafUID_t& property, aafCharacter* buffer, aafUInt32 bufferBytes)
    {
        if (!buffer)
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT {
            zrkGetStringProperty(Object(), property, buffer, bufferBytes);
            return S_OK;
        });
    }
    HRESULT SetNumber(const aafUID_t& property, const aafUInt32* value)
    {
        if (!value)
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT {
            zrkSetUInt32Property(Object(), property, value);
            return S_OK;
        });
    }
    HRESULT GetNumber(const aafUID_t& property, aafUInt32* value)
    {
        if (!value)
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT { return zrkGetUInt32Property(Object(), property, value); });
    }
    HRESULT SetFlag(const aafUID_t& property, const aafBoolean_t* value)
    {
        if (!value)
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT {
            zrkSetBooleanProperty(Object(), property, value);
            return S_OK;
        });
    }
    HRESULT GetFlag(const aafUID_t& property, aafBoolean_t* value)
    {
        if (!value)
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT { return zrkGetBooleanProperty(Object(), property, value); });
    }
    // Appends `element` to a vector of the resolved object through `append`.
    HRESULT Append(IUnknown* element, void (*append)(IAAFDictionary*, IUnknown*, IAAFObject*))
    {
        if (!element)
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT {
            IAAFObject* object = Object();
            platform::ComPtr<IAAFDictionary> dictionary;
            zrkCheck(object->GetDictionary(dictionary.put()));
            platform::ComPtr<IAAFObject> added;
            zrkCheck(element->QueryInterface(IID_IAAFObject, added.put_void()));
            append(dictionary.get(), object, added.get());
            return S_OK;
        });
    }
    HRESULT Count(aafUInt32* count, void (*countOf)(IUnknown*, aafUInt32*))
    {
        if (!count)
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT {
            countOf(Object(), count);
            return S_OK;
        });
    }
    // Entry `index` of a vector as the private interface I of its extension; the count comes from
    // the interface's own count operation so that its failure is the result.
    template <typename I, typename CountOp>
    HRESULT ElementAt(aafUInt32 index, I** out, CountOp countOp, void (*elementOf)(IUnknown*, aafUInt32, IAAFObject**))
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        aafUInt32 count = 0;
        if (HRESULT hr = countOp(&count); FAILED(hr))
            return hr;
        if (index >= count)
            return E_INVALIDARG;
        return Guarded([&]() -> HRESULT {
            platform::ComPtr<IAAFObject> element;
            elementOf(Object(), index, element.put());
            return element->QueryInterface(AAFInterfaceID<I>::value, reinterpret_cast<void**>(out));
        });
    }
    // The object a strong reference of the resolved object names, as the private interface I.
    template <typename I> HRESULT Referenced(I** out, void (*get)(IUnknown*, IAAFObject**))
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        return Guarded([&]() -> HRESULT {
            platform::ComPtr<IAAFObject> target;
            get(Object(), target.put());
            return target->QueryInterface(AAFInterfaceID<I>::value, reinterpret_cast<void**>(out));
        });
    }
    HRESULT Refer(IUnknown* target, void (*set)(IAAFDictionary*, IUnknown*, IAAFObject*))
    {
        return Append(target, set);
    }

private:
    const ExtensionTraits& m_traits;
    bool m_resolved = false;
    IAAFObject* m_object = nullptr;
};

// Allocates extension T for the outer object and hands out its non-delegating IUnknown.
template <typename T> HRESULT CreateExtension(IUnknown* outer, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    T* made = new (std::nothrow) T(outer);
    if (!made)
        return E_OUTOFMEMORY;
    *out = made->PrivateUnknown(); // the caller takes the first reference
    return S_OK;
}

} // namespace zrkaaf
