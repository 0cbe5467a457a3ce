#pragma once

#include "platform/CString.h"

#include <stdexcept>

// The error of the model and file layers: one message text, thrown by value and
// caught by reference. The catcher shows it with report().
class QVException : public std::runtime_error
{
public:
    explicit QVException(const CString& message);

    const CString& GetMessage() const { return m_message; }
    // Shows the message in a box through the process-wide message-box service
    // (so batch runs and tests answer without a window).
    void report() const;

private:
    CString m_message;
};
