#pragma once

#include "platform/CString.h"
#include "platform/MessageBoxService.h"

#include <stdexcept>

// The error of the model and file layers: one message text, thrown by value and
// caught by reference. The catcher shows it with ReportError().
class QVException : public std::runtime_error
{
public:
    explicit QVException(const CString& message);

    const CString& GetMessage() const { return m_message; }

    // Copies at most max - 1 characters of the message and a terminating zero
    // into the buffer; the help context is always 0. A zero-sized buffer gets
    // nothing. Always true, as the message is always there to copy.
    bool GetErrorMessage(char* buffer, unsigned int max, unsigned int* helpContext = nullptr) const;

    // Shows the message in a box through the process-wide message-box service
    // (so batch runs and tests answer without a window) and gives its answer.
    // With no message and no message id there is nothing to say: 1, no box.
    int ReportError(unsigned int type = zyn::MB_OK | zyn::MB_ICONERROR, unsigned int messageId = 0) const;

private:
    CString m_message;
};
