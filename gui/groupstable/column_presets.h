// Named arrangements of the groups table's columns (hidden columns, order,
// widths, default width, sort column and order), kept in the saved settings and
// offered on a tool bar of their own. Any change of the header after a preset
// was applied marks it as edited until it is saved or another is chosen.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QString>
#include <QToolBar>
#include <QVector>
#include <QWidget>

class GroupsTableWdgt;
class QHeaderView;

struct ColumnState {
    bool m_bHidden = false;
    int m_Size = 0;
    int m_VisualIndex = 0;
};

struct ColumnPreset {
    QString m_Name;
    int m_HiddenCount = 0;
    int m_DefaultSize = 64;
    int m_SortIndex = 0;
    int m_SortOrder = 0;
    QVector<ColumnState> m_Columns;
};

class ColumnPresets : public QWidget {
    Q_OBJECT

public:
    explicit ColumnPresets(GroupsTableWdgt* groupsTable);
    ~ColumnPresets() override;

    QToolBar* GetToolBar() { return &m_ToolBar; }
    // Applies the preset shown in the box again (after a scan refilled the table).
    void ReapplyCurrentPreset();

    const QList<ColumnPreset>& Presets() const { return m_Presets; }
    const QString& CurrentPresetName() const { return m_CurrentPresetName; }
    QComboBox* PresetComboBox() { return &m_PresetComboBox; }
    QLabel* Label() { return &m_Label; }
    QAction* SaveAction() { return &m_SaveAction; }
    QAction* DeleteAction() { return &m_DeleteAction; }
    QAction* AddRemoveColumnsAction() { return &m_AddRemoveColumnsAction; }

    // The most presets the box offers, and the most columns a preset holds.
    static constexpr int kMaximumItems = 99;
    static constexpr int kMaximumColumns = 30;

private Q_SLOTS:
    void SaveClicked();
    void DeleteClicked();
    void AddRemoveColumnsClicked();
    void PresetActivated(int index);
    void ShowEdited();
    void ShowSaved();

private:
    bool LoadPresets();
    void SavePresets() const;
    static void ApplyPreset(const ColumnPreset& preset, QHeaderView* header);
    static void CapturePreset(const QString& name, const QHeaderView* header, ColumnPreset& preset);
    static void ResetHeader(QHeaderView* header);
    ColumnPreset* FindPreset(const QString& name);
    void FillPresetComboBox(const QString& name);
    void Init();
    QHeaderView* Header() const;

    QList<ColumnPreset> m_Presets;
    QString m_CurrentPresetName;
    GroupsTableWdgt* m_pGroupsTable;
    QToolBar m_ToolBar;
    QLabel m_Label;
    QComboBox m_PresetComboBox;
    QAction m_SaveAction;
    QAction m_DeleteAction;
    QAction m_AddRemoveColumnsAction;
};
