#include "plugins.h"

#include "aafsdk/aaf_plugin.h"

#include <mutex>
#include <utility>
#include <vector>

namespace aafimpl {
namespace {

// A factory is asked for each time an extension is made, so that nothing of the
// module is held between objects and the module can report when it may unload.
struct Extension {
    aafUID_t extendedClass;
    CLSID classId;
    PFN_DllGetClassObject getClassObject;
};

// Plug-in modules stay loaded to the end of the process; the table goes with
// this library, which a registration program may unload before it exits.
struct ExtensionTable {
    std::mutex lock;
    std::vector<Extension> rows;
};
ExtensionTable& Extensions()
{
    static ExtensionTable table;
    return table;
}

// A factory of the extension of `cls` or of its nearest extended ancestor, with a reference.
IClassFactory* FactoryFor(const ClassDef* cls)
{
    Extension found{};
    {
        ExtensionTable& t = Extensions();
        std::lock_guard<std::mutex> guard(t.lock);
        for (const ClassDef* c = cls; c && !found.getClassObject; c = c->parent == c ? nullptr : c->parent)
            for (const Extension& e : t.rows)
                if (e.extendedClass == c->id) {
                    found = e;
                    break;
                }
    }
    IClassFactory* factory = nullptr;
    if (!found.getClassObject ||
        FAILED(found.getClassObject(found.classId, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    return factory;
}

// An extension's interface as a facet of the object it is aggregated under: its
// references go to that object, which keeps the extension.
struct ExtensionFacet final : FacetBase {
    explicit ExtensionFacet(IUnknown* itf) : itf(itf) {}
    IUnknown* unknown() override { return itf; }
    IUnknown* itf;
};

} // namespace

HRESULT RegisterPluginClasses(HMODULE module)
{
    auto count = platform::ProcAs<PFN_AAFGetClassCount>(module, "AAFGetClassCount");
    auto classId = platform::ProcAs<PFN_AAFGetClassObjectID>(module, "AAFGetClassObjectID");
    auto getClassObject = platform::ProcAs<PFN_DllGetClassObject>(module, "DllGetClassObject");
    if (!count || !classId || !getClassObject)
        return S_OK;
    std::vector<Extension> found;
    const aafUInt32 classes = count();
    for (aafUInt32 i = 0; i < classes; ++i) {
        CLSID clsid{};
        if (FAILED(classId(i, &clsid)))
            continue;
        IClassFactory* factory = nullptr;
        if (FAILED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory)
            continue;
        // A stand-alone instance tells which class the extension extends.
        IAAFPlugin* plugin = nullptr;
        aafUInt32 definitions = 0;
        aafUID_t extended{};
        bool ok = SUCCEEDED(factory->CreateInstance(nullptr, IID_IAAFPlugin, reinterpret_cast<void**>(&plugin))) &&
                  plugin && SUCCEEDED(plugin->CountDefinitions(&definitions)) && definitions > 0 &&
                  SUCCEEDED(plugin->GetIndexedDefinitionID(0, &extended));
        if (plugin)
            plugin->Release();
        factory->Release();
        if (ok)
            found.push_back({extended, clsid, getClassObject});
    }
    ExtensionTable& t = Extensions();
    std::lock_guard<std::mutex> guard(t.lock);
    t.rows.insert(t.rows.end(), found.begin(), found.end());
    return S_OK;
}

FacetBase* MakeExtensionFacet(ObjNode* obj, REFIID iid)
{
    if (!obj->extension) {
        IClassFactory* factory = FactoryFor(obj->cls);
        if (!factory)
            return nullptr;
        // The object's own IUnknown controls the extension; the facet it comes from stays with the object.
        IUnknown* outer = nullptr;
        if (FAILED(obj->QueryInterface(IID_IAAFObject, reinterpret_cast<void**>(&outer)))) {
            factory->Release();
            return nullptr;
        }
        IUnknown* inner = nullptr;
        const HRESULT hr = factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner));
        factory->Release();
        outer->Release();
        if (FAILED(hr) || !inner)
            return nullptr;
        obj->extension = inner;
    }
    IUnknown* itf = nullptr;
    if (FAILED(obj->extension->QueryInterface(iid, reinterpret_cast<void**>(&itf))) || !itf)
        return nullptr;
    // The reference the query added went to this object; the caller adds its own.
    itf->Release();
    return new ExtensionFacet(itf);
}

} // namespace aafimpl
