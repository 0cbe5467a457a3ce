#pragma once

#include "app/tools/QVToolFrame.h"

#include <QPointer>
#include <QSplitter>

#include <cstdint>
#include <vector>

class QSplitter;
class StatusView;

// The projector-control tool's frame: the page view and, to its right, one
// column per status pane of the loaded files. It shows the tool's toolbar
// while it exists. When it goes, the tool forgets the document it showed,
// closes its link and hides the toolbar.
class ProjrCtrlFrame : public QVToolFrame
{
public:
    explicit ProjrCtrlFrame(std::uint64_t documentSerial, QWidget* parent = nullptr);
    ~ProjrCtrlFrame() override;

    // Builds the client: the view alone, or a splitter of the view and the
    // status views.
    void SetView(zyn::View* view) override;
    // Each status column as wide as its form needs plus 11, the page view
    // the rest but at least 100.
    void LayoutColumns();
    void LayoutColumns(int width);

    bool IsClientBuilt() const { return m_clientBuilt; }
    QSplitter* GetSplitter() const { return m_splitter; }
    const std::vector<StatusView*>& GetStatusViews() const { return m_statusViews; }

protected:
    // The splitter resized: the columns again.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closed: a batch run of its document ends at once. The frame, and the
    // run's page with it, go only once control is back in the event loop,
    // which a run between its lines hands the loop's events to.
    void closeEvent(QCloseEvent* event) override;

private:
    std::uint64_t m_documentSerial;
    QPointer<QSplitter> m_splitter;
    std::vector<StatusView*> m_statusViews; // owned by the splitter
    bool m_clientBuilt = false;
};
