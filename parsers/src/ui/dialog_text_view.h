// The "File Information" window: a resizable dialog with one read-only,
// multi-line text that shows a header dump.
#pragma once

#include <QDialog>

#include <vector>

class QPlainTextEdit;

class CDialogTextView : public QDialog {
public:
    // The dump buffer holds `capacity` characters (the import dialog uses 8192).
    explicit CDialogTextView(QWidget* parent = nullptr, std::size_t capacity = 8192);

    wchar_t* Buffer() { return m_text.data(); }
    std::size_t Capacity() const { return m_text.size(); }
    QPlainTextEdit* Edit() const { return m_edit; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<wchar_t> m_text;
    QPlainTextEdit* m_edit;
};
