#pragma once

#include "platform/CString.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

// "Batch File Paused": the pause command's message and a line for the
// user's response, handed back on OK.
class CPause : public QDialog
{
public:
    static constexpr int kTemplateId = 10006;
    static constexpr int kMessageId = 10127;
    static constexpr int kResponseId = 10128;

    explicit CPause(QWidget* parent = nullptr);

    // The message to show and where OK puts the response.
    void SetMessage(const CString& message, CString& response);
    void accept() override;

    QPlainTextEdit* GetMessageBox() const { return m_message; }
    QLineEdit* GetResponseEdit() const { return m_response; }

private:
    QPlainTextEdit* m_message = nullptr;
    QLineEdit* m_response = nullptr;
    CString* m_target = nullptr;
};
