/*
 * Reads colour settings for R3D clips from three kinds of XML sidecar and writes the property-list
 * kind. SidecarReaderFor picks a reader by file ending; its ReadSidecar loads the whole document,
 * walks to the settings and passes each entry to ReadKey or ReadPreferenceKey, which choose the
 * field by name. Entries with unknown names are skipped, and fields that no entry names are mostly
 * left as the caller filled them, so defaults belong in the structure before the call. A failed
 * read can leave some fields already changed.
 */
#include "red/red_sidecar.h"

#include <platform/file.h>
#include <platform/text.h>

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <cwctype>

namespace harlen::red {

namespace {

// Key and tag names are matched without regard to case, so "kneeX" in a property list and "kneex"
// in another file both find their entry.
bool sameKey(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// False for a file that cannot be opened and for XML that does not parse. The cast suits both the
// bool and the result object that setContent returns in different Qt releases.
bool loadDocument(const std::string& path, QDomDocument& document)
{
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return static_cast<bool>(document.setContent(file.readAll()));
}

// The float field of a property-list key, or null for a key that is not one.
float* plistFloatField(const QString& key, tagKQRedSettingValues* v, float* blackLevel)
{
    struct Row {
        const char* key;
        float* field;
    };
    // lumaCurve holds five points as x and y pairs: black at 0, toe at 2, mid at 4, knee at 6,
    // white at 8. WriteSidecar and curvePoint use the same layout, so the three must change
    // together. The table is built on each call because it holds addresses inside the caller's
    // structure.
    const Row rows[] = {{"DRX", &v->drx},
                        {"blackLevel", blackLevel},
                        {"blackX", &v->lumaCurve[0]},
                        {"blackY", &v->lumaCurve[1]},
                        {"blue", &v->blueGain},
                        {"brightness", &v->brightness},
                        {"contrast", &v->contrast},
                        {"exposure", &v->exposure},
                        {"green", &v->greenGain},
                        {"kelvin", &v->kelvin},
                        {"kneeX", &v->lumaCurve[6]},
                        {"kneeY", &v->lumaCurve[7]},
                        {"midX", &v->lumaCurve[4]},
                        {"midY", &v->lumaCurve[5]},
                        {"red", &v->redGain},
                        {"saturation", &v->saturation},
                        {"tint", &v->tint},
                        {"toeX", &v->lumaCurve[2]},
                        {"toeY", &v->lumaCurve[3]},
                        {"whiteX", &v->lumaCurve[8]},
                        {"whiteY", &v->lumaCurve[9]}};
    for (const Row& row : rows)
        if (sameKey(key, row.key))
            return row.field;
    return nullptr;
}

// Translates a code from the file's preferences into the number the settings structure uses. Codes
// are matched exactly, and one that is not listed falls to the key's default instead of failing.
LONG mapPreference(const QString& key, LONG value, bool* known)
{
    *known = true;
    if (sameKey(key, "colourSpace"))
        return value == 11 ? 2 : value == 13 ? 1 : 0;
    // Code 14 becomes 2 and -1 becomes 0, while an unlisted code such as 7 becomes 1.
    if (sameKey(key, "gammaType"))
        return value == 3 ? 3 : value == 5 ? 4 : value == 14 ? 2 : value == -1 ? 0 : 1;
    if (sameKey(key, "detail"))
        return value == 1 ? 0 : value == 8 ? 1 : 2;
    if (sameKey(key, "sharpenStrength"))
        return value == 20 ? 1 : value == 50 ? 2 : value == 100 ? 3 : 0;
    // The results run against the codes: 10 gives 6 and 1000 gives 1. Nothing is rounded to the
    // nearest step, so 300 gives 0, not 3.
    if (sameKey(key, "CNR")) {
        switch (value) {
        case 10: return 6;
        case 50: return 5;
        case 100: return 4;
        case 250: return 3;
        case 500: return 2;
        case 1000: return 1;
        default: return 0;
        }
    }
    *known = false;
    return 0;
}

// The index of a curve point's name, or -1.
int curvePoint(const QString& name)
{
    // The position in this list is the index into a curve of ten floats: "kneeY" is 7, the y value
    // of the fourth point.
    static const char* const kPoints[] = {"blackx", "blacky", "toex",  "toey",   "midx",
                                          "midy",   "kneex",  "kneey", "whitex", "whitey"};
    for (int i = 0; i < 10; ++i)
        if (sameKey(name, kPoints[i]))
            return i;
    return -1;
}

// The colour index of "red", "green", "blue", or -1.
int colourIndex(const QString& name)
{
    // The same numbers index the gains in ReadGain and the first dimension of liftGammaGain.
    return sameKey(name, "red") ? 0 : sameKey(name, "green") ? 1 : sameKey(name, "blue") ? 2 : -1;
}

} // namespace

RedSettingsPrsr::RedSettingsPrsr(const char* extension) : m_extension{}
{
    platform::CopyTextToField(extension, m_extension, platform::FieldFit::Cut);
}

bool RedSettingsPrsr::GetExtension(char* buffer, int size) const
{
    // An extension such as ".RLX" takes four characters and a closing zero, so a buffer under five
    // is refused instead of receiving a shortened one.
    if (!buffer || size < 5)
        return false;
    // strnlen keeps the read inside m_extension even if the field is full and has no closing zero.
    platform::CopyTextToField(std::string_view(m_extension, ::strnlen(m_extension, sizeof m_extension)), buffer,
                              static_cast<std::size_t>(size), platform::FieldFit::Cut);
    return true;
}

// Takes the number from the element's text. sscanf stops at the first character that does not fit,
// so "1.5 stops" reads as 1.5. Text that does not begin with a number returns false and leaves out
// unchanged.
bool RedSettingsPrsr::ReadFloat(const QDomElement& value, float* out)
{
    const QByteArray text = value.text().toUtf8();
    float read = 0.0f;
    if (std::sscanf(text.constData(), "%f", &read) != 1)
        return false;
    *out = read;
    return true;
}

bool RedSettingsPrsr::ReadInteger(const QDomElement& value, LONG* out)
{
    const QByteArray text = value.text().toUtf8();
    // Read into an int because %d needs exactly that type; LONG is assigned only after success.
    // Text such as "12.7" gives 12.
    int read = 0;
    if (std::sscanf(text.constData(), "%d", &read) != 1)
        return false;
    *out = read;
    return true;
}

bool RedSettingsPrsr::ReadBool(const QDomElement& value, bool* out)
{
    const QString text = value.text();
    // Empty text counts as success and keeps the caller's value; any other text except true or
    // false is a failure.
    if (text.isEmpty())
        return true;
    if (sameKey(text, "true"))
        *out = true;
    else if (sameKey(text, "false"))
        *out = false;
    else
        return false;
    return true;
}

bool RedSettingsPrsr::ReadKey(const QString& key, const QDomElement& value, tagKQRedSettingValues* values,
                              float* blackLevel)
{
    float* field = plistFloatField(key, values, blackLevel);
    // An unknown key is a success with nothing stored. Only a known key with an unreadable number
    // returns false, which ends the reading in ReadPairs.
    return !field || ReadFloat(value, field);
}

bool RedSettingsPrsr::ReadPreferenceKey(const QString& key, const QDomElement& value, tagKQRedSettingValues* values,
                                        float*)
{
    // Runs parallel to kKeys below: entry 3, "sharpenStrength", goes to olpfCompensation, where a
    // file value of 50 is stored as 2. A key added to one list needs its partner at the same place
    // in the other, and a case in mapPreference.
    LONG* fields[] = {&values->colorSpace, &values->gammaCurve, &values->debayerDetail, &values->olpfCompensation,
                      &values->denoise};
    static const char* const kKeys[] = {"colourSpace", "gammaType", "detail", "sharpenStrength", "CNR"};
    for (int i = 0; i < 5; ++i) {
        if (!sameKey(key, kKeys[i]))
            continue;
        LONG read = 0;
        // Read into a local first, so an unreadable number leaves the field as it was.
        if (!ReadInteger(value, &read))
            return false;
        bool known = false;
        *fields[i] = mapPreference(key, read, &known);
        return true;
    }
    return true;
}

// A property-list dict holds its keys and values as alternating siblings, so the walk goes two
// elements at a time. An empty dict succeeds. The flag chooses between plain float settings and
// coded preferences.
bool RedSettingsPrsr::ReadPairs(const QDomElement& dict, tagKQRedSettingValues* values, float* blackLevel,
                                bool preferences)
{
    for (QDomElement key = dict.firstChildElement(); !key.isNull();) {
        const QDomElement value = key.nextSiblingElement();
        // A last key without a value means the pairs are out of step, and the read fails. Pairs
        // before it have already been stored.
        if (value.isNull())
            return false;
        const bool applied = preferences ? ReadPreferenceKey(key.text(), value, values, blackLevel)
                                         : ReadKey(key.text(), value, values, blackLevel);
        if (!applied)
            return false;
        key = value.nextSiblingElement();
    }
    return true;
}

RedRLX::RedRLX() : RedSettingsPrsr(".RLX")
{
}

bool RedRLX::ReadSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel)
{
    if (!values || !blackLevel)
        return false;
    QDomDocument document;
    if (!loadDocument(path, document))
        return false;
    // Asking a null element for a child gives another null element, so one check covers a missing
    // plist as well as a missing dict.
    const QDomElement dict = document.firstChildElement("plist").firstChildElement("dict");
    if (dict.isNull())
        return false;
    return ReadPairs(dict, values, blackLevel, false);
}

// Writes the keys that plistFloatField knows, so ReadSidecar can read the file back, plus three
// fixed entries that the reader skips as unknown. Settings outside the table, such as iso and
// colorSpace, are not written.
bool RedRLX::WriteSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel)
{
    if (!values || !blackLevel)
        return false;
    // Written into a partial file this call makes, through its descriptor, and named when whole.
    platform::WholeFileWriter out(platform::FromNativePath(path));
    std::FILE* file = out.OpenStream();
    if (!file)
        return false;
    const tagKQRedSettingValues& v = *values;
    struct Line {
        const char* key;
        const float* value; // null: the fixed text below
        const char* fixed;
    };
    // value and fixed are alternatives: an entry has one and leaves the other null.
    const Line lines[] = {{"DRX", &v.drx, nullptr},
                          {"blackLevel", blackLevel, nullptr},
                          {"blackX", &v.lumaCurve[0], nullptr},
                          {"blackY", &v.lumaCurve[1], nullptr},
                          {"blue", &v.blueGain, nullptr},
                          {"brightness", &v.brightness, nullptr},
                          {"contrast", &v.contrast, nullptr},
                          {"curveActive", nullptr, "<true/>"},
                          {"exposure", &v.exposure, nullptr},
                          {"green", &v.greenGain, nullptr},
                          {"inputBlackX", nullptr, "<real>0.0</real>"},
                          {"inputWhiteX", nullptr, "<real>1</real>"},
                          {"kelvin", &v.kelvin, nullptr},
                          {"kneeX", &v.lumaCurve[6], nullptr},
                          {"kneeY", &v.lumaCurve[7], nullptr},
                          {"midX", &v.lumaCurve[4], nullptr},
                          {"midY", &v.lumaCurve[5], nullptr},
                          {"red", &v.redGain, nullptr},
                          {"saturation", &v.saturation, nullptr},
                          {"tint", &v.tint, nullptr},
                          {"toeX", &v.lumaCurve[2], nullptr},
                          {"toeY", &v.lumaCurve[3], nullptr},
                          {"whiteX", &v.lumaCurve[8], nullptr},
                          {"whiteY", &v.lumaCurve[9], nullptr}};
    bool ok = std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         "<plist version=\"1.0\">\n<dict>\n",
                         file) >= 0;
    for (const Line& line : lines) {
        // Once a write fails, ok stays false and the later ones are skipped, but the stream is
        // still flushed and closed below.
        ok = ok && std::fprintf(file, "\t<key>%s</key>\n", line.key) > 0;
        // %f keeps six decimals: 5600 is written as 5600.000000 and 0.1234567 as 0.123457.
        if (line.value)
            ok = ok && std::fprintf(file, "\t<real>%f</real>\n", static_cast<double>(*line.value)) > 0;
        else
            ok = ok && std::fprintf(file, "\t%s\n", line.fixed) > 0;
    }
    ok = ok && std::fputs("</dict>\n</plist>\n", file) >= 0;
    // A file that could not be written whole never takes the name.
    ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
    // The stream is closed whether or not the writes worked. fclose can itself report a failed
    // write, so its result is taken in before Commit is considered.
    if (std::fclose(file) != 0)
        ok = false;
    return ok && out.Commit();
}

RedRSX::RedRSX() : RedRLX(".RSX")
{
}

// Expects a top dict whose first key is followed by an inner dict. That inner dict starts with the
// key ISO and its integer, then has a dict of float settings, and a key named preferences with a
// dict of coded values. Each part is required; if one is missing the read fails.
bool RedRSX::ReadSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel)
{
    if (!values || !blackLevel)
        return false;
    QDomDocument document;
    if (!loadDocument(path, document))
        return false;
    // Set as soon as the XML has parsed, so it is changed even when a later check fails.
    values->colorVersion = 1;
    const QDomElement top = document.firstChildElement("plist").firstChildElement("dict");
    // The first key's own text is not checked; the dict that follows it is taken whatever it is
    // called.
    const QDomElement current = top.firstChildElement("key").nextSiblingElement("dict");
    if (current.isNull())
        return false;
    // ISO must be the very first key, in capitals: unlike the settings keys, this comparison heeds
    // case.
    const QDomElement isoKey = current.firstChildElement("key");
    if (isoKey.isNull() || isoKey.text() != QLatin1String("ISO"))
        return false;
    const QDomElement isoValue = isoKey.nextSiblingElement();
    if (isoValue.isNull() || isoValue.tagName() != QLatin1String("integer") || !ReadInteger(isoValue, &values->iso))
        return false;
    // The next dict after the ISO key is taken as the float settings, without looking at the key
    // that names it.
    const QDomElement metadata = isoKey.nextSiblingElement("dict");
    if (metadata.isNull() || !ReadPairs(metadata, values, blackLevel, false))
        return false;
    // Only key elements are visited, so values in between are passed over. The name must match
    // exactly, and reaching the end without it fails the read.
    QDomElement preferences = isoKey.nextSiblingElement("key");
    while (!preferences.isNull() && preferences.text() != QLatin1String("preferences"))
        preferences = preferences.nextSiblingElement("key");
    if (preferences.isNull())
        return false;
    // The element right after the key must be the dict itself; a dict further on is not accepted.
    const QDomElement dict = preferences.nextSiblingElement();
    if (dict.isNull() || dict.tagName() != QLatin1String("dict"))
        return false;
    return ReadPairs(dict, values, blackLevel, true);
}

RedRMD::RedRMD() : RedSettingsPrsr(".RMD")
{
}

// This format keeps numbers in a value attribute instead of the text. The whole trimmed attribute
// must be a number: " 1.5 " reads as 1.5, but "1.5x" fails. A failure, or a missing attribute,
// stores 0 in out, where the property-list version leaves it alone.
bool RedRMD::ReadFloat(const QDomElement& value, float* out)
{
    bool ok = false;
    const float read = value.hasAttribute("value") ? value.attribute("value").trimmed().toFloat(&ok) : 0.0f;
    *out = ok ? read : 0.0f;
    return ok;
}

// As with floats, a failure stores 0. toInt takes whole numbers only, so "800" is read but "800.0"
// is refused.
bool RedRMD::ReadInteger(const QDomElement& value, LONG* out)
{
    bool ok = false;
    const int read = value.hasAttribute("value") ? value.attribute("value").trimmed().toInt(&ok) : 0;
    *out = ok ? read : 0;
    return ok;
}

bool RedRMD::ReadBool(const QDomElement& value, bool* out)
{
    // A missing attribute gives an empty string, which matches neither word; it returns false and
    // keeps the caller's value.
    const QString text = value.attribute("value");
    if (sameKey(text, "true"))
        *out = true;
    else if (sameKey(text, "false"))
        *out = false;
    else
        return false;
    return true;
}

// A bad colour does not stop the loop: the others are still read, the bad one becomes 0 and the
// result is false. Colours without an element keep their value.
bool RedRMD::ReadGain(const QDomElement& group, tagKQRedSettingValues* v)
{
    float* gains[] = {&v->redGain, &v->greenGain, &v->blueGain};
    bool ok = true;
    for (QDomElement child = group.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const int colour = colourIndex(child.tagName());
        if (colour >= 0 && !ReadFloat(child, gains[colour]))
            ok = false;
    }
    return ok;
}

// curve must have room for ten floats, because curvePoint gives indexes up to 9. Tags that name no
// point are skipped, and a bad point does not keep the rest from being read.
bool RedRMD::ReadCurve(const QDomElement& group, float* curve)
{
    bool ok = true;
    for (QDomElement child = group.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const int point = curvePoint(child.tagName());
        if (point >= 0 && !ReadFloat(child, &curve[point]))
            ok = false;
    }
    return ok;
}

// liftGammaGain is indexed by colour first and part second, with lift 0, gamma 1 and gain 2, so
// green gamma is [1][1].
bool RedRMD::ReadLiftGammaGain(const QDomElement& group, tagKQRedSettingValues* v)
{
    static const char* const kParts[] = {"lift", "gamma", "gain"};
    bool ok = true;
    for (QDomElement part = group.firstChildElement(); !part.isNull(); part = part.nextSiblingElement()) {
        int which = -1;
        for (int k = 0; k < 3; ++k)
            if (sameKey(part.tagName(), kParts[k]))
                which = k;
        if (which < 0)
            continue;
        // Starts from the present values, so a colour without an element keeps its value and still
        // receives the overall amount: a green gain of 1.0 with an overall of 0.2 becomes 1.2.
        float colours[3] = {v->liftGammaGain[0][which], v->liftGammaGain[1][which], v->liftGammaGain[2][which]};
        float overall = 0.0f;
        for (QDomElement child = part.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const int colour = colourIndex(child.tagName());
            // ReadFloat stands before ok so that it runs even after an earlier failure.
            if (colour >= 0)
                ok = ReadFloat(child, &colours[colour]) && ok;
            else if (sameKey(child.tagName(), "overall"))
                ok = ReadFloat(child, &overall) && ok;
        }
        // Overall is added only after all children are read, so its place among them does not
        // matter. Red 0.1 with overall 0.05 gives 0.15.
        for (int c = 0; c < 3; ++c)
            v->liftGammaGain[c][which] = colours[c] + overall;
    }
    return ok;
}

// Here the tag name is the key. Simple numbers go straight to a field, while gain, the curves and
// liftgammagain hold child elements and go to their own readers. An unknown tag returns true, so
// files with further settings still load.
bool RedRMD::ReadKey(const QString& key, const QDomElement& value, tagKQRedSettingValues* v, float*)
{
    LONG number = 0;
    if (sameKey(key, "iso"))
        return ReadInteger(value, &v->iso);
    if (sameKey(key, "colorspace")) {
        if (!ReadInteger(value, &number))
            return false;
        // 0 to 3 are stored as they are and 101 is stored as 0. Any other number leaves colorSpace
        // at its earlier value and is still a success.
        if (number >= 0 && number <= 3)
            v->colorSpace = number;
        else if (number == 101)
            v->colorSpace = 0;
        return true;
    }
    if (sameKey(key, "gammaspace")) {
        if (!ReadInteger(value, &number))
            return false;
        // Unlike colorspace, a number outside the accepted set replaces the field: 7 stays 7, but
        // 5 becomes 1.
        const bool kept = (number >= 0 && number <= 4) || number == 7;
        v->gammaCurve = kept ? number : 1;
        return true;
    }
    if (sameKey(key, "sharpness"))
        return ReadInteger(value, &v->olpfCompensation);
    if (sameKey(key, "denoise"))
        return ReadInteger(value, &v->denoise);
    struct Row {
        const char* name;
        float* field;
    };
    const Row floats[] = {{"DRX", &v->drx},
                          {"flut", &v->flut},
                          {"shadow", &v->shadow},
                          {"kelvin", &v->kelvin},
                          {"tint", &v->tint},
                          {"saturation", &v->saturation},
                          {"brightness", &v->brightness},
                          {"contrast", &v->contrast},
                          {"exposurecompensation", &v->exposure}};
    for (const Row& row : floats)
        if (sameKey(key, row.name))
            return ReadFloat(value, row.field);
    if (sameKey(key, "gain"))
        return ReadGain(value, v);
    // Here field points at the first of a curve's ten floats, not at a single value.
    const Row curves[] = {{"lumacurve", v->lumaCurve},
                          {"redcurve", v->redCurve},
                          {"greencurve", v->greenCurve},
                          {"bluecurve", v->blueCurve}};
    for (const Row& row : curves)
        if (sameKey(key, row.name))
            return ReadCurve(value, row.field);
    if (sameKey(key, "liftgammagain"))
        return ReadLiftGammaGain(value, v);
    return true;
}

// The primary element names a look by id, and the settings are the children of the first module in
// that look. Other looks and later modules are not read.
bool RedRMD::ReadSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel)
{
    if (!values || !blackLevel)
        return false;
    QDomDocument document;
    if (!loadDocument(path, document))
        return false;
    // Set before the structure is checked, so it changes even if no look is found.
    values->colorVersion = 2;
    const QDomElement primary =
        document.firstChildElement("sidecar").firstChildElement("looks").firstChildElement("primary");
    if (primary.isNull())
        return false;
    const QString name = primary.attribute("value");
    // The looklist is a later sibling of primary. With a primary value of "2", the search stops at
    // the first look whose id is "2"; the comparison heeds case.
    QDomElement look = primary.nextSiblingElement("looklist").firstChildElement("look");
    while (!look.isNull() && look.attribute("id") != name)
        look = look.nextSiblingElement("look");
    if (look.isNull())
        return false;
    const QDomElement module = look.firstChildElement("lookmodules").firstChildElement("module");
    if (module.isNull())
        return false;
    // The first entry that cannot be read ends the loop; those before it have already been stored.
    for (QDomElement item = module.firstChildElement(); !item.isNull(); item = item.nextSiblingElement())
        if (!ReadKey(item.tagName(), item, values, blackLevel))
            return false;
    return true;
}

// Writing this format is not supported: it returns false and touches neither the path nor the
// values.
bool RedRMD::WriteSidecar(const std::string&, tagKQRedSettingValues*, float*)
{
    return false;
}

// Gives a reader the caller owns, or null for any other ending, so the result must be checked
// before use. "A001.RMD" is lowered to ".rmd" and gets a RedRMD.
std::unique_ptr<RedSettingsPrsr> SidecarReaderFor(const std::wstring& path)
{
    // Without this check size() - 4 would wrap round for a shorter path and substr would throw.
    if (path.size() < 4)
        return nullptr;
    std::wstring ending = path.substr(path.size() - 4);
    for (wchar_t& c : ending)
        c = static_cast<wchar_t>(std::towlower(c));
    if (ending == L".rlx")
        return std::make_unique<RedRLX>();
    if (ending == L".rmd")
        return std::make_unique<RedRMD>();
    if (ending == L".rsx")
        return std::make_unique<RedRSX>();
    return nullptr;
}

} // namespace harlen::red
