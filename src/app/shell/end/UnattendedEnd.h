#pragma once

#include "platform/CString.h"
#include "platform/MessageBoxService.h"

#include <QObject>

#include <memory>

class ChannelEcho;
class QDialog;

namespace zyn
{
// The end a signal asked for (a logout, a shutdown, a closed terminal): nobody
// is at the window to answer a box, and whoever sent the signal waits for the
// end, at a logout only so long. From the moment it is made, for as long as
// it lives:
//
// - every modal box or dialog that is up is closed with its safe answer:
//   Cancel, else No, else Abort (zyn::SafeAnswerOf, the control ids of the
//   dialogs built in code), else the dialog's own reject (Escape), as a person
//   who changes nothing would; the code that raised it goes on with that
//   answer;
// - a box asked for through the message-box service is not shown and answers
//   the safe answer at once, and a dialog run with exec() is closed with it
//   as soon as it shows;
// - the text of every such box, shown or refused, goes to the "Error Log"
//   (and so to the log file where logging is on), and the "Error Log" from
//   then on also to standard error (`echo`; a run without a window echoes it
//   already).
//
// GUI thread, with a widget application. A box asked for on another thread is
// refused there, and its text told from the loop.
class UnattendedEnd final : public QObject, public MessageBoxService
{
public:
    explicit UnattendedEnd(bool echo);
    ~UnattendedEnd() override;
    UnattendedEnd(const UnattendedEnd&) = delete;
    UnattendedEnd& operator=(const UnattendedEnd&) = delete;

    int Show(const CString& text, const CString& caption, unsigned int type) override;
    // Its texts go to the "Error Log" and standard error, not to a window.
    bool ShowsWindows() const override { return false; }

    // Closes `dialog` with its safe answer (see above).
    static void CloseWithSafeAnswer(QDialog& dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Closes `dialog` from the loop: from within its show, exec() has not
    // begun its loop yet, and a close then would leave it running for ever.
    static void CloseSoon(QDialog& dialog);

    std::unique_ptr<ChannelEcho> m_echo;
    MessageBoxServiceOverride m_override; // last: installed once everything else exists
};

// A text nobody will read in a box, as the end tells it: a line of the
// "Error Log". Any thread (from another one it is written from the loop).
void TellAtTheEnd(const CString& text);
} // namespace zyn
