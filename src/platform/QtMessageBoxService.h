#pragma once

#include "platform/MessageBoxService.h"

namespace zyn
{
// The window box: a modal QMessageBox over the active window with the buttons,
// icon and default button of the style; each button carries its answer id as
// its "ctrlId" property, so code that clicks dialogs away by id finds it.
//
// It may be called from any thread: a box asked for on a worker thread is shown
// on the GUI thread while the worker waits. Without a widget application (a
// command-line run, most tests) nothing can be shown: the text goes to the
// standard error stream and the box answers as a batch run does.
class QtMessageBoxService final : public MessageBoxService
{
public:
    int Show(const CString& text, const CString& caption, unsigned int type) override;
    // Only with a widget application.
    bool ShowsWindows() const override;
};
} // namespace zyn
