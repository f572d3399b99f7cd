// Clip properties: the dictionary of every property the library knows (name,
// default, origin, permission, label) and the property sets that scanned files,
// groups and transcode items carry. Only a property whose permission is
// PermissionReadWrite can change its value.
#pragma once

#include <quaymark/variant.h>

#include <boost/container/flat_map.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Quaymark {

class QZProperty {
public:
    enum Origin : std::int32_t {
        OriginUnset = 0,
        OriginDecoderDefault = 1,
        OriginSideFile = 3,
        OriginClip = 5,
        OriginDefault = 6,
        OriginUser = 7,
    };
    enum Permission : std::int32_t {
        PermissionNone = 0,
        PermissionReadOnly = 1,
        PermissionReadWrite = 2,
    };

    // OriginUnset, PermissionNone, the value int 0.
    explicit QZProperty(const std::wstring& name);
    QZProperty(const std::wstring& name, Origin origin, Permission permission, const QZVariant& value);

    bool operator==(const QZProperty& other) const;
    bool operator!=(const QZProperty& other) const { return !(*this == other); }

    std::wstring GetName() const { return Name(); }
    Origin GetOrigin() const { return m_origin; }
    void SetOrigin(Origin origin) { m_origin = origin; }
    Permission GetPermission() const { return m_permission; }
    void SetPermission(Permission permission) { m_permission = permission; }
    bool GetValue(QZVariant& value) const;
    // False unless the permission is PermissionReadWrite.
    bool SetValue(const QZVariant& value);
    const QZVariant& Value() const { return m_value; }

    int GetValueAsInt() const { return m_value.toInt(); }
    bool GetValueAsBool() const { return m_value.toBool(); }
    tagEDGECODE GetValueAsEdgeCode() const { return m_value.toEDGECODE(); }
    tagKQTIME GetValueAsTime() const { return m_value.toKQTIME(); }
    std::wstring GetValueAsString() const { return m_value.toStdWString(); }
    bool GetValueAsTChar(wchar_t* buffer, unsigned int* size) const { return m_value.toTChar(buffer, size); }
    boost::shared_ptr<QZOutputPreset> GetValueAsOutputPreset() const { return m_value.toQZOutputPresetPtr(); }

private:
    friend class QZPropertySet;
    // The same property named by a text that outlives it (the process-wide
    // dictionary's own copy of the name), so that copies need not copy the name.
    QZProperty(const QZProperty& other, const std::wstring& lastingName);
    const std::wstring& Name() const { return m_lastingName ? *m_lastingName : m_name; }

    // Empty while the name is a lasting one.
    std::wstring m_name;
    const std::wstring* m_lastingName = nullptr;
    Origin m_origin;
    Permission m_permission;
    QZVariant m_value;
};

// The order of property names, std::wstring_view's own, compared in line: the
// names are short and differ early, and a lookup compares several of them.
struct PropertyNameOrder {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const noexcept
    {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return a[i] < b[i];
        return a.size() < b.size();
    }
};

class QZPropertyDictionaryDefinition {
public:
    // "<Empty>", no origin, no permission, int 0, custom.
    QZPropertyDictionaryDefinition();
    QZPropertyDictionaryDefinition(const QZProperty& defaultProperty, const std::wstring& description, bool custom);

    std::wstring GetName() const { return m_default.GetName(); }
    const QZProperty& GetDefaultProperty() const { return m_default; }
    std::wstring GetDescription() const { return m_description; }
    bool IsCustom() const { return m_custom; }

    bool operator==(const QZPropertyDictionaryDefinition& other) const;
    bool operator!=(const QZPropertyDictionaryDefinition& other) const { return !(*this == other); }

private:
    QZProperty m_default;
    std::wstring m_description;
    bool m_custom;
};

class QZPropertyDictionary {
public:
    static const std::wstring wsComment;
    static const std::wstring wsEye;
    static const std::wstring wsKNStart;
    static const std::wstring wsProject;
    static const std::wstring wsScene;
    static const std::wstring wsTapeName;
    static const std::wstring wsTCStart;
    static const std::wstring wsEdgeTC;
    static const std::wstring wsChroma;
    static const std::wstring wsDebayer;
    static const std::wstring wsOLPF;
    static const std::wstring wsISO;
    static const std::wstring wsRedResolution;
    static const std::wstring wsParserSettingsFile;
    static const std::wstring wsParserSettingsFileExtension;
    static const std::wstring wsUseFilmInfo;
    static const std::wstring wsUseTapeInfo;
    static const std::wstring wsUseMXFAudio;
    static const std::wstring wsUseWAVAudio;
    static const std::wstring wsSrcBitsPerChannel;
    static const std::wstring wsIsSrcStream;
    static const std::wstring wsOutputPreset;

    // The 22 built-in definitions, their defaults asked of the R3D defaults and the
    // output presets at this moment.
    QZPropertyDictionary();
    ~QZPropertyDictionary();

    // Adds under the definition's name; false, nothing changed, when another
    // definition of that name is there.
    bool AddDefinition(const QZPropertyDictionaryDefinition& definition);
    // Only definitions marked custom.
    bool AddCustomDefinition(const QZPropertyDictionaryDefinition& definition);
    bool GetDefinition(const std::wstring& name, QZPropertyDictionaryDefinition& out) const;
    // The definition held under the name, or null; it stays in place for the
    // dictionary's life, since definitions are only ever added.
    const QZPropertyDictionaryDefinition* FindDefinition(const std::wstring& name) const;
    const QZPropertyDictionaryDefinition* FindDefinition(std::wstring_view name) const;

private:
    std::map<std::wstring, QZPropertyDictionaryDefinition, PropertyNameOrder> m_definitions;
};

class QZPropertySet {
public:
    // Every name a set holds is one of the process-wide dictionary's, which lasts
    // as long as the process: the keys view the dictionary's own copies. The
    // properties sit in one block in name order, not in a node each.
    using PropertyMap = boost::container::flat_map<std::wstring_view, QZProperty, PropertyNameOrder>;

    static const QZPropertySet k_EmptyPropertySet;

    QZPropertySet();
    QZPropertySet(const QZPropertySet& other);
    // Takes the other set's values; nothing is removed first.
    QZPropertySet& operator=(const QZPropertySet& other);
    virtual ~QZPropertySet();

    bool IsEmpty() const { return m_properties.empty(); }
    // The process-wide dictionary, built on the first call.
    static QZPropertyDictionary& GetDictionnary();

    // With add, the property is first added or reset to its dictionary default.
    bool SetPropertyValue(const std::wstring& name, const QZVariant& value, QZProperty::Origin origin, bool add);
    bool SetPropertyValue(const std::wstring& name, const QZVariant& value, bool add);

    bool GetPropertyValueAs(const std::wstring& name, int& value) const;
    bool GetPropertyValueAs(const std::wstring& name, bool& value) const;
    bool GetPropertyValueAs(const std::wstring& name, tagEDGECODE& value) const;
    bool GetPropertyValueAs(const std::wstring& name, tagKQTIME& value) const;
    bool GetPropertyValueAs(const std::wstring& name, boost::shared_ptr<QZOutputPreset>& value) const;
    bool GetPropertyValueAs(const std::wstring& name, wchar_t* buffer, unsigned int* size) const;
    // The display text; the R3D levels by their names.
    bool GetPropertyValueAs(const std::wstring& name, std::wstring& value) const;

    bool GetPropertyPermission(const std::wstring& name, QZProperty::Permission& permission) const;
    bool SetPropertyPermission(const std::wstring& name, const QZProperty::Permission& permission);
    void SetPermissionsTo(const QZProperty::Permission& permission);
    void TakeValuesFrom(const QZPropertySet& other);

protected:
    PropertyMap& GetMap() { return m_properties; }
    static bool GetDefinition(const std::wstring& name, QZPropertyDictionaryDefinition& out);
    bool _AddProperty(const std::wstring& name, const QZProperty& property);
    bool _AddPropertyFromDefinition(const std::wstring& name);
    bool _SetProperty(const std::wstring& name, const QZProperty& property);
    bool _SetPropertyValue(const std::wstring& name, const QZVariant& value, QZProperty::Origin origin, bool add);

private:
    const QZProperty* Find(const std::wstring& name) const;
    bool AddNamed(std::wstring_view name, const QZProperty& property);

    static QZPropertyDictionary* m_pDictionary;
    PropertyMap m_properties;
};

} // namespace Quaymark
