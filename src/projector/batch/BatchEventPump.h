#pragma once

#include "projector/batch/BatchInterpreter.h"

#include <QObject>

// The product's events for a batch run: Qt's event loop on the GUI thread.
// A quit request of the application (the main window closing, the last
// window gone) is noticed, so a run never keeps a closing program alive.
class BatchEventPump final : public QObject, public IBatchEvents
{
public:
    BatchEventPump();
    ~BatchEventPump() override;

    void DispatchPending() override;
    void WaitForEvent() override;
    void Sleep(std::uint32_t ms, const std::function<bool()>& stop) override;
    bool QuitRequested() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_quit = false;
};
