// A master -> file (CDCI) -> tape chain with essence and an extension
// property, and a dump of every object's properties through the generic
// interfaces, so that a file read back can be compared with what was saved.
#pragma once

#include "aaf_test_support.h"

#include <tovaline_testing/temp_folder.h>

#include <filesystem>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// A temporary folder of one test, removed with what the test left in it.
struct ScratchFolder {
    // The folder belongs to this object. Declare it before the locals that open files in it:
    // locals are destroyed in reverse order, so those files are released before the folder is
    // removed.
    explicit ScratchFolder(const std::string& name) : path(tovaline_test::MakeTempFolder(name)) {}
    ~ScratchFolder()
    {
        // With an error code the call reports a failed removal there instead of throwing; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

// Widens each char on its own, which fits ASCII text such as the test paths: 'a' (0x61) becomes
// 0x0061. Nothing is decoded, so a two-byte UTF-8 sequence would come out as two characters.
inline std::u16string Utf16(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

inline std::string LastError()
{
    // Zeroed, so the loop below ends at once if no text is written. The size passed on is in
    // bytes: 1,024 for 512 characters.
    aafCharacter buf[512] = {};
    AAFGetLastErrorText(buf, sizeof buf);
    std::string out;
    for (const aafCharacter* p = buf; *p; ++p)
        out.push_back(static_cast<char>(*p));
    return out;
}

// Two upper-case digits a byte, in memory order: the bytes 0A FF give "0AFF", and a size of 0
// gives an empty string.
inline std::string HexOf(const void* data, std::size_t size)
{
    std::string out;
    // Room for two digits and the terminator. Reading through unsigned char keeps a byte such as
    // 0x80 at two digits; a negative char would be widened to "FFFFFF80" and cut short here.
    char b[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(b, sizeof b, "%02X", static_cast<const unsigned char*>(data)[i]);
        out += b;
    }
    return out;
}

// Prints the 16 bytes as they lie in memory, so on a little-endian machine the first field
// 0x0E040101 reads "0101040E". That is enough for a map key and for comparing two dumps of one
// run, but it is not the usual written form of an identifier.
inline std::string IdText(const aafUID_t& id)
{
    return HexOf(&id, sizeof id);
}

// A new KLV file by path, made by this test program.
inline HRESULT NewPathFile(const std::u16string& path, ComPtr<IAAFFile>& file)
{
    // Static, because ident holds a pointer to version: both stay valid after the call, whether or
    // not the library copies them.
    static aafProductVersion_t version{1, 0, 0, 0, kAAFVersionReleased};
    static aafProductIdentification_t ident{const_cast<aafCharacter*>(u"Tovaline"),
                                            const_cast<aafCharacter*>(u"Tests"),
                                            &version,
                                            const_cast<aafCharacter*>(u"1.0"),
                                            {},
                                            nullptr};
    return AAFFileOpenNewModify(path.c_str(), 0, &ident, file.put());
}

// An optional property that a caller adds to the mob class, and its registration in another file.
inline const aafUID_t kExtensionProperty = {
    0x0E040101, 0x0101, 0x0001, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E}};

// Adds the property to the mob class of one file's dictionary, so every file that is to read or
// write it by definition needs its own call. The ASSERT macros leave only this function when they
// fail; the caller carries on unless it checks.
inline void RegisterExtension(IAAFDictionary* dict)
{
    ComPtr<IAAFClassDef> mobClass;
    ASSERT_EQ(dict->LookupClassDef(kAAFClassID_Mob, mobClass.put()), S_OK);
    ComPtr<IAAFTypeDef> type;
    ASSERT_EQ(dict->LookupTypeDef(kAAFTypeID_UInt32, type.put()), S_OK);
    ComPtr<IAAFPropertyDef> def;
    ASSERT_EQ(mobClass->RegisterOptionalPropertyDef(kExtensionProperty, u"ReelIndex", type.get(), def.put()), S_OK);
}

// Declared ahead because DumpValue and DumpObject call each other: an object dumps its values, and
// a strong reference among them dumps an object. The default depth may stand only here, not in the
// definition as well.
std::string DumpObject(IUnknown* obj, int depth = 0);

// Starts with the number of the type category and a colon, so equal bytes of different kinds still
// give different text, then recurses through containers, records and renames. What cannot be read
// leaves a mark such as "?ref" in the text instead of failing the test here.
inline std::string DumpValue(IAAFPropertyValue* pv, int depth)
{
    ComPtr<IAAFTypeDef> type;
    if (FAILED(pv->GetType(type.put())))
        return "?type";
    eAAFTypeCategory_t cat{};
    type->GetTypeCategory(&cat);
    std::string out = std::to_string(cat) + ":";
    // Elements keep the order the enumerator gives, for sets too: only properties are sorted, in
    // DumpObject. A null enumerator gives "[]", and item is emptied each round so that put() gets
    // an empty pointer.
    auto elements = [&](IEnumAAFPropertyValues* e) {
        ComPtr<IAAFPropertyValue> item;
        std::string s = "[";
        while (e && e->NextOne(item.put()) == S_OK) {
            s += DumpValue(item.get(), depth) + ",";
            item = nullptr;
        }
        return s + "]";
    };
    switch (cat) {
    case kAAFTypeCatInt: {
        auto t = As<IAAFTypeDefInt>(type);
        aafUInt32 size = 0;
        t->GetSize(&size);
        // The type states its own width, which must be at most 8 bytes. A two-byte integer prints
        // four digits, so a change of width shows in the dump as well as a change of value.
        std::uint8_t buf[8] = {};
        t->GetInteger(pv, buf, size);
        return out + HexOf(buf, size);
    }
    case kAAFTypeCatEnum: {
        aafInt64 v = 0;
        As<IAAFTypeDefEnum>(type)->GetIntegerValue(pv, &v);
        return out + std::to_string(v);
    }
    case kAAFTypeCatRecord: {
        auto t = As<IAAFTypeDefRecord>(type);
        aafUInt32 count = 0;
        t->GetCount(&count);
        // Members are joined in index order, each closed by a semicolon; one that cannot be read
        // is left out altogether.
        for (aafUInt32 i = 0; i < count; ++i) {
            ComPtr<IAAFPropertyValue> m;
            if (SUCCEEDED(t->GetValue(pv, i, m.put())))
                out += DumpValue(m.get(), depth) + ";";
        }
        return out;
    }
    case kAAFTypeCatFixedArray: {
        ComPtr<IEnumAAFPropertyValues> e;
        As<IAAFTypeDefFixedArray>(type)->GetElements(pv, e.put());
        return out + elements(e.get());
    }
    case kAAFTypeCatVariableArray: {
        ComPtr<IEnumAAFPropertyValues> e;
        As<IAAFTypeDefVariableArray>(type)->GetElements(pv, e.put());
        return out + elements(e.get());
    }
    case kAAFTypeCatSet: {
        ComPtr<IEnumAAFPropertyValues> e;
        As<IAAFTypeDefSet>(type)->GetElements(pv, e.put());
        return out + elements(e.get());
    }
    case kAAFTypeCatString: {
        auto t = As<IAAFTypeDefString>(type);
        aafUInt32 count = 0;
        t->GetCount(pv, &count);
        // The count is in characters of two bytes. The two extra bytes keep the buffer from being
        // empty and are not printed: a count of 7 gives a buffer of 16 bytes, of which 14 are
        // dumped.
        std::vector<std::uint8_t> buf(count * 2 + 2);
        t->GetElements(pv, buf.data(), static_cast<aafUInt32>(buf.size()));
        return out + HexOf(buf.data(), count * 2);
    }
    case kAAFTypeCatStrongObjRef: {
        // A strong reference owns its object, so the dump goes down into it, one level deeper and
        // on a new line.
        ComPtr<IUnknown> child;
        if (FAILED(As<IAAFTypeDefObjectRef>(type)->GetObject(pv, IID_IUnknown, child.put())))
            return out + "?ref";
        return out + "\n" + DumpObject(child.get(), depth + 1);
    }
    case kAAFTypeCatStream: {
        // Only the size goes into the text; essence bytes are compared separately through
        // EssenceBytesOf.
        aafInt64 size = 0;
        As<IAAFTypeDefStream>(type)->GetSize(pv, &size);
        return out + "stream" + std::to_string(size);
    }
    case kAAFTypeCatRename: {
        ComPtr<IAAFPropertyValue> base;
        As<IAAFTypeDefRename>(type)->GetBaseValue(pv, base.put());
        return out + (base ? DumpValue(base.get(), depth) : "?");
    }
    case kAAFTypeCatWeakObjRef: {
        // A weak reference only points at an object owned elsewhere, so its identifier stands for
        // it; following it could repeat whole definitions or run in a circle. A target without the
        // IAAFDefObject interface prints as 32 zeros.
        ComPtr<IUnknown> target;
        if (FAILED(As<IAAFTypeDefObjectRef>(type)->GetObject(pv, IID_IUnknown, target.put())))
            return out + "?weak";
        aafUID_t id{};
        if (auto d = As<IAAFDefObject>(target))
            d->GetAUID(&id);
        return out + IdText(id);
    }
    default: return out + "other";
    }
}

// Gives the class identifier, then the properties in braces. Two objects give equal text only if
// their class, their set of properties and every dumped value agree.
inline std::string DumpObject(IUnknown* obj, int depth)
{
    ComPtr<IAAFObject> o;
    obj->QueryInterface(IID_IAAFObject, o.put_void());
    if (!o)
        return "?object";
    ComPtr<IAAFClassDef> cls;
    o->GetDefinition(cls.put());
    aafUID_t classId{};
    As<IAAFMetaDefinition>(cls)->GetAUID(&classId);
    std::map<std::string, std::string> props; // by property identifier: the order of the file may differ
    ComPtr<IEnumAAFProperties> e;
    o->GetProperties(e.put());
    ComPtr<IAAFProperty> p;
    while (e && e->NextOne(p.put()) == S_OK) {
        ComPtr<IAAFPropertyDef> def;
        p->GetDefinition(def.put());
        aafUID_t pid{};
        As<IAAFMetaDefinition>(def)->GetAUID(&pid);
        ComPtr<IAAFPropertyValue> v;
        // A property without a readable value keeps its key, with "?value", and a time keeps its
        // key too, so a property that goes missing still changes the dump.
        p->GetValue(v.put());
        // Times the library keeps itself change with each save.
        if (pid == kAAFPropID_Header_LastModified || pid == kAAFPropID_Identification_Date)
            props[IdText(pid)] = "time";
        else
            props[IdText(pid)] = v ? DumpValue(v.get(), depth) : "?value";
        p = nullptr;
    }
    // Two spaces a level, put only before the class identifier: a mob's slot one level below the
    // mob starts two columns further in.
    std::string out(static_cast<std::size_t>(depth) * 2, ' ');
    out += IdText(classId) + "{";
    for (const auto& [k, v] : props)
        out += k + "=" + v + ";";
    return out + "}";
}

// Reaches what hangs from the header through strong references; an object not attached to it does
// not appear.
inline std::string DumpFile(IAAFHeader* header)
{
    return DumpObject(header);
}

// Takes the first essence stream only. The result is empty when there is none, so comparing it
// with PersistFrames() fails in that case.
inline std::vector<std::uint8_t> EssenceBytesOf(IAAFHeader* header)
{
    ComPtr<IEnumAAFEssenceData> e;
    if (FAILED(header->EnumEssenceData(e.put())))
        return {};
    ComPtr<IAAFEssenceData> data;
    if (e->NextOne(data.put()) != S_OK)
        return {};
    aafLength_t size = 0;
    data->GetSize(&size);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    aafUInt32 read = 0;
    // Rewinds first, since the object may have been read or written before. The vector is then cut
    // to the bytes really read, so a short read shows as a shorter result instead of trailing
    // zeros.
    data->SetPosition(0);
    if (size)
        data->Read(static_cast<aafUInt32>(size), out.data(), &read);
    out.resize(read);
    return out;
}

// Three frames of 1,000 bytes.
inline std::vector<std::uint8_t> PersistFrames()
{
    // Byte i is (7i + 3) modulo 256: 3, 10, 17 and so on. The pattern repeats after 256 bytes,
    // which does not divide 1,000, so the frames begin differently, with 3, 91 and 179, and
    // swapped frames would be noticed.
    std::vector<std::uint8_t> out(3 * 1000);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return out;
}

// master (25/1) -> file mob (CDCI, 25/1, physical track 1) -> tape mob (timecode 01:00:00:00, named reel).
class PersistChain : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(f.Open(), S_OK); }

    // Makes the test's file a new file by path.
    void UsePath(const std::u16string& path)
    {
        // Call it before BuildChain, which creates its objects through f. Header and dictionary
        // are replaced together with the file, or mobs would go into the file opened by SetUp.
        // f.storage is not touched and still belongs to that first file.
        ComPtr<IAAFFile> created;
        ASSERT_EQ(NewPathFile(path, created), S_OK);
        f.file = created;
        f.header = nullptr;
        f.dict = nullptr;
        ASSERT_EQ(created->GetHeader(f.header.put()), S_OK);
        ASSERT_EQ(created->GetDictionary(f.dict.put()), S_OK);
    }

    static std::vector<std::uint8_t> Frames() { return PersistFrames(); }
    static std::vector<std::uint8_t> EssenceBytes(IAAFHeader* header) { return EssenceBytesOf(header); }

    // Uses EXPECT, because the ASSERT macros need a function returning void. The start counts in
    // edit units of the slot referred to.
    ComPtr<IAAFSegment> Clip(const aafUID_t& kind, aafLength_t length, const aafMobID_t& to, aafSlotID_t slot,
                             aafPosition_t start)
    {
        auto clip = f.Create<IAAFSourceClip>(kAAFClassID_SourceClip);
        EXPECT_EQ(clip->Initialize(f.DataDef(kind).get(), length, aafSourceRef_t{to, slot, start}), S_OK);
        return As<IAAFSegment>(clip);
    }

    void Slot(IAAFMob* mob, aafSlotID_t id, aafRational_t rate, IAAFSegment* seg, aafUInt32 physical = 0)
    {
        auto slot = f.Create<IAAFTimelineMobSlot>(kAAFClassID_TimelineMobSlot);
        EXPECT_EQ(slot->Initialize(), S_OK);
        EXPECT_EQ(slot->SetEditRate(rate), S_OK);
        EXPECT_EQ(slot->SetOrigin(0), S_OK);
        EXPECT_EQ(As<IAAFMobSlot>(slot)->SetSlotID(id), S_OK);
        // A file's track refers to a sequence: the writer puts a lone segment into a
        // sequence of one, so the chain is built that way to read back as it was.
        ComPtr<IAAFSegment> given(seg);
        if (!As<IAAFSequence>(given)) {
            // The new sequence takes the data definition of the segment it wraps, so both name the
            // same kind of media.
            ComPtr<IAAFDataDef> kind;
            EXPECT_EQ(As<IAAFComponent>(given)->GetDataDef(kind.put()), S_OK);
            auto sequence = f.Create<IAAFSequence>(kAAFClassID_Sequence);
            EXPECT_EQ(sequence->Initialize(kind.get()), S_OK);
            EXPECT_EQ(sequence->AppendComponent(As<IAAFComponent>(given).get()), S_OK);
            given = As<IAAFSegment>(sequence);
        }
        EXPECT_EQ(As<IAAFMobSlot>(slot)->SetSegment(given.get()), S_OK);
        // Zero means no physical track number, and the property is then left unset.
        if (physical) {
            EXPECT_EQ(As<IAAFMobSlot>(slot)->SetPhysicalNum(physical), S_OK);
        }
        EXPECT_EQ(mob->AppendSlot(As<IAAFMobSlot>(slot).get()), S_OK);
    }

    // The mob comes back complete but unattached; BuildChain adds it to the header.
    ComPtr<IAAFMob> SourceMob(const aafMobID_t& id, IAAFEssenceDescriptor* desc)
    {
        auto mob = f.Create<IAAFSourceMob>(kAAFClassID_SourceMob);
        EXPECT_EQ(mob->Initialize(), S_OK);
        EXPECT_EQ(mob->SetEssenceDescriptor(desc), S_OK);
        auto m = As<IAAFMob>(mob);
        EXPECT_EQ(m->SetMobID(id), S_OK);
        return m;
    }

    // Registers the property itself, so call it once for each opened file. The definition is
    // looked up on the mob class, where it was registered, though the mob may be of a subclass.
    void SetExtension(IAAFMob* mob, aafUInt32 value)
    {
        RegisterExtension(f.dict.get());
        ComPtr<IAAFPropertyValue> v;
        ComPtr<IAAFTypeDef> type = f.Type(kAAFTypeID_UInt32);
        ASSERT_EQ(
            As<IAAFTypeDefInt>(type)->CreateValue(reinterpret_cast<aafMemConstPtr_t>(&value), sizeof value, v.put()),
            S_OK);
        ComPtr<IAAFClassDef> cls;
        ASSERT_EQ(f.dict->LookupClassDef(kAAFClassID_Mob, cls.put()), S_OK);
        ComPtr<IAAFPropertyDef> def;
        ASSERT_EQ(cls->LookupPropertyDef(kExtensionProperty, def.put()), S_OK);
        ComPtr<IAAFObject> o;
        mob->QueryInterface(IID_IAAFObject, o.put_void());
        ASSERT_EQ(o->SetPropertyValue(def.get(), v.get()), S_OK);
    }

    // Call it once for each opened file. The identifiers are fixed, 1 for the master, 2 for the
    // file mob and 3 for the tape, and tests find the mobs in reopened files by these numbers.
    void BuildChain()
    {
        const aafRational_t rate{25, 1};
        tapeId = TestMobID(3);
        fileId = TestMobID(2);
        masterId = TestMobID(1);
        auto tapeDesc = f.Create<IAAFEssenceDescriptor>(kAAFClassID_TapeDescriptor);
        tape = SourceMob(tapeId, tapeDesc.get());
        ASSERT_EQ(tape->SetName(u"REEL_042"), S_OK);
        // One hour at 25 frames a second is 90,000 frames. The empty mob identifier with slot 0
        // names no further source, so the chain ends at the tape.
        Slot(tape.get(), 1, rate, Clip(kAAFDataDef_Picture, 90000, aafMobID_t{}, 0, 0).get(), 1);
        auto tc = f.Create<IAAFTimecode>(kAAFClassID_Timecode);
        // Frame 90,000 at 25 a second is 3,600 seconds, which is 01:00:00:00.
        aafTimecode_t start{90000, kAAFTcNonDrop, 25};
        ASSERT_EQ(tc->Initialize(90000, &start), S_OK);
        Slot(tape.get(), 2, rate, As<IAAFSegment>(tc).get());

        auto cdci = f.Create<IAAFCDCIDescriptor>(kAAFClassID_CDCIDescriptor);
        ASSERT_EQ(cdci->Initialize(), S_OK);
        ASSERT_EQ(cdci->SetComponentWidth(8), S_OK);
        ASSERT_EQ(cdci->SetHorizontalSubsampling(2), S_OK);
        auto image = As<IAAFDigitalImageDescriptor>(cdci);
        // 10 by 50 is 500 pixels; at 8 bits with horizontal subsampling of 2 each takes two bytes
        // on average, which makes the 1,000 bytes of one frame.
        ASSERT_EQ(image->SetStoredView(10, 50), S_OK);
        ASSERT_EQ(image->SetFrameLayout(kAAFFullFrame), S_OK);
        aafInt32 lines[2] = {42, 0};
        ASSERT_EQ(image->SetVideoLineMap(2, lines), S_OK);
        ASSERT_EQ(image->SetImageAspectRatio(aafRational_t{16, 9}), S_OK);
        auto fileDesc = As<IAAFFileDescriptor>(cdci);
        ASSERT_EQ(fileDesc->SetSampleRate(rate), S_OK);
        ASSERT_EQ(fileDesc->SetLength(3), S_OK);
        file = SourceMob(fileId, As<IAAFEssenceDescriptor>(cdci).get());
        // Starts 100 frames into the tape, at timecode 01:00:04:00, and lasts the three frames
        // that the descriptor states and the essence holds.
        Slot(file.get(), 1, rate, Clip(kAAFDataDef_Picture, 3, tapeId, 1, 100).get(), 1);

        master = f.Create<IAAFMob>(kAAFClassID_MasterMob);
        ASSERT_EQ(master->SetMobID(masterId), S_OK);
        ASSERT_EQ(master->SetName(u"Clip 1"), S_OK);
        // Uses the legacy picture definition where the file and tape mobs use the current one, so
        // the saved chain carries both.
        Slot(master.get(), 1, rate, Clip(kAAFDataDef_LegacyPicture, 3, fileId, 1, 0).get());
        SetExtension(master.get(), 42);
        for (auto* m : {tape.get(), file.get(), master.get()})
            ASSERT_EQ(f.header->AddMob(m), S_OK);

        auto essence = f.Create<IAAFEssenceData>(kAAFClassID_EssenceData);
        ASSERT_EQ(essence->Initialize(As<IAAFSourceMob>(file).get()), S_OK);
        // Attached to the header before any bytes are written, because the first write already
        // places the stream in the file.
        ASSERT_EQ(f.header->AddEssenceData(essence.get()), S_OK);
        const auto frames = Frames();
        for (std::size_t at = 0; at < frames.size(); at += 1000) {
            aafUInt32 written = 0;
            ASSERT_EQ(essence->Write(1000, const_cast<std::uint8_t*>(frames.data() + at), &written), S_OK);
            ASSERT_EQ(written, 1000u);
        }
    }

    TestFile f;
    aafMobID_t masterId{}, fileId{}, tapeId{};
    ComPtr<IAAFMob> master, file, tape;
};
