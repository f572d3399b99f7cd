// The selection state shared by the lower-HAL control and its proxies, and
// the enumerator over the table of which lower HAL serves which format.
#include <fennix/low_hal.h>

#include <platform/simple_object.h>

#include <cmath>
#include <mutex>
#include <new>

namespace fennix {
namespace {

// The index is the position of the serving lower HAL in the control's sorted list, not a lasting
// identifier.
struct FormatEntry {
    tagKQHwVideoFormat format;
    LONG index;
};

// Flag of a format that a lower HAL offers only as a second choice.
constexpr DWORD kSecondChoiceFlag = 0x1000;

// One record serves the whole process, so the control and the proxies agree without pointers to
// each other. The lock guards all the other fields; a current index of -1 means that none is
// chosen.
struct SharedState {
    std::mutex lock;
    LONG instances = 0;
    LONG lowerHals = 0;
    LONG current = -1;
    std::vector<FormatEntry> formats;
};

// The state is built on first use, which the language makes safe across threads. Later access is
// not, so callers take the lock themselves.
SharedState& State()
{
    static SharedState state;
    return state;
}

LONG RateKey(double rate)
{
    return static_cast<LONG>(rate * 100.0);
}

// The enumerator walks its own copy of the formats, so later changes to the shared table neither
// disturb it nor show up in it.
class CLowHalVideoFormatsEnum final
    : public platform::CountedObject<E_INVALIDARG, IKQHwEnumVideoFormats, IID_IKQHwEnumVideoFormats> {
public:
    explicit CLowHalVideoFormatsEnum(std::vector<tagKQHwVideoFormat> formats)
        : m_formats(std::move(formats)), m_position(m_formats.empty() ? -1 : 0)
    {
    }
    // With three formats, a first request for two copies two and answers S_OK; a second copies one
    // and answers S_FALSE. Null records copy nothing, and the fetched count is optional.
    STDMETHODIMP Next(ULONG count, tagKQHwVideoFormat* records, ULONG* fetched) override
    {
        ULONG copied = 0;
        if (records) {
            while (copied < count && m_position >= 0 && m_position < static_cast<LONG>(m_formats.size()))
                records[copied++] = m_formats[m_position++];
        }
        if (fetched)
            *fetched = copied;
        return copied == count ? S_OK : S_FALSE;
    }
    // The position may run past the end: Next checks it before a copy and then delivers nothing.
    STDMETHODIMP Skip(ULONG count) override
    {
        m_position += static_cast<LONG>(count);
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_position = m_formats.empty() ? -1 : 0;
        return m_formats.empty() ? S_FALSE : S_OK;
    }
    STDMETHODIMP Clone(IKQHwEnumVideoFormats**) override { return E_NOTIMPL; }

private:
    std::vector<tagKQHwVideoFormat> m_formats;
    LONG m_position;
};

} // namespace

// Only the attribute bits from 20 up take part, so the second-choice flag, 0x1000, does not make
// two offers different. Aspect ratios compare as written: 4/3 and 8/6 are not equal.
bool SameVideoFormat(const tagKQHwVideoFormat& a, const tagKQHwVideoFormat& b)
{
    return RateKey(a.dFrameRate) == RateKey(b.dFrameRate) && a.videoConfig == b.videoConfig && a.dwWidth == b.dwWidth &&
           a.dwHeight == b.dwHeight && a.fieldDominance == b.fieldDominance &&
           a.dwAspectNumerator == b.dwAspectNumerator && a.dwAspectDenominator == b.dwAspectDenominator &&
           a.idImageFormat == b.idImageFormat && (a.dwAttributes >> 20) == (b.dwAttributes >> 20);
}

CLowHalManager::CLowHalManager()
{
    std::lock_guard hold(State().lock);
    ++State().instances;
}

// The last object to go clears the selection and the table, so the next one starts without indexes
// into a list that is gone.
CLowHalManager::~CLowHalManager()
{
    SharedState& s = State();
    std::lock_guard hold(s.lock);
    if (--s.instances == 0) {
        s.lowerHals = 0;
        s.current = -1;
        s.formats.clear();
    }
}

LONG CLowHalManager::CurrentIndex()
{
    std::lock_guard hold(State().lock);
    return State().current;
}

LONG CLowHalManager::LowerHalCount()
{
    std::lock_guard hold(State().lock);
    return State().lowerHals;
}

void CLowHalManager::SetCurrentIndex(LONG index)
{
    std::lock_guard hold(State().lock);
    State().current = index;
}

void CLowHalManager::SetLowerHalCount(LONG count)
{
    std::lock_guard hold(State().lock);
    State().lowerHals = count;
}

// Null gives -1 even with a single lower HAL. With just one, or for a videoConfig of 1, the
// current index is returned without a look at the table, so that answer can be -1 too when none is
// chosen.
LONG CLowHalManager::FindLowerHalForFormat(const tagKQHwVideoFormat* format)
{
    SharedState& s = State();
    std::lock_guard hold(s.lock);
    if (!format)
        return -1;
    if (s.lowerHals == 1 || format->videoConfig == 1)
        return s.current;
    for (const FormatEntry& entry : s.formats)
        if (SameVideoFormat(entry.format, *format))
            return entry.index;
    return -1;
}

HRESULT CLowHalManager::AddFormats(IKQHwEnumVideoFormats* formats, LONG index)
{
    // The range check has to come before the lock, because LowerHalCount takes the same mutex,
    // which is not recursive. The count must already include this lower HAL, or its formats are
    // refused.
    if (!formats || index < 0 || index >= LowerHalCount())
        return E_INVALIDARG;
    SharedState& s = State();
    std::lock_guard hold(s.lock);
    // The first list to arrive in an empty table goes in without comparison; its entries all carry
    // the same index.
    const bool wasEmpty = s.formats.empty();
    // The enumerator runs while the lock is held, so it must not call back into this class.
    formats->Reset();
    tagKQHwVideoFormat format{};
    ULONG fetched = 0;
    while (formats->Next(1, &format, &fetched) == S_OK && fetched == 1) {
        FormatEntry* equal = nullptr;
        if (!wasEmpty)
            for (FormatEntry& entry : s.formats)
                if (SameVideoFormat(entry.format, format)) {
                    equal = &entry;
                    break;
                }
        if (!equal) {
            s.formats.push_back({format, index});
            continue;
        }
        // A stored second choice of index 0 gives way to a first choice of index 1. Between two
        // first choices, index 0 replaces a stored index 1, but not the other way round.
        const bool oldSecond = equal->format.dwAttributes & kSecondChoiceFlag;
        const bool newSecond = format.dwAttributes & kSecondChoiceFlag;
        // A first-choice offer beats a second-choice one; between equals the more preferred lower HAL wins.
        if ((oldSecond != newSecond && !newSecond) || (oldSecond == newSecond && index < equal->index))
            *equal = {format, index};
    }
    return S_OK;
}

// The lock is held only for the copy. The caller owns the enumerator, which may be empty; null
// means that it could not be allocated.
IKQHwEnumVideoFormats* CLowHalManager::EnumVideoFormats()
{
    std::vector<tagKQHwVideoFormat> copy;
    {
        std::lock_guard hold(State().lock);
        copy.reserve(State().formats.size());
        for (const FormatEntry& entry : State().formats)
            copy.push_back(entry.format);
    }
    return new (std::nothrow) CLowHalVideoFormatsEnum(std::move(copy));
}

} // namespace fennix
