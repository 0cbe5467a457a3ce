#pragma once

#include "layout/widgets/FieldWidget.h"

#include <QWidget>

class QLineEdit;
class QMenu;
class QPlainTextEdit;

// An edit field. Enter commits with force (the key goes no further), leaving
// the field commits without; typed numbers are clamped to lo and hi. The
// READONLY style and the data format never write the field; data is shown
// as a dump of bytes, half-words or words.
class EditWidget : public QWidget, public FieldWidget
{
public:
    enum DumpMode
    {
        kBytes = 0,
        kHalfWordsLittleEndian = 1,
        kHalfWordsBigEndian = 2,
        kWordsLittleEndian = 3,
        kWordsBigEndian = 4,
    };

    EditWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent);
    ~EditWidget() override;

    QWidget* GetWnd() override { return this; }
    void Refresh() override;
    void ApplyInitialValue(bool force) override;
    void CommitEdit() override;

    CString GetText() const;
    void SetText(const CString& text);
    // The editor inside (a line edit, or a plain-text edit for multi-line
    // fields and dumps) that takes the keys.
    QWidget* GetEditor() const;

    int GetDumpMode() const { return m_dumpMode; }
    // The "DumpContext" menu of data fields: copy, copy all, and the five
    // dump modes with the current one checked. The caller shows and owns it.
    std::unique_ptr<QMenu> CreateDumpMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Commit(bool force);
    bool IsReadOnly() const;
    CString Dump(const Value& value) const;
    void SetDumpMode(int mode);

    int m_format;
    Value m_multiplier;
    CString m_offset;
    int m_dumpMode = kBytes;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_block = nullptr;
};
