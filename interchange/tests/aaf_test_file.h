// An in-memory AAF file for the AAF layer's tests, and a container that tells
// the wrappers who wrote it.
#pragma once

#include "fake_container.h"

#include "tessel/aaf/container.h"
#include "tessel/aaf/object.h"

#include <aafsdk/aaf_client.h>
#include <aafsdk/aaf_ids.h>
#include <gtest/gtest.h>

#include <string>

namespace aaftest {

using platform::ComPtr;

// Asks an object for another of its interfaces. A null object or an unsupported interface gives an
// empty pointer without recording a failure, so a caller that is unsure has to check the result.
template <typename I, typename From> ComPtr<I> As(From* from)
{
    ComPtr<I> to;
    if (from)
        from->QueryInterface(AAFInterfaceID<I>::value, to.put_void());
    return to;
}

// Holds one new file together with the interfaces the tests use most. Open has to succeed before
// Create is called, because Create goes through the dictionary that Open fetches last.
struct MemoryFile {
    ComPtr<IAAFRawStorage> storage;
    ComPtr<IAAFFile> file;
    ComPtr<IAAFHeader> header;
    ComPtr<IAAFDictionary> dictionary;

    HRESULT Open()
    {
        // The identification keeps a pointer to the version, so both are static and neither can
        // outlive the other during a call. The casts are needed because the structure takes
        // pointers to characters that are not const.
        static aafProductVersion_t version{1, 1, 0, 0, kAAFVersionReleased};
        static aafProductIdentification_t identification{const_cast<aafCharacter*>(u"Tovaline"),
                                                         const_cast<aafCharacter*>(u"Tests"),
                                                         &version,
                                                         const_cast<aafCharacter*>(u"1.1"),
                                                         {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}},
                                                         nullptr};
        // Each step needs the result of the one before it, so the first failure is returned at
        // once and the later members stay empty.
        HRESULT hr = AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put());
        if (FAILED(hr))
            return hr;
        if (FAILED(hr = AAFCreateAAFFileOnRawStorage(storage.get(), kAAFFileExistence_new, kAAFFileAccess_modify,
                                                     nullptr, 0, &identification, file.put())))
            return hr;
        if (FAILED(hr = file->Open()) || FAILED(hr = file->GetHeader(header.put())))
            return hr;
        return file->GetDictionary(dictionary.put());
    }
    // The header and dictionary belong to the open file, so they are released before it is closed.
    // The members go after this body in reverse order, which keeps the storage alive until the
    // file has been let go.
    ~MemoryFile()
    {
        header.reset();
        dictionary.reset();
        if (file)
            file->Close();
    }

    template <typename I> ComPtr<I> Create(const aafUID_t& classID)
    {
        ComPtr<I> out;
        // CreateInstance takes an IUnknown pointer for its output whatever interface is asked for.
        // The ID passed beside it is that of `I`, so what comes back matches the type of `out`.
        EXPECT_EQ(
            dictionary->CreateInstance(classID, AAFInterfaceID<I>::value, reinterpret_cast<IUnknown**>(out.put())),
            S_OK);
        return out;
    }
};

// Does the same as MemoryFile::Create for a dictionary from elsewhere, such as the one of a
// container under test.
template <typename I> ComPtr<I> CreateIn(IAAFDictionary* dictionary, const aafUID_t& classID)
{
    ComPtr<I> out;
    EXPECT_EQ(dictionary->CreateInstance(classID, AAFInterfaceID<I>::value, reinterpret_cast<IUnknown**>(out.put())),
              S_OK);
    return out;
}

// A file mob numbered `number` over `descriptor`, with one picture slot and
// one frame of essence bytes: what an MXF file of one clip holds.
inline void AddFileMobWith(IAAFHeader* header, IAAFDictionary* dictionary, IAAFEssenceDescriptor* descriptor,
                           std::uint8_t number = 2, aafRational_t rate = {25, 1});

// The smallest content an MXF file of one clip holds: a file mob with a
// picture descriptor, one slot, and its essence bytes.
inline void AddEssenceFileMob(IAAFHeader* header, IAAFDictionary* dictionary, std::uint8_t number = 2)
{
    // One rate serves both the descriptor and the slot, so the sample rate and the edit rate
    // agree.
    const aafRational_t rate{25, 1};
    // The interfaces asked for below all belong to this one object, so the component, image and
    // file properties end up in a single descriptor.
    auto cdci = CreateIn<IAAFCDCIDescriptor>(dictionary, kAAFClassID_CDCIDescriptor);
    ASSERT_EQ(cdci->Initialize(), S_OK);
    ASSERT_EQ(cdci->SetComponentWidth(8), S_OK);
    ASSERT_EQ(cdci->SetHorizontalSubsampling(2), S_OK);
    auto image = As<IAAFDigitalImageDescriptor>(cdci.get());
    ASSERT_EQ(image->SetStoredView(8, 16), S_OK);
    ASSERT_EQ(image->SetFrameLayout(kAAFFullFrame), S_OK);
    aafInt32 lines[2] = {21, 0};
    ASSERT_EQ(image->SetVideoLineMap(2, lines), S_OK);
    ASSERT_EQ(image->SetImageAspectRatio(aafRational_t{4, 3}), S_OK);
    ASSERT_EQ(As<IAAFFileDescriptor>(cdci.get())->SetSampleRate(rate), S_OK);
    ASSERT_EQ(As<IAAFFileDescriptor>(cdci.get())->SetLength(1), S_OK);
    AddFileMobWith(header, dictionary, As<IAAFEssenceDescriptor>(cdci.get()).get(), number, rate);
}

// Builds from the inside out: descriptor into source mob, clip into slot, slot into mob, mob into
// header. The mob gets its ID before the essence data is initialised from it, since essence is
// tied to its file mob by that ID.
inline void AddFileMobWith(IAAFHeader* header, IAAFDictionary* dictionary, IAAFEssenceDescriptor* descriptor,
                           std::uint8_t number, aafRational_t rate)
{
    auto source = CreateIn<IAAFSourceMob>(dictionary, kAAFClassID_SourceMob);
    ASSERT_EQ(source->Initialize(), S_OK);
    ASSERT_EQ(source->SetEssenceDescriptor(descriptor), S_OK);
    auto mob = As<IAAFMob>(source.get());
    // Only `number` varies between the IDs made here, so two mobs in one file need different
    // numbers. Tests rebuild the same ID when they look a mob up again.
    aafMobID_t id{};
    id.length = 0x13;
    id.material.Data1 = number;
    ASSERT_EQ(mob->SetMobID(id), S_OK);
    ComPtr<IAAFDataDef> picture;
    ASSERT_EQ(dictionary->LookupDataDef(kAAFDataDef_Picture, picture.put()), S_OK);
    auto clip = CreateIn<IAAFSourceClip>(dictionary, kAAFClassID_SourceClip);
    // The length is one edit unit: a frame at 25 per second, but a single sample at a rate of
    // 48000. The zero source reference marks the end of the chain.
    ASSERT_EQ(clip->Initialize(picture.get(), 1, aafSourceRef_t{aafMobID_t{}, 0, 0}), S_OK);
    auto slot = CreateIn<IAAFTimelineMobSlot>(dictionary, kAAFClassID_TimelineMobSlot);
    ASSERT_EQ(slot->Initialize(), S_OK);
    ASSERT_EQ(slot->SetEditRate(rate), S_OK);
    ASSERT_EQ(slot->SetOrigin(0), S_OK);
    ASSERT_EQ(As<IAAFMobSlot>(slot.get())->SetSlotID(1), S_OK);
    ASSERT_EQ(As<IAAFMobSlot>(slot.get())->SetSegment(As<IAAFSegment>(clip.get()).get()), S_OK);
    ASSERT_EQ(mob->AppendSlot(As<IAAFMobSlot>(slot.get()).get()), S_OK);
    ASSERT_EQ(header->AddMob(mob.get()), S_OK);
    auto essence = CreateIn<IAAFEssenceData>(dictionary, kAAFClassID_EssenceData);
    ASSERT_EQ(essence->Initialize(source.get()), S_OK);
    ASSERT_EQ(header->AddEssenceData(essence.get()), S_OK);
    // The size fits the picture set up in AddEssenceFileMob: 8 by 16 pixels with 8-bit components
    // and chroma halved horizontally take two bytes per pixel, 256 in all. Other descriptors get
    // the same zero bytes.
    std::uint8_t frame[256] = {};
    aafUInt32 written = 0;
    ASSERT_EQ(essence->Write(sizeof frame, frame, &written), S_OK);
}

// The same content given to a new container through its file.
inline void AddClip(KA::Container* container)
{
    // The container hands out its file and dictionary as plain IUnknown, so both are converted
    // before use. An ASSERT that fails here leaves only this function, and the calling test
    // carries on.
    ComPtr<IUnknown> file;
    ComPtr<IUnknown> dictionary;
    ASSERT_EQ(container->GetAAFFile(file.put()), S_OK);
    ASSERT_EQ(container->GetAAFDictionary(dictionary.put()), S_OK);
    ComPtr<IAAFHeader> header;
    ASSERT_EQ(As<IAAFFile>(file.get())->GetHeader(header.put()), S_OK);
    AddEssenceFileMob(header.get(), As<IAAFDictionary>(dictionary.get()).get());
}

// A container of the AAF layer as the wrappers see it: its writer and its lifetime.
class IdentifiedContainer : public fake::Container, public KA::ContainerIdentity {
public:
    // Without an argument the writer's ID is all zeros. The name and version below are fixed, so
    // the ID is the one part of the identity a test can choose.
    explicit IdentifiedContainer(const aafUID_t& writer = {}) : writer(writer) {}
    HRESULT GetWriterProductID(aafUID_t* out) override
    {
        *out = writer;
        return S_OK;
    }
    HRESULT GetProductName(std::wstring* out) override
    {
        *out = L"Writer";
        return S_OK;
    }
    HRESULT GetProductVersionMajor(WORD* out) override
    {
        *out = 3;
        return S_OK;
    }
    HRESULT GetProductVersionMinor(WORD* out) override
    {
        *out = 7;
        return S_OK;
    }
    // Public, so a test can change the writer after construction; GetWriterProductID reads the
    // field at each call.
    aafUID_t writer;
};

// A container of the AAF layer opened on `storage` in `mode`.
inline HJ::IFPtr<HJ::ContainerIF> OpenContainerOn(IAAFRawStorage* storage, LONG mode)
{
    HJ::ContainerIF* made = nullptr;
    EXPECT_EQ(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&made)), S_OK);
    // The smart pointer takes its reference before the one from CreateInstance is released, so
    // `made` stays valid for the call that opens the storage.
    HJ::IFPtr<HJ::ContainerIF> held(made);
    made->Release();
    // A failure to open is recorded, but the container is returned all the same, so later calls in
    // the test may fail as a consequence.
    EXPECT_EQ(dynamic_cast<KA::Container*>(made)->OpenRawStorage(storage, mode), S_OK);
    return held;
}

// The header and dictionary of a container's file.
inline ComPtr<IAAFHeader> HeaderOf(KA::Container* container)
{
    // The container gives its file and the file gives its header; the file interface is held only
    // while the header is fetched.
    ComPtr<IUnknown> file;
    EXPECT_EQ(container->GetAAFFile(file.put()), S_OK);
    ComPtr<IAAFHeader> header;
    EXPECT_EQ(As<IAAFFile>(file.get())->GetHeader(header.put()), S_OK);
    return header;
}

// The returned pointer holds its own reference to the dictionary, so the caller need not keep the
// IUnknown it came from.
inline ComPtr<IAAFDictionary> DictionaryOfContainer(KA::Container* container)
{
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(container->GetAAFDictionary(unknown.put()), S_OK);
    return As<IAAFDictionary>(unknown.get());
}

// A plain wrapper over an AAF object, linked to a container.
inline HJ::IFPtr<HJ::ObjectIF> Wrap(IUnknown* aafObject, HJ::ContainerIF* container)
{
    // The wrapper is created empty and becomes usable only when Initialize links it to the AAF
    // object and the container.
    HJ::ObjectIF* wrapper = nullptr;
    EXPECT_EQ(KA::Object::CreateInstance(HJ::IID_ObjectIF, reinterpret_cast<void**>(&wrapper)), S_OK);
    HJ::IFPtr<HJ::ObjectIF> held(wrapper);
    wrapper->Release();
    EXPECT_EQ(dynamic_cast<KA::Object*>(wrapper)->Initialize(aafObject, container), S_OK);
    return held;
}

// Gives a borrowed pointer with no reference added: it is valid only while a smart pointer keeps
// the wrapper alive, and null if the object is of another class.
inline KA::Object* AsKA(const HJ::IFPtr<HJ::ObjectIF>& wrapper)
{
    return dynamic_cast<KA::Object*>(wrapper.get());
}

// Keeps `raw`, which came with a reference of its own, in a smart pointer.
template <typename T> HJ::IFPtr<T> Held(T* raw)
{
    // The order keeps the object alive: a count of 1 rises to 2 when the smart pointer takes hold
    // and falls back to 1 on Release. A null `raw` gives an empty pointer.
    HJ::IFPtr<T> held(raw);
    if (raw)
        static_cast<HJ::UnknownIF*>(raw)->Release();
    return held;
}

// The interface `I` of an interchange object, or an empty pointer.
template <typename I> HJ::IFPtr<I> Ask(HJ::UnknownIF* from, const GUID& iid)
{
    // The result arrives as an untyped pointer and is cast to `I` without a check, so `iid` has to
    // be the ID of that same interface. Held then takes over the reference that QueryInterface
    // added.
    void* raw = nullptr;
    if (!from || FAILED(from->QueryInterface(iid, &raw)))
        return {};
    return Held(static_cast<I*>(raw));
}

} // namespace aaftest
