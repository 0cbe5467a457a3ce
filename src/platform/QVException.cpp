#include "platform/QVException.h"

#include <algorithm>
#include <cstring>

QVException::QVException(const CString& message) : std::runtime_error(message.str()), m_message(message) {}

bool QVException::GetErrorMessage(char* buffer, unsigned int max, unsigned int* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (buffer && max > 0)
    {
        const std::size_t count = std::min<std::size_t>(m_message.GetLength(), max - 1);
        std::memcpy(buffer, m_message.GetString(), count);
        buffer[count] = '\0';
    }
    return true;
}

int QVException::ReportError(unsigned int type, unsigned int messageId) const
{
    if (m_message.IsEmpty() && messageId == 0)
        return 1;
    // There is no string table to look a message id up in; the class library
    // shows this text when an error carries none of its own.
    const CString text = m_message.IsEmpty() ? CString("No error message is available.") : m_message;
    return zyn::AfxMessageBox(text, type);
}
