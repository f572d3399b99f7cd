// The base of every wrapper of the AAF layer: it holds one AAF object and
// answers the object operations for it (generations, class, property values,
// typed properties by AUID, named attributes, the writer of the file).
#pragma once

#include "tessel/object.h"
#include "tessel/timecode.h"

#include <aafsdk/aaf_interfaces.h>
#include <platform/com.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KA {

// The result of a call on a wrapper whose container was closed and destroyed.
inline constexpr HRESULT kContainerGone = static_cast<HRESULT>(0x80010108u);
// Results of the typed accessors: a property of another type, a buffer too small,
// a type other than the expected one.
inline constexpr HRESULT kWrongPropertyType = static_cast<HRESULT>(0x801200D5u);
inline constexpr HRESULT kSmallBuffer = static_cast<HRESULT>(0x8012006Fu);
inline constexpr HRESULT kUnexpectedType = static_cast<HRESULT>(0x801200CCu);
// The AAF library's result for an optional property the object does not carry.
inline constexpr HRESULT kPropertyNotPresent = static_cast<HRESULT>(0x801200CFu);

// Type identifiers the accessors test.
inline constexpr aafUID_t kTypeString = {0x01100200, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};
inline constexpr aafUID_t kTypeAUID = {0x01030100, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};
inline constexpr aafUID_t kTypeRational = {
    0x03010100, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};

// The attribute-list properties of the object kinds.
inline constexpr aafUID_t kTaggedValueAttributeList = {
    0x60958185, 0x47B1, 0x11D4, {0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50}};
inline constexpr aafUID_t kMobAttributeList = {
    0x60958183, 0x47B1, 0x11D4, {0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50}};
inline constexpr aafUID_t kComponentAttributeList = {
    0x60958184, 0x47B1, 0x11D4, {0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50}};
inline constexpr aafUID_t kTimelineMobAttributeList = {
    0x107F8331, 0x1914, 0x4234, {0xB2, 0xC4, 0x5A, 0x3E, 0xB7, 0x55, 0xB7, 0xCA}};

// Writers whose files are told apart: the editing system's own, and its two
// other products (the first of them writes sound that is corrected as well).
inline constexpr aafUID_t kEditorWriterID = {
    0x3D4903B2, 0x9150, 0x11D3, {0xA0, 0x4D, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
inline constexpr aafUID_t kEditorSoundWriterID = {
    0x6C85D12F, 0x634A, 0x4BC2, {0x8E, 0xFE, 0x05, 0xD9, 0x4A, 0x10, 0x2D, 0xBF}};
inline constexpr aafUID_t kEditorThirdWriterID = {
    0xD0B7C06E, 0xCD3D, 0x4AD7, {0xAC, 0xFB, 0xF0, 0x3A, 0x4F, 0x42, 0xA2, 0x31}};
// The editing system's products, whose files are read by its rules.
inline constexpr aafUID_t kEditingProductWriters[] = {kEditorWriterID, kEditorSoundWriterID, kEditorThirdWriterID};

// What a container of the AAF layer gives the wrappers of its file: who wrote
// the file, and a token that ends with the container, so that a wrapper that
// outlives it answers an error instead of calling into freed memory.
class ContainerIdentity {
public:
    virtual HRESULT GetWriterProductID(aafUID_t* out) = 0;
    virtual HRESULT GetProductName(std::wstring* out) = 0;
    virtual HRESULT GetProductVersionMajor(WORD* out) = 0;
    virtual HRESULT GetProductVersionMinor(WORD* out) = 0;

    std::weak_ptr<const void> LifetimeToken() const { return m_alive; }

protected:
    ContainerIdentity() : m_alive(std::make_shared<int>(0)) {}
    ContainerIdentity(const ContainerIdentity&) = delete;
    ContainerIdentity& operator=(const ContainerIdentity&) = delete;
    virtual ~ContainerIdentity() = default;

private:
    std::shared_ptr<const void> m_alive;
};

class Object : public virtual HJ::Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);

    // Holds the object's IAAFObject (an object without one is kept all the same)
    // and links the wrapper to its container.
    virtual HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container);

    virtual HRESULT GetGenerationID(aafUID_t* out);
    virtual HRESULT GetDefinitionID(aafUID_t* out);
    virtual HRESULT IsGenerationTracked(bool* out);
    virtual HRESULT GetPropertyValue(const aafUID_t& id, HJ::PropertyValueIF** out);
    virtual HRESULT SetPropertyValue(const aafUID_t& id, HJ::PropertyValueIF* value);
    virtual HRESULT IsPropertyPresent(const aafUID_t& id, bool* out);
    virtual HRESULT RemoveOptionalProperty(const aafUID_t& id);
    virtual HRESULT CreateOptionalPropertyValue(const aafUID_t& id, HJ::PropertyValueIF** out);
    virtual HRESULT EnableGenerationTracking();
    virtual HRESULT DisableGenerationTracking();

    // Typed access by AUID.
    virtual HRESULT GetPropertyData(const aafUID_t& id, const aafUID_t* expectedType, std::uint32_t bufferSize,
                                    std::uint8_t* buffer, std::uint32_t* bytesRead);
    virtual HRESULT GetStringProperty(const aafUID_t& id, std::wstring* out);
    virtual HRESULT GetEnumProperty(const aafUID_t& id, LONG* out);
    virtual HRESULT GetRationalProperty(const aafUID_t& id, HJ::Rational* out);
    virtual HRESULT GetAUIDProperty(const aafUID_t& id, aafUID_t* out);
    virtual HRESULT GetUInt32Property(const aafUID_t& id, std::uint32_t* out);
    virtual HRESULT GetInt32Property(const aafUID_t& id, std::int32_t* out);
    virtual HRESULT GetUInt64Property(const aafUID_t& id, std::uint64_t* out);
    virtual HRESULT GetInt64Property(const aafUID_t& id, std::int64_t* out);
    virtual HRESULT SetPropertyData(const aafUID_t& id, const aafUID_t* type, std::uint32_t size,
                                    const std::uint8_t* data);
    virtual HRESULT SetStringProperty(const aafUID_t& id, const std::wstring& text);
    virtual HRESULT SetEnumProperty(const aafUID_t& id, LONG value);
    virtual HRESULT SetRationalProperty(const aafUID_t& id, const HJ::Rational& value);
    virtual HRESULT SetAUIDProperty(const aafUID_t& id, const aafUID_t& value);
    virtual HRESULT SetUInt32Property(const aafUID_t& id, std::uint32_t value);
    virtual HRESULT SetInt32Property(const aafUID_t& id, std::int32_t value);
    virtual HRESULT GetPropertyDataSize(const aafUID_t& id, aafUID_t* type, std::uint32_t* size);
    HRESULT GetInt8Property(const aafUID_t& id, std::int8_t* out);
    HRESULT GetUInt8Property(const aafUID_t& id, std::uint8_t* out);

    // Named attributes on the default list ("_ALL_OBJECT_ATTRS").
    virtual HRESULT SetIntAttribute(const std::wstring& name, std::int64_t value);
    virtual HRESULT SetStringAttribute(const std::wstring& name, const std::wstring& text);
    virtual HRESULT GetIntAttribute(const std::wstring& name, std::int64_t* out);
    virtual HRESULT GetStringAttribute(const std::wstring& name, std::wstring* out);
    // A portable-object attribute's raw value: an integer, or a wrapper pointer the caller releases.
    virtual HRESULT GetObjectAttribute(const std::wstring& name, std::uint64_t* out);

    // Attributes on a named list of the object's attribute-list property.
    virtual HRESULT SetListIntAttribute(const aafUID_t& listProperty, const std::wstring& list,
                                        const std::wstring& name, std::int64_t value);
    virtual HRESULT SetListStringAttribute(const aafUID_t& listProperty, const std::wstring& list,
                                           const std::wstring& name, const std::wstring& text);
    virtual HRESULT GetListIntAttribute(const aafUID_t& listProperty, const std::wstring& list,
                                        const std::wstring& name, std::int64_t* out);
    virtual HRESULT GetListStringAttribute(const aafUID_t& listProperty, const std::wstring& list,
                                           const std::wstring& name, std::wstring* out);

    // The tagged values of an attribute list, in order.
    using TaggedValueList = std::vector<platform::ComPtr<IAAFTaggedValue>>;
    HRESULT FindAttributeList(const aafUID_t& listProperty, const std::wstring& list, IAAFObject** out);
    HRESULT ReadAttributeList(IUnknown* object, const aafUID_t& listProperty, TaggedValueList* out);
    HRESULT FindTaggedValue(IUnknown* object, const std::wstring& name, IAAFTaggedValue** out);
    HRESULT FindTaggedValueByName(const TaggedValueList& list, const std::wstring& name, IAAFTaggedValue** out);
    HRESULT FindAttributeListByName(const TaggedValueList& list, const std::wstring& name, IAAFObject** out);
    HRESULT AddTaggedValueTo(IAAFObject* object, IAAFTaggedValue* value);
    HRESULT AddTaggedValue(IUnknown* value);
    HRESULT AppendToTaggedValueVector(IAAFTaggedValue* value, IAAFPropertyValue* vector, IAAFPropertyValue** out);
    HRESULT CreateStringTaggedValue(const std::wstring& name, IAAFTaggedValue** out);
    HRESULT CreateIntTaggedValue(const std::wstring& name, IAAFTaggedValue** out);
    HRESULT CreateAttributeList(const std::wstring& name, IAAFObject** out);
    HRESULT SetTaggedValueString(IAAFTaggedValue* value, const std::wstring& text);
    HRESULT SetTaggedValueInt(IAAFTaggedValue* value, std::int64_t number);
    HRESULT ReadTaggedValueString(IAAFTaggedValue* value, std::wstring* out);
    HRESULT ReadTaggedValueInt(IAAFTaggedValue* value, std::int64_t* out);
    HRESULT ReadTaggedValueName(IAAFTaggedValue* value, std::wstring* out);
    bool IsStringTaggedValue(IAAFTaggedValue* value);
    bool IsIntTaggedValue(IAAFTaggedValue* value);
    bool IsAttributeListMarker(IAAFTaggedValue* value);
    HRESULT GetAttributeListNames(const TaggedValueList& list, std::vector<std::wstring>* out);
    HRESULT GetStringAttributes(const TaggedValueList& list, std::map<std::wstring, std::wstring>* out);
    HRESULT GetIntAttributes(const TaggedValueList& list, std::map<std::wstring, std::int64_t>* out);

    // The application that last wrote the file, asked of the container.
    virtual HRESULT GetProductName(std::wstring* out);
    virtual HRESULT GetProductVersionMajor(WORD* out);
    virtual HRESULT GetProductVersionMinor(WORD* out);

    // The object's own operations: where its attribute list lives.
    virtual const aafUID_t* GetAttributeListPropertyID() const;

    HRESULT WrapPropertyValue(IAAFPropertyValue* value, HJ::PropertyValueIF** out);
    // The value of a property the object has: S_FALSE when the class does not
    // define it or the object lacks it.
    HRESULT LookupPropertyValue(const aafUID_t& id, IAAFPropertyValue** out);
    // Text read from the file as the caller sees it: files of the editing
    // system carry one Windows-1252 byte in each 16-bit unit.
    std::wstring ReadString(const std::u16string& text);

    IAAFObject* AAFObject() const { return m_aaf.get(); }
    // The container, while it lives; null (and `status` kContainerGone or E_POINTER) otherwise.
    HJ::ContainerIF* Container(HRESULT* status = nullptr) const;

protected:
    Object() = default;
    ~Object() override = default;

    // The container's answers about the file's writer, while it lives.
    ContainerIdentity* Identity(HRESULT* status) const;
    // A type of the held object's file dictionary.
    HRESULT LookupDictionaryType(const aafUID_t& typeID, IAAFTypeDef** out);
    // The property definition of the held object's class, for an id.
    HRESULT LookupPropertyDef(const aafUID_t& id, IAAFPropertyDef** out);

    // A record-typed property read or written as the library's in-memory record of `size` bytes.
    HRESULT GetRecordProperty(const aafUID_t& id, const aafUID_t& typeID, std::uint8_t* data, std::uint32_t size);
    HRESULT SetRecordProperty(const aafUID_t& id, const aafUID_t& typeID, const std::uint8_t* data, std::uint32_t size);

private:
    HRESULT ReadSignedInteger(const aafUID_t& id, const std::uint32_t* acceptedSizes, std::size_t sizeCount,
                              std::int64_t* out);
    HRESULT SetInteger(const aafUID_t& id, std::int64_t value);
    // Sets property `id` to the value `create` makes for the property's definition.
    template <typename Create> HRESULT StoreCreatedValue(const aafUID_t& id, Create create);
    HRESULT CreateTaggedValue(const std::wstring& name, const aafUID_t& typeID, std::uint32_t size,
                              IAAFTaggedValue** out);
    HRESULT SetListAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                             bool isString, const std::wstring& text, std::int64_t number);

    platform::ComPtr<IAAFObject> m_aaf;
    std::weak_ptr<const void> m_containerAlive;
    bool m_containerTracked = false;
};

// The wrapper of one AAF property value.
class PropertyValue : public virtual HJ::PropertyValueIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Both the AAF value and the container are needed.
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;

    HRESULT GetValueTypeCategory(LONG* out) override;
    HRESULT GetValueTypeAUID(GUID* out) override;
    HRESULT GetValueTypeObject(const GUID& iid, void** out) override;
    HRESULT IsValueTypeDefined(LONG* out) override;

protected:
    PropertyValue() = default;
    ~PropertyValue() override = default;
};

// The raw reader: any property as a flat byte image; object references become
// pointers (pointer-sized slots) to new wrappers that the caller releases.
HRESULT ReadPropertyData(IAAFObject* object, HJ::ContainerIF* container, const aafUID_t& id,
                         const aafUID_t* expectedType, aafUID_t* typeOut, std::uint32_t* sizeOut,
                         std::uint32_t bufferSize, std::uint8_t* buffer);
HRESULT LookupTypedPropertyValue(IAAFObject* object, const aafUID_t& id, const aafUID_t* expectedType,
                                 aafUID_t* typeOut, IAAFPropertyValue** valueOut);
HRESULT ReadValueData(IAAFPropertyValue* value, HJ::ContainerIF* container, std::uint32_t bufferSize,
                      std::uint8_t* buffer, std::uint32_t* bytes);

} // namespace KA
