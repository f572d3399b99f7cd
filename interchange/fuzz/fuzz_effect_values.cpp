// Feeds arbitrary control-point values, sizes and parameter byte orders to an
// effect's varying parameter and reads it back every way a caller can: by
// lookup of the stored parameter and of a packed field, through the
// parameter enumerator, and point by point.
// Input: parameter choice, byte-order mark (2 bytes, little-endian), then
// points, each a size byte followed by that many value bytes.
#include <tessel/aaf/container.h>
#include <tessel/aaf/parameters.h>
#include <tessel/aaf/segments.h>

#include <aafsdk/aaf_client.h>
#include <aafsdk/aaf_ids.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

using platform::ComPtr;

// Builds an effect with one varying parameter from the input and reads it back through every
// route. A single Session supplies the container for all inputs, since setting it up does not
// depend on the data. Each run creates an operation group and a varying parameter, adds the
// control points, attaches the parameter, and then binds a second group object to the same
// underlying AAF object for the reading. ReadAll is applied to the parameter that lookup finds and
// to those the enumerator returns, and the control points are read last.
constexpr aafUID_t kScale = {0x8BC4273A, 0x6BAB, 0x11D3, {0x80, 0xCF, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
// The interpolation the varying parameter names; Session registers a definition under this
// identifier.
constexpr aafUID_t kLinear = {0x5B6C85A4, 0x0EDE, 0x11D3, {0x80, 0xA9, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F}};
// Read back as the stored record, as its packed field "ScaleY", and as identifiers it is not stored under.
constexpr aafUID_t kReadAs[] = {
    kScale,
    {0x3228B0E1, 0xBA0C, 0x489B, {0x87, 0x0F, 0xF3, 0x7D, 0x6C, 0xCA, 0x1C, 0x96}},
    {0xE4962320, 0x2267, 0x11D3, {0x8A, 0x4C, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2}},
    {0xA1B2C3D4, 0x1234, 0x4321, {0x80, 1, 2, 3, 4, 5, 6, 7}},
};

// Storage and container kept for the life of the process. A null container means that the setup
// failed, and the entry point then ignores every input.
struct Session {
    ComPtr<IAAFRawStorage> storage;
    HJ::ContainerIF* container = nullptr;

    Session()
    {
        if (FAILED(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put())) ||
            FAILED(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&container))))
            return;
        auto* c = dynamic_cast<KA::Container*>(container);
        ComPtr<IUnknown> unknown;
        ComPtr<IAAFDictionary> dictionary;
        if (FAILED(c->OpenRawStorage(storage.get(), 0)) || FAILED(c->GetAAFDictionary(unknown.put())) ||
            FAILED(unknown->QueryInterface(IID_IAAFDictionary, dictionary.put_void()))) {
            // Clearing the pointer after the release is what marks the session as unusable.
            container->Release();
            container = nullptr;
            return;
        }
        // Defines linear interpolation in the new file's dictionary, so that the identifier given
        // to the varying parameter has a definition there. Registration runs only when creation
        // and Initialize have both succeeded.
        ComPtr<IUnknown> made;
        ComPtr<IAAFInterpolationDef> linear;
        if (SUCCEEDED(dictionary->CreateInstance(kAAFClassID_InterpolationDefinition, IID_IAAFInterpolationDef,
                                                 made.put())))
            made->QueryInterface(IID_IAAFInterpolationDef, linear.put_void());
        if (linear && SUCCEEDED(linear->Initialize(kLinear, u"Linear", u"")))
            dictionary->RegisterInterpolationDef(linear.get());
    }
};

// Releases its one reference at the end of the scope. Callers pass the address of p as an output
// argument, so each Held should be filled only once: a second result would overwrite the first
// without releasing it.
template <typename T> struct Held {
    T* p = nullptr;
    ~Held()
    {
        if (p)
            p->Release();
    }
};

void ReadAll(HJ::ParameterIF* value, ULONG points)
{
    ULONG size = 0;
    value->GetValueSize(&size);
    // Large enough for the widest fixed read, 296 bytes, and reused by the narrower ones.
    BYTE record[296];
    value->GetValue296(record);
    value->GetValue32(record);
    value->GetValue16(record);
    value->GetValue8(record);
    value->GetValue4(record);
    // The stored size comes from the input, so the variable-length read happens only if it fits
    // the buffer.
    if (size <= sizeof record)
        value->GetValue(size, record);
    double d = 0;
    LONG i = 0;
    value->GetDouble(&d);
    value->GetInt32A(&i);
    // Goes up to and including points, so one more index is asked for than points were added: with
    // 3 points, 0 to 3.
    for (ULONG n = 0; n <= points; ++n) {
        HJ::Rational time{};
        value->GetValueAt16(n, &time, record);
        value->GetValueAt8(n, &time, record);
        value->GetDoubleAt(n, &time, &d);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Session session;
    // Three bytes are needed for the parameter choice and the byte order; the upper limit keeps a
    // run short.
    if (size < 3 || size > 2048 || !session.container)
        return 0;
    HJ::ContainerIF* c = session.container;
    // The remainder keeps the choice inside the table of four: 6 picks entry 2.
    const aafUID_t& readAs = kReadAs[data[0] % std::size(kReadAs)];
    // Low byte first: 34 12 reads as 0x1234.
    const WORD order = static_cast<WORD>(data[1] | (data[2] << 8));

    Held<HJ::OperationGroupIF> made;
    if (FAILED(c->CreateOperationGroup(0, 153, 10, &made.p)) || FAILED(made.p->SetParamByteOrder(order)))
        return 0;
    Held<HJ::VaryingValueIF> varying;
    Held<HJ::ParameterIF> parameter;
    if (FAILED(c->CreateVaryingParameter(kScale, KA::kTypeVornBagOfBits, L"VornScale", kLinear, &varying.p,
                                         &parameter.p)))
        return 0;
    ULONG points = 0;
    // Takes at most eight points. If bytes 3 to 7 of an 8-byte input are 02 AA BB 00 05, the first
    // point has two bytes, the second is empty, and the third claims five with none left, which
    // ends the loop.
    for (std::size_t at = 3; at < size && points < 8;) {
        const std::size_t length = data[at++];
        if (length > size - at)
            break;
        Held<HJ::ControlPointIF> point;
        // The time is the number of accepted points in quarters: 0/4, 1/4, 2/4. A rejected point
        // does not advance it, so the next one tries the same time.
        if (SUCCEEDED(c->CreateControlPoint(varying.p, HJ::Rational{static_cast<LONG>(points), 4}, data + at,
                                            static_cast<ULONG>(length), &point.p)) &&
            SUCCEEDED(varying.p->AddControlPoint(point.p)))
            ++points;
        // Skips the value even if the point was refused, which keeps the reading in step with the
        // size bytes.
        at += length;
    }
    if (FAILED(made.p->AddParameter(parameter.p)))
        return 0;

    // The group as a reader meets it: bound afresh, so that it reads the byte order.
    ComPtr<IUnknown> internal;
    Held<HJ::OperationGroupIF> group;
    if (FAILED(made.p->GetInternalObject(internal.put())) ||
        FAILED(KA::OperationGroup::CreateInstance(HJ::IID_OperationGroupIF, reinterpret_cast<void**>(&group.p))) ||
        FAILED(dynamic_cast<KA::Object*>(group.p)->Initialize(internal.get(), c)))
        return 0;
    Held<HJ::ParameterIF> looked;
    // Identifiers that find nothing are an ordinary outcome, and only a found parameter is read.
    if (SUCCEEDED(group.p->LookupParameter(readAs, &looked.p)))
        ReadAll(looked.p, points);
    Held<HJ::EnumParametersIF> all;
    if (SUCCEEDED(group.p->GetParameters(&all.p))) {
        // The fixed limit ends the walk even if the enumerator keeps returning parameters.
        for (int n = 0; n < 4; ++n) {
            Held<HJ::ParameterIF> next;
            if (FAILED(all.p->NextOne(&next.p)))
                break;
            ReadAll(next.p, points);
        }
    }
    for (ULONG n = 0; n <= points; ++n) {
        Held<HJ::ControlPointIF> point;
        if (FAILED(varying.p->GetControlPointAt(n, &point.p)))
            continue;
        ULONG stored = 0;
        BYTE bytes[256];
        // A size byte is at most 255, so 256 bytes hold any value made above; the stored size is
        // still checked before the read.
        if (SUCCEEDED(point.p->GetValueSize(&stored)) && stored <= sizeof bytes)
            point.p->GetValue(stored, bytes);
        Held<HJ::ParameterIF> attached;
        point.p->LookupPointParameter(readAs, &attached.p);
    }
    return 0;
}
