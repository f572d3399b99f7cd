/*
 * Builds the table of known properties, each with a default value, an origin, a permission and a
 * description, and answers lookups in it by name. A property set asks here before it takes a
 * property: a name with no definition is refused, and the definition's own name string is what the
 * set's entries go on pointing to. Building the table also reads the R3D decode defaults, so the
 * first dictionary made brings the process-wide cache of those defaults into being. The code for
 * single properties and definitions is here too, with the rule that a value changes only under
 * read-write permission.
 */
#include <quaymark/property_set.h>
#include <quaymark/red_defaults.h>

#include <cwchar>

namespace Quaymark {
namespace {

// Name and description of a definition made without arguments, which property sets use as the
// fallback for a name the dictionary does not know.
const std::wstring kEmptyDefinitionName = L"<Empty>";

tagEDGECODE DefaultKeyNumberStart()
{
    // Members not set below keep what the library's own record holds.
    tagEDGECODE start = HJ::EdgeCode().GetRecord();
    // The count is in wide characters, not bytes, as wmemset expects. Clearing the whole array
    // first leaves zeros after the eight letters written next.
    std::wmemset(start.text, 0, sizeof start.text / sizeof start.text[0]);
    std::wmemcpy(start.text, L"AAAAAAAA", 8);
    start.count = 0;
    start.offset = 0;
    start.filmType = EC_FILM_35MM_4PERF;
    start.format = EC_FORMAT_FEET_4;
    return start;
}

tagKQTIME DefaultTimecodeStart()
{
    // Starting from Undefined and setting these three members gives a real time, zero seconds at
    // 24 ticks a second. "Edge Timecode", by contrast, stays undefined by default.
    tagKQTIME start = CKQTime::Undefined;
    start.seconds = 0.0;
    start.ticksPerSecond = 24.0;
    start.format = KQTF_SMPTE_FILM_24;
    return start;
}

// Whatever the getter leaves in the value becomes the default, as it did before a
// failed lookup too.
int RedLevel(bool (*getter)(unsigned int&))
{
    // Level 1 stands when the getter writes nothing; its answer is not looked at.
    unsigned int level = 1;
    getter(level);
    return static_cast<int>(level);
}

// Kept apart from RedLevel because this getter fills an unsigned long; 100 stands if it writes
// nothing.
int RedIso()
{
    unsigned long iso = 100;
    RedGetDefaultIso(iso);
    return static_cast<int>(iso);
}

} // namespace

// These strings are the lookup keys, and the dictionary's constructor reads them, so no dictionary
// may be made before they are constructed, for instance from another file's static initialisation.
const std::wstring QZPropertyDictionary::wsComment = L"Comment";
const std::wstring QZPropertyDictionary::wsEye = L"Eye";
const std::wstring QZPropertyDictionary::wsKNStart = L"KN Start";
const std::wstring QZPropertyDictionary::wsProject = L"Project";
const std::wstring QZPropertyDictionary::wsScene = L"Scene";
const std::wstring QZPropertyDictionary::wsTapeName = L"Tape Name";
const std::wstring QZPropertyDictionary::wsTCStart = L"TC Start";
const std::wstring QZPropertyDictionary::wsEdgeTC = L"Edge Timecode";
const std::wstring QZPropertyDictionary::wsChroma = L"Chroma";
const std::wstring QZPropertyDictionary::wsDebayer = L"Debayer";
const std::wstring QZPropertyDictionary::wsOLPF = L"OLPF";
const std::wstring QZPropertyDictionary::wsISO = L"ISO";
const std::wstring QZPropertyDictionary::wsRedResolution = L"Resolution";
const std::wstring QZPropertyDictionary::wsParserSettingsFile = L"Import Settings";
const std::wstring QZPropertyDictionary::wsParserSettingsFileExtension = L"Parser Settings File Extension";
const std::wstring QZPropertyDictionary::wsUseFilmInfo = L"Set Film Info";
const std::wstring QZPropertyDictionary::wsUseTapeInfo = L"Set Tape Info";
const std::wstring QZPropertyDictionary::wsUseMXFAudio = L"Generate MXF Audio";
const std::wstring QZPropertyDictionary::wsUseWAVAudio = L"Generate WAV Audio";
const std::wstring QZPropertyDictionary::wsSrcBitsPerChannel = L"Source's Bit Depth Per Channel";
const std::wstring QZPropertyDictionary::wsIsSrcStream = L"Source is a stream";
const std::wstring QZPropertyDictionary::wsOutputPreset = L"Output Preset";

// With PermissionNone, SetValue refuses until the permission is raised.
QZProperty::QZProperty(const std::wstring& name)
    : m_name(name), m_origin(OriginUnset), m_permission(PermissionNone), m_value(0)
{
}

QZProperty::QZProperty(const std::wstring& name, Origin origin, Permission permission, const QZVariant& value)
    : m_name(name), m_origin(origin), m_permission(permission), m_value(value)
{
}

// Keeps only the address of the name, saving a copy for each property. The string must outlive the
// property, so never pass a temporary; the dictionary's own names serve for this.
QZProperty::QZProperty(const QZProperty& other, const std::wstring& lastingName)
    : m_lastingName(&lastingName), m_origin(other.m_origin), m_permission(other.m_permission), m_value(other.m_value)
{
}

bool QZProperty::operator==(const QZProperty& other) const
{
    // Name() is compared rather than m_name, because a property made with a lasting name does not
    // set m_name.
    return Name() == other.Name() && m_origin == other.m_origin && m_permission == other.m_permission &&
           m_value == other.m_value;
}

bool QZProperty::GetValue(QZVariant& value) const
{
    value = m_value;
    return true;
}

bool QZProperty::SetValue(const QZVariant& value)
{
    // Both PermissionNone and PermissionReadOnly refuse. The origin is not touched here; a
    // property set changes it separately.
    if (m_permission != PermissionReadWrite)
        return false;
    // An equal value skips the assignment but still counts as success.
    if (m_value != value)
        m_value = value;
    return true;
}

QZPropertyDictionaryDefinition::QZPropertyDictionaryDefinition()
    : m_default(kEmptyDefinitionName, QZProperty::OriginUnset, QZProperty::PermissionNone, QZVariant(0)),
      m_description(kEmptyDefinitionName), m_custom(true)
{
}

QZPropertyDictionaryDefinition::QZPropertyDictionaryDefinition(const QZProperty& defaultProperty,
                                                               const std::wstring& description, bool custom)
    : m_default(defaultProperty), m_description(description), m_custom(custom)
{
}

// AddDefinition relies on this to tell a harmless repeat from a clash, so a new member that
// matters must be compared here too.
bool QZPropertyDictionaryDefinition::operator==(const QZPropertyDictionaryDefinition& other) const
{
    return m_default == other.m_default && m_description == other.m_description && m_custom == other.m_custom;
}

QZPropertyDictionary::QZPropertyDictionary()
{
    using P = QZProperty;
    struct Row {
        // A reference is enough, as the names are static strings that outlive the table.
        const std::wstring& name;
        QZVariant value;
        P::Origin origin;
        P::Permission permission;
        const wchar_t* description;
    };
    // To add a property, declare its name and give it a row. A read-only row, such as "Set Tape
    // Info", puts a property into a set that refuses new values until its permission is changed
    // there. The defaults are worked out once, as the table is built, so a later change of the
    // default output preset does not reach this dictionary.
    const Row rows[] = {
        {wsComment, QZVariant(std::wstring()), P::OriginDefault, P::PermissionReadWrite, L"Comment"},
        {wsEye, QZVariant(std::wstring()), P::OriginDefault, P::PermissionReadWrite, L"Eye"},
        {wsKNStart, QZVariant(DefaultKeyNumberStart()), P::OriginDefault, P::PermissionReadWrite, L"Key Number Start"},
        {wsProject, QZVariant(std::wstring()), P::OriginDefault, P::PermissionReadWrite, L"Project"},
        {wsScene, QZVariant(std::wstring()), P::OriginDefault, P::PermissionReadWrite, L"Scene"},
        {wsTapeName, QZVariant(std::wstring()), P::OriginDefault, P::PermissionReadWrite, L"Tape or Device Name"},
        {wsTCStart, QZVariant(DefaultTimecodeStart()), P::OriginDefault, P::PermissionReadWrite, L"Timecode Start"},
        {wsEdgeTC, QZVariant(static_cast<const tagKQTIME&>(CKQTime::Undefined)), P::OriginDefault,
         P::PermissionReadWrite, L"Edge TimeCode"},
        {wsChroma, QZVariant(RedLevel(RedGetDefaultChroma)), P::OriginDecoderDefault, P::PermissionReadWrite,
         L"Chroma Denoise/De-Moir\u00e9"},
        {wsDebayer, QZVariant(RedLevel(RedGetDefaultDebayer)), P::OriginDecoderDefault, P::PermissionReadWrite,
         L"Debayer Detail"},
        {wsOLPF, QZVariant(RedLevel(RedGetDefaultOLPF)), P::OriginDecoderDefault, P::PermissionReadWrite,
         L"OLPF Compensation"},
        {wsISO, QZVariant(RedIso()), P::OriginDecoderDefault, P::PermissionReadWrite, L"ISO"},
        {wsRedResolution, QZVariant(true), P::OriginDecoderDefault, P::PermissionReadWrite, L"Red Format Setting"},
        {wsParserSettingsFile, QZVariant(std::wstring()), P::OriginDefault, P::PermissionReadWrite,
         L"Import Settings File"},
        {wsParserSettingsFileExtension, QZVariant(std::wstring()), P::OriginDefault, P::PermissionReadWrite,
         L"Parser Settings File Extension"},
        {wsUseFilmInfo, QZVariant(false), P::OriginDefault, P::PermissionReadWrite, L"Use Film Info"},
        {wsUseTapeInfo, QZVariant(true), P::OriginDefault, P::PermissionReadOnly, L"Use Tape Info"},
        {wsUseMXFAudio, QZVariant(false), P::OriginDefault, P::PermissionReadWrite, L"Use MXF Audio"},
        {wsUseWAVAudio, QZVariant(false), P::OriginDefault, P::PermissionReadWrite, L"Use WAV Audio"},
        {wsSrcBitsPerChannel, QZVariant(0), P::OriginDefault, P::PermissionReadWrite,
         L"Source's Bit Depth Per Channel"},
        {wsIsSrcStream, QZVariant(false), P::OriginDefault, P::PermissionReadOnly, L"Is the source media a stream?"},
        {wsOutputPreset, QZVariant(GetDefaultOutputPreset()), P::OriginDefault, P::PermissionReadWrite,
         L"Output preset name"},
    };
    // The answer of AddDefinition is dropped: of two rows with one name, the first would stay and
    // the second vanish silently.
    for (const Row& row : rows)
        AddDefinition(
            QZPropertyDictionaryDefinition(P(row.name, row.origin, row.permission, row.value), row.description, false));
}

QZPropertyDictionary::~QZPropertyDictionary() = default;

// Adds, but never replaces. An entry must stay in place once added, because property sets keep
// pointers to the name inside it.
bool QZPropertyDictionary::AddDefinition(const QZPropertyDictionaryDefinition& definition)
{
    const std::wstring name = definition.GetName();
    const auto it = m_definitions.find(name);
    // Repeating an identical definition succeeds; a different one under the same name is refused.
    if (it != m_definitions.end())
        return it->second == definition;
    m_definitions.emplace(name, definition);
    return true;
}

bool QZPropertyDictionary::AddCustomDefinition(const QZPropertyDictionaryDefinition& definition)
{
    // A built-in name cannot be taken over: a custom "Scene" differs from the built-in one at
    // least in its custom flag, so AddDefinition refuses it.
    return definition.IsCustom() && AddDefinition(definition);
}

bool QZPropertyDictionary::GetDefinition(const std::wstring& name, QZPropertyDictionaryDefinition& out) const
{
    // Hands out a copy, and leaves `out` untouched when the name is unknown. FindDefinition gives
    // the entry itself, without copying.
    const QZPropertyDictionaryDefinition* definition = FindDefinition(name);
    if (!definition)
        return false;
    out = *definition;
    return true;
}

const QZPropertyDictionaryDefinition* QZPropertyDictionary::FindDefinition(const std::wstring& name) const
{
    return FindDefinition(std::wstring_view(name));
}

const QZPropertyDictionaryDefinition* QZPropertyDictionary::FindDefinition(std::wstring_view name) const
{
    // Every definition is held under its own name.
    const auto it = m_definitions.find(name);
    // The pointer is into the dictionary's own table, so it must not be used after the dictionary
    // is gone.
    return it == m_definitions.end() ? nullptr : &it->second;
}

} // namespace Quaymark
