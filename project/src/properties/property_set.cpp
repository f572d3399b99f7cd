#include <quaymark/property_set.h>
#include <quaymark/red_defaults.h>

#include "properties/property_text.h"
#include "xml_tags.h"

#include <quaymark/library_settings.h>
#include <quaymark/output_preset.h>

#include <platform/text.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

namespace Quaymark {
namespace {

// A clip holds eleven properties, a transcode item a few more: room for them
// is made at the first, so that a set grows seldom.
constexpr std::size_t kUsualPropertyCount = 12;

// The R3D decode settings whose values are levels shown by name.
bool (*RedNamesOf(const std::wstring& name))(std::map<unsigned int, std::wstring>&)
{
    if (name == QZPropertyDictionary::wsChroma)
        return RedGetDefaultChromaMap;
    if (name == QZPropertyDictionary::wsDebayer)
        return RedGetDefaultDebayerMap;
    if (name == QZPropertyDictionary::wsOLPF)
        return RedGetDefaultOLPFMap;
    if (name == QZPropertyDictionary::wsRedResolution)
        return RedGetDefaultResolutionMap;
    return nullptr;
}

// A key number with its feet and frames split again for its own film type.
tagEDGECODE NormalisedKeyNumber(tagEDGECODE value, EC_FORMAT_TYPE format)
{
    value.format = format;
    const LONGLONG frames = HJ::EdgeCode(value).GetNbFrames();
    LONG feet = 0;
    ULONG offset = 0;
    HJ::EdgeCode::ConvertFrames(frames, value.filmType, feet, offset);
    value.count = feet;
    value.offset = offset;
    return value;
}

// The value of a property through one of its conversions; false, value untouched, without one.
template <class T> bool ConvertedValue(const QZProperty* property, T (QZProperty::*convert)() const, T& value)
{
    if (!property)
        return false;
    value = (property->*convert)();
    return true;
}

} // namespace

QZPropertyDictionary* QZPropertySet::m_pDictionary = nullptr;
const QZPropertySet QZPropertySet::k_EmptyPropertySet;

QZPropertySet::QZPropertySet() = default;

QZPropertySet::QZPropertySet(const QZPropertySet& other)
{
    TakeValuesFrom(other);
}

QZPropertySet& QZPropertySet::operator=(const QZPropertySet& other)
{
    if (this != &other)
        TakeValuesFrom(other);
    return *this;
}

QZPropertySet::~QZPropertySet() = default;

QZPropertyDictionary& QZPropertySet::GetDictionnary()
{
    if (!m_pDictionary)
        m_pDictionary = new QZPropertyDictionary();
    return *m_pDictionary;
}

bool QZPropertySet::GetDefinition(const std::wstring& name, QZPropertyDictionaryDefinition& out)
{
    return GetDictionnary().GetDefinition(name, out);
}

const QZProperty* QZPropertySet::Find(const std::wstring& name) const
{
    const auto it = m_properties.find(std::wstring_view(name));
    return it == m_properties.end() ? nullptr : &it->second;
}

bool QZPropertySet::_AddProperty(const std::wstring& name, const QZProperty& property)
{
    return AddNamed(name, property);
}

bool QZPropertySet::AddNamed(std::wstring_view name, const QZProperty& property)
{
    auto at = m_properties.lower_bound(name);
    if (at != m_properties.end() && at->first == name) {
        if (at->second.GetPermission() != QZProperty::PermissionReadWrite)
            return false;
        at->second = property;
        return true;
    }
    const QZPropertyDictionaryDefinition* definition = GetDictionnary().FindDefinition(name);
    if (!definition)
        return false;
    if (m_properties.capacity() == 0) {
        m_properties.reserve(kUsualPropertyCount);
        at = m_properties.begin();
    }
    // The key and, when it bears the same name, the property take the dictionary's
    // lasting copy of the name: a clip holds a dozen properties, a scan makes
    // thousands of clips, and each name would otherwise be copied twice for each.
    const std::wstring& lasting = definition->GetDefaultProperty().Name();
    if (property.Name() == name)
        m_properties.emplace_hint(at, lasting, QZProperty(property, lasting));
    else
        m_properties.emplace_hint(at, lasting, property);
    return true;
}

bool QZPropertySet::_SetProperty(const std::wstring& name, const QZProperty& property)
{
    const auto it = m_properties.find(std::wstring_view(name));
    if (it == m_properties.end() || it->second.GetPermission() != QZProperty::PermissionReadWrite)
        return false;
    it->second = property;
    return true;
}

bool QZPropertySet::_AddPropertyFromDefinition(const std::wstring& name)
{
    // The dictionary's own definition is used in place: a clip adds a dozen of
    // them, and a scan makes thousands of clips.
    static const QZPropertyDictionaryDefinition kNoDefinition;
    const QZPropertyDictionaryDefinition* definition = GetDictionnary().FindDefinition(name);
    return _AddProperty(name, (definition ? *definition : kNoDefinition).GetDefaultProperty());
}

bool QZPropertySet::_SetPropertyValue(const std::wstring& name, const QZVariant& value, QZProperty::Origin origin,
                                      bool add)
{
    if (add)
        _AddPropertyFromDefinition(name);
    const auto it = m_properties.find(std::wstring_view(name));
    if (it == m_properties.end() || it->second.GetPermission() != QZProperty::PermissionReadWrite)
        return false;
    QZProperty& property = it->second;
    property.SetOrigin(origin);
    if (name == QZPropertyDictionary::wsKNStart)
        return property.SetValue(
            QZVariant(NormalisedKeyNumber(value.toEDGECODE(), property.GetValueAsEdgeCode().format)));
    return property.SetValue(value);
}

bool QZPropertySet::SetPropertyValue(const std::wstring& name, const QZVariant& value, QZProperty::Origin origin,
                                     bool add)
{
    return _SetPropertyValue(name, value, origin, add);
}

bool QZPropertySet::SetPropertyValue(const std::wstring& name, const QZVariant& value, bool add)
{
    return _SetPropertyValue(name, value, QZProperty::OriginUnset, add);
}

bool QZPropertySet::GetPropertyValueAs(const std::wstring& name, int& value) const
{
    return ConvertedValue(Find(name), &QZProperty::GetValueAsInt, value);
}

bool QZPropertySet::GetPropertyValueAs(const std::wstring& name, bool& value) const
{
    return ConvertedValue(Find(name), &QZProperty::GetValueAsBool, value);
}

bool QZPropertySet::GetPropertyValueAs(const std::wstring& name, tagEDGECODE& value) const
{
    return ConvertedValue(Find(name), &QZProperty::GetValueAsEdgeCode, value);
}

bool QZPropertySet::GetPropertyValueAs(const std::wstring& name, tagKQTIME& value) const
{
    return ConvertedValue(Find(name), &QZProperty::GetValueAsTime, value);
}

bool QZPropertySet::GetPropertyValueAs(const std::wstring& name, boost::shared_ptr<QZOutputPreset>& value) const
{
    return ConvertedValue(Find(name), &QZProperty::GetValueAsOutputPreset, value);
}

bool QZPropertySet::GetPropertyValueAs(const std::wstring& name, wchar_t* buffer, unsigned int* size) const
{
    const QZProperty* property = Find(name);
    return property && property->GetValueAsTChar(buffer, size);
}

bool QZPropertySet::GetPropertyValueAs(const std::wstring& name, std::wstring& value) const
{
    const QZProperty* property = Find(name);
    if (!property)
        return false;
    if (auto names = RedNamesOf(name)) {
        std::map<unsigned int, std::wstring> table;
        if (names(table)) {
            const auto it = table.find(static_cast<unsigned int>(property->GetValueAsInt()));
            value = it == table.end() ? std::wstring() : it->second;
        }
        return true;
    }
    value = property->GetValueAsString();
    return true;
}

bool QZPropertySet::GetPropertyPermission(const std::wstring& name, QZProperty::Permission& permission) const
{
    GetDictionnary();
    const QZProperty* property = Find(name);
    if (property)
        permission = property->GetPermission();
    return property != nullptr;
}

bool QZPropertySet::SetPropertyPermission(const std::wstring& name, const QZProperty::Permission& permission)
{
    const auto it = m_properties.find(std::wstring_view(name));
    if (it == m_properties.end())
        return false;
    it->second.SetPermission(permission);
    return true;
}

void QZPropertySet::SetPermissionsTo(const QZProperty::Permission& permission)
{
    for (auto& entry : m_properties)
        entry.second.SetPermission(permission);
}

void QZPropertySet::TakeValuesFrom(const QZPropertySet& other)
{
    if (&other == this)
        return;
    // Into an empty set, properties that already bear the dictionary's lasting
    // names are copied as they are, in their order, which is what adding each in
    // turn gives them, without looking each up: every clip of a project starts so.
    const auto lasting = [](const auto& entry) { return entry.second.m_lastingName != nullptr; };
    if (m_properties.empty() && !other.m_properties.empty() &&
        std::all_of(other.m_properties.begin(), other.m_properties.end(), lasting)) {
        m_properties.reserve(std::max(kUsualPropertyCount, other.m_properties.size()));
        m_properties.insert(boost::container::ordered_unique_range, other.m_properties.begin(),
                            other.m_properties.end());
        return;
    }
    for (const auto& [name, property] : other.m_properties)
        AddNamed(name, property);
}

const ClipTextField kClipTextFields[5] = {
    {&QZPropertyDictionary::wsProject, &tags::kProjectName},
    {&QZPropertyDictionary::wsTapeName, &tags::kTapeName},
    {&QZPropertyDictionary::wsEye, &tags::kEye},
    {&QZPropertyDictionary::wsScene, &tags::kScene},
    {&QZPropertyDictionary::wsComment, &tags::kComment},
};

bool CopyPropertyText(const QZPropertySet& set, const std::wstring& name, wchar_t* field, std::size_t fieldChars)
{
    if (!field || fieldChars == 0)
        return false;
    field[0] = L'\0';
    std::wstring text;
    if (!set.GetPropertyValueAs(name, text))
        return true;
    return platform::CopyTextToField(text, field, fieldChars);
}

std::wstring ClipTextTooLong(const QZPropertySet& set, std::size_t fieldChars)
{
    for (const ClipTextField& clip : kClipTextFields) {
        std::wstring text;
        if (set.GetPropertyValueAs(*clip.property, text) && text.size() >= fieldChars)
            return *clip.element + L" (" + std::to_wstring(text.size()) + L" characters, at most " +
                   std::to_wstring(fieldChars - 1) + L")";
    }
    return std::wstring();
}

tagKQTIME StartAtPresetRate(const QZPropertySet& set, bool dropFrame)
{
    return TimeAtPresetRate(set, QZPropertyDictionary::wsTCStart, dropFrame);
}

tagKQTIME TimeAtPresetRate(const QZPropertySet& set, const std::wstring& name, bool dropFrame)
{
    tagKQTIME held = CKQTime::Undefined;
    set.GetPropertyValueAs(name, held);
    std::wstring text;
    if (!set.GetPropertyValueAs(name, text))
        return held;
    return TimeAtPresetRate(set, held, text, dropFrame);
}

tagKQTIME TimeAtPresetRate(const QZPropertySet& set, const tagKQTIME& held, const std::wstring& text, bool dropFrame)
{
    boost::shared_ptr<QZOutputPreset> preset;
    // A set without a preset has no other rate to read the time at.
    if (!set.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset) || !preset)
        return held;
    // A drop-frame start stays one.
    const bool drop = dropFrame || (!CKQTime(held).IsUndefined() && CKQTime(held).IsDropFrame());
    tagKQTIME start = held;
    if (!GetKQTimeFromString(start, preset, text, drop))
        return held;
    // Frames past the new rate carry into the next second; a label carried past
    // the day's last frame goes on into the next day, as timecode counts across midnight.
    int fields[4] = {};
    if (SUCCEEDED(CKQTime(start).GetTimecode(fields[0], fields[1], fields[2], fields[3])) && fields[0] >= 24) {
        wchar_t label[32] = {};
        std::swprintf(label, std::size(label), L"%02d:%02d:%02d%lc%02d", fields[0] % 24, fields[1], fields[2],
                      CKQTime(start).IsDropFrame() ? L';' : L':', fields[3]);
        if (!GetKQTimeFromString(start, preset, label, drop))
            return held;
    }
    return start;
}

} // namespace Quaymark
