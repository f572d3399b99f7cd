// The settings of one output preset as a table of seven rows and one value
// column. Six rows are edited by choosing one of the names the library allows,
// the name row as free text; every edit is one call of a preset setter (or the
// manager's rename), and the changes that alter the output picture are announced
// so the preview can render again. The model keeps no preset logic of its own.
#pragma once

#include <quaymark/output_preset.h>

#include <QAbstractTableModel>
#include <QMap>

#include <boost/shared_ptr.hpp>

class OutputPresetTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Row {
        NameRow = 0,
        ColorSpaceRow = 1,
        BitDepthRow = 2,
        FormatRow = 3,
        CompressionRow = 4,
        ConversionModeRow = 5,
        VideoFileTypeRow = 6,
        RowCount = 7,
    };

    explicit OutputPresetTableModel(QObject* parent = nullptr);
    ~OutputPresetTableModel() override;

    // False, nothing emitted, when the preset is the one shown already; null empties the table.
    bool SetOutputPreset(boost::shared_ptr<Quaymark::QZOutputPreset> preset);
    boost::shared_ptr<Quaymark::QZOutputPreset> GetOutputPreset() const { return m_pOutputPreset; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Each fills an empty map (id to display name) and answers whether it added
    // anything; a map that is not empty is left alone. The format and compression
    // tables depend on the preset shown.
    bool GetColorSpaceNames(QMap<int, QString>& names) const;
    bool GetBitDepthNames(QMap<int, QString>& names) const;
    bool GetFormatNames(QMap<int, QString>& names) const;
    bool GetCompressionNames(QMap<uint, QString>& names) const;
    bool GetConversionModeNames(QMap<int, QString>& names) const;
    bool GetVideoFileTypeNames(QMap<int, QString>& names) const;

Q_SIGNALS:
    void OutputPresetNameChanged(QString);
    void ResolutionChanged();
    void OutputImageChanged();

private:
    bool IsValidCell(const QModelIndex& index) const;
    // The names of a row's table, in ascending id order, and the current name.
    QStringList RowNames(int row) const;
    QString RowValue(int row) const;
    bool SetRowValue(int row, const QString& name);
    bool Rename(const QVariant& value);

    boost::shared_ptr<Quaymark::QZOutputPreset> m_pOutputPreset;
    boost::shared_ptr<Quaymark::QZOutputPresetMgr> m_pOutputPresetMgr;
};
