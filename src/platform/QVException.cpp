#include "platform/QVException.h"

#include "platform/MessageBoxService.h"

QVException::QVException(const CString& message) : std::runtime_error(message.str()), m_message(message) {}

void QVException::report() const
{
    zyn::AfxMessageBox(m_message, zyn::MB_OK | zyn::MB_ICONERROR);
}
