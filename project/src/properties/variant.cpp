/*
 * Holds one value of several types in a boost::variant and converts it on request to a number, a
 * truth value, text, an edge code, a time or a preset pointer. The number, text and equality
 * conversions are visitors that boost::apply_visitor dispatches on the type held, so a new
 * alternative needs an overload in ToInt and ToText. The conversions to edge code, time and preset
 * look at the held type directly and fall back to an empty, undefined or null result. None of them
 * changes the stored value.
 */
#include <quaymark/variant.h>

#include "time_text.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <sstream>

namespace Quaymark {
namespace {

constexpr int kEdgeCodeTextSize = 40;
const std::wstring kNoKeyNumber = L"** KeyNumber N/A **";
const std::wstring kNoTimeCode = L"** TimeCode N/A **";

tagEDGECODE EmptyEdgeCode()
{
    return HJ::EdgeCode().GetRecord();
}

// The low 32 bits of a count, as a 32-bit integer.
int CutTo32Bits(long long value)
{
    // Going through unsigned types makes the cut a plain modulo 2^32: 4294967297 gives 1, and
    // 4294967295 gives -1.
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(value)));
}

std::size_t PrefixLength(const tagEDGECODE& e)
{
    // The text may fill its array with no terminator, so the search stops at the array's end.
    return wcsnlen(e.text, sizeof e.text / sizeof e.text[0]);
}

struct ToInt : boost::static_visitor<int> {
    int operator()(int v) const { return v; }
    int operator()(const std::wstring& v) const
    {
        // A number beyond the int range reads as the nearest int, as the stream stores it.
        std::wistringstream in(v);
        // Leading blanks are skipped and reading stops at the first character that fits no number:
        // "12 frames" gives 12, and "abc" gives 0.
        int value = 0;
        in >> value;
        return value;
    }
    int operator()(const tagEDGECODE& v) const { return CutTo32Bits(HJ::EdgeCode(v).GetNbFrames()); }
    int operator()(const tagKQTIME& v) const
    {
        // The undefined time has no count; it reads as 0 rather than an arbitrary minimum.
        const CKQTime time(v);
        if (time.IsUndefined())
            return 0;
        return static_cast<int>(static_cast<LONG>(time));
    }
    int operator()(bool v) const { return v ? 1 : 0; }
    int operator()(double v) const
    {
        // NaN fails both range tests below and would reach the cast, which is undefined for it.
        if (std::isnan(v))
            return 0;
        if (v >= static_cast<double>(INT_MAX))
            return INT_MAX;
        if (v <= static_cast<double>(INT_MIN))
            return INT_MIN;
        // Only values strictly inside the int range get here, and the cast drops the fraction: 2.9
        // gives 2 and -2.9 gives -2.
        return static_cast<int>(v);
    }
    int operator()(const boost::shared_ptr<QZOutputPreset>& v) const { return v ? 1 : 0; }
};

struct ToText : boost::static_visitor<std::wstring> {
    std::wstring operator()(int v) const { return std::to_wstring(v); }
    std::wstring operator()(const std::wstring& v) const { return v; }
    std::wstring operator()(const tagEDGECODE& v) const
    {
        wchar_t buffer[kEdgeCodeTextSize] = {};
        if (HJ::EdgeCode(v).GetStringEx(kEdgeCodeTextSize, buffer, true, true, false, false) != 0)
            return kNoKeyNumber;
        return std::wstring(buffer, wcsnlen(buffer, kEdgeCodeTextSize));
    }
    std::wstring operator()(const tagKQTIME& v) const
    {
        const CKQTime time(v);
        if (time.IsUndefined())
            return kNoTimeCode;
        return TimeInItsOwnFormat(time);
    }
    // Digits rather than words, so that the text reads back through ToInt as the same truth value.
    std::wstring operator()(bool v) const { return v ? L"1" : L"0"; }
    std::wstring operator()(double v) const
    {
        std::wostringstream out;
        // The stream's default precision keeps six significant digits, so 0.12345678 becomes
        // "0.123457" and the text may not restore the exact double.
        out << v;
        return out.str();
    }
    std::wstring operator()(const boost::shared_ptr<QZOutputPreset>& v) const
    {
        std::wstring name;
        if (v)
            v->GetName(name);
        return name;
    }
};

// Values of different types are never equal, so int 1 differs from true and from "1". Overload
// resolution prefers the same-type template to the mixed one, and the plain overloads for edge
// codes and times to both. Presets compare by pointer, not by name.
struct Equal : boost::static_visitor<bool> {
    template <class A, class B> bool operator()(const A&, const B&) const { return false; }
    template <class A> bool operator()(const A& a, const A& b) const { return a == b; }
    bool operator()(const tagEDGECODE& a, const tagEDGECODE& b) const
    {
        // The equal-length test comes before wmemcmp, so one length bounds both texts; characters
        // after a terminator do not count.
        return a.format == b.format && a.filmType == b.filmType && a.count == b.count && a.offset == b.offset &&
               PrefixLength(a) == PrefixLength(b) && std::wmemcmp(a.text, b.text, PrefixLength(a)) == 0;
    }
    bool operator()(const tagKQTIME& a, const tagKQTIME& b) const
    {
        return a.seconds == b.seconds && a.ticksPerSecond == b.ticksPerSecond && a.format == b.format;
    }
};

} // namespace

QZVariant::QZVariant() : m_value(0)
{
}
QZVariant::QZVariant(int value) : m_value(value)
{
}
QZVariant::QZVariant(const std::wstring& value) : m_value(value)
{
}
// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a standard conversion and outranks the one to std::wstring. A null pointer becomes empty text.
QZVariant::QZVariant(const wchar_t* value) : m_value(std::wstring(value ? value : L""))
{
}
QZVariant::QZVariant(const tagEDGECODE& value) : m_value(value)
{
}
QZVariant::QZVariant(const tagKQTIME& value) : m_value(value)
{
}
QZVariant::QZVariant(bool value) : m_value(value)
{
}
QZVariant::QZVariant(double value) : m_value(value)
{
}
QZVariant::QZVariant(const boost::shared_ptr<QZOutputPreset>& value) : m_value(value)
{
}
QZVariant::QZVariant(const QZVariant& other) = default;
QZVariant::QZVariant(QZVariant&& other) noexcept = default;
QZVariant& QZVariant::operator=(const QZVariant& other) = default;
QZVariant& QZVariant::operator=(QZVariant&& other) noexcept = default;
QZVariant::~QZVariant() = default;

bool QZVariant::operator==(const QZVariant& other) const
{
    return boost::apply_visitor(Equal(), m_value, other.m_value);
}

int QZVariant::toInt() const
{
    return boost::apply_visitor(ToInt(), m_value);
}

bool QZVariant::toBool() const
{
    // The cases listed here are those where going through toInt could lose the answer: 0.5 is true
    // though it truncates to 0, and a frame count of 4294967296 is true though its low 32 bits are
    // 0. Text takes the default path, so "2" is true while "true" and "abc" are false.
    switch (m_value.which()) {
    case IndexBool: return boost::get<bool>(m_value);
    case IndexDouble: return boost::get<double>(m_value) != 0.0;
    case IndexOutputPreset: return static_cast<bool>(boost::get<boost::shared_ptr<QZOutputPreset>>(m_value));
    case IndexEdgeCode: return HJ::EdgeCode(boost::get<tagEDGECODE>(m_value)).GetNbFrames() != 0;
    default: return toInt() != 0;
    }
}

tagEDGECODE QZVariant::toEDGECODE() const
{
    if (const tagEDGECODE* e = boost::get<tagEDGECODE>(&m_value))
        return *e;
    return EmptyEdgeCode();
}

tagKQTIME QZVariant::toKQTIME() const
{
    if (const tagKQTIME* t = boost::get<tagKQTIME>(&m_value))
        return *t;
    return CKQTime::Undefined;
}

std::wstring QZVariant::toStdWString() const
{
    return boost::apply_visitor(ToText(), m_value);
}

boost::shared_ptr<QZOutputPreset> QZVariant::toQZOutputPresetPtr() const
{
    if (const auto* preset = boost::get<boost::shared_ptr<QZOutputPreset>>(&m_value))
        return *preset;
    boost::shared_ptr<QZOutputPreset> found;
    // Text is taken as a preset's name and looked up at each call, so the answer can change as the
    // manager's presets do. The pointer stays null when no manager is available.
    if (const std::wstring* name = boost::get<std::wstring>(&m_value)) {
        boost::shared_ptr<QZOutputPresetMgr> manager;
        if (GetOutputPresetMgr(manager))
            manager->FindPreset(*name, found);
    }
    return found;
}

bool QZVariant::toTChar(wchar_t* buffer, unsigned int* size) const
{
    if (!size)
        return false;
    const std::wstring text = toStdWString();
    const bool fits = buffer && text.size() < *size / 2;
    if (fits)
        std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<unsigned int>(text.size());
    return fits;
}

} // namespace Quaymark
