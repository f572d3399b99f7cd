// Feeds type-library descriptions to the loader's reader and walks what it accepts.
#include <platform/typeinfo.h>

#include <cstddef>
#include <cstdint>

// Neither early return has anything to free, as no library exists until
// CreateTypeLibFromDescription succeeds. After that, what a call hands out is given back before
// its owner: descriptions before the attributes, and the type info before the library.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::TypeLibraryDescription description;
    if (!platform::ParseTypeLibraryDescription(reinterpret_cast<const char*>(data), size, description))
        return 0;
    ITypeLib* lib = nullptr;
    if (FAILED(platform::CreateTypeLibFromDescription(description, &lib)))
        return 0;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ITypeInfo* info = nullptr;
        if (FAILED(lib->GetTypeInfo(i, &info)))
            continue;
        TYPEATTR* attr = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&attr))) {
            // The hreftype member is meaningful only when the alias names a user-defined type, so
            // both conditions are tested before it is followed.
            if (attr->typekind == TKIND_ALIAS && attr->tdescAlias.vt == VT_USERDEFINED) {
                ITypeInfo* target = nullptr;
                if (SUCCEEDED(info->GetRefTypeInfo(attr->tdescAlias.hreftype, &target)))
                    target->Release();
            }
            for (UINT v = 0; v < attr->cVars; ++v) {
                VARDESC* var = nullptr;
                if (SUCCEEDED(info->GetVarDesc(v, &var)))
                    info->ReleaseVarDesc(var);
            }
            for (UINT f = 0; f < attr->cFuncs; ++f) {
                FUNCDESC* function = nullptr;
                if (FAILED(info->GetFuncDesc(f, &function)))
                    continue;
                BSTR names[8] = {};
                UINT count = 0;
                // GetNames fills at most 8 entries and sets count to the number filled; each is a
                // BSTR the caller frees. The call needs memid, so the function description is
                // released afterwards.
                if (SUCCEEDED(info->GetNames(function->memid, names, 8, &count)))
                    for (UINT n = 0; n < count; ++n)
                        SysFreeString(names[n]);
                info->ReleaseFuncDesc(function);
            }
            info->ReleaseTypeAttr(attr);
        }
        info->Release();
    }
    lib->Release();
    return 0;
}
