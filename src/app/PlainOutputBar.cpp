/*
 * Shows log channels as tabs, with one record per pane name in m_panes. GetPane creates a record,
 * whose OutputPaneText makes the view and registers itself as listener for the channel of that
 * name; from then on the log calls OnLine and OnCleared directly, without going through the bar.
 * The command handlers work on whichever tab is selected. Erasing a record ends both the
 * registration and the view.
 */
#include "app/PlainOutputBar.h"

#include "log/ILogNotify.h"
#include "log/LogChannel.h"
#include "log/LogListeners.h"
#include "platform/gui/ControlIds.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>

// One channel's text: follows the channel's completed lines.
class OutputPaneText : public ILogNotify
{
public:
    // Registration comes last, so a line that arrives finds the view set up. The object name is
    // the channel name, which the clear command uses to find the channel.
    OutputPaneText(const CString& name, QWidget* parent)
        : m_name(name.str()), m_view(new QPlainTextEdit(parent)) // owned by the tab widget
    {
        m_view->setReadOnly(true);
        m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_view->setObjectName(name.ToQString());
        RegisterLogListener(m_name, this);
    }
    ~OutputPaneText() override
    {
        // Unregistering comes first, so no line is delivered to a view being deleted. If Qt has
        // already deleted the view, m_view is null and the delete does nothing.
        UnregisterLogListener(m_name, this);
        delete m_view.data();
    }
    OutputPaneText(const OutputPaneText&) = delete;
    OutputPaneText& operator=(const OutputPaneText&) = delete;

    QPlainTextEdit* View() const { return m_view; }

    void OnLine(const std::string&, const std::string& line) override
    {
        if (!m_view)
            return;
        std::string text = line;
        // appendPlainText starts a new paragraph itself, so a line end left in place would add a
        // blank row: "ready\r\n" becomes "ready".
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        m_view->appendPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    void OnCleared(LogChannel&) override
    {
        if (m_view)
            m_view->clear();
    }

private:
    std::string m_name;
    QPointer<QPlainTextEdit> m_view;
};

PlainOutputBar::PlainOutputBar(QWidget* parent) : QDockWidget(QStringLiteral("Output"), parent)
{
    setObjectName(QStringLiteral("Bar227"));
    zyn::SetControlId(*this, kBarId);
    setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    m_tabs = new QTabWidget(this); // owned by the bar
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    setWidget(m_tabs);

    // The copy and clear commands the main frame forwards here.
    OnCommand(57634,
              [this]
              {
                  if (QPlainTextEdit* pane = GetActivePane())
                      pane->copy();
              });
    // Takes the pane's whole text, while the command above copies only the selection.
    OnCommand(32798,
              [this]
              {
                  if (QPlainTextEdit* pane = GetActivePane())
                      QApplication::clipboard()->setText(pane->toPlainText());
              });
    OnCommand(32769,
              [this]
              {
                  if (QPlainTextEdit* pane = GetActivePane())
                  {
                      if (LogChannel* channel = FindLogChannel(pane->objectName().toStdString()))
                          channel->Clear();
                      // Empties the view even when no channel with its name was found.
                      pane->clear();
                  }
              });
}

// Defined here because destroying the records needs the complete OutputPaneText type.
PlainOutputBar::~PlainOutputBar()
{
    m_panes.clear();
}

const PlainOutputBar::Pane* PlainOutputBar::Find(const CString& name) const
{
    const auto it = m_panes.find(name);
    return it == m_panes.end() ? nullptr : &it->second;
}

// An existing pane is returned as it is, and position is then ignored. A negative position puts a
// new tab at the end.
QWidget* PlainOutputBar::GetPane(const CString& name, bool create, int position)
{
    if (const Pane* pane = Find(name))
        return pane->text->View();
    if (!create)
        return nullptr;
    Pane pane;
    pane.text = std::make_unique<OutputPaneText>(name, m_tabs);
    QPlainTextEdit* view = pane.text->View();
    m_tabs->insertTab(position < 0 ? m_tabs->count() : position, view, name.ToQString());
    // Moving the record leaves the OutputPaneText at its address, so the pointer registered with
    // the log stays valid.
    m_panes.emplace(name, std::move(pane));
    return view;
}

void PlainOutputBar::RemovePane(const CString& name)
{
    m_panes.erase(name); // the view goes with its record
}

void PlainOutputBar::SelectPane(const CString& name)
{
    if (const Pane* pane = Find(name))
        m_tabs->setCurrentWidget(pane->text->View());
}

int PlainOutputBar::GetPaneSetting(const CString& name) const
{
    const Pane* pane = Find(name);
    // An unknown name reads as 2, the same value a new pane starts with.
    return pane ? pane->setting : 2;
}

void PlainOutputBar::SetPaneSetting(const CString& name, int value)
{
    // A setting for an unknown name is dropped; no record is created for it.
    if (auto it = m_panes.find(name); it != m_panes.end())
        it->second.setting = value;
}

void PlainOutputBar::RepaintNow()
{
    // repaint() paints before it returns, where update() would wait for the event loop.
    repaint();
}

QPlainTextEdit* PlainOutputBar::GetActivePane() const
{
    // Null when there are no tabs, which is why the command handlers test the result.
    return qobject_cast<QPlainTextEdit*>(m_tabs->currentWidget());
}
