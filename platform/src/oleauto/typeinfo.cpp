/*
 * Turns an XML description of a type library into objects that answer ITypeLib and ITypeInfo.
 * LoadTypeLib reads the file, ParseTypeLibraryDescription checks it and fills a plain description,
 * and CreateTypeLibFromDescription copies that into shared, constant data. Library and
 * TypeInfoTable are thin views of this data: they look things up by index, name or GUID and
 * allocate the structures they return, which the caller must give back through the matching
 * Release method. A type info keeps its library referenced, and types refer to one another by
 * their index in the description.
 */
#include "platform/typeinfo.h"

#include "platform/file.h"
#include "platform/guid.h"
#include "platform/simple_object.h"
#include "platform/text.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

namespace platform::typelib_detail {

using Shared = std::shared_ptr<const TypeLibraryDescription>;

// Ignores case, for lookups by callers; a null name matches nothing. Alias targets are compared
// exactly instead, in Find and in the checks on a description.
bool SameName(const std::wstring& a, const wchar_t* b)
{
    return b && platform::CompareNoCase(a, b) == 0;
}

class Library;

// One description of a library (or standing alone, as a library of one
// without a library face).
class TypeInfoTable final : public SimpleObject<ITypeInfo, IID_ITypeInfo> {
public:
    // The reference keeps the library object alive as long as one of its type infos is in use.
    // Library makes a new type info on each request and does not store it, so no reference cycle
    // arises. A null owner marks a description that stands alone.
    TypeInfoTable(Shared data, std::size_t index, ITypeLib* owner)
        : m_data(std::move(data)), m_index(index), m_owner(owner)
    {
        if (m_owner)
            m_owner->AddRef();
    }

    STDMETHODIMP GetTypeAttr(TYPEATTR** attr) override
    {
        if (!attr)
            return E_INVALIDARG;
        const TypeDescription& type = Type();
        auto* out = new (std::nothrow) TYPEATTR{};
        if (!out)
            return E_OUTOFMEMORY;
        out->guid = type.guid;
        out->lcid = m_data->lcid;
        out->typekind = type.kind;
        out->cFuncs = static_cast<WORD>(type.functions.size());
        out->cVars = static_cast<WORD>(type.constants.size());
        out->wMajorVerNum = m_data->major;
        out->wMinorVerNum = m_data->minor;
        // An alias names either another type or a basic variant type. For another type, hreftype
        // is its index in the library, which GetRefTypeInfo takes back: the third type gives 2.
        // Find does not miss here, because the functions that create these objects refuse an alias
        // whose target is absent.
        if (type.kind == TKIND_ALIAS) {
            if (!type.aliasOf.empty()) {
                out->tdescAlias.vt = VT_USERDEFINED;
                out->tdescAlias.hreftype = static_cast<HREFTYPE>(Find(type.aliasOf));
            } else {
                out->tdescAlias.vt = type.aliasType;
            }
        }
        *attr = out;
        return S_OK;
    }

    STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** desc) override
    {
        if (!desc)
            return E_INVALIDARG;
        *desc = nullptr;
        const TypeDescription& type = Type();
        if (index >= type.functions.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const TypeFunctionDescription& function = type.functions[index];
        // The smart pointer frees the structure when the parameter array below cannot be
        // allocated. Ownership passes to the caller only at the final release(), and until then
        // *desc stays null.
        auto out = std::unique_ptr<FUNCDESC>(new (std::nothrow) FUNCDESC{});
        if (!out)
            return E_OUTOFMEMORY;
        out->memid = function.memid;
        out->funckind = FUNC_DISPATCH;
        out->invkind = INVOKE_FUNC;
        out->cParams = static_cast<SHORT>(function.params.size());
        out->elemdescFunc.tdesc.vt = function.result;
        if (!function.params.empty()) {
            out->lprgelemdescParam = new (std::nothrow) ELEMDESC[function.params.size()]{};
            if (!out->lprgelemdescParam)
                return E_OUTOFMEMORY;
            // A description holds just the names of parameters, so each one is reported as a
            // VARIANT.
            for (std::size_t i = 0; i < function.params.size(); ++i)
                out->lprgelemdescParam[i].tdesc.vt = VT_VARIANT;
        }
        *desc = out.release();
        return S_OK;
    }

    STDMETHODIMP GetVarDesc(UINT index, VARDESC** desc) override
    {
        if (!desc)
            return E_INVALIDARG;
        *desc = nullptr;
        const TypeDescription& type = Type();
        if (index >= type.constants.size())
            return TYPE_E_ELEMENTNOTFOUND;
        // As in GetFuncDesc, an early return frees the structure; the value is allocated
        // separately and is freed by ReleaseVarDesc.
        auto out = std::unique_ptr<VARDESC>(new (std::nothrow) VARDESC{});
        if (!out)
            return E_OUTOFMEMORY;
        out->lpvarValue = new (std::nothrow) VARIANT;
        if (!out->lpvarValue)
            return E_OUTOFMEMORY;
        VariantInit(out->lpvarValue);
        out->lpvarValue->vt = VT_I4;
        out->lpvarValue->lVal = type.constants[index].second;
        // A constant has no identifier of its own, so its index serves as one. GetNames and
        // Matches use the same numbering, and the three must stay in step.
        out->memid = static_cast<MEMBERID>(index);
        out->varkind = VAR_CONST;
        out->elemdescVar.tdesc.vt = VT_I4;
        *desc = out.release();
        return S_OK;
    }

    STDMETHODIMP GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override
    {
        if (!names || !count)
            return E_INVALIDARG;
        *count = 0;
        const TypeDescription& type = Type();
        std::vector<const std::wstring*> found;
        // MEMBERID_NIL asks for the name of the type itself. For an enum the identifier is the
        // index of a constant; for other kinds it is a function's memid, and the parameter names
        // follow the function's name in their order.
        if (memid == MEMBERID_NIL) {
            found.push_back(&type.name);
        } else if (type.kind == TKIND_ENUM) {
            if (memid < 0 || static_cast<std::size_t>(memid) >= type.constants.size())
                return TYPE_E_ELEMENTNOTFOUND;
            found.push_back(&type.constants[static_cast<std::size_t>(memid)].first);
        } else {
            const TypeFunctionDescription* function = nullptr;
            for (const auto& candidate : type.functions)
                if (candidate.memid == memid)
                    function = &candidate;
            if (!function)
                return TYPE_E_ELEMENTNOTFOUND;
            found.push_back(&function->name);
            for (const auto& param : function->params)
                found.push_back(&param);
        }
        UINT made = 0;
        // A short array is no error: for a function with two parameters and max 2, the caller gets
        // the function's name and the first parameter, and a count of 2.
        for (; made < max && made < found.size(); ++made) {
            names[made] = SysAllocStringLen(found[made]->data(), static_cast<UINT>(found[made]->size()));
            if (!names[made]) {
                // Strings already made are freed in reverse, and *count is still 0, so the caller
                // has nothing to clean up.
                while (made > 0)
                    SysFreeString(names[--made]);
                return E_OUTOFMEMORY;
            }
        }
        *count = made;
        return S_OK;
    }

    STDMETHODIMP GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override
    {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        // A description standing alone has no other types to refer to. The reference is the plain
        // index that GetTypeAttr gave out.
        if (!m_owner || ref >= m_data->types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *info = new (std::nothrow) TypeInfoTable(m_data, ref, m_owner);
        return *info ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override
    {
        if (!names || !ids)
            return E_INVALIDARG;
        // All identifiers start as MEMBERID_NIL, so after DISP_E_UNKNOWNNAME the caller can tell
        // which names were not found.
        for (UINT i = 0; i < count; ++i)
            ids[i] = MEMBERID_NIL;
        if (count == 0)
            return S_OK;
        // The first name is the function, the others are its parameters. For a function Move with
        // parameters x and y, the names {"move", "Y"} give Move's memid and 1, the parameter's
        // position counted from 0.
        const TypeFunctionDescription* function = nullptr;
        for (const auto& candidate : Type().functions)
            if (SameName(candidate.name, names[0])) {
                function = &candidate;
                break;
            }
        if (!function)
            return DISP_E_UNKNOWNNAME;
        ids[0] = function->memid;
        HRESULT hr = S_OK;
        for (UINT i = 1; i < count; ++i) {
            for (std::size_t p = 0; p < function->params.size(); ++p)
                if (SameName(function->params[p], names[i]))
                    ids[i] = static_cast<MEMBERID>(p);
            // The loop goes on after an unknown parameter, so the remaining names are still
            // resolved.
            if (ids[i] == MEMBERID_NIL)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    STDMETHODIMP GetContainingTypeLib(ITypeLib** lib, UINT* index) override
    {
        if (!m_owner)
            return E_FAIL;
        // Both outputs are optional. The library is handed out with a reference of its own, which
        // the caller must release.
        if (lib) {
            *lib = m_owner;
            m_owner->AddRef();
        }
        if (index)
            *index = static_cast<UINT>(m_index);
        return S_OK;
    }

    STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* desc) override
    {
        if (!desc)
            return;
        // Frees in the same form as GetFuncDesc allocated: the parameter array with delete[],
        // which accepts the null left by a function without parameters, then the structure.
        delete[] desc->lprgelemdescParam;
        delete desc;
    }
    STDMETHODIMP_(void) ReleaseVarDesc(VARDESC* desc) override
    {
        if (!desc)
            return;
        // The value is cleared before its memory goes, since VariantClear gives up whatever the
        // variant owns.
        if (desc->lpvarValue)
            VariantClear(desc->lpvarValue);
        delete desc->lpvarValue;
        delete desc;
    }

private:
    ~TypeInfoTable() override
    {
        if (m_owner)
            m_owner->Release();
    }
    const TypeDescription& Type() const { return m_data->types[m_index]; }
    std::size_t Find(const std::wstring& name) const
    {
        for (std::size_t i = 0; i < m_data->types.size(); ++i)
            if (m_data->types[i].name == name)
                return i;
        // The number of types stands for "not found", so callers compare the result with the size.
        // Matches follows the same convention.
        return m_data->types.size();
    }

    Shared m_data;
    std::size_t m_index;
    ITypeLib* m_owner;
};

// Serves the library as a whole. It holds no mutable state: its type infos are built anew for each
// request, sharing the description and a reference to this object.
class Library final : public SimpleObject<ITypeLib, IID_ITypeLib> {
public:
    explicit Library(Shared data) : m_data(std::move(data)) {}

    STDMETHODIMP_(UINT) GetTypeInfoCount() override { return static_cast<UINT>(m_data->types.size()); }
    STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** info) override
    {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        if (index >= m_data->types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *info = new (std::nothrow) TypeInfoTable(m_data, index, this);
        return *info ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetTypeInfoType(UINT index, TYPEKIND* kind) override
    {
        if (!kind)
            return E_INVALIDARG;
        if (index >= m_data->types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *kind = m_data->types[index].kind;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override
    {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        // The first description with this GUID wins if several share it.
        for (std::size_t i = 0; i < m_data->types.size(); ++i)
            if (m_data->types[i].guid == guid)
                return GetTypeInfo(static_cast<UINT>(i), info);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    STDMETHODIMP GetLibAttr(TLIBATTR** attr) override
    {
        if (!attr)
            return E_INVALIDARG;
        auto* out = new (std::nothrow) TLIBATTR{};
        if (!out)
            return E_OUTOFMEMORY;
        out->guid = m_data->libId;
        out->lcid = m_data->lcid;
        out->syskind = SYS_WIN64;
        out->wMajorVerNum = m_data->major;
        out->wMinorVerNum = m_data->minor;
        *attr = out;
        return S_OK;
    }
    STDMETHODIMP IsName(LPOLESTR name, ULONG, BOOL* found) override
    {
        if (!name || !found)
            return E_INVALIDARG;
        MEMBERID id = MEMBERID_NIL;
        *found = Matches(name, 0, id) < m_data->types.size() ? TRUE : FALSE;
        return S_OK;
    }
    STDMETHODIMP FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* ids, USHORT* found) override
    {
        if (!name || !infos || !ids || !found)
            return E_INVALIDARG;
        // *found is read as the room in both output arrays and later overwritten with the number
        // of entries filled, so the caller must set it before the call.
        const USHORT wanted = *found;
        USHORT made = 0;
        for (std::size_t from = 0; made < wanted;) {
            MEMBERID id = MEMBERID_NIL;
            const std::size_t index = Matches(name, from, id);
            if (index >= m_data->types.size())
                break;
            infos[made] = new (std::nothrow) TypeInfoTable(m_data, index, this);
            if (!infos[made]) {
                // The type infos already made are released again, so a failed call leaves the
                // caller no references to drop.
                while (made > 0)
                    infos[--made]->Release();
                *found = 0;
                return E_OUTOFMEMORY;
            }
            ids[made++] = id;
            // The search resumes after the type just found, so a type is reported at most once
            // even if several of its members have the name. With hits in types 1 and 4 the next
            // searches start at 2 and 5.
            from = index + 1;
        }
        *found = made;
        return S_OK;
    }
    STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

private:
    ~Library() override = default;

    // The first description from `from` on that is named so or has a member so named.
    std::size_t Matches(const wchar_t* name, std::size_t from, MEMBERID& id) const
    {
        // Within one type its own name is tried first and yields MEMBERID_NIL, then the constants,
        // which yield their index, then the functions, which yield their memid. The order decides
        // which identifier is reported when a name occurs more than once.
        for (std::size_t i = from; i < m_data->types.size(); ++i) {
            const TypeDescription& type = m_data->types[i];
            if (SameName(type.name, name)) {
                id = MEMBERID_NIL;
                return i;
            }
            for (std::size_t c = 0; c < type.constants.size(); ++c)
                if (SameName(type.constants[c].first, name)) {
                    id = static_cast<MEMBERID>(c);
                    return i;
                }
            for (const auto& function : type.functions)
                if (SameName(function.name, name)) {
                    id = function.memid;
                    return i;
                }
        }
        return m_data->types.size();
    }

    Shared m_data;
};

struct VarTypeName {
    const char* name;
    VARTYPE vt;
};
// The spellings accepted for an alias's type and a function's result. They must match exactly,
// case included. In an alias, any other text is read as the name of a type, so adding a row here
// changes the meaning of a library type with that name.
constexpr VarTypeName kVarTypeNames[] = {
    {"VT_EMPTY", VT_EMPTY},     {"VT_NULL", VT_NULL},
    {"VT_I2", VT_I2},           {"VT_I4", VT_I4},
    {"VT_R4", VT_R4},           {"VT_R8", VT_R8},
    {"VT_CY", VT_CY},           {"VT_DATE", VT_DATE},
    {"VT_BSTR", VT_BSTR},       {"VT_DISPATCH", VT_DISPATCH},
    {"VT_ERROR", VT_ERROR},     {"VT_BOOL", VT_BOOL},
    {"VT_VARIANT", VT_VARIANT}, {"VT_UNKNOWN", VT_UNKNOWN},
    {"VT_I1", VT_I1},           {"VT_UI1", VT_UI1},
    {"VT_UI2", VT_UI2},         {"VT_UI4", VT_UI4},
    {"VT_I8", VT_I8},           {"VT_UI8", VT_UI8},
    {"VT_INT", VT_INT},         {"VT_UINT", VT_UINT},
    {"VT_VOID", VT_VOID},       {"VT_HRESULT", VT_HRESULT},
};

// Leaves vt as it was when the name is unknown, so an alias of another type keeps its default
// aliasType.
bool ReadVarType(QStringView text, VARTYPE& vt)
{
    for (const auto& row : kVarTypeNames)
        if (text == QLatin1String(row.name)) {
            vt = row.vt;
            return true;
        }
    return false;
}

// Decimal or "0x" hexadecimal, within the 32-bit range (either sign).
bool ReadNumber(QStringView text, long long low, long long high, long long& value)
{
    bool ok = false;
    const QString trimmed = text.trimmed().toString();
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = static_cast<long long>(trimmed.mid(2).toULongLong(&ok, 16));
    else
        value = trimmed.toLongLong(&ok, 10);
    // Empty text fails the conversion, so a missing attribute is refused like a malformed one. The
    // value may have been written even when the result is false; callers must use it only on true.
    return ok && value >= low && value <= high;
}

bool ReadGuid(QStringView text, GUID& guid)
{
    return platform::GuidFromString(std::string_view(text.toString().toStdString()), guid);
}

std::wstring Wide(QStringView text)
{
    return text.toString().toStdWString();
}

} // namespace platform::typelib_detail

namespace platform {

// Reads strictly: an unknown element, a missing name or a number out of range fails the whole
// description. On false the output may be partly filled and must not be used.
bool ParseTypeLibraryDescription(const char* data, std::size_t size, TypeLibraryDescription& library)
{
    using namespace typelib_detail;
    if (!data || size > static_cast<std::size_t>(INT_MAX))
        return false;
    library = TypeLibraryDescription{};
    // The reader works on the caller's bytes without copying them, so they must stay valid and
    // unchanged during the call. The size check above keeps the length within an int.
    QXmlStreamReader xml(QByteArray::fromRawData(data, static_cast<qsizetype>(size)));
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("typelib"))
        return false;
    auto attributes = xml.attributes();
    if (!attributes.hasAttribute(QLatin1String("uuid")) ||
        !ReadGuid(attributes.value(QLatin1String("uuid")), library.libId))
        return false;
    if (attributes.hasAttribute(QLatin1String("version"))) {
        // A version needs exactly two parts: "1.2" gives major 1 and minor 2, while "1" or "1.2.3"
        // is refused. Each part must fit a WORD. Without the attribute both keep their defaults.
        const auto parts = attributes.value(QLatin1String("version")).split(u'.');
        long long major = 0;
        long long minor = 0;
        if (parts.size() != 2 || !ReadNumber(parts[0], 0, 0xFFFF, major) || !ReadNumber(parts[1], 0, 0xFFFF, minor))
            return false;
        library.major = static_cast<WORD>(major);
        library.minor = static_cast<WORD>(minor);
    }
    if (attributes.hasAttribute(QLatin1String("lcid"))) {
        long long lcid = 0;
        if (!ReadNumber(attributes.value(QLatin1String("lcid")), 0, 0xFFFFFFFFLL, lcid))
            return false;
        library.lcid = static_cast<LCID>(lcid);
    }
    library.name = Wide(attributes.value(QLatin1String("name")));

    while (xml.readNextStartElement()) {
        // Caps the number of types at 65535, so that a count of them fits the 16-bit counter in
        // FindName. The limits on constants and functions below do the same for the WORD counts in
        // TYPEATTR.
        if (library.types.size() >= 0xFFFF)
            return false;
        TypeDescription type;
        // This is a view of the reader's current text, so it must be compared before the reader
        // moves on. The branches below do so: the kind is settled first and the children are read
        // after.
        const auto kind = xml.name();
        attributes = xml.attributes();
        type.name = Wide(attributes.value(QLatin1String("name")));
        if (type.name.empty())
            return false;
        if (attributes.hasAttribute(QLatin1String("uuid")) &&
            !ReadGuid(attributes.value(QLatin1String("uuid")), type.guid))
            return false;
        if (kind == QLatin1String("enum")) {
            type.kind = TKIND_ENUM;
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("const") || type.constants.size() >= 0xFFFF)
                    return false;
                long long value = 0;
                const auto constant = xml.attributes();
                const std::wstring name = Wide(constant.value(QLatin1String("name")));
                if (name.empty() || !ReadNumber(constant.value(QLatin1String("value")), INT_MIN, 0xFFFFFFFFLL, value))
                    return false;
                // Values may be written signed or unsigned and end up with the same 32 bits:
                // 0xFFFFFFFF is stored as -1, just as "-1" is.
                type.constants.emplace_back(name, static_cast<LONG>(static_cast<ULONG>(value)));
                // Moves to the end of this constant, so that the next readNextStartElement finds
                // its sibling rather than a child.
                xml.skipCurrentElement();
            }
        } else if (kind == QLatin1String("alias")) {
            type.kind = TKIND_ALIAS;
            const auto target = attributes.value(QLatin1String("type"));
            // Text that is no variant type name is kept as the name of another type. Whether that
            // type exists is checked after the loop, because an alias may come before its target.
            if (!ReadVarType(target, type.aliasType)) {
                type.aliasOf = Wide(target);
                if (type.aliasOf.empty())
                    return false;
            }
            xml.skipCurrentElement();
        } else if (kind == QLatin1String("dispinterface")) {
            type.kind = TKIND_DISPATCH;
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("function") || type.functions.size() >= 0xFFFF)
                    return false;
                TypeFunctionDescription function;
                const auto member = xml.attributes();
                function.name = Wide(member.value(QLatin1String("name")));
                long long id = 0;
                // The full signed range is allowed, so negative identifiers are valid.
                if (function.name.empty() || !ReadNumber(member.value(QLatin1String("id")), INT_MIN, INT_MAX, id))
                    return false;
                function.memid = static_cast<MEMBERID>(id);
                if (member.hasAttribute(QLatin1String("result")) &&
                    !ReadVarType(member.value(QLatin1String("result")), function.result))
                    return false;
                // This loop runs up to the end of the function element, so no skip is needed after
                // it. The limit keeps the count within the SHORT that GetFuncDesc reports. A
                // parameter without a name is accepted and stored with an empty one.
                while (xml.readNextStartElement()) {
                    if (xml.name() != QLatin1String("param") || function.params.size() >= SHRT_MAX)
                        return false;
                    function.params.push_back(Wide(xml.attributes().value(QLatin1String("name"))));
                    xml.skipCurrentElement();
                }
                type.functions.push_back(std::move(function));
            }
        } else if (kind == QLatin1String("interface") || kind == QLatin1String("coclass") ||
                   kind == QLatin1String("record") || kind == QLatin1String("module")) {
            // For these kinds just the name, the GUID and the kind are kept; whatever the element
            // contains is skipped.
            type.kind = kind == QLatin1String("interface") ? TKIND_INTERFACE
                        : kind == QLatin1String("coclass") ? TKIND_COCLASS
                        : kind == QLatin1String("record")  ? TKIND_RECORD
                                                           : TKIND_MODULE;
            xml.skipCurrentElement();
        } else {
            return false;
        }
        // readNextStartElement returns false both at the end of the parent element and on
        // malformed text, so only this test tells a finished type from a broken one. The check
        // after the loop does the same for the library element.
        if (xml.hasError())
            return false;
        library.types.push_back(std::move(type));
    }
    if (xml.hasError())
        return false;
    // Nothing may follow the library element but comments and white space.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            return false;
    }
    // A premature end is tolerated here because the library element was already closed without
    // error; a document cut off inside it failed above.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return false;
    // An alias must name another type of this library, with the same case; naming itself does not
    // count.
    for (const auto& type : library.types) {
        if (type.kind != TKIND_ALIAS || type.aliasOf.empty())
            continue;
        bool known = false;
        for (const auto& other : library.types)
            known = known || (other.name == type.aliasOf && &other != &type);
        if (!known)
            return false;
    }
    return true;
}

HRESULT CreateTypeLibFromDescription(const TypeLibraryDescription& library, ITypeLib** lib)
{
    if (!lib)
        return E_INVALIDARG;
    *lib = nullptr;
    // The check is repeated because a caller may have built the description without the parser,
    // and GetTypeAttr depends on finding every alias target.
    for (const auto& type : library.types) {
        if (type.kind != TKIND_ALIAS || type.aliasOf.empty())
            continue;
        bool known = false;
        for (const auto& other : library.types)
            known = known || other.name == type.aliasOf;
        if (!known)
            return E_INVALIDARG;
    }
    try {
        // The library works on its own constant copy, so the caller may change or drop the
        // description afterwards. make_shared reports lack of memory by throwing and the nothrow
        // new by null; both end as E_OUTOFMEMORY.
        auto data = std::make_shared<const TypeLibraryDescription>(library);
        *lib = new (std::nothrow) typelib_detail::Library(std::move(data));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return *lib ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateTypeInfoFromDescription(const TypeDescription& type, ITypeInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    *info = nullptr;
    // Without a library there is nothing in which to look up the target, so just aliases of basic
    // types are accepted.
    if (type.kind == TKIND_ALIAS && !type.aliasOf.empty())
        return E_INVALIDARG;
    try {
        auto data = std::make_shared<TypeLibraryDescription>();
        // The type is wrapped in a library description with one entry, at index 0 and without an
        // owner, so TypeInfoTable works unchanged. As a result GetContainingTypeLib fails and
        // GetRefTypeInfo finds nothing.
        data->types.push_back(type);
        *info = new (std::nothrow) typelib_detail::TypeInfoTable(std::move(data), 0, nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return *info ? S_OK : E_OUTOFMEMORY;
}

} // namespace platform

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib)
{
    if (!file || !lib)
        return E_INVALIDARG;
    *lib = nullptr;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(file, native, error))
        return TYPE_E_IOERROR;
    std::ifstream in(native, std::ios::binary);
    if (!in)
        return TYPE_E_IOERROR;
    // Descriptions are small; a larger file is no description.
    constexpr std::streamoff kLargest = 16 * 1024 * 1024;
    // The size is measured by seeking to the end; tellg gives -1 when the stream has failed, which
    // is reported as an I/O error.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return TYPE_E_IOERROR;
    // Tested before the buffer is allocated, so a huge file costs no memory. A file of exactly 16
    // MiB still passes.
    if (size > kLargest)
        return TYPE_E_INVDATAREAD;
    in.seekg(0, std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), size))
        return TYPE_E_IOERROR;
    // The signatures of the binary forms: the two library layouts and a
    // program file that carries a library as a resource.
    for (const char* signature : {"MSFT", "SLTG", "MZ"})
        if (bytes.compare(0, std::strlen(signature), signature) == 0)
            return TYPE_E_UNSUPFORMAT;
    // What remains is read as XML text. An empty file gets this far too and fails in the parser,
    // so it gives TYPE_E_INVDATAREAD rather than an I/O error.
    platform::TypeLibraryDescription description;
    if (!platform::ParseTypeLibraryDescription(bytes.data(), bytes.size(), description))
        return TYPE_E_INVDATAREAD;
    return platform::CreateTypeLibFromDescription(description, lib);
}
