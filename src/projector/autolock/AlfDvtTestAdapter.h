#pragma once

#include "log/streams/tostream.h"
#include "projector/autolock/AlfDvtTest.h"
#include "projector/autolock/BuiltInButtonCommands.h"
#include "projector/executor/ProjectorCommandRunner.h"

#include <functional>

// The autolock test as the "alfdvt" button holds it: the sequencer together
// with the runner and the "AlfDvt Status" stream it borrows, so both live
// exactly as long as the test (members go in reverse order: the test first).
//
// Setting the test up runs device commands, and their waits keep the window
// alive, so the buttons can be pressed again meanwhile. While it is being set
// up the test counts as running: a Reset is refused and a second Run/Step
// does nothing, instead of deleting or stepping an object that is still in
// the middle of Init.
class AlfDvtTestAdapter final : public IAutolockTest
{
public:
    // `commitEdits` commits the current page's pending widget edits.
    explicit AlfDvtTestAdapter(std::function<void()> commitEdits);
    AlfDvtTestAdapter(const AlfDvtTestAdapter&) = delete;
    AlfDvtTestAdapter& operator=(const AlfDvtTestAdapter&) = delete;

    int GetState() const override;
    bool Init() override;
    bool RunStep() override;

    const AlfDvtTest& GetTest() const { return m_test; }

private:
    ProjectorCommandRunner m_runner;
    tostream m_log;
    AlfDvtTest m_test;
    bool m_initialising = false;
};
