// The value of one clip property: an integer, a text, a film edge code, a time, a
// flag, a number or an output preset. Conversions between them never fail; a value
// without a sensible conversion gives a fixed neutral result.
#pragma once

#include <quaymark/output_preset.h>

#include <kestral/time_value.h>
#include <tessel/edgecode.h>

#include <boost/shared_ptr.hpp>
#include <boost/variant.hpp>

#include <string>

namespace Quaymark {

class QZVariant {
public:
    // The alternatives, in their fixed index order.
    using Value =
        boost::variant<int, std::wstring, tagEDGECODE, tagKQTIME, bool, double, boost::shared_ptr<QZOutputPreset>>;
    enum Index { IndexInt = 0, IndexText, IndexEdgeCode, IndexTime, IndexBool, IndexDouble, IndexOutputPreset };

    QZVariant();
    QZVariant(int value);
    QZVariant(const std::wstring& value);
    // A literal is a text, never the flag its pointer would otherwise turn into.
    QZVariant(const wchar_t* value);
    QZVariant(const tagEDGECODE& value);
    QZVariant(const tagKQTIME& value);
    QZVariant(bool value);
    explicit QZVariant(double value);
    QZVariant(const boost::shared_ptr<QZOutputPreset>& value);
    QZVariant(const QZVariant& other);
    QZVariant(QZVariant&& other) noexcept;
    QZVariant& operator=(const QZVariant& other);
    QZVariant& operator=(QZVariant&& other) noexcept;
    virtual ~QZVariant();

    // A variant always holds a value.
    bool Empty() const { return false; }
    int Which() const { return m_value.which(); }

    // Same alternative and equal values; two undefined times are never equal.
    bool operator==(const QZVariant& other) const;
    bool operator!=(const QZVariant& other) const { return !(*this == other); }

    int toInt() const;
    bool toBool() const;
    tagEDGECODE toEDGECODE() const;
    tagKQTIME toKQTIME() const;
    std::wstring toStdWString() const;
    boost::shared_ptr<QZOutputPreset> toQZOutputPresetPtr() const;
    // Copies the display text into buffer when it is shorter than *size / 2;
    // *size becomes the text's length in characters either way. The capacity
    // counts two units a character, as the stored interface does: a buffer of N
    // wide characters is given as 2 * N, never as its sizeof (wchar_t takes four
    // bytes here). Fixed record fields are filled by CopyPropertyText instead.
    bool toTChar(wchar_t* buffer, unsigned int* size) const;

private:
    Value m_value;
};

} // namespace Quaymark
