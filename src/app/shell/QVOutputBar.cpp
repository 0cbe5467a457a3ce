#include "app/shell/QVOutputBar.h"

#include "app/shell/CProjMgrApp.h"
#include "app/widgets/FocusedEdit.h"
#include "log/core/ILogHost.h"
#include "log/core/LogChannel.h"
#include "log/core/LogLevel.h"
#include "log/core/OutputSettings.h"
#include "log/view/LogFilterDlg.h"
#include "log/view/LogViewCtrl.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/RegisteredMessages.h"
#include "platform/settings/Profile.h"
#include "values/RegExp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <strings.h>

namespace
{
QVOutputBar*& InstanceSlot()
{
    static QVOutputBar* instance = nullptr;
    return instance;
}

constexpr std::size_t kMaxHistory = 21;
constexpr const char* kFindModeNames[] = {"Find Text", "Find Warnings/Errors", "Find Tagged Output",
                                          "Find Log Level"};
constexpr const char* kLevelItems[] = {"None", "Informational", "Normal", "Verbose", "Very verbose", "Debug"};

std::uint32_t UpdateComboMessage()
{
    static const std::uint32_t message = zyn::RegisterWindowMessage("ZYN Quillane OutputBar UpdateCombo");
    return message;
}

QString Label(const OutputSettings::FindEntry& entry)
{
    QString label = entry.text.ToQString();
    if (entry.matchCase || entry.matchWord)
    {
        label += " (";
        if (entry.matchCase)
            label += "case";
        if (entry.matchCase && entry.matchWord)
            label += ", ";
        if (entry.matchWord)
            label += "word";
        label += ")";
    }
    return label;
}

int ReadSetting(const char* key)
{
    return static_cast<int>(zyn::GetProfile().GetProfileInt(OutputSettings::kSection, key, 0));
}

void WriteSetting(const char* key, int value)
{
    zyn::GetProfile().WriteProfileInt(OutputSettings::kSection, key, value);
}
} // namespace

const char* QVOutputBar::RegexHelpText()
{
    // The pattern engine's own help, so the two can never drift apart.
    return GetRegExpHelpText();
}

QVOutputBar* QVOutputBar::GetInstance()
{
    return InstanceSlot();
}

QVOutputBar::QVOutputBar(QWidget* parent) : QDockWidget(QStringLiteral("Output"), parent)
{
    InstanceSlot() = this;
    setObjectName(QStringLiteral("Bar227"));
    zyn::SetControlId(*this, kBarId);
    setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);

    // Children below are owned by their Qt parents.
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(body);
    m_toolBar->setObjectName(QStringLiteral("OutputToolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_stack = new QStackedWidget(body);
    m_stack->installEventFilter(this);
    m_tabs = new QTabBar(body);
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    zyn::SetControlId(*m_tabs, kBarId);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_stack, 1);
    layout->addWidget(m_tabs);
    setWidget(body);

    CreateToolBar();
    RegisterCommands();
    // The tool bar and the tabs keep their height; the panes take the rest.
    m_toolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_toolBar->setMinimumHeight(m_toolBar->sizeHint().height());
    m_tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_stack->setMinimumHeight(0);
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { LayoutActivePane(); });

    FillFindBox();
    const OutputSettings& settings = OutputSettings::GetInstance();
    m_case->setChecked(settings.lastFind.matchCase);
    m_word->setChecked(settings.lastFind.matchWord);
    PostUpdateCombo();
    // A stored mode this bar does not know would leave find next doing
    // nothing: it starts in text mode instead.
    const int mode = ReadSetting("FindMode");
    SetFindMode(mode >= 0 && mode <= 3 ? mode : 0);
    SetReviewMode(ReadSetting("ReviewMode") == 1 ? 1 : 0);
    UpdateButtons();
}

QVOutputBar::~QVOutputBar()
{
    m_tabs->blockSignals(true);
    m_panes.clear(); // each pane takes its channel along
    if (InstanceSlot() == this)
        InstanceSlot() = nullptr;
}

void QVOutputBar::CreateToolBar()
{
    QStyle* style = this->style();
    m_findBox = new QComboBox(m_toolBar);
    m_findBox->setObjectName(QStringLiteral("FindBox"));
    m_findBox->setEditable(true);
    m_findBox->setInsertPolicy(QComboBox::NoInsert);
    m_findBox->setMinimumWidth(180);
    m_findBox->setMaxVisibleItems(kMaxHistory);
    m_findBox->setToolTip(QStringLiteral("Enter text to find in output window"));
    m_toolBar->addWidget(m_findBox);
    connect(m_findBox, &QComboBox::editTextChanged, this,
            [this](const QString& text)
            {
                if (m_filling)
                    return;
                OutputSettings& settings = OutputSettings::GetInstance();
                settings.lastFind.text = CString::FromQString(text);
                settings.SaveFindSettings();
            });
    connect(m_findBox, qOverload<int>(&QComboBox::activated), this,
            [this](int index)
            {
                OutputSettings& settings = OutputSettings::GetInstance();
                if (index < 0 || static_cast<std::size_t>(index) >= settings.findHistory.size())
                    return;
                settings.lastFind = settings.findHistory[static_cast<std::size_t>(index)];
                m_case->setChecked(settings.lastFind.matchCase);
                m_word->setChecked(settings.lastFind.matchWord);
                PostUpdateCombo();
            });
    connect(m_findBox->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { zyn::DispatchCommand(*this, ID_ENTER); });

    m_findMenu = new QMenu(this);
    for (std::uint32_t id = ID_FIND_TEXT; id <= ID_FIND_TAGS; ++id)
    {
        QAction* action = m_findMenu->addAction(QString::fromLatin1(kFindModeNames[id - ID_FIND_TEXT]));
        action->setCheckable(true);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { SendToSink(id); });
    }
    connect(m_findMenu, &QMenu::aboutToShow, this,
            [this]
            {
                if (LogViewCtrl* pane = GetActivePane())
                    pane->setFocus();
                for (QAction* action : m_findMenu->actions())
                    action->setChecked(action->data().toUInt() - ID_FIND_TEXT == static_cast<unsigned>(m_findMode));
            });
    m_findButton = new QToolButton(m_toolBar);
    m_findButton->setObjectName(QStringLiteral("FindButton"));
    m_findButton->setIcon(style->standardIcon(QStyle::SP_FileDialogContentsView));
    m_findButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_findButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_findButton->setMenu(m_findMenu);
    m_findButton->setToolTip(QStringLiteral("Drop down to choose find target (F3)"));
    m_toolBar->addWidget(m_findButton);
    connect(m_findButton, &QToolButton::clicked, this, [this] { zyn::DispatchCommand(*this, ID_FIND_NEXT); });
    m_toolBar->addSeparator();

    m_case = new QCheckBox(QStringLiteral("Case"), m_toolBar);
    m_case->setToolTip(QStringLiteral("Check to match exact case when finding text"));
    m_word = new QCheckBox(QStringLiteral("Word"), m_toolBar);
    m_word->setToolTip(QStringLiteral("Check to match whole words when finding text"));
    m_toolBar->addWidget(m_case);
    m_toolBar->addWidget(m_word);
    connect(m_case, &QCheckBox::clicked, this,
            [this]
            {
                OutputSettings& settings = OutputSettings::GetInstance();
                settings.lastFind.matchCase = !settings.lastFind.matchCase;
                settings.SaveFindSettings();
                m_case->setChecked(settings.lastFind.matchCase);
            });
    connect(m_word, &QCheckBox::clicked, this,
            [this]
            {
                OutputSettings& settings = OutputSettings::GetInstance();
                settings.lastFind.matchWord = !settings.lastFind.matchWord;
                settings.SaveFindSettings();
                m_word->setChecked(settings.lastFind.matchWord);
            });
    m_toolBar->addSeparator();

    auto button = [this](const QString& text, QStyle::StandardPixmap icon, std::uint32_t id, const QString& tip)
    {
        auto* b = new QToolButton(m_toolBar);
        b->setText(text);
        if (icon != QStyle::SP_CustomBase)
            b->setIcon(this->style()->standardIcon(icon));
        b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        b->setToolTip(tip);
        m_toolBar->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, id] { zyn::DispatchCommand(*this, id); });
        return b;
    };
    m_filterButton = button(QStringLiteral("Filter..."), QStyle::SP_FileDialogListView, ID_FILTER,
                            QStringLiteral("Filter contents of output window"));
    m_filterButton->setCheckable(true);

    m_reviewMenu = new QMenu(this);
    for (std::uint32_t id : {ID_REVIEW_HTML, ID_REVIEW_TEXT})
    {
        QAction* action = m_reviewMenu->addAction(id == ID_REVIEW_HTML ? QStringLiteral("Review as HTML")
                                                                       : QStringLiteral("Review as Plain Text"));
        action->setCheckable(true);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { SendToSink(id); });
    }
    connect(m_reviewMenu, &QMenu::aboutToShow, this,
            [this]
            {
                const int mode = ReadSetting("ReviewMode");
                for (QAction* action : m_reviewMenu->actions())
                    action->setChecked(action->data().toUInt() - ID_REVIEW_HTML == static_cast<unsigned>(mode));
            });
    m_reviewButton = button(QStringLiteral("Review..."), QStyle::SP_CustomBase, ID_REVIEW,
                            QStringLiteral("Review output window contents outside of ZYN Quillane\u2122 (Ctrl+R)"));
    m_reviewButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_reviewButton->setMenu(m_reviewMenu);
    m_toolBar->addSeparator();

    button(QString(), QStyle::SP_FileDialogNewFolder, ID_COPY, QStringLiteral("Copy (Ctrl+C)"))
        ->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"), this->style()->standardIcon(QStyle::SP_FileIcon)));
    button(QStringLiteral("All"), QStyle::SP_FileIcon, ID_COPY_ALL, QStringLiteral("Copy all (Shift+Ctrl+C)"));
    button(QStringLiteral("Clear"), QStyle::SP_TrashIcon, ID_CLEAR, QStringLiteral("Clear (Ctrl+Delete)"));
    button(QStringLiteral("Prefs..."), QStyle::SP_FileDialogInfoView, ID_PREFERENCES,
           QStringLiteral("Show output window preferences"));

    m_levelMenu = new QMenu(this);
    for (std::uint32_t id = ID_LEVEL_FIRST; id <= ID_LEVEL_LAST; ++id)
    {
        QAction* action = m_levelMenu->addAction(QString::fromLatin1(kLevelItems[id - ID_LEVEL_FIRST]));
        action->setCheckable(true);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { SendToSink(id); });
    }
    connect(m_levelMenu, &QMenu::aboutToShow, this,
            [this]
            {
                LogViewCtrl* pane = GetActivePane();
                const bool enabled = pane && pane->GetChannel().LevelsEnabled();
                const int level = pane ? pane->GetChannel().GetLevel() : -1;
                for (QAction* action : m_levelMenu->actions())
                {
                    action->setEnabled(enabled);
                    action->setChecked(static_cast<int>(action->data().toUInt() - ID_LEVEL_FIRST) == level);
                }
            });
    m_levelButton = new QToolButton(m_toolBar);
    m_levelButton->setObjectName(QStringLiteral("LevelButton"));
    m_levelButton->setText(QStringLiteral("Level: Informational"));
    m_levelButton->setPopupMode(QToolButton::InstantPopup);
    m_levelButton->setMenu(m_levelMenu);
    m_toolBar->addWidget(m_levelButton);
}

void QVOutputBar::RegisterCommands()
{
    auto withPane = [this](void (*action)(LogViewCtrl&))
    {
        return [this, action]
        {
            if (LogViewCtrl* pane = GetActivePane())
                action(*pane);
        };
    };
    // Copy and Select All act on the find box while it has the focus.
    auto editOrPane = [this](void (FocusedEdit::*onEdit)() const, void (*onPane)(LogViewCtrl&))
    {
        return [this, onEdit, onPane]
        {
            if (const FocusedEdit edit = FocusedEdit::Find(this))
                (edit.*onEdit)();
            else if (LogViewCtrl* pane = GetActivePane())
                onPane(*pane);
        };
    };
    OnCommand(ID_COPY, editOrPane(&FocusedEdit::Copy, [](LogViewCtrl& pane) { pane.CopySelection(); }));
    OnCommand(ID_COPY_ALL, withPane([](LogViewCtrl& pane) { pane.CopyAll(); }));
    OnCommand(ID_CLEAR, withPane([](LogViewCtrl& pane) { pane.GetChannel().Clear(); }));
    OnCommand(ID_SELECT_ALL, editOrPane(&FocusedEdit::SelectAll, [](LogViewCtrl& pane) { pane.OnSelectAll(); }));
    OnCommand(ID_PREFERENCES,
              []
              {
                  if (CProjMgrApp* app = CProjMgrApp::Get())
                      app->ShowPreferences(true);
              });
    OnCommand(ID_FIND_NEXT, [this] { FindNext(); });
    OnCommand(ID_ENTER, [this] { FindNext(); });
    OnCommandRange(ID_FIND_TEXT, ID_FIND_LEVEL, [this](std::uint32_t id) { SetFindMode(int(id - ID_FIND_TEXT)); });
    OnUpdateRange(ID_FIND_TEXT, ID_FIND_LEVEL,
                  [this](zyn::CmdUI& ui) { ui.SetCheck(int(ui.GetID() - ID_FIND_TEXT) == m_findMode ? 1 : 0); });
    OnCommand(ID_REVIEW,
              [this]
              {
                  if (LogViewCtrl* pane = GetActivePane())
                      pane->Review(ReadSetting("ReviewMode"));
              });
    OnCommandRange(ID_REVIEW_HTML, ID_REVIEW_TEXT, [this](std::uint32_t id) { SetReviewMode(int(id - ID_REVIEW_HTML)); });
    OnUpdateRange(ID_REVIEW_HTML, ID_REVIEW_TEXT, [](zyn::CmdUI& ui)
                  { ui.SetCheck(int(ui.GetID() - ID_REVIEW_HTML) == ReadSetting("ReviewMode") ? 1 : 0); });
    OnCommandRange(ID_LEVEL_FIRST, ID_LEVEL_LAST, [this](std::uint32_t id) { SetLevel(int(id - ID_LEVEL_FIRST)); });
    auto levelUpdate = [this](zyn::CmdUI& ui)
    {
        LogViewCtrl* pane = GetActivePane();
        ui.Enable(pane && pane->GetChannel().LevelsEnabled());
        if (ui.GetID() != ID_LEVEL_BUTTON)
            ui.SetCheck(pane && pane->GetChannel().GetLevel() == int(ui.GetID() - ID_LEVEL_FIRST) ? 1 : 0);
    };
    OnUpdateRange(ID_LEVEL_FIRST, ID_LEVEL_LAST, levelUpdate);
    OnUpdate(ID_LEVEL_BUTTON, levelUpdate);
    OnCommand(ID_FILTER, [this] { OnFilter(); });
    OnCommand(ID_FOCUS_FIND,
              [this]
              {
                  m_findBox->setFocus();
                  m_findBox->lineEdit()->selectAll();
              });
}

// ---------------------------------------------------------------------------
// Panes

LogViewCtrl* QVOutputBar::FindPane(const std::string& channelName) const
{
    for (const auto& pane : m_panes)
        if (pane->GetChannelName() == channelName)
            return pane.get();
    return nullptr;
}

LogViewCtrl* QVOutputBar::GetActivePane() const
{
    const int index = m_tabs->currentIndex();
    if (index < 0)
        return nullptr;
    return FindPane(m_tabs->tabData(index).toString().toStdString());
}

QWidget* QVOutputBar::GetPane(const CString& name, bool create, int position)
{
    if (LogViewCtrl* pane = FindPane(name.str()))
        return pane;
    if (!create)
        return nullptr;
    auto pane = std::make_unique<LogViewCtrl>(name.str(), m_stack);
    LogViewCtrl* raw = pane.get();
    raw->setObjectName(name.ToQString());
    // A low bar shrinks its panes, never its tabs.
    raw->setMinimumHeight(24);
    m_stack->addWidget(raw);
    m_panes.push_back(std::move(pane));
    const int at = position < 0 || position > m_tabs->count() ? m_tabs->count() : position;
    const int index = m_tabs->insertTab(at, QString::fromStdString(raw->GetTitle()));
    m_tabs->setTabData(index, name.ToQString());
    // An empty tab strip had no height; the layout must learn the new one.
    m_tabs->setMinimumHeight(m_tabs->sizeHint().height());
    LayoutActivePane();
    return raw;
}

void QVOutputBar::RemovePane(const CString& name)
{
    for (int i = 0; i < m_tabs->count(); ++i)
    {
        if (m_tabs->tabData(i).toString().toStdString() != name.str())
            continue;
        std::erase_if(m_panes, [&](const auto& pane) { return pane->GetChannelName() == name.str(); });
        m_tabs->removeTab(i);
        LayoutActivePane();
        return;
    }
}

void QVOutputBar::SelectPane(const CString& name)
{
    int found = -1;
    for (int i = 0; i < m_tabs->count() && found < 0; ++i)
        if (m_tabs->tabData(i).toString().toStdString() == name.str())
            found = i;
    for (int i = 0; i < m_tabs->count() && found < 0; ++i)
        if (LogViewCtrl* pane = FindPane(m_tabs->tabData(i).toString().toStdString());
            pane && pane->GetTitle() == name.str())
            found = i;
    if (found >= 0 && found != m_tabs->currentIndex())
        m_tabs->setCurrentIndex(found);
}

int QVOutputBar::GetPaneSetting(const CString& name) const
{
    const LogViewCtrl* pane = FindPane(name.str());
    return pane ? pane->GetToolSetting() : 2;
}

void QVOutputBar::SetPaneSetting(const CString& name, int value)
{
    if (LogViewCtrl* pane = FindPane(name.str()))
        pane->SetToolSetting(value);
}

void QVOutputBar::RepaintNow()
{
    repaint();
}

void QVOutputBar::LayoutActivePane()
{
    if (m_tabs->currentIndex() < 0 && m_tabs->count() > 0)
    {
        m_tabs->setCurrentIndex(0); // lays out again through the signal
        return;
    }
    LogViewCtrl* pane = GetActivePane();
    if (pane)
    {
        const bool focusInside = isAncestorOf(QApplication::focusWidget());
        m_stack->setCurrentWidget(pane);
        if (focusInside)
            pane->setFocus();
    }
    UpdateButtons();
}

void QVOutputBar::UpdateButtons()
{
    LogViewCtrl* pane = GetActivePane();
    if (pane)
    {
        LogChannel& channel = pane->GetChannel();
        m_levelButton->setText(QStringLiteral("Level: ") + QString::fromLatin1(LogLevelName(channel.GetLevel())));
        m_levelButton->setEnabled(channel.LevelsEnabled());
    }
    else
    {
        m_levelButton->setEnabled(false);
    }
    m_filterButton->setChecked(pane && pane->GetFilter().IsActive());
}

// ---------------------------------------------------------------------------
// Find

void QVOutputBar::SetFindMode(int mode)
{
    m_findMode = mode;
    if (mode >= 0 && mode <= 3)
        m_findButton->setText(QString::fromLatin1(kFindModeNames[mode]));
    const bool text = mode == 0;
    m_findBox->setEnabled(text);
    m_case->setEnabled(text);
    m_word->setEnabled(text);
    if (text)
    {
        m_findBox->setFocus();
        m_findBox->lineEdit()->selectAll();
    }
    else
    {
        m_findBox->lineEdit()->deselect();
    }
    WriteSetting("FindMode", mode);
}

void QVOutputBar::InsertFindHistory()
{
    OutputSettings& settings = OutputSettings::GetInstance();
    const OutputSettings::FindEntry entry = settings.lastFind;
    std::vector<OutputSettings::FindEntry> history{entry};
    for (std::size_t i = 0; i < settings.findHistory.size() && i < kMaxHistory - 1; ++i)
        if (!(settings.findHistory[i] == entry))
            history.push_back(settings.findHistory[i]);
    settings.findHistory = std::move(history);
    settings.SaveFindSettings();
}

void QVOutputBar::FillFindBox()
{
    m_filling = true;
    const QString text = m_findBox->currentText();
    m_findBox->clear();
    for (const OutputSettings::FindEntry& entry : OutputSettings::GetInstance().findHistory)
        m_findBox->addItem(Label(entry));
    m_findBox->setEditText(text);
    m_filling = false;
}

void QVOutputBar::PostUpdateCombo()
{
    zyn::PostRegisteredMessage(this, UpdateComboMessage());
}

void QVOutputBar::Status(const char* text)
{
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->StatusText(text);
}

void QVOutputBar::FindNext()
{
    LogViewCtrl* pane = GetActivePane();
    if (pane)
        pane->setFocus();
    bool found = false;
    switch (m_findMode)
    {
    case 0:
    {
        OutputSettings& settings = OutputSettings::GetInstance();
        InsertFindHistory();
        FillFindBox();
        m_case->setChecked(settings.lastFind.matchCase);
        m_word->setChecked(settings.lastFind.matchWord);
        PostUpdateCombo();
        if (strcasecmp(settings.lastFind.text.str().c_str(), "regex:help") == 0)
        {
            zyn::MessageBox(RegexHelpText(), zyn::MB_ICONINFORMATION, "RegEx Help");
            m_findBox->setFocus();
            m_findBox->lineEdit()->selectAll();
            return;
        }
        found = pane && pane->FindNextText(settings.lastFind.text.str(), settings.lastFind.matchCase,
                                           settings.lastFind.matchWord);
        if (found)
            Status("Found text!");
        break;
    }
    case 1:
        found = pane && pane->FindNextWarningError();
        if (found)
            Status("Found Warning/Error!");
        break;
    case 2:
        found = pane && pane->FindNextTagChange();
        if (found)
        {
            const std::string names = pane->GetFoundTagNames();
            Status(("Found Tags: " + (names.empty() ? std::string("(none)") : names)).c_str());
        }
        break;
    case 3:
        found = pane && pane->FindNextLevelChange();
        if (found)
        {
            const std::string name = pane->GetFoundLevelName();
            Status(name.empty() ? "Found Log Level Change!" : ("Found Log Level: " + name).c_str());
        }
        break;
    default:
        return;
    }
    if (!found)
    {
        QApplication::beep();
        Status("Not found!");
    }
}

// ---------------------------------------------------------------------------
// Filter, review, level

void QVOutputBar::OnFilter()
{
    LogViewCtrl* pane = GetActivePane();
    if (!pane)
        return;
    LogViewFilter filter = pane->GetFilter();
    if (filter.IsActive())
    {
        filter.tagFilter = false;
        filter.levelFilter = false;
        pane->SetFilter(filter);
    }
    else
    {
        const std::deque<std::string>& tags = pane->GetChannel().GetTagNames();
        bool accepted;
        if (m_filterDialog)
        {
            accepted = m_filterDialog(tags, filter);
        }
        else
        {
            LogFilterDlg dialog(tags, filter, this);
            accepted = dialog.exec() == QDialog::Accepted;
            if (accepted)
                filter = dialog.GetFilter();
        }
        if (accepted)
            pane->SetFilter(filter);
    }
    pane->viewport()->update();
    UpdateButtons();
}

void QVOutputBar::SetReviewMode(int mode)
{
    WriteSetting("ReviewMode", mode);
    m_reviewButton->setText(mode == 0 ? QStringLiteral("Review (HTML)") : QStringLiteral("Review (Text)"));
}

void QVOutputBar::SetLevel(int level)
{
    if (LogViewCtrl* pane = GetActivePane())
        pane->GetChannel().SetLevel(level);
    UpdateButtons();
}

// ---------------------------------------------------------------------------
// Messages and menus

bool QVOutputBar::event(QEvent* event)
{
    if (static_cast<std::uint32_t>(event->type()) == UpdateComboMessage())
    {
        m_filling = true;
        m_findBox->setEditText(OutputSettings::GetInstance().lastFind.text.ToQString());
        m_filling = false;
        return true;
    }
    return QDockWidget::event(event);
}

bool QVOutputBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stack && static_cast<std::uint32_t>(event->type()) == LogViewCtrl::TabLabelMessage())
    {
        const std::string& name = static_cast<TabLabelEvent*>(event)->ChannelName();
        for (int i = 0; i < m_tabs->count(); ++i)
            if (m_tabs->tabData(i).toString().toStdString() == name)
                if (LogViewCtrl* pane = FindPane(name))
                    m_tabs->setTabText(i, QString::fromStdString(pane->GetTitle()));
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

void QVOutputBar::SendToSink(std::uint32_t id)
{
    if (m_commandSink && zyn::DispatchCommand(*m_commandSink, id))
        return;
    zyn::DispatchCommand(*this, id);
}

std::unique_ptr<QMenu> QVOutputBar::MakeContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    auto add = [this](QMenu* to, const char* text, std::uint32_t id)
    {
        QAction* action = to->addAction(QString::fromUtf8(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { SendToSink(id); });
    };
    add(menu.get(), "Select &All\tCtrl+A", ID_SELECT_ALL);
    add(menu.get(), "&Copy\tCtrl+C", ID_COPY);
    add(menu.get(), "Copy A&ll\tShift+Ctrl+C", ID_COPY_ALL);
    menu->addSeparator();
    add(menu.get(), "Cl&ear\tCtrl+Del", ID_CLEAR);
    menu->addSeparator();
    QMenu* logFile = menu->addMenu(QStringLiteral("Lo&g file"));
    add(logFile, "&View\tShift+Ctrl+R", 32805);
    add(logFile, "&Empty\tShift+Ctrl+Del", 32807);
    add(logFile, "&Toggle logging\tCtrl+L", 32808);
    logFile->addSeparator();
    add(logFile, "&Preferences...", ID_PREFERENCES);
    QMenu* view = menu->addMenu(QStringLiteral("&View"));
    add(view, "&Output", 227);
    add(view, "&Project", 225);
    add(view, "&Status bar", 59393);
    view->addSeparator();
    add(view, "S&tandard", 59392);
    return menu;
}

void QVOutputBar::contextMenuEvent(QContextMenuEvent* event)
{
    // Over the panes the output menu; on the bar's frame, tabs and tool bar
    // the main window's own (its View menu).
    if (!m_stack->geometry().contains(m_stack->parentWidget()->mapFrom(this, event->pos())))
    {
        event->ignore();
        return;
    }
    const std::unique_ptr<QMenu> menu = MakeContextMenu();
    menu->exec(event->globalPos());
}
