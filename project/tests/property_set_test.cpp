/*
 * Exercises the property sets that carry a clip's metadata, and the dictionary that says which
 * names exist and with what default value, origin and permission. A set takes a name when the
 * dictionary has it, creates the property from its definition, and then lets the permission decide
 * whether a value may be written. Most checks go through the public calls, while OpenSet reaches
 * the stored map to compare order, origins and names. The sets share one static dictionary, so a
 * custom definition added to it by one test stays for those that run later.
 */
#include <quaymark/property_set.h>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quaymark_test {
namespace {

using namespace Quaymark;
using D = QZPropertyDictionary;
using P = QZProperty;

// Derived access to the protected operations.
class OpenSet : public QZPropertySet {
public:
    using QZPropertySet::_AddProperty;
    using QZPropertySet::_AddPropertyFromDefinition;
    using QZPropertySet::GetMap;
};

tagEDGECODE KeyNumber(long feet, unsigned long frames, EDGECODE_FILM_TYPE type, EC_FORMAT_TYPE format)
{
    // Starts from a complete record with a fixed prefix, so that film type and format are set
    // consistently before the numbers are replaced.
    tagEDGECODE e = HJ::EdgeCode(L"KJ234567", 0, type, format).GetRecord();
    // Feet and frames are written straight into the record. This allows values that are not split
    // properly, such as 40 frames on film with 16 frames to the foot.
    e.count = feet;
    e.offset = frames;
    return e;
}

QZPropertyDictionaryDefinition Definition(const std::wstring& name)
{
    QZPropertyDictionaryDefinition out;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure
    // the caller gets a default-constructed definition, and the name is in the message.
    EXPECT_TRUE(QZPropertySet::GetDictionnary().GetDefinition(name, out)) << std::string(name.begin(), name.end());
    return out;
}

TEST(PropertyDictionary, BuiltInDefinitions)
{
    struct Case {
        // A reference to the dictionary's own static name, which outlives the table.
        const std::wstring& name;
        QZVariant::Index kind;
        P::Origin origin;
        P::Permission permission;
        const wchar_t* description;
        // The default value as text. It is left empty and not compared for the output preset.
        std::wstring text;
    };
    const Case cases[] = {
        {D::wsComment, QZVariant::IndexText, P::OriginDefault, P::PermissionReadWrite, L"Comment", L""},
        {D::wsTapeName, QZVariant::IndexText, P::OriginDefault, P::PermissionReadWrite, L"Tape or Device Name", L""},
        {D::wsTCStart, QZVariant::IndexTime, P::OriginDefault, P::PermissionReadWrite, L"Timecode Start",
         L"00:00:00:00"},
        {D::wsEdgeTC, QZVariant::IndexTime, P::OriginDefault, P::PermissionReadWrite, L"Edge TimeCode",
         L"** TimeCode N/A **"},
        {D::wsChroma, QZVariant::IndexInt, P::OriginDecoderDefault, P::PermissionReadWrite,
         L"Chroma Denoise/De-Moir\u00e9", L"0"},
        {D::wsDebayer, QZVariant::IndexInt, P::OriginDecoderDefault, P::PermissionReadWrite, L"Debayer Detail", L"2"},
        {D::wsISO, QZVariant::IndexInt, P::OriginDecoderDefault, P::PermissionReadWrite, L"ISO", L"320"},
        {D::wsRedResolution, QZVariant::IndexBool, P::OriginDecoderDefault, P::PermissionReadWrite,
         L"Red Format Setting", L"1"},
        {D::wsUseTapeInfo, QZVariant::IndexBool, P::OriginDefault, P::PermissionReadOnly, L"Use Tape Info", L"1"},
        {D::wsIsSrcStream, QZVariant::IndexBool, P::OriginDefault, P::PermissionReadOnly,
         L"Is the source media a stream?", L"0"},
        {D::wsOutputPreset,
         QZVariant::IndexOutputPreset,
         P::OriginDefault,
         P::PermissionReadWrite,
         L"Output preset name",
         {}},
    };
    for (const Case& c : cases) {
        const QZPropertyDictionaryDefinition d = Definition(c.name);
        const std::string what(c.name.begin(), c.name.end());
        EXPECT_EQ(d.GetName(), c.name) << what;
        EXPECT_EQ(d.GetDefaultProperty().Value().Which(), c.kind) << what;
        EXPECT_EQ(d.GetDefaultProperty().GetOrigin(), c.origin) << what;
        EXPECT_EQ(d.GetDefaultProperty().GetPermission(), c.permission) << what;
        EXPECT_EQ(d.GetDescription(), c.description) << what;
        EXPECT_FALSE(d.IsCustom()) << what;
        if (c.kind != QZVariant::IndexOutputPreset) {
            // This is the plain text of the value: numbers as digits, booleans as 0 or 1. Reading
            // the same property through a set can give a display word instead, as the decode level
            // test shows.
            EXPECT_EQ(d.GetDefaultProperty().GetValueAsString(), c.text) << what;
        }
    }
    // A key number is compared field by field. The feet-and-frames format found here is the one
    // that later writes to this property keep.
    const tagEDGECODE start = Definition(D::wsKNStart).GetDefaultProperty().GetValueAsEdgeCode();
    EXPECT_EQ(std::wstring(start.text), L"AAAAAAAA");
    EXPECT_EQ(start.filmType, EC_FILM_35MM_4PERF);
    EXPECT_EQ(start.format, EC_FORMAT_FEET_4);
}

TEST(PropertyDictionary, AddingAndLookingUp)
{
    QZPropertyDictionary dictionary;
    QZPropertyDictionaryDefinition found;
    ASSERT_TRUE(dictionary.GetDefinition(L"Tape Name", found));
    // Adding a definition equal to the one already there counts as success.
    EXPECT_TRUE(dictionary.AddDefinition(found));
    const QZPropertyDictionaryDefinition kept = found;
    // Lookup goes by the exact name: neither the description nor another letter case finds
    // anything, and a failed lookup leaves the output as it was.
    EXPECT_FALSE(dictionary.GetDefinition(L"Tape or Device Name", found));
    EXPECT_FALSE(dictionary.GetDefinition(L"comment", found));
    EXPECT_EQ(found, kept);

    const P& tape = kept.GetDefaultProperty();
    // Each entry keeps the name and differs in one part: description, origin, permission, default
    // value, custom flag. Every one must be refused, so equality has to cover all five.
    const QZPropertyDictionaryDefinition variants[] = {
        {tape, L"Other label", false},
        {P(tape.GetName(), P::OriginUser, tape.GetPermission(), tape.Value()), kept.GetDescription(), false},
        {P(tape.GetName(), tape.GetOrigin(), P::PermissionReadOnly, tape.Value()), kept.GetDescription(), false},
        {P(tape.GetName(), tape.GetOrigin(), tape.GetPermission(), QZVariant(L"A001")), kept.GetDescription(), false},
        {tape, kept.GetDescription(), true},
    };
    for (const QZPropertyDictionaryDefinition& different : variants)
        EXPECT_FALSE(dictionary.AddDefinition(different));
    // The undefined time of "Edge Timecode" is equal to nothing, not even itself.
    ASSERT_TRUE(dictionary.GetDefinition(D::wsEdgeTC, found));
    EXPECT_FALSE(dictionary.AddDefinition(found));

    const QZPropertyDictionaryDefinition custom(P(L"Lens", P::OriginDefault, P::PermissionReadWrite, QZVariant(L"")),
                                                L"Lens", false);
    // Refused because its custom flag is false, and nothing is stored under the name.
    EXPECT_FALSE(dictionary.AddCustomDefinition(custom));
    EXPECT_FALSE(dictionary.GetDefinition(L"Lens", found));
    // A default-constructed definition counts as custom and is named <Empty>, so it is accepted
    // where the one above is not.
    EXPECT_TRUE(dictionary.AddCustomDefinition(QZPropertyDictionaryDefinition()));
    ASSERT_TRUE(dictionary.GetDefinition(L"<Empty>", found));
    EXPECT_TRUE(found.IsCustom());
}

TEST(PropertySet, AddingAndSettingFollowThePermissions)
{
    struct Case {
        const char* what;
        std::wstring name;
        QZVariant value;
        // Whether a property missing from the set may first be created from its definition.
        bool add;
        bool result;
        // Whether the property can be read afterwards. This can be true although the write was
        // refused: a read-only property is added with its default, and then the value is rejected.
        bool present;
    };
    const Case cases[] = {
        {"writable, added", D::wsComment, QZVariant(L"good take"), true, true, true},
        {"writable, not added", D::wsComment, QZVariant(L"good take"), false, false, false},
        {"read-only default", D::wsUseTapeInfo, QZVariant(false), true, false, true},
        {"not in the dictionary", L"Lens", QZVariant(L"50mm"), true, false, false},
        {"not in the dictionary, not added", L"Lens", QZVariant(L"50mm"), false, false, false},
        {"another kind", D::wsISO, QZVariant(L"800"), true, true, true},
    };
    for (const Case& c : cases) {
        // A new set for each case, since a property left by one case would change what the add
        // flag does in the next.
        QZPropertySet set;
        EXPECT_TRUE(set.IsEmpty());
        EXPECT_EQ(set.SetPropertyValue(c.name, c.value, P::OriginUser, c.add), c.result) << c.what;
        std::wstring text;
        EXPECT_EQ(set.GetPropertyValueAs(c.name, text), c.present) << c.what;
        if (c.result) {
            // Compared after a successful write alone; a refused one leaves either nothing or the
            // default. In the last case the text 800 goes into a number property and reads back as
            // 800.
            EXPECT_EQ(text, c.value.toStdWString()) << c.what;
        }
    }
    QZPropertySet set;
    set.SetPropertyValue(D::wsUseTapeInfo, QZVariant(false), true);
    // Starts as the opposite of the default, so true can have come from nowhere but the set.
    bool useTape = false;
    ASSERT_TRUE(set.GetPropertyValueAs(D::wsUseTapeInfo, useTape));
    EXPECT_TRUE(useTape);
}

TEST(PropertySet, RaiseWriteLowerForReadOnlyProperties)
{
    QZPropertySet set;
    // The answer is false, but the property is now in the set with its default. The permission
    // change that follows depends on that, as it does not add anything itself.
    EXPECT_FALSE(set.SetPropertyValue(D::wsIsSrcStream, QZVariant(true), true));
    EXPECT_TRUE(set.SetPropertyPermission(D::wsIsSrcStream, P::PermissionReadWrite));
    // The add flag must be false here: with true the property would be reset to its read-only
    // default first, and the write would fail.
    EXPECT_TRUE(set.SetPropertyValue(D::wsIsSrcStream, QZVariant(true), false));
    EXPECT_TRUE(set.SetPropertyPermission(D::wsIsSrcStream, P::PermissionReadOnly));
    bool stream = false;
    ASSERT_TRUE(set.GetPropertyValueAs(D::wsIsSrcStream, stream));
    EXPECT_TRUE(stream);
    // With add, a present writable property is first reset to its default, permission included.
    set.SetPropertyPermission(D::wsIsSrcStream, P::PermissionReadWrite);
    // The reset brings back the read-only permission before the value is looked at, so the write
    // is refused even though the property was writable a moment ago.
    EXPECT_FALSE(set.SetPropertyValue(D::wsIsSrcStream, QZVariant(false), true));
    P::Permission permission = P::PermissionNone;
    ASSERT_TRUE(set.GetPropertyPermission(D::wsIsSrcStream, permission));
    EXPECT_EQ(permission, P::PermissionReadOnly);
    // Setting a permission on a property the set lacks fails, and no property is created for it.
    EXPECT_FALSE(set.SetPropertyPermission(L"Lens", P::PermissionReadWrite));
}

TEST(PropertySet, ReadOnlyRefusesValueAndOrigin)
{
    OpenSet set;
    ASSERT_TRUE(set.SetPropertyValue(D::wsScene, QZVariant(L"12A"), P::OriginClip, true));
    set.SetPropertyPermission(D::wsScene, P::PermissionReadOnly);
    // The value and the origin are refused together: the property keeps 12A as well as the clip
    // origin.
    EXPECT_FALSE(set.SetPropertyValue(D::wsScene, QZVariant(L"13"), P::OriginUser, false));
    // Refers to the set's own storage, where adding can move entries. It is therefore read before
    // the next add, and the property is looked up afresh after it.
    const P& scene = set.GetMap().at(D::wsScene);
    EXPECT_EQ(scene.GetValueAsString(), L"12A");
    EXPECT_EQ(scene.GetOrigin(), P::OriginClip);
    // Adding from the definition would put the default back, which a read-only property refuses
    // too.
    EXPECT_FALSE(set._AddPropertyFromDefinition(D::wsScene));
    EXPECT_EQ(set.GetMap().at(D::wsScene).GetValueAsString(), L"12A");

    // Applies to properties that are already read-only as well, so it is no ordinary write.
    set.SetPermissionsTo(P::PermissionNone);
    P::Permission permission = P::PermissionReadWrite;
    ASSERT_TRUE(set.GetPropertyPermission(D::wsScene, permission));
    EXPECT_EQ(permission, P::PermissionNone);
}

TEST(PropertySet, KeyNumbersAreSplitAgainAndKeepTheirFormat)
{
    struct Case {
        tagEDGECODE value;
        long feet;
        unsigned long frames;
    };
    // With 16 frames to the foot, 10 feet and 40 frames are 200 frames, which is 12 feet and 8
    // frames. With 40 to the foot, 1 foot and 50 frames are 90, which is 2 feet and 10. The third
    // value is already split and stays the same.
    const Case cases[] = {
        {KeyNumber(10, 40, EC_FILM_35MM_4PERF, EC_FORMAT_FRAMES), 12, 8},
        {KeyNumber(1, 50, EC_FILM_16MM_40, EC_FORMAT_FEET), 2, 10},
        {KeyNumber(3, 5, EC_FILM_35MM_4PERF, EC_FORMAT_FEET_5), 3, 5},
    };
    for (const Case& c : cases) {
        QZPropertySet set;
        ASSERT_TRUE(set.SetPropertyValue(D::wsKNStart, QZVariant(c.value), true));
        tagEDGECODE stored{};
        ASSERT_TRUE(set.GetPropertyValueAs(D::wsKNStart, stored));
        EXPECT_EQ(stored.count, c.feet);
        EXPECT_EQ(stored.offset, c.frames);
        EXPECT_EQ(stored.format, EC_FORMAT_FEET_4); // the format the property held
        // The film type does come from the new value, unlike the format. It has to, because the
        // split depends on the frames in a foot of that film.
        EXPECT_EQ(stored.filmType, c.value.filmType);
        // Splitting again may change feet and frames but never the total.
        EXPECT_EQ(HJ::EdgeCode(stored).GetNbFrames(), HJ::EdgeCode(c.value).GetNbFrames());
    }
}

TEST(PropertySet, DisplayTextsOfDecodeLevels)
{
    QZPropertySet set;
    std::wstring text = L"old";
    set.SetPropertyValue(D::wsChroma, QZVariant(4), true);
    ASSERT_TRUE(set.GetPropertyValueAs(D::wsChroma, text));
    EXPECT_EQ(text, L"Medium");
    // No word exists for level 9. The read still succeeds and gives an empty text, which replaces
    // the word from before.
    set.SetPropertyValue(D::wsChroma, QZVariant(9), false);
    ASSERT_TRUE(set.GetPropertyValueAs(D::wsChroma, text));
    EXPECT_EQ(text, L"");
    set.SetPropertyValue(D::wsRedResolution, QZVariant(true), true);
    ASSERT_TRUE(set.GetPropertyValueAs(D::wsRedResolution, text));
    EXPECT_EQ(text, L"Half Premium");
    int value = 0;
    // The same property read as a number gives the stored value, not the display word.
    ASSERT_TRUE(set.GetPropertyValueAs(D::wsRedResolution, value));
    EXPECT_EQ(value, 1);
}

TEST(PropertySet, AnEmptySetAnswersNothing)
{
    // Const, so these reads cannot create a property on the way.
    const QZPropertySet set;
    int i = 5;
    bool b = true;
    tagEDGECODE e{};
    tagKQTIME t{};
    boost::shared_ptr<QZOutputPreset> preset;
    std::wstring text = L"kept";
    wchar_t buffer[8] = {};
    // Counts two for each of the eight characters, which makes 16.
    unsigned int size = 2 * std::size(buffer);
    EXPECT_FALSE(set.GetPropertyValueAs(D::wsComment, i));
    EXPECT_FALSE(set.GetPropertyValueAs(D::wsComment, b));
    EXPECT_FALSE(set.GetPropertyValueAs(D::wsComment, e));
    EXPECT_FALSE(set.GetPropertyValueAs(D::wsComment, t));
    EXPECT_FALSE(set.GetPropertyValueAs(D::wsComment, preset));
    EXPECT_FALSE(set.GetPropertyValueAs(D::wsComment, text));
    EXPECT_FALSE(set.GetPropertyValueAs(D::wsComment, buffer, &size));
    // A failed read leaves the caller's variable alone, so a default set beforehand survives.
    EXPECT_EQ(i, 5);
    EXPECT_EQ(text, L"kept");
    EXPECT_TRUE(QZPropertySet::k_EmptyPropertySet.IsEmpty());
}

TEST(PropertySet, AssignmentTakesValuesButKeepsWhatTheOtherLacksAndReadOnlyValues)
{
    QZPropertySet target;
    target.SetPropertyValue(D::wsScene, QZVariant(L"7"), true);
    target.SetPropertyValue(D::wsISO, QZVariant(200), true);
    // Makes the target's own value win over the 800 that the assignment brings.
    target.SetPropertyPermission(D::wsISO, P::PermissionReadOnly);
    QZPropertySet source;
    source.SetPropertyValue(D::wsISO, QZVariant(800), true);
    source.SetPropertyValue(D::wsTapeName, QZVariant(L"A001"), true);
    // Assignment merges here: Scene is missing from the source and stays, the tape name is added,
    // and the read-only ISO keeps 200.
    target = source;
    std::wstring text;
    ASSERT_TRUE(target.GetPropertyValueAs(D::wsScene, text));
    EXPECT_EQ(text, L"7");
    ASSERT_TRUE(target.GetPropertyValueAs(D::wsTapeName, text));
    EXPECT_EQ(text, L"A001");
    int iso = 0;
    ASSERT_TRUE(target.GetPropertyValueAs(D::wsISO, iso));
    EXPECT_EQ(iso, 200);

    // A copy starts with nothing of its own to protect, so it takes the source's 800.
    const QZPropertySet copy(source);
    ASSERT_TRUE(copy.GetPropertyValueAs(D::wsISO, iso));
    EXPECT_EQ(iso, 800);
}

// Sets keep their properties in one block under the dictionary's own copies of
// the names: what a reader sees is what a map of owned names gave, whatever the
// order of adding, however many are added, and after the set is gone.
TEST(PropertySet, PropertiesKeepNameOrderAndValuesThroughCopiesAndTheirSetsEnd)
{
    const QZPropertyDictionaryDefinition lens(P(L"Lens Test Name", P::OriginDefault, P::PermissionReadWrite,
                                                QZVariant(std::wstring(L"none"))),
                                              L"Lens", true);
    // Needed before anything is added: a set refuses names that its dictionary does not have.
    ASSERT_TRUE(QZPropertySet::GetDictionnary().AddCustomDefinition(lens));
    // Every built-in name and the custom one, added in reverse name order with
    // texts long enough to live on the heap, so that each addition moves the others.
    std::map<std::wstring, P> expected;
    for (const std::wstring* name :
         {&D::wsComment, &D::wsEye, &D::wsKNStart, &D::wsProject, &D::wsScene, &D::wsTapeName, &D::wsTCStart,
          &D::wsEdgeTC, &D::wsChroma, &D::wsDebayer, &D::wsOLPF, &D::wsISO, &D::wsRedResolution,
          &D::wsParserSettingsFile, &D::wsParserSettingsFileExtension, &D::wsUseFilmInfo, &D::wsUseTapeInfo,
          &D::wsUseMXFAudio, &D::wsUseWAVAudio, &D::wsSrcBitsPerChannel, &D::wsIsSrcStream, &D::wsOutputPreset})
        expected.emplace(*name, P(*name, P::OriginClip, P::PermissionReadWrite,
                                  QZVariant(L"value of " + *name + L" long enough for the heap")));
    // The value is a number although the definition's default is a text; adding a whole property
    // does not demand the same kind.
    expected.emplace(L"Lens Test Name", P(L"Lens Test Name", P::OriginUser, P::PermissionReadWrite, QZVariant(35)));
    // A property added under another definition's name keeps its own name.
    expected.erase(D::wsEye);
    // The loop above has already entered this key, and emplace leaves an existing entry alone.
    // Without the erase before it the old property would stay.
    expected.emplace(D::wsEye, P(L"Not the key", P::OriginUser, P::PermissionReadOnly, QZVariant(7)));

    std::vector<P> copies;
    {
        // On the heap and in a block of its own, so that the set is destroyed before the copied
        // properties are compared below.
        auto set = std::make_unique<OpenSet>();
        for (auto it = expected.rbegin(); it != expected.rend(); ++it)
            ASSERT_TRUE(set->_AddProperty(it->first, it->second)) << std::string(it->first.begin(), it->first.end());
        EXPECT_FALSE(set->_AddProperty(L"Not in the dictionary", P(L"Not in the dictionary")));
        ASSERT_EQ(set->GetMap().size(), expected.size());
        // Walks the sorted map alongside the set, so each entry is checked for its place as well
        // as its content. The equal sizes asserted above keep this iterator in range.
        auto want = expected.begin();
        for (const auto& [name, property] : set->GetMap()) {
            EXPECT_EQ(std::wstring(name), want->first);
            EXPECT_EQ(property, want->second) << std::string(name.begin(), name.end());
            // Checked apart from the key, because for one entry the two differ: it is stored under
            // the name of wsEye but calls itself "Not the key".
            EXPECT_EQ(property.GetName(), want->second.GetName());
            ++want;
        }
        std::wstring text;
        ASSERT_TRUE(set->GetPropertyValueAs(D::wsTapeName, text));
        EXPECT_EQ(text, L"value of " + D::wsTapeName + L" long enough for the heap");

        const QZPropertySet copied(*set);
        OpenSet reassigned;
        // The cast selects the base class assignment, since the right-hand side is a plain
        // property set and not an OpenSet.
        static_cast<QZPropertySet&>(reassigned) = copied;
        EXPECT_EQ(reassigned.GetMap(), set->GetMap());
        for (const auto& [name, property] : set->GetMap())
            copies.push_back(property);
    }
    auto want = expected.begin();
    // The set is gone by now, so names and values must belong to the copies themselves or to
    // something that outlives the set.
    for (const P& property : copies) {
        EXPECT_EQ(property, want->second);
        EXPECT_EQ(property.GetName(), want->second.GetName());
        ++want;
    }
}

// A set copied or assigned into an empty one, as every clip read from a project
// starts, holds what adding each of its properties in turn gives: the same names
// in the same order, values, origins and permissions; and it grows on as a set
// built by adding does.
TEST(PropertySet, CopiesIntoAnEmptySetHoldWhatAddingEachGives)
{
    OpenSet source;
    // Added out of name order, so the set has to sort them itself. The mix includes a property
    // that is read-only by definition and several kinds of value.
    for (const std::wstring* name : {&D::wsTapeName, &D::wsScene, &D::wsKNStart, &D::wsComment, &D::wsIsSrcStream,
                                     &D::wsTCStart, &D::wsEye, &D::wsOutputPreset})
        ASSERT_TRUE(source._AddPropertyFromDefinition(*name));
    source.SetPropertyValue(D::wsScene, QZVariant(L"a scene name long enough for the heap"), P::OriginUser, false);
    source.SetPropertyPermission(D::wsTapeName, P::PermissionReadOnly);
    // More properties than the first block holds, each where its name puts it.
    const std::wstring* const more[] = {&D::wsParserSettingsFile, &D::wsChroma,        &D::wsDebayer,
                                        &D::wsOLPF,               &D::wsISO,           &D::wsRedResolution,
                                        &D::wsUseFilmInfo,        &D::wsProject};
    // The reference for the copies: the same properties, added one at a time. The one called grown
    // goes further and takes the additional names too.
    OpenSet added;
    for (const auto& [name, property] : source.GetMap())
        ASSERT_TRUE(added._AddProperty(std::wstring(name), property));
    OpenSet grown;
    for (const auto& [name, property] : source.GetMap())
        ASSERT_TRUE(grown._AddProperty(std::wstring(name), property));
    for (const std::wstring* name : more)
        ASSERT_TRUE(grown._AddPropertyFromDefinition(*name));

    // Two ways into an empty set are compared: assignment straight from the source, and a copy
    // that is then assigned on.
    OpenSet assigned;
    static_cast<QZPropertySet&>(assigned) = source;
    const QZPropertySet copied(source);
    OpenSet copiedAgain;
    static_cast<QZPropertySet&>(copiedAgain) = copied;
    for (OpenSet* set : {&assigned, &copiedAgain}) {
        ASSERT_EQ(set->GetMap(), added.GetMap());
        auto want = added.GetMap().begin();
        for (const auto& [name, property] : set->GetMap()) {
            EXPECT_EQ(property.GetName(), want->second.GetName());
            // Origin and permission are compared one by one, so a copy that falls back to the
            // definition's defaults is noticed.
            EXPECT_EQ(property.GetOrigin(), want->second.GetOrigin());
            EXPECT_EQ(property.GetPermission(), want->second.GetPermission());
            ++want;
        }
        // Adding after the copy shows that the copied storage can still grow and puts new names in
        // their proper place.
        for (const std::wstring* name : more)
            ASSERT_TRUE(set->_AddPropertyFromDefinition(*name));
        EXPECT_EQ(set->GetMap(), grown.GetMap());
        // The read-only permission given to the tape name in the source has come along, so the
        // write is refused.
        EXPECT_FALSE(set->SetPropertyValue(D::wsTapeName, QZVariant(L"B002"), false));
        std::wstring scene;
        ASSERT_TRUE(set->GetPropertyValueAs(D::wsScene, scene));
        EXPECT_EQ(scene, L"a scene name long enough for the heap");
    }
    // A set that already holds some takes the other's values over its own writable ones.
    QZPropertySet holding;
    // Present and writable, so unlike the read-only ISO in the earlier assignment test it gives
    // way to the source's value.
    holding.SetPropertyValue(D::wsScene, QZVariant(L"old"), true);
    holding = source;
    std::wstring scene;
    ASSERT_TRUE(holding.GetPropertyValueAs(D::wsScene, scene));
    EXPECT_EQ(scene, L"a scene name long enough for the heap");
}

} // namespace
} // namespace quaymark_test
