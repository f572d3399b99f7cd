// Driving cell editors inside real item views: open the editor of a cell, let
// queued commits and deferred deletions run, choose in a combo box as the user
// does, and record every write with its role.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QIdentityProxyModel>
#include <QSet>
#include <QVariant>

#include <gtest/gtest.h>

namespace gui_test {

// Runs what the delegates queued (commits after Enter) and deletes closed editors.
inline void Settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens the cell's editor and returns it; null when none of type T opened.
template <class T> T* OpenEditor(QAbstractItemView& view, const QModelIndex& index)
{
    Settle();
    view.edit(index);
    const QList<T*> editors = view.viewport()->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly);
    return editors.size() == 1 ? editors.first() : nullptr;
}

// Whether any editor is still open in the view.
inline bool EditorOpen(QAbstractItemView& view)
{
    Settle();
    for (const QWidget* child : view.viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            return true;
    }
    return false;
}

// Chooses the item with that text as a click in the open list does: the box
// changes its current item, then reports the activation.
inline bool ChooseInCombo(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly);
    if (index < 0)
        return false;
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
    Q_EMIT box->textActivated(box->itemText(index));
    return true;
}

inline QStringList ComboTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Passes everything to the model below and keeps each write with its role.
// Columns named editable open an editor even where the rows below refuse one,
// so that what such an editor writes can be seen; the model below still decides.
class RecordingProxy : public QIdentityProxyModel {
public:
    struct Write {
        int column;
        QVariant value;
        int role;
        bool accepted;
    };

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        const bool accepted = QIdentityProxyModel::setData(index, value, role);
        writes.push_back({index.column(), value, role, accepted});
        return accepted;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QIdentityProxyModel::flags(index);
        if (forcedEditable.contains(index.column()))
            flags |= Qt::ItemIsEditable | Qt::ItemIsEnabled;
        return flags;
    }

    std::vector<Write> writes;
    QSet<int> forcedEditable;
};

} // namespace gui_test
