/*
 * Keeps the project's list of LUTs, offers it together with certain LUTs of the shared manager,
 * and stores the project's own ones in a stream. The constructor obtains the manager, fills the
 * templates and then builds the default presets from them; without a manager the lists stay empty
 * and creating, importing or exporting fails. Each list entry carries a default flag and a
 * permanent flag. Default entries are not saved, because loading first rebuilds them and then
 * appends the stored ones.
 */
#include <quaymark/lut_helper.h>

#include <platform/byte_fields.h>

#include <corbel/generic_objects.h>
#include <corbel/lut_manager.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <zephal/lut.h>
#include <zmb/zmb_ptr.h>

#include <cstring>
#include <memory>
#include <vector>

// boost::intrusive_ptr finds this pair of functions through the namespace of ILUT, so they have to
// stay outside Quaymark.
void intrusive_ptr_add_ref(ILUT* lut)
{
    lut->AddRef();
}

void intrusive_ptr_release(ILUT* lut)
{
    lut->Release();
}

namespace Quaymark {
namespace {

constexpr ULONG kLutChunkId = 0x4C555453;
// LoadFromStorage accepts exactly this value, so changing it makes streams written before the
// change unreadable.
constexpr ULONG kLutChunkVersion = 0x30313030;
constexpr const wchar_t* kLutStreamName = L"LUT_Stream";
constexpr DWORD kLutStreamWriteMode = 0x12;
constexpr DWORD kLutStreamReadMode = 0x10;
// The one limit on LUT names that every reader and writer of them shares.
constexpr std::uint32_t kLutNameRoom = 256;
constexpr std::uint32_t kPresetNameRoom = 128;
// Indexes 0 to 10 are tried for every template, and those without a name are passed over.
constexpr std::int32_t kPresetCount = 11;
// Categories of the manager's LUTs that the project lists beside its own.
constexpr std::int32_t kListedCategoryAbove = 3;
// A serialised LUT begins with its own size.
constexpr std::uint32_t kLutSizeWord = 4;

struct LutTemplateRow {
    const _zmbUID* id;
    const wchar_t* name;
};
const LutTemplateRow kLutTemplateRows[] = {
    {&CID_1DLinearLut, L"Linear"},
    {&CID_1DLogLut, L"Log -> Lin"},
    {&CID_1DGammaLut, L"Gamma -> Lin"},
    {&CID_1DCustomLut, L"From File"},
};

bool NameOfLut(ILUT* lut, std::wstring& name)
{
    if (!lut)
        return false;
    // The buffer has one character more than GetName is told of, and the length is capped as well,
    // so a name that fills all 256 places without a terminator still ends properly.
    wchar_t buffer[kLutNameRoom + 1] = {};
    if (ZMBFailed(lut->GetName(buffer, kLutNameRoom)))
        return false;
    name.assign(buffer, wcsnlen(buffer, kLutNameRoom));
    return true;
}

// The manager's LUTs of the listed categories, in the manager's order.
std::vector<ZMBPtr<ILUT>> ListedManagerLuts(IKQLUTManager* manager)
{
    std::vector<ZMBPtr<ILUT>> luts;
    if (!manager)
        return luts;
    // A zeroed position starts the walk, and passing the same variable to each call carries the
    // place from one LUT to the next.
    GUID position{};
    for (;;) {
        ZMBPtr<ILUT> lut;
        // Compared with S_OK rather than tested for failure, because a COM enumeration may signal
        // its end with another success code.
        if (manager->GetNextLUT(lut.put(), &position) != S_OK || !lut)
            break;
        // The limit itself is excluded: a tag of 4 is listed, a tag of 3 is not.
        if (lut->GetTag() > kListedCategoryAbove)
            luts.push_back(std::move(lut));
    }
    return luts;
}

// Puts the lowest byte first whatever the byte order of the machine: 260 becomes 4, 1, 0, 0.
void WriteLittleEndian32(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

CLUTHelper::CLUTHelper()
{
    if (FAILED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, m_manager.put_void())) || !m_manager) {
        m_manager.reset();
        return;
    }
    // The templates must be in place before ResetToDefaults, which walks them to make the presets.
    for (const LutTemplateRow& row : kLutTemplateRows)
        m_templates.emplace_back(ZMBToGUID(*row.id), true, row.name);
    ResetToDefaults();
}

CLUTHelper::~CLUTHelper() = default;

bool CLUTHelper::GetLUTs(std::list<QZLUT>& luts)
{
    if (&luts != &m_luts)
        luts = m_luts;
    for (const auto& lut : ListedManagerLuts(m_manager.get()))
        luts.emplace_back(lut.get(), 1, 1);
    return true;
}

// The manager's LUTs are searched first, so when one of them shares a name with a project LUT, the
// manager's is the one returned.
bool CLUTHelper::FindLUT(const std::wstring& name, QZLUT& lut)
{
    std::wstring candidate;
    for (const auto& managed : ListedManagerLuts(m_manager.get())) {
        if (NameOfLut(managed.get(), candidate) && candidate == name) {
            lut = QZLUT(managed.get(), 1, 1);
            return true;
        }
    }
    for (const QZLUT& entry : m_luts) {
        if (NameOfLut(entry.GetLUT(), candidate) && candidate == name) {
            lut = entry;
            return true;
        }
    }
    return false;
}

bool CLUTHelper::GetTemplates(std::list<QZLUTTemplate>& templates)
{
    templates = m_templates;
    return true;
}

bool CLUTHelper::CreateLUT(QZLUTTemplate lutTemplate, QZLUT* lut)
{
    ZMBPtr<ILUT> made;
    if (!m_manager || FAILED(m_manager->CreateLUT(lutTemplate.GetID(), made.put())) || !made)
        return false;
    // Neither default nor permanent: the entry will be saved with the project, and MakePermanent
    // can raise its flag later.
    m_luts.emplace_back(made.get(), 0, 0);
    if (lut)
        *lut = m_luts.back();
    return true;
}

bool CLUTHelper::ImportLUT(const std::wstring& path, QZLUT& lut)
{
    ZMBPtr<ILUT> made;
    // The file is read before the LUT joins the list, so an import that fails leaves the list
    // unchanged.
    if (!m_manager || FAILED(m_manager->CreateLUT(ZMBToGUID(CID_1DCustomLut), made.put())) || !made ||
        !ReadLUTFile(path, made.get()))
        return false;
    m_luts.emplace_back(made.get(), 0, 1);
    lut = m_luts.back();
    return true;
}

bool CLUTHelper::ReadLUTFile(const std::wstring& path, ILUT* lut)
{
    ZMBPtr<ILUTParser> reader;
    if (!lut || !m_manager || FAILED(m_manager->CreateParser(ZMBToGUID(CID_1DLutParser), reader.put())) || !reader)
        return false;
    const std::int32_t forward = 1;
    return reader->Open(path.c_str()) == ZMB_OK && reader->Transfer(&forward, lut) == ZMB_OK;
}

bool CLUTHelper::ExportLUT(const std::wstring& path, ILUT* lut)
{
    ZMBPtr<ILUTParser> writer;
    if (!lut || !m_manager || FAILED(m_manager->CreateParser(ZMBToGUID(CID_Kq1DLutParser), writer.put())) ||
        !writer || writer->Open(path.c_str()) != ZMB_OK)
        return false;
    // The writer writes one-dimensional tables only.
    ZMBPtr<I1DLUT> oneDimensional;
    if (lut->QueryInterface(IID_I1DLUT, oneDimensional.put_void()) != ZMB_OK || !oneDimensional)
        return false;
    const std::int32_t forward = 1;
    return writer->Transfer(&forward, lut) == ZMB_OK;
}

// The LUT is identified by name, so the entry made permanent is the one FindLUT returns, and lut
// is then set to it. Manager LUTs are found with the permanent flag already set and leave at the
// early return, so they are not copied into the project's list.
bool CLUTHelper::MakePermanent(QZLUT& lut)
{
    std::wstring name;
    QZLUT match;
    if (!NameOfLut(lut.GetLUT(), name) || !FindLUT(name, match))
        return false;
    if (match.IsPermanent())
        return true;
    // The entry is replaced instead of altered, which moves it to the end of the list. Its default
    // flag is carried over, so a default preset made permanent is still not saved.
    m_luts.remove_if([&](const QZLUT& entry) { return entry.GetLUT() == match.GetLUT(); });
    lut = QZLUT(match.GetLUT(), match.IsDefault(), 1);
    m_luts.push_back(lut);
    return true;
}

// Empties the whole list, custom LUTs included, and fills it with presets: 4 templates with 11
// indexes give 44 entries at most.
void CLUTHelper::ResetToDefaults()
{
    m_luts.clear();
    if (!m_manager)
        return;
    for (const QZLUTTemplate& kind : m_templates) {
        // This object only supplies preset names. Each preset gets a LUT of its own below, since
        // SetPreset changes the object it is called on.
        ZMBPtr<ILUT> sample;
        if (FAILED(m_manager->CreateLUT(kind.GetID(), sample.put())) || !sample)
            continue;
        for (std::int32_t preset = 0; preset < kPresetCount; ++preset) {
            wchar_t name[kPresetNameRoom] = {};
            if (sample->GetPresetName(preset, name, kPresetNameRoom) != ZMB_OK)
                continue;
            ZMBPtr<ILUT> lut;
            if (FAILED(m_manager->CreateLUT(kind.GetID(), lut.put())) || !lut)
                continue;
            // A preset whose table this system does not carry would list an empty LUT under its name.
            if (lut->SetPreset(preset) != ZMB_OK)
                continue;
            m_luts.emplace_back(lut.get(), 1, 0);
        }
    }
}

// Uses the same test as SaveToStorage, so it tells whether a save would write any records.
bool CLUTHelper::HasCustomLUTs() const
{
    for (const QZLUT& lut : m_luts)
        if (!lut.IsDefault())
            return true;
    return false;
}

// The chunk holds a count and then, for each LUT that is not default, the permanent flag, the
// kind, the size and the block. LoadFromStorage reads the fields in this order, so the two must
// change together.
HRESULT CLUTHelper::SaveToStorage(IStorage* storage)
{
    if (!storage)
        return E_POINTER;
    platform::ComPtr<IStream> stream;
    HRESULT hr = KQOpenOrCreateStream(storage, kLutStreamName, kLutStreamWriteMode, KQ_OPEN_OR_CREATE, stream.put());
    if (FAILED(hr))
        return hr;
    // A stream that already held a longer list must not keep its tail.
    stream->SetSize(ULARGE_INTEGER{});
    CKQStreamHelper helper(stream.get());
    if (FAILED(hr = helper.ChunkWriteOpen(kLutChunkId, kLutChunkVersion)))
        return hr;
    // Counted beforehand with the same test as the writing loop; if the two differed, a reader
    // would expect the wrong number of records.
    ULONG count = 0;
    for (const QZLUT& lut : m_luts)
        if (!lut.IsDefault())
            ++count;
    // The count is written even when it is 0, so that such a file reads back as an empty list.
    if (FAILED(hr = helper.PutUInt32(count)))
        return hr;
    for (const QZLUT& lut : m_luts) {
        if (lut.IsDefault())
            continue;
        ILUT* object = lut.GetLUT();
        if (!object)
            return E_UNEXPECTED;
        if (FAILED(hr = helper.PutBool(lut.IsPermanent() ? TRUE : FALSE)))
            return hr;
        std::uint8_t* raw = nullptr;
        if (object->Save(&raw) != ZMB_OK || !raw)
            return E_UNEXPECTED;
        // Takes ownership of the block that Save allocated and frees it with delete[] on every way
        // out of the loop body.
        const std::unique_ptr<std::uint8_t[]> block(raw);
        _zmbUID kind{};
        object->GetComponentID(&kind);
        // The size includes its own four bytes, so a block that starts with 16, 0, 0, 0 is written
        // as 16 bytes in all.
        const std::uint32_t size = platform::LoadLE32(block.get());
        if (size < kLutSizeWord)
            return E_UNEXPECTED;
        if (FAILED(hr = KQSaveGUID(helper, ZMBToGUID(kind))) || FAILED(hr = helper.PutUInt32(size)) ||
            FAILED(hr = helper.Write(block.get(), size)))
            return hr;
    }
    return helper.ChunkWriteClose();
}

// The reset comes first, so after a failure the list holds the defaults and whatever records were
// read before it.
HRESULT CLUTHelper::LoadFromStorage(IStorage* storage)
{
    ResetToDefaults();
    if (!storage)
        return E_POINTER;
    platform::ComPtr<IStream> stream;
    HRESULT hr = KQOpenOrCreateStream(storage, kLutStreamName, kLutStreamReadMode, KQ_OPEN_EXISTING, stream.put());
    if (FAILED(hr))
        return hr;
    CKQStreamHelper helper(stream.get());
    ULONG version = 0;
    if (FAILED(hr = helper.ChunkReadOpen(kLutChunkId, &version)))
        return hr;
    if (version != kLutChunkVersion)
        return E_UNEXPECTED;
    ULONG count = 0;
    if (FAILED(hr = helper.GetUInt32(&count)))
        return hr;
    for (ULONG i = 0; i < count; ++i) {
        BOOL permanent = FALSE;
        GUID kind{};
        ULONG size = 0;
        if (FAILED(hr = helper.GetBool(&permanent)) || FAILED(hr = KQLoadGUID(helper, kind)))
            return hr;
        ZMBPtr<ILUT> lut;
        // A kind the manager cannot create ends the load, whereas a block that the LUT itself
        // rejects is merely left out further down.
        if (!m_manager || FAILED(m_manager->CreateLUT(kind, lut.put())) || !lut)
            return E_UNEXPECTED;
        if (FAILED(hr = helper.GetUInt32(&size)))
            return hr;
        if (size == 0)
            continue;
        // A size beyond what the chunk still holds is a damaged record, refused before any memory is taken.
        if (size > helper.BytesLeft())
            return E_UNEXPECTED;
        std::vector<std::uint8_t> block(size);
        // The block is read before the check on its length, so that skipping a short one leaves
        // the stream at the start of the next record.
        if (FAILED(hr = helper.Read(block.data(), size)))
            return hr;
        // A block too small for its own size word cannot be a LUT.
        if (size < kLutSizeWord)
            continue;
        // The size word inside the block is overwritten with the size from the record, so the LUT
        // sees the same length in its data as in the argument to Load.
        WriteLittleEndian32(block.data(), size);
        if (lut->Load(block.data(), size) == ZMB_OK)
            m_luts.emplace_back(lut.get(), 0, permanent ? 1 : 0);
    }
    return helper.ChunkReadClose();
}

} // namespace Quaymark
