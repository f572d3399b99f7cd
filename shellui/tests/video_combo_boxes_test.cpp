// The resolution and bit-depth combo boxes over a stand-in video HAL.
#include <tamsk/video_combo_boxes.h>

#include <tovaline_testing/fake_video_control.h>
#include <tovaline_testing/offscreen_app.h>

#include <kestral/pixel_format_ids.h>

#include <QComboBox>
#include <QLabel>

namespace {

using tovaline_test::FakeVideoControl;
using tovaline_test::MakeFormat;

// Builds a storage record with its dwSize filled in. The image format stays GUID_NULL unless a
// test needs to tell two records of the same depth apart.
KQHwStorageType Depth(DWORD bits, const GUID& format = GUID_NULL)
{
    KQHwStorageType t{};
    t.dwSize = sizeof t;
    t.idImageFormat = format;
    t.dwBitDepth = bits;
    return t;
}

QStringList Items(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

// Hands out its records, then fails.
class FailingDepths final : public IEnumKQHwStorageType {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied first because refs cannot be read once the object has deleted
        // itself.
        const ULONG n = --refs;
        if (n == 0)
            delete this;
        return n;
    }
    // Gives one record a call, whatever number is asked for: 8 bits, then 16 bits, then
    // E_ACCESSDENIED. The failure thus arrives when the caller already has two records in hand.
    STDMETHODIMP Next(ULONG, KQHwStorageType* record, ULONG* fetched) override
    {
        *fetched = 0;
        if (given == 2)
            return E_ACCESSDENIED;
        *record = Depth(given++ == 0 ? 8 : 16);
        *fetched = 1;
        return S_OK;
    }
    // Starts at 1 for whoever receives the new object, so EnumStorageBitDepths hands it out
    // without an AddRef and the receiver's last Release deletes it.
    ULONG refs = 1;
    int given = 0;
};

class FailingHal final : public FakeVideoControl {
public:
    STDMETHODIMP EnumStorageBitDepths(const tagKQHwVideoFormat*, IEnumKQHwStorageType** out) override
    {
        *out = new FailingDepths;
        return S_OK;
    }
};

class VideoComboBoxes : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        // The base goes first, since a Qt widget can be made only while an application object
        // exists. TearDown runs in the reverse order for the same reason.
        OffscreenApplicationTest::SetUp();
        m_combo = std::make_unique<QComboBox>();
        m_format = MakeFormat(KQVC_HD, 25.0, 64, 36, VEMTUID_YCC_422_16, 1);
    }
    void TearDown() override
    {
        // Must run while the combo box still exists, as it takes down the list that the
        // initialiser attached to it. Tests that never filled the box, or already ended it, just
        // get S_FALSE here, which is ignored.
        KQTermBitDepthComboBox(m_combo.get());
        m_combo.reset();
        OffscreenApplicationTest::TearDown();
    }
    FakeVideoControl m_hal;
    std::unique_ptr<QComboBox> m_combo;
    tagKQHwVideoFormat m_format{};
};

TEST_F(VideoComboBoxes, BitDepthFilterLeavesOutTenBitsAndEachCaptionKeepsItsFirstRecord)
{
    m_hal.storageBitDepths = {Depth(8), Depth(10), Depth(16)};
    ASSERT_EQ(KQInitBitDepthComboBox(m_combo.get(), &m_format, KQBDCOMBOFILTER_NO10BITS, &m_hal), S_OK);
    EXPECT_EQ(Items(*m_combo), (QStringList{QStringLiteral("8 bits"), QStringLiteral("16 bits")}));
    EXPECT_EQ(m_combo->currentIndex(), 0);
    // The list is ended before the same box is filled again with another filter.
    ASSERT_EQ(KQTermBitDepthComboBox(m_combo.get()), S_OK);
    ASSERT_EQ(KQInitBitDepthComboBox(m_combo.get(), &m_format, KQBDCOMBOFILTER_NONE, &m_hal), S_OK);
    EXPECT_EQ(Items(*m_combo), (QStringList{QStringLiteral("8 bits"), QStringLiteral("10 bits"), QStringLiteral("16 bits")}));
    ASSERT_EQ(KQTermBitDepthComboBox(m_combo.get()), S_OK);

    // Four records make three items. Both 16-bit records share the caption "16 bits", so the
    // second is dropped, and a depth of 3 is captioned "8 bits". The items keep the order of the
    // records, which puts 32 bits at index 1.
    m_hal.storageBitDepths = {Depth(16, VEMTUID_YCC_422_16), Depth(16, VEMTUID_BGRA_RAW_32), Depth(32), Depth(3)};
    ASSERT_EQ(KQInitBitDepthComboBox(m_combo.get(), &m_format, KQBDCOMBOFILTER_NONE, &m_hal), S_OK);
    EXPECT_EQ(Items(*m_combo), (QStringList{QStringLiteral("16 bits"), QStringLiteral("32 bits float"), QStringLiteral("8 bits")}));
    KQHwStorageType chosen{};
    ASSERT_EQ(KQGetSelectedBitDepth(m_combo.get(), &chosen), S_OK);
    EXPECT_EQ(chosen.dwBitDepth, 16u);
    // The format tells the two 16-bit records apart: the first one, YCC, is the one that was kept.
    EXPECT_EQ(chosen.idImageFormat, VEMTUID_YCC_422_16);

    const KQHwStorageType wanted = Depth(32);
    EXPECT_EQ(KQSetSelectedBitDepth(m_combo.get(), &wanted), S_OK);
    EXPECT_EQ(m_combo->currentIndex(), 1);
    const KQHwStorageType missing = Depth(10);
    // A depth that is not listed still moves the selection, here from index 1 back to 0, and
    // reports this with S_FALSE.
    EXPECT_EQ(KQSetSelectedBitDepth(m_combo.get(), &missing), S_FALSE);
    EXPECT_EQ(m_combo->currentIndex(), 0);
    // This overload takes an index. With three items 0 to 2 are valid, and 3 and -1 are refused.
    EXPECT_EQ(KQSetSelectedBitDepth(m_combo.get(), 2), S_OK);
    EXPECT_EQ(KQSetSelectedBitDepth(m_combo.get(), 3), E_INVALIDARG);
    EXPECT_EQ(KQSetSelectedBitDepth(m_combo.get(), -1), E_INVALIDARG);
}

TEST_F(VideoComboBoxes, ResolutionsAreNamedRelativeToTheStorageFormatAndSelectedByExactSize)
{
    // Records only: the sizes are those the names are given for.
    m_hal.workingResolutions = {MakeFormat(KQVC_HD, 25.0, 1920, 1080, VEMTUID_YCC_422_16, 1),
                                MakeFormat(KQVC_HD, 25.0, 960, 540, VEMTUID_YCC_422_16, 1, KQHWATTR_REDUCED_WORKING_RES),
                                MakeFormat(KQVC_HD, 25.0, 960, 540, VEMTUID_BGRA_RAW_32, 1, KQHWATTR_REDUCED_WORKING_RES)};
    tagKQHwVideoStorageFormat storage{};
    storage.dwSize = sizeof storage;
    storage.format = m_hal.workingResolutions[0];
    // Names come from the ratio to the storage size: 1920 of 1920 is "Full" and 960 of 1920 is
    // "Half". The third record repeats the size of the second in another pixel format and adds no
    // item.
    ASSERT_EQ(KQInitResolutionComboBox(m_combo.get(), &storage, &m_hal), S_OK);
    EXPECT_EQ(Items(*m_combo), (QStringList{QStringLiteral("Full"), QStringLiteral("Half")}));

    const tagKQRESOLUTION half{960.0, 540.0};
    EXPECT_EQ(KQSetSelectedResolution(m_combo.get(), &half), S_OK);
    tagKQRESOLUTION chosen{};
    ASSERT_EQ(KQGetSelectedResolution(m_combo.get(), &chosen), S_OK);
    EXPECT_EQ(chosen.width, 960.0);
    EXPECT_EQ(chosen.height, 540.0);

    // One pixel off in width. There is no search for the nearest size: the selection goes from
    // "Half" back to index 0 with S_FALSE.
    const tagKQRESOLUTION unknown{961.0, 540.0};
    EXPECT_EQ(KQSetSelectedResolution(m_combo.get(), &unknown), S_FALSE);
    EXPECT_EQ(m_combo->currentIndex(), 0);
    EXPECT_EQ(KQTermResolutionComboBox(m_combo.get()), S_OK);
    EXPECT_EQ(m_combo->count(), 0);
}

TEST_F(VideoComboBoxes, EmptyListsAndWrongHandlesAreRefused)
{
    // The box was never initialised, so there is no list to end. That is S_FALSE, whereas reading
    // or setting a selection in the same state is E_UNEXPECTED.
    EXPECT_EQ(KQTermBitDepthComboBox(m_combo.get()), S_FALSE);
    EXPECT_EQ(KQTermResolutionComboBox(m_combo.get()), S_FALSE);
    KQHwStorageType depth = Depth(8);
    tagKQRESOLUTION resolution{64, 36};
    EXPECT_EQ(KQGetSelectedBitDepth(m_combo.get(), &depth), E_UNEXPECTED);
    EXPECT_EQ(KQSetSelectedBitDepth(m_combo.get(), &depth), E_UNEXPECTED);
    // The literal 0 is an int and so picks the index overload, not the one taking a pointer to a
    // resolution.
    EXPECT_EQ(KQSetSelectedResolution(m_combo.get(), 0), E_UNEXPECTED);
    EXPECT_EQ(KQGetSelectedResolution(m_combo.get(), &resolution), E_UNEXPECTED);

    // A valid widget of the wrong kind gives E_FAIL, which keeps it apart from a null handle or
    // null argument, answered with E_POINTER.
    QLabel notACombo;
    EXPECT_EQ(KQInitBitDepthComboBox(&notACombo, &m_format, KQBDCOMBOFILTER_NONE, &m_hal), E_FAIL);
    EXPECT_EQ(KQTermResolutionComboBox(&notACombo), E_FAIL);
    EXPECT_EQ(KQGetSelectedBitDepth(&notACombo, &depth), E_FAIL);
    EXPECT_EQ(KQInitBitDepthComboBox(nullptr, &m_format, KQBDCOMBOFILTER_NONE, &m_hal), E_POINTER);
    EXPECT_EQ(KQInitBitDepthComboBox(m_combo.get(), nullptr, KQBDCOMBOFILTER_NONE, &m_hal), E_POINTER);
    EXPECT_EQ(KQSetSelectedResolution(nullptr, 0), E_POINTER);
    EXPECT_EQ(KQGetSelectedBitDepth(m_combo.get(), nullptr), E_POINTER);
}

TEST_F(VideoComboBoxes, HalFailureLeavesAnEmptyListAndNoItemData)
{
    FailingHal hal;
    // The HAL's own error code comes back unchanged, and the 8-bit and 16-bit records received
    // before it must not remain as items.
    EXPECT_EQ(KQInitBitDepthComboBox(m_combo.get(), &m_format, KQBDCOMBOFILTER_NONE, &hal), E_ACCESSDENIED);
    EXPECT_EQ(m_combo->count(), 0); // the leak check finds nothing of the two records it had
}

} // namespace
