/*
 * Reads and writes the descriptive data of a mob: comments, attribute lists, start and end
 * positions, and usage. Comments are name and text pairs, and the fixed getters such as GetScene,
 * the integer forms and the _USER list all come down to GetComment and SetComment. Other lists are
 * handed to the Object base class or read as tagged values. S_FALSE is passed on as an answer of
 * its own in several places, so callers should compare with S_OK rather than test for success
 * alone.
 */
#include "tessel/aaf/mob.h"

#include "aaf/aaf_query.h"

#include <aafsdk/aaf_ids.h>
#include <platform/text.h>

#include <cerrno>
#include <cwchar>
#include <sstream>

namespace KA {

namespace {

// The list accessors compare against this name: a request for this list goes to the mob's comments
// and not to an attribute list.
const std::wstring kUserList = L"_USER";
const std::wstring kDefaultAttributeList = L"_ALL_OBJECT_ATTRS";
constexpr HRESULT kCommentsEnded = static_cast<HRESULT>(0x80120111u);
// GetMobAttribute looks this type up in the dictionary to learn how to walk the attribute list.
constexpr aafUID_t kTaggedValueVectorType = {
    0x05060800, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};

// AAF usage codes and the usage values they stand for.
struct UsageRow {
    std::uint16_t data2;
    LONG value;
};
constexpr UsageRow kUsageRows[] = {{0x0500, 2}, {0x0600, 7}, {0x0700, 0}, {0x0900, 3}};

// The codes in the table differ in data2 alone, so the rest of the identifier is filled in here.
// UsageCode(0x0600), for instance, is the code that IsAdjustedClipSlot also tests for.
constexpr aafUID_t UsageCode(std::uint16_t data2)
{
    return {0x0D010102, 0x0101, data2, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
}

} // namespace

// Names the property that holds a mob's attribute list. ReadUserList and GetUserAttributeNames
// both read through it.
const aafUID_t* Mob::GetAttributeListPropertyID() const
{
    return &kMobAttributeList;
}

// Scans the comments in order and returns the text of the first whose name matches exactly, case
// included. When none matches, the result is kPropertyNotPresent, which FixedComment relies on to
// tell an absent comment from a real failure.
HRESULT Mob::GetComment(const std::wstring& name, std::wstring* out)
{
    if (!out || !m_mob)
        return E_POINTER;
    platform::ComPtr<IEnumAAFTaggedValues> comments;
    HRESULT hr = m_mob->GetComments(comments.put());
    if (hr != S_OK)
        return hr;
    platform::ComPtr<IAAFTaggedValue> comment;
    while (comments->NextOne(comment.put()) == S_OK) {
        std::wstring found;
        if (FAILED(hr = ReadTaggedValueName(comment.get(), &found)))
            return hr;
        if (found == name)
            return ReadTaggedValueString(comment.get(), out);
    }
    return kPropertyNotPresent;
}

HRESULT Mob::GetCommentInt(const std::wstring& name, LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    std::wstring text;
    const HRESULT hr = GetComment(name, &text);
    if (hr != S_OK)
        return hr;
    // Leading digits count, as a reader of the text would take them; text without any is no number.
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    // wcstoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look out of range.
    errno = 0;
    const long long value = std::wcstoll(begin, &end, 10);
    // With no digits the end pointer stays at the start: "A12" fails here, while "12A" gives 12.
    // The caller's value is written only after this test.
    if (end == begin || errno == ERANGE)
        return E_UNEXPECTED;
    *out = value;
    return hr;
}

HRESULT Mob::SetComment(const std::wstring& name, const std::wstring& value)
{
    if (!m_mob)
        return E_POINTER;
    // The converted strings are temporaries that live until the end of this statement, so their
    // pointers are valid for the length of the call.
    return m_mob->AppendComment(platform::ToUtf16(name).c_str(), platform::ToUtf16(value).c_str());
}

HRESULT Mob::SetCommentInt(const std::wstring& name, LONGLONG value)
{
    std::wostringstream text;
    text << value;
    return SetComment(name, text.str());
}

// Zero can mean no comments, no mob or a failed count; the caller cannot tell these apart.
ULONG Mob::CountComments()
{
    aafUInt32 count = 0;
    if (!m_mob || FAILED(m_mob->CountComments(&count)))
        return 0;
    return count;
}

// Adds to the caller's map without clearing it. A name that is already there, or that occurs twice
// among the comments, ends up with the value read last. An error part way leaves the pairs read so
// far in the map.
HRESULT Mob::GetAllComments(std::map<std::wstring, std::wstring>* out)
{
    if (!out || !m_mob)
        return E_POINTER;
    platform::ComPtr<IEnumAAFTaggedValues> comments;
    HRESULT hr = m_mob->GetComments(comments.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFTaggedValue> comment;
    while (comments->NextOne(comment.put()) == S_OK) {
        std::wstring name, value;
        if (FAILED(hr = ReadTaggedValueName(comment.get(), &name)) ||
            FAILED(hr = ReadTaggedValueString(comment.get(), &value)))
            return hr;
        (*out)[name] = value;
    }
    return S_OK;
}

// Turns an absent comment into an empty string and S_OK, so the getters below need no special case
// for it. Other results pass through unchanged.
HRESULT Mob::FixedComment(const wchar_t* name, std::wstring* out)
{
    if (!out)
        return E_POINTER;
    const HRESULT hr = GetComment(name, out);
    if (hr == kPropertyNotPresent) {
        out->clear();
        return S_OK;
    }
    return hr;
}

// The names in these getters are the keys looked up in the file, and they must match to the
// letter, including the space in "Shoot Date". A misspelt key would not fail; it would read as
// empty.
HRESULT Mob::GetCamroll(std::wstring* out)
{
    return FixedComment(L"Camroll", out);
}
HRESULT Mob::GetScene(std::wstring* out)
{
    return FixedComment(L"Scene", out);
}
HRESULT Mob::GetLabroll(std::wstring* out)
{
    return FixedComment(L"Labroll", out);
}
HRESULT Mob::GetTake(std::wstring* out)
{
    return FixedComment(L"Take", out);
}
HRESULT Mob::GetShootDate(std::wstring* out)
{
    return FixedComment(L"Shoot Date", out);
}
HRESULT Mob::GetSoundroll(std::wstring* out)
{
    return FixedComment(L"Soundroll", out);
}
HRESULT Mob::GetTapeID(std::wstring* out)
{
    return FixedComment(L"TapeID", out);
}
HRESULT Mob::GetCamera(std::wstring* out)
{
    return FixedComment(L"Camera", out);
}
HRESULT Mob::GetLUT(std::wstring* out)
{
    return FixedComment(L"LUT", out);
}
HRESULT Mob::GetComments(std::wstring* out)
{
    return FixedComment(L"Comments", out);
}

// The list property plays no part for the _USER list, because comments have their own place in the
// mob. The three accessors that follow branch the same way.
HRESULT Mob::SetListIntAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                 std::int64_t value)
{
    if (list == kUserList)
        return SetCommentInt(name, value);
    return Object::SetListIntAttribute(listProperty, list, name, value);
}

HRESULT Mob::SetListStringAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                    const std::wstring& text)
{
    if (list == kUserList)
        return SetComment(name, text);
    return Object::SetListStringAttribute(listProperty, list, name, text);
}

HRESULT Mob::GetListIntAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                 std::int64_t* out)
{
    if (list == kUserList) {
        if (!out)
            return E_POINTER;
        // Read into a LONGLONG first, because std::int64_t may be a different type of the same
        // size and its pointer would then not convert. The caller's value changes only on S_OK.
        LONGLONG value = 0;
        const HRESULT hr = GetCommentInt(name, &value);
        if (hr == S_OK)
            *out = value;
        return hr;
    }
    return Object::GetListIntAttribute(listProperty, list, name, out);
}

HRESULT Mob::GetListStringAttribute(const aafUID_t& listProperty, const std::wstring& list, const std::wstring& name,
                                    std::wstring* out)
{
    if (list == kUserList)
        return GetComment(name, out);
    return Object::GetListStringAttribute(listProperty, list, name, out);
}

// Finds the list by name under the mob's attribute property, then reads the entries from the
// object found. That object keeps them under the same property, which is why the identifier is
// used twice.
HRESULT Mob::ReadUserList(const std::wstring& list, TaggedValueList* out)
{
    platform::ComPtr<IAAFObject> owner;
    HRESULT hr = FindAttributeList(*GetAttributeListPropertyID(), list, owner.put());
    if (hr != S_OK)
        return hr;
    return ReadAttributeList(owner.get(), *GetAttributeListPropertyID(), out);
}

// Goes straight to the attribute lists, so the _USER detour of the list accessors does not apply
// here.
HRESULT Mob::GetUserStringAttributes(std::map<std::wstring, std::wstring>* out, const std::wstring& list)
{
    if (!out)
        return E_POINTER;
    TaggedValueList values;
    const HRESULT hr = ReadUserList(list, &values);
    if (hr != S_OK)
        return hr;
    return GetStringAttributes(values, out);
}

HRESULT Mob::GetUserIntAttributes(std::map<std::wstring, LONGLONG>* out, const std::wstring& list)
{
    if (!out)
        return E_POINTER;
    TaggedValueList values;
    HRESULT hr = ReadUserList(list, &values);
    if (hr != S_OK)
        return hr;
    std::map<std::wstring, std::int64_t> numbers;
    if (FAILED(hr = GetIntAttributes(values, &numbers)))
        return hr;
    // Copied one by one because the two map types differ. The caller's map is not touched until
    // the whole list has been read.
    for (const auto& [name, value] : numbers)
        (*out)[name] = value;
    return hr;
}

// Lists the names at the top level of the mob's own attribute property, without going into a named
// list.
HRESULT Mob::GetUserAttributeNames(std::vector<std::wstring>* out)
{
    if (!out || !m_mob)
        return E_POINTER;
    TaggedValueList values;
    const HRESULT hr = ReadAttributeList(m_mob.get(), *GetAttributeListPropertyID(), &values);
    if (hr != S_OK)
        return hr;
    return GetAttributeListNames(values, out);
}

// Searches the attribute list given to Initialize for a string value. The list is an untyped
// property value, so the type definitions have to be resolved first: the vector type, then its
// element type as an object reference. No match, a value that is not a string and an empty value
// all give E_FAIL.
HRESULT Mob::GetMobAttribute(const std::wstring& name, std::wstring* out)
{
    if (!out)
        return E_POINTER;
    if (!m_attributeList || !m_dictionary)
        return E_FAIL;
    platform::ComPtr<IAAFTypeDef> vectorType;
    HRESULT hr = m_dictionary->LookupTypeDef(kTaggedValueVectorType, vectorType.put());
    if (FAILED(hr))
        return hr;
    auto array = QueryAAF<IAAFTypeDefVariableArray>(vectorType.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFTypeDef> elementType;
    if (FAILED(hr = array->GetType(elementType.put())))
        return hr;
    auto reference = QueryAAF<IAAFTypeDefObjectRef>(elementType.get(), &hr);
    if (FAILED(hr))
        return hr;
    aafUInt32 count = 0;
    if (FAILED(hr = array->GetCount(m_attributeList.get(), &count)))
        return hr;
    for (aafUInt32 i = 0; i < count; ++i) {
        platform::ComPtr<IAAFPropertyValue> element;
        if (FAILED(hr = array->GetElementValue(m_attributeList.get(), i, element.put())))
            return hr;
        platform::ComPtr<IUnknown> object;
        // The reference yields a general AAF object; the query after it fails the call if an
        // element is not a tagged value.
        if (FAILED(hr = reference->GetObject(element.get(), IID_IAAFObject, object.put())))
            return hr;
        auto tagged = QueryAAF<IAAFTaggedValue>(object.get(), &hr);
        if (FAILED(hr))
            return hr;
        std::wstring found;
        if (FAILED(hr = ReadTaggedValueName(tagged.get(), &found)))
            return hr;
        if (found != name)
            continue;
        if (!IsStringTaggedValue(tagged.get()))
            return E_FAIL;
        aafUInt32 length = 0;
        if (FAILED(hr = tagged->GetValueBufLen(&length)))
            return hr;
        if (length == 0)
            return E_FAIL;
        if (FAILED(hr = ReadTaggedValueString(tagged.get(), out)))
            return hr;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT Mob::GetMarkIn(LONGLONG* out)
{
    return GetMark(true, out);
}
HRESULT Mob::SetMarkIn(LONGLONG position)
{
    return SetMark(true, position);
}
HRESULT Mob::GetMarkOut(LONGLONG* out)
{
    return GetMark(false, out);
}
HRESULT Mob::SetMarkOut(LONGLONG position)
{
    return SetMark(false, position);
}

HRESULT Mob::GetStart(LONGLONG* out)
{
    return GetIntAttribute(L"_START", out);
}

HRESULT Mob::GetEnd(LONGLONG* out)
{
    return GetIntAttribute(L"_END", out);
}

// Moves the timecodes the caller passes in forward by the mob's start and end positions. With
// _START at 48, a start timecode of zero ends up 48 frames on, counted at frameRate.
HRESULT Mob::GetStartEndTimecodes(LONG frameRate, LONG, HJ::TimeCode* start, HJ::TimeCode* end)
{
    if (!start || !end)
        return E_POINTER;
    LONGLONG first = 0, last = 0;
    const HRESULT startResult = GetStart(&first);
    if (FAILED(startResult))
        return startResult;
    const HRESULT endResult = GetEnd(&last);
    if (FAILED(endResult))
        return endResult;
    // Neither position present is a normal answer, and the timecodes stay as they were. One
    // present without the other is an error, caught by the next test.
    if (startResult == S_FALSE && endResult == S_FALSE)
        return S_FALSE;
    if (startResult != endResult)
        return E_UNEXPECTED;
    // The rate is set before the addition so that the offset is counted at the requested rate.
    start->SetFPS(frameRate);
    *start = *start + first;
    end->SetFPS(frameRate);
    *end = *end + last;
    return S_OK;
}

HRESULT Mob::SetMobUsage(LONG usage)
{
    return SetInt32Property(kMobUsageProperty, usage);
}

// Prefers the usage stored as a property, and falls back to the AAF usage code when that property
// gives S_FALSE. A code with data2 0x0600 then gives 7. An unknown code gives 0 with S_FALSE,
// which differs from 0x0700, where 0 comes with S_OK.
HRESULT Mob::GetMobUsage(LONG* out)
{
    std::int32_t value = 0;
    HRESULT hr = GetInt32Property(kMobUsageProperty, &value);
    if (hr != S_FALSE) {
        if (SUCCEEDED(hr) && out)
            *out = value;
        return out || FAILED(hr) ? hr : E_POINTER;
    }
    if (!out)
        return E_POINTER;
    aafUID_t code{};
    if (!m_mob2 || FAILED(m_mob2->GetUsageCode(&code))) {
        *out = 0;
        return S_FALSE;
    }
    for (const auto& row : kUsageRows) {
        if (SameAUID(code, UsageCode(row.data2))) {
            *out = row.value;
            return S_OK;
        }
    }
    *out = 0;
    return S_FALSE;
}

} // namespace KA
