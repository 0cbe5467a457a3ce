#include "projector/batch/CPause.h"

#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CPause::CPause(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Batch File Paused"));
    zyn::SetControlId(*this, kTemplateId);
    auto* layout = new QVBoxLayout(this);
    m_message = new QPlainTextEdit(this);
    m_message->setReadOnly(true);
    m_message->setMinimumSize(360, 90);
    zyn::SetControlId(*m_message, kMessageId);
    layout->addWidget(m_message);
    layout->addWidget(new QLabel(QStringLiteral("Type response here:"), this));
    m_response = new QLineEdit(this);
    zyn::SetControlId(*m_response, kResponseId);
    layout->addWidget(m_response);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    zyn::SetControlId(*buttons->button(QDialogButtonBox::Ok), zyn::IDOK);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    m_response->setFocus();
}

void CPause::SetMessage(const CString& message, CString& response)
{
    m_message->setPlainText(message.ToQString());
    m_target = &response;
}

void CPause::accept()
{
    if (m_target)
        *m_target = CString::FromQString(m_response->text());
    QDialog::accept();
}
