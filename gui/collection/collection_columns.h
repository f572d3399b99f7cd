// The 30 fixed columns of the clip collection: their ids, view positions, titles
// and descriptions, and the shared rules of the columns that show a property of
// the project library's property dictionary.
#pragma once

#include <quaymark/burnin_preset.h>
#include <quaymark/lut_helper.h>
#include <quaymark/property_set.h>

#include <QMap>
#include <QString>
#include <QVariant>

enum CollectionColumn {
    CLIP_NAME = 0,
    NB_OF_DUPLICATES = 1,
    NB_OF_FRAMES = 2,
    FRAME_INFO = 3,
    FILM_TYPE = 4,
    FOLDER = 5,
    KN_START = 6,
    LUT = 7,
    NAME = 8,
    PROJECT = 9,
    STATUS = 10,
    TAPE_NAME = 11,
    TC_END = 12,
    TC_START = 13,
    SET_FILM_INFO = 14,
    SET_TAPE_INFO = 15,
    OUTPUT_PRESET = 16,
    EYE = 17,
    SCENE = 18,
    COMMENT = 19,
    STEREOSCOPIC_MODE = 20,
    BURN_IN = 21,
    CHROMA = 22,
    DEBAYER = 23,
    OLPF = 24,
    ISO = 25,
    RED_RESOLUTION = 26,
    TRANSCODE_AUDIO = 27,
    WAV_FILE = 28,
    PARSER_FILE_SETTINGS = 29,
};

constexpr int kCollectionColumnCount = PARSER_FILE_SETTINGS + 1;

// The item-data role in which a cell answers the names its editor offers.
constexpr int EditorHintRole = Qt::UserRole + 1;

// Fills the three maps of the model (id -> title, id -> description, id -> view
// position); each is filled only when empty.
void BuildColumnTable(QMap<int, QString>& titles, QMap<int, QString>& descriptions, QMap<int, int>& positions);

// The shared rules of the dictionary-backed columns.
Qt::ItemFlags GetDictionaryColumnFlags(const Quaymark::QZPropertySet& set, int column);
QVariant GetDictionaryColumnData(const Quaymark::QZPropertySet& set, int column, int role);
// The output preset of the name the value gives, in a text role; null when no preset bears it.
boost::shared_ptr<Quaymark::QZOutputPreset> OutputPresetNamed(const QVariant& value, int role);
bool SetDictionaryColumnData(Quaymark::QZPropertySet& set, const QVariant& value, int column, int role);

// Helpers shared by the group and transcode rows.
// Whether the column shows a property through the dictionary rules above.
bool IsDictionaryColumn(int column);
// The property a plain property column shows (key number, project, tape name,
// start timecode and the four switches); null for any other column.
const std::wstring* PropertyColumnKey(int column);
QString PropertyText(const Quaymark::QZPropertySet& set, const std::wstring& key);
bool IsPropertyWritable(const Quaymark::QZPropertySet& set, const std::wstring& key);
// The names of all output presets, in the manager's order.
QStringList OutputPresetNames();
// Parses "prefix-feet+frames" (blanks ignored) into the set's key number, keeping
// its film type and format; false, nothing changed, when the text does not parse
// the prefix has 20 characters or more, or the frames reach a foot of the film.
bool WriteKeyNumber(Quaymark::QZPropertySet& set, const QString& text);
// Parses a timecode at the rate of the set's output preset into its start
// timecode; false, nothing changed, when a field lies outside its domain.
bool WriteStartTimecode(Quaymark::QZPropertySet& set, const QString& text);
// The domain of the start value the column shows (TC Start or KN Start) in words,
// for the message that refuses a value outside it; empty for any other column.
QString StartValueDomain(const Quaymark::QZPropertySet& set, int column);
// The film type's name; empty for 0 or an unknown type.
QString FilmTypeName(int filmType);
// A path as the project library writes it (with backslash separators) in the
// program's own form.
QString FromLibraryPath(const std::wstring& path);
// The current project's LUT named by a display-role value; false for another
// role, without a project or when no LUT bears the name.
bool FindCurrentLUT(const QVariant& value, int role, Quaymark::QZLUT& lut);
// The burn-in preset an edit-role value carries; null for another role or an
// invalid value. A valid value without a preset is a broken invariant.
boost::shared_ptr<Quaymark::QZBurnInPreset> BurnInPresetOf(const QVariant& value, int role);
// The burn-in preset of that id, for the display role (its name) or the edit role (the preset).
QVariant BurnInPresetData(const GUID& id, bool found, int role);
