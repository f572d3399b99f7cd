// The table of every group and key of the settings store, with its type and its
// default, and the reading that a stored value must pass: a value of the wrong
// type, or outside the values the key can hold, reads as the key's default, so a
// hand-edited or foreign file never drives a window into a state it cannot show.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <climits>
#include <vector>

namespace AppSettings {

struct SettingKey {
    QString group; // "Group" or "Group/Sub/Sub" for nested groups
    QString key;
    QMetaType::Type type;
    QVariant defaultValue; // the invalid QVariant: the key has no default (absent)
    int minimum = INT_MIN; // integers only
    int maximum = INT_MAX;
    std::vector<int> allowed = {}; // integers only; empty: every value in range
    bool path = false;             // a path, kept by its name's bytes (StoredPath)
};

// Every fixed key of the store, with the defaults of this moment (home folder).
std::vector<SettingKey> AllKeys();
// The keys of one column preset and one of its columns (00 to 29).
std::vector<SettingKey> ColumnPresetKeys(const QString& preset, int column, int defaultSize);
// The key of the table with that group and key; false when there is none.
bool FindKey(const QString& group, const QString& key, SettingKey& out);

// A path as the store keeps it: its text where the name is UTF-8 text, as every
// other text is kept, and where it is not, the name's bytes themselves, which
// the file's UTF-8 text would make the name of another folder.
QVariant StoredPath(const QString& path);
// The path a stored value names, those bytes included.
QString PathOfStored(const QVariant& stored);

// Whether a stored value is of the key's type and in its range.
bool IsAcceptable(const SettingKey& key, const QVariant& stored);
// The stored value when acceptable, else the key's default, converted to the key's type.
QVariant Read(const SettingKey& key);
void Write(const SettingKey& key, const QVariant& value);

// Shorthands for the fixed keys; a key not in the table is a programming error.
QVariant Read(const QString& group, const QString& key);
void Write(const QString& group, const QString& key, const QVariant& value);

// The default project path: home, a separator, tr("unnamed") and ".xml", native.
QString DefaultProjectPath();

} // namespace AppSettings
