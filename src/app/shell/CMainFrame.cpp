#include "app/shell/CMainFrame.h"

#include "app/shell/BatchAutoDismiss.h"
#include "app/help/ContextHelpMode.h"
#include "app/help/HelpAssistDlg.h"
#include "app/shell/CProjMgrApp.h"
#include "app/options/COptions.h"
#include "app/shell/FrameStatusBar.h"
#include "app/shell/waits/ReplyWaitPump.h"
#include "app/shell/MainClientWnd.h"
#include "app/shell/MainFrameResources.h"
#include "app/shell/QVOutputBar.h"
#include "app/shell/WindowTiling.h"
#include "app/shell/docks/DockSizes.h"
#include "log/view/LogViewCtrl.h"
#include "app/shell/QVProjectBar.h"
#include "app/tools/QVDocTemplate.h"
#include "app/tools/QVToolDocument.h"
#include "app/widgets/FocusedEdit.h"
#include "app/widgets/HelpResource.h"
#include "app/widgets/SvgIconEngine.h"
#include "app/tools/ToolTree.h"
#include "app/widgets/WindowPlacement.h"
#include "links/orvane/OrvaneToolbar.h"
#include "links/orvane/USBOrvane.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/DocTemplate.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/Document.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/gui/RegisteredMessages.h"
#include "platform/gui/View.h"
#include "platform/settings/Profile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QToolBar>

#include <algorithm>

namespace
{
bool g_routing = false;
CMainFrame::DeviceToolBarFactory g_deviceToolBar;

class RoutingGuard
{
public:
    RoutingGuard() { g_routing = true; }
    ~RoutingGuard() { g_routing = false; }
    RoutingGuard(const RoutingGuard&) = delete;
    RoutingGuard& operator=(const RoutingGuard&) = delete;
};

// Toolbar images: our own pictures, drawn at whatever size the bar asks.
QIcon ButtonIcon(std::uint32_t id)
{
    using namespace mainframe;
    const char* name = nullptr;
    switch (id)
    {
    case ID_EDIT_CUT:
        name = "cut";
        break;
    case ID_EDIT_COPY:
        name = "copy";
        break;
    case ID_EDIT_PASTE:
        name = "paste";
        break;
    case ID_LOG_TOGGLE:
        name = "log";
        break;
    case ID_HEX_DEC_TOGGLE:
        name = "hexdec";
        break;
    case ID_APP_ABOUT:
        name = "about";
        break;
    case ID_CONTEXT_HELP:
        name = "contexthelp";
        break;
    default:
        return QIcon();
    }
    return SvgIconEngine::Icon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

QRect DefaultWorkArea(const QRect& near)
{
    QScreen* screen = QGuiApplication::screenAt(near.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without screen information the rectangle stays as it is.
    return screen ? screen->availableGeometry() : near;
}

// The cascade's step: a title bar's height, so each title bar shows below
// the windows cascaded after it.
int CascadeStep(const QMdiSubWindow& window)
{
    QStyleOptionTitleBar title;
    title.initFrom(&window);
    title.titleBarFlags = Qt::SubWindow;
    const QStyle* style = window.style();
    return style->pixelMetric(QStyle::PM_TitleBarHeight, &title, &window) +
           style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
}

// The size that shows a window's content whole: what it asks for, never
// below its least size.
QSize ContentSize(const QWidget& window)
{
    return window.sizeHint().expandedTo(window.minimumSizeHint()).expandedTo(window.minimumSize());
}

bool ShiftHeld()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

std::uint32_t BarIdOf(const QWidget& bar)
{
    return static_cast<std::uint32_t>(zyn::ControlIdOf(bar));
}
} // namespace

std::unique_ptr<CMainFrame> CMainFrame::Create(CProjMgrApp* app)
{
    auto frame = std::make_unique<CMainFrame>(app);
    if (!frame->OnCreate())
        return nullptr;
    return frame;
}

CMainFrame::CMainFrame(CProjMgrApp* app)
    : m_app(app), m_routeEnd(app), m_workArea(DefaultWorkArea), m_shift(ShiftHeld), m_lockKeys(ReadLockKeys),
      m_contextHelp(std::make_unique<ContextHelpMode>([this](std::uint32_t id)
                                                      { HtmlHelp(id, HelpAssistDlg::HH_HELP_CONTEXT); })),
      m_helpKey(std::make_unique<HelpKeyFilter>(
          [this](QWidget* window, std::uint32_t id)
          {
              // F1 on this window is its help command; on another window
              // (a dialog) it asks for that window's topic directly.
              if (window == this)
                  OnCmdMsg(mainframe::ID_HELP, zyn::CmdMsg::Command, nullptr);
              else
                  HtmlHelp(id, HelpAssistDlg::HH_HELP_CONTEXT);
          }))
{
    setObjectName(QStringLiteral("MainFrame"));
    // The Orvane USB link says here when its devices come and go.
    m_deviceEventMessage = zyn::RegisterWindowMessage(USBOrvane::kAttachDetachMessage);
    RegisterCommands();
}

CMainFrame::~CMainFrame()
{
    USBOrvane::ForgetMainWindow(this);
    if (m_app)
    {
        if (m_toolBarUpdater)
            m_app->RemoveCommandUISource(*m_toolBarUpdater);
        if (m_statusBar)
            m_app->RemoveCommandUISource(m_statusBar->GetUpdater());
    }
    m_autoDismissFilter.reset();
    // Child windows going away below must not call back into a frame that
    // is no longer one.
    if (m_mdi)
    {
        disconnect(m_mdi, nullptr, this, nullptr);
        delete m_mdi;
    }
    // The project bar is a child of this window and goes with it (its
    // process-wide pointer is cleared then); the tool tree goes first, while
    // the tool records it points into still exist.
}

void CMainFrame::SetDeviceToolBarFactory(DeviceToolBarFactory factory)
{
    g_deviceToolBar = std::move(factory);
}

OrvaneToolbar* CMainFrame::MakeOrvaneToolbar(CMainFrame& frame)
{
    auto* bar = new OrvaneToolbar(&frame, {zyn::kDefaultUsbVendorId, zyn::kDefaultUsbProductId},
                                  &frame); // owned by the frame
    if (!bar->Create(frame))
    {
        delete bar;
        return nullptr;
    }
    return bar;
}

bool CMainFrame::IsRouting()
{
    return g_routing;
}

QMdiArea* CMainFrame::GetMdiArea() const
{
    return m_mdi;
}

bool CMainFrame::OnCreate()
{
    // 1: the MDI client.
    m_mdi = new MainClientWnd(this); // owned by the frame
    setCentralWidget(m_mdi);
    connect(m_mdi, &QMdiArea::subWindowActivated, this,
            [this](QMdiSubWindow* w) { OnSubWindowActivated(w); });

    // 2: status bar with the message pane and the three lock indicators.
    m_statusBar = new FrameStatusBar(*this, this); // owned by the frame
    setStatusBar(m_statusBar);
    m_statusBar->SetIndicators({zyn::IStatusBar::kSeparator, mainframe::kIndicatorCaps,
                                mainframe::kIndicatorNum, mainframe::kIndicatorScroll});
    m_statusBar->SetMessage(QString::fromUtf8(mainframe::kIdleMessage));
    AddControlBar(*m_statusBar, mainframe::kStatusBarId);
    // A close of this window or of a tool's window put off during a wait is
    // told, with what the wait waits for and what ends it sooner.
    connect(&zyn::GuiWaits::Instance(), &zyn::GuiWaits::CloseKept, this,
            [this](QWidget* window) { TellCloseKept(window); });

    // 3: docking on every side.
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);

    // 4: the "Standard" toolbar.
    if (!CreateToolBar())
        return false;

    // 5: the output bar at the bottom.
    m_outputBar = new QVOutputBar(this); // owned by the frame
    m_outputBar->SetCommandSink(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_outputBar);
    AddControlBar(*m_outputBar, mainframe::kOutputBarId);

    // 6: the project bar on the left.
    m_projectBar = QVProjectBar::GetInstance();
    if (!m_projectBar)
        return false;
    m_projectBar->setParent(this);
    addDockWidget(Qt::LeftDockWidgetArea, m_projectBar);
    AddControlBar(*m_projectBar, mainframe::kProjectBarId);
    resizeDocks({m_projectBar.data()}, {kProjectBarWidth}, Qt::Horizontal);
    resizeDocks({m_outputBar}, {kOutputBarHeight}, Qt::Vertical);
    m_dockSizes = std::make_unique<DockSizes>(*this);
    m_dockSizes->Track(*m_projectBar, kProjectBarWidth);
    m_dockSizes->Track(*m_outputBar, kOutputBarHeight);

    // 7: the device toolbar, when its maker is there; it docks itself.
    if (g_deviceToolBar)
    {
        m_deviceBar = g_deviceToolBar(*this);
        if (!m_deviceBar)
            return false;
        AddControlBar(*m_deviceBar, static_cast<std::uint32_t>(OrvaneToolbar::kBarId));
    }
    USBOrvane::SetMainWindow(this);

    // 8: menu, accelerators, title.
    BuildMenu(mainframe::MainMenu());
    m_mainMenuShown = true;
    m_accelerators = std::make_unique<zyn::AccelBinding>(*this, *this);
    m_accelerators->SetTable(mainframe::MainAccelerators());
    m_liveAccelerators = &mainframe::MainAccelerators();
    setWindowTitle(QString::fromUtf8(mainframe::kFrameTitle));
    resize(kDefaultSize);

    if (m_app)
    {
        // Runs that must not stop for a dialog ("buildall", "close", ...).
        if (m_app->GetCommandLineInfo().m_bAutoDismiss)
            SetAutoDismiss(true);
        m_app->AddCommandUISource(*m_toolBarUpdater);
        m_app->AddCommandUISource(m_statusBar->GetUpdater());
    }
    return true;
}

bool CMainFrame::CreateToolBar()
{
    m_toolBar = new QToolBar(QStringLiteral("Standard"), this); // owned by the frame
    m_toolBar->setObjectName(QStringLiteral("Bar59392"));
    zyn::SetControlId(*m_toolBar, static_cast<int>(mainframe::kToolBarId));
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->setMovable(true);
    for (std::uint32_t id : mainframe::ToolBarButtons())
    {
        if (id == 0)
        {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* action = zyn::MakeCommandAction(m_toolBar, id, mainframe::CommandToolTip(id));
        action->setIcon(ButtonIcon(id));
        action->setToolTip(mainframe::CommandToolTip(id).ToQString());
        action->setStatusTip(mainframe::CommandPrompt(id).ToQString());
        zyn::ConnectCommand(*action, *this, this);
        m_toolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    AddControlBar(*m_toolBar, mainframe::kToolBarId);
    m_toolBarUpdater = std::make_unique<zyn::ActionsUpdater>(*m_toolBar, *this);
    return true;
}

void CMainFrame::AddControlBar(QWidget& bar, std::uint32_t id)
{
    zyn::SetControlId(bar, static_cast<int>(id));
    // A docked bar has a help topic of its own.
    if (qobject_cast<QDockWidget*>(&bar))
        zyn::SetHelpResource(bar, id);
    if (bar.objectName().isEmpty())
        bar.setObjectName(QStringLiteral("Bar%1").arg(id));
    m_bars.emplace_back(&bar, id);
}

std::vector<QWidget*> CMainFrame::ControlBars() const
{
    std::vector<QWidget*> bars;
    for (const auto& [bar, id] : m_bars)
        if (bar)
            bars.push_back(bar.data());
    return bars;
}

QWidget* CMainFrame::FindBar(std::uint32_t id) const
{
    for (const auto& [bar, barId] : m_bars)
        if (bar && barId == id)
            return bar.data();
    return nullptr;
}

void CMainFrame::ConnectPrompts(QWidget& widget)
{
    for (QAction* action : widget.actions())
    {
        if (QMenu* menu = action->menu())
        {
            ConnectPrompts(*menu);
            continue;
        }
        const std::uint32_t id = zyn::CommandIdOf(*action);
        if (id == 0)
            continue;
        action->setStatusTip(mainframe::CommandPrompt(id).ToQString());
        if (id >= mainframe::ID_FILE_MRU_FIRST && id <= mainframe::ID_FILE_MRU_LAST)
            connect(action, &QAction::hovered, this, [this, action] { ShowPrompt(action); });
    }
}

CString CMainFrame::RecentFile(std::uint32_t id) const
{
    if (!m_app || id < mainframe::ID_FILE_MRU_FIRST || id > mainframe::ID_FILE_MRU_LAST)
        return CString();
    const std::vector<CString>& files = m_app->GetRecentFileList().Files();
    const std::size_t index = id - mainframe::ID_FILE_MRU_FIRST;
    return index < files.size() ? files[index] : CString();
}

void CMainFrame::ShowPrompt(QAction* action)
{
    // A recent-file entry shows its full path.
    const CString path = RecentFile(zyn::CommandIdOf(*action));
    if (!path.IsEmpty())
        m_statusBar->SetMessage(path.ToQString());
}

void CMainFrame::UpdateRecentFileMenu(QMenu& menu)
{
    using namespace mainframe;
    // The entries replace the previous ones (or the placeholder) in place.
    int position = -1;
    const QList<QAction*> actions = menu.actions();
    for (int i = 0; i < actions.size(); ++i)
    {
        const std::uint32_t id = zyn::CommandIdOf(*actions[i]);
        if (id < ID_FILE_MRU_FIRST || id > ID_FILE_MRU_LAST)
            continue;
        if (position < 0)
            position = i;
        menu.removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    if (position < 0)
        return;
    const QList<QAction*> rest = menu.actions();
    QAction* before = position < rest.size() ? rest[position] : nullptr;
    auto insert = [&](std::uint32_t id, const CString& text)
    {
        QAction* action = zyn::MakeCommandAction(&menu, id, text);
        action->setStatusTip(CommandPrompt(id).ToQString());
        zyn::ConnectCommand(*action, *this, &menu);
        connect(action, &QAction::hovered, this, [this, action] { ShowPrompt(action); });
        menu.insertAction(before, action);
    };
    const std::vector<CString> files = m_app ? m_app->GetRecentFileList().Files() : std::vector<CString>();
    const std::size_t count = std::min<std::size_t>(files.size(), ID_FILE_MRU_LAST - ID_FILE_MRU_FIRST + 1);
    if (count == 0)
        insert(ID_FILE_MRU_FIRST, kRecentFilePlaceholder);
    for (std::size_t i = 0; i < count; ++i)
    {
        // "&" in a path is shown, not taken as a mnemonic.
        CString path = files[i];
        path.Replace("&", "&&");
        insert(ID_FILE_MRU_FIRST + static_cast<std::uint32_t>(i),
               CString::Formatted("&%d %s", static_cast<int>(i + 1), path.GetString()));
    }
    zyn::UpdateActions(menu, *this, true);
}

void CMainFrame::BuildMenu(const zyn::MenuModel& menu)
{
    auto* bar = new QMenuBar(this); // owned by the frame; the previous one is deleted later
    menu.Populate(*bar, *this, bar);
    ConnectPrompts(*bar);
    setMenuBar(bar);
    // Shown now, not when the event loop next turns: the bar is made while a
    // child window is being shown filling the area, and a child filled
    // beside a hidden menu bar puts its buttons nowhere (neither in the bar
    // nor on a title bar of its own).
    bar->show();
    // The popup with the recent-file entries lists the files when it opens.
    for (QAction* top : bar->actions())
        if (QMenu* popup = top->menu())
            for (QAction* action : popup->actions())
                if (zyn::CommandIdOf(*action) == mainframe::ID_FILE_MRU_FIRST)
                {
                    connect(popup, &QMenu::aboutToShow, this,
                            [this, popup] { UpdateRecentFileMenu(*popup); });
                    break;
                }
    if (QMenu* view = ViewMenu())
        connect(view, &QMenu::aboutToShow, this,
                [this, view]
                {
                    if (!m_suppressViewRebuild)
                        RebuildViewMenu(*view);
                });
}

QMenu* CMainFrame::ViewMenu() const
{
    // The View popup holds the "Standard" item.
    for (QAction* top : menuBar()->actions())
        if (QMenu* menu = top->menu())
            for (QAction* action : menu->actions())
                if (zyn::CommandIdOf(*action) == mainframe::kToolBarId)
                    return menu;
    return nullptr;
}

CString CMainFrame::BarMenuText(std::uint32_t id, const QString& title)
{
    if (!title.isEmpty())
        return CString::FromQString(title);
    if (id == mainframe::kNamedBarId)
        return "Device Toolbar";
    return CString::Formatted("Unknown %d", static_cast<int>(id));
}

void CMainFrame::RebuildViewMenu(QMenu& viewMenu)
{
    const QList<QAction*> actions = viewMenu.actions();
    int start = -1;
    for (int i = 0; i < actions.size() && i < 20; ++i)
        if (zyn::CommandIdOf(*actions[i]) == mainframe::kToolBarId)
        {
            start = i;
            break;
        }
    if (start < 0)
        return;
    // Each bar is reached by a letter of its name that the items above it
    // and the bars before it have left.
    std::string taken;
    for (int i = 0; i < start; ++i)
        if (const char letter = mainframe::MenuLetterOf(CString::FromQString(actions[i]->text())))
            taken += letter;
    for (int i = start; i < actions.size(); ++i)
    {
        viewMenu.removeAction(actions[i]);
        if (actions[i]->parent() == &viewMenu)
            actions[i]->deleteLater();
    }

    auto append = [&](std::uint32_t id, const CString& name, const QWidget& bar)
    {
        QAction* action = zyn::MakeCommandAction(&viewMenu, id, mainframe::WithOwnMenuLetter(name, taken));
        action->setCheckable(true);
        action->setChecked(!bar.isHidden());
        action->setStatusTip(mainframe::CommandPrompt(id).ToQString());
        zyn::ConnectCommand(*action, *this, &viewMenu);
        viewMenu.addAction(action);
    };
    if (m_toolBar)
        append(mainframe::kToolBarId, CString::FromQString(m_toolBar->windowTitle()), *m_toolBar);
    for (const auto& [bar, id] : m_bars)
    {
        // The Project bar is listed too: closed with its close box, it has
        // no other way back.
        if (!bar || id == mainframe::kOutputBarId ||
            id == mainframe::kToolBarId || id == mainframe::kStatusBarId)
            continue;
        append(id, BarMenuText(id, bar->windowTitle()), *bar);
    }
}

void CMainFrame::SetFrameMenu(const zyn::MenuModel* menu, const zyn::AccelTable* accelerators)
{
    const zyn::AccelTable& keys = accelerators ? *accelerators : mainframe::MainAccelerators();
    if (!menu)
    {
        // The shortcuts are made anew only when the keys change.
        if (m_mainMenuShown && &keys == m_liveAccelerators)
            return;
        if (!m_mainMenuShown)
            BuildMenu(mainframe::MainMenu());
        m_accelerators->SetTable(keys);
        m_liveAccelerators = &keys;
        m_mainMenuShown = true;
        return;
    }
    BuildMenu(*menu);
    m_accelerators->SetTable(keys);
    m_liveAccelerators = &keys;
    m_mainMenuShown = false;
}

void CMainFrame::OnSubWindowActivated(QMdiSubWindow* window)
{
    auto* frame = qobject_cast<zyn::MdiChildFrame*>(window);
    zyn::Document* document = frame ? frame->GetActiveDocument() : nullptr;
    zyn::DocTemplate* docTemplate = document ? document->GetDocTemplate() : nullptr;
    // Help on a tool window is help on its document template.
    if (auto* toolTemplate = dynamic_cast<QVDocTemplate*>(docTemplate);
        toolTemplate && toolTemplate->GetResourceId() != 0 && zyn::HelpResourceOf(*frame) == 0)
        zyn::SetHelpResource(*frame, toolTemplate->GetResourceId());
    if (docTemplate && !docTemplate->GetSharedMenu().IsEmpty())
        SetFrameMenu(&docTemplate->GetSharedMenu(), &docTemplate->GetAccelTable());
    else if (docTemplate && !docTemplate->GetAccelTable().IsEmpty())
        SetFrameMenu(nullptr, &docTemplate->GetAccelTable()); // keys of its own under the main menu
    else
        SetFrameMenu(nullptr, nullptr);
}

void CMainFrame::RegisterCommands()
{
    using namespace mainframe;
    OnCommand(ID_CLOSE,
              [this]
              {
                  if (QMdiSubWindow* child = m_mdi ? m_mdi->activeSubWindow() : nullptr)
                      child->close();
              });
    OnCommand(ID_CLOSE_ALL, [this] { CloseAll(); });
    auto childActive = [this](zyn::CmdUI& ui) { ui.Enable(m_mdi && m_mdi->activeSubWindow() != nullptr); };
    OnUpdate(ID_CLOSE, childActive);
    OnUpdate(ID_CLOSE_ALL, childActive);
    // The MDI window commands the frame has always answered itself.
    OnCommand(ID_WINDOW_CASCADE, [this] { ArrangeWindows(false); });
    OnCommand(ID_WINDOW_TILE_HORZ, [this] { ArrangeWindows(true); });
    OnUpdate(ID_WINDOW_CASCADE, childActive);
    OnUpdate(ID_WINDOW_TILE_HORZ, childActive);
    // The device toolbar's refresh button and device box.
    OnCommand(OrvaneToolbar::kRefreshCommand,
              [this]
              {
                  if (m_deviceBar)
                      m_deviceBar->OnRefreshDevices();
              });
    OnCommand(static_cast<std::uint32_t>(OrvaneToolbar::kDeviceComboId),
              [this]
              {
                  if (m_deviceBar)
                      m_deviceBar->OnDeviceSelChange();
              });
    // Exit closes the main window, which asks the tools to save first.
    OnCommand(ID_APP_EXIT, [this] { close(); });

    // Help: the contents, F1 for the focused window, Shift+F1 for what is
    // clicked next, and the index.
    OnCommand(ID_HELP_FINDER, [this] { HtmlHelp(0, HelpAssistDlg::HH_DISPLAY_TOPIC); });
    OnCommand(ID_DEFAULT_HELP, [this] { HtmlHelp(0, HelpAssistDlg::HH_DISPLAY_TOC); });
    OnCommand(ID_HELP,
              [this] { HtmlHelp(helpid::ContextIdOfFocus(QApplication::focusWidget()), HelpAssistDlg::HH_HELP_CONTEXT); });
    OnCommand(ID_CONTEXT_HELP, [this] { m_contextHelp->Start(); });

    OnUpdate(kOutputBarId,
             [this](zyn::CmdUI& ui)
             {
                 ui.Enable(m_outputBar != nullptr);
                 ui.SetCheck(m_outputBar && !m_outputBar->isHidden() ? 1 : 0);
             });

    for (std::uint32_t id : {ID_OUTPUT_CLEAR, ID_OUTPUT_COPY_ALL, ID_OUTPUT_REVIEW, ID_EDIT_FIND})
        OnCommand(id, [this, id] { ForwardToOutputBar(id); });
    // Copy and Select All belong to the edit field with the focus, wherever
    // it is; without one they act on the output.
    OnCommand(ID_EDIT_COPY,
              [this]
              {
                  if (const FocusedEdit edit = FocusedEdit::Find())
                      edit.Copy();
                  else
                      ForwardToOutputBar(ID_EDIT_COPY);
              });
    OnUpdate(ID_EDIT_COPY,
             [this](zyn::CmdUI& ui)
             {
                 const FocusedEdit edit = FocusedEdit::Find();
                 ui.Enable(edit ? edit.HasSelection() : m_outputBar && m_outputBar->GetActivePane());
             });
    OnCommand(ID_EDIT_SELECT_ALL,
              [this]
              {
                  if (const FocusedEdit edit = FocusedEdit::Find())
                  {
                      edit.SelectAll();
                      return;
                  }
                  if (LogViewCtrl* pane = m_outputBar ? m_outputBar->GetActivePane() : nullptr)
                      pane->OnSelectAll();
              });

    // Recent files open through the application's document opening; without
    // it, or without a file under the id, the entry is disabled.
    OnCommandRange(ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST,
                   [this](std::uint32_t id)
                   {
                       const CString path = RecentFile(id);
                       if (!path.IsEmpty() && QVProjectBar::GetOpenFileHandler())
                           QVProjectBar::GetOpenFileHandler()(path);
                   });
    OnUpdateRange(ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST,
                  [this](zyn::CmdUI& ui) {
                      ui.Enable(!RecentFile(ui.GetID()).IsEmpty() &&
                                static_cast<bool>(QVProjectBar::GetOpenFileHandler()));
                  });

    // The log-file actions of the log toggle's modifier branches, each under
    // an id (and a key) of its own.
    if (m_app)
    {
        OnCommand(ID_LOG_VIEW, [this] { m_app->OpenLogFile(); });
        OnCommand(ID_LOG_EMPTY, [this] { m_app->EmptyLogFile(); });
        OnCommand(ID_LOG_TOGGLE_LOGGING, [this] { m_app->ToggleLogging(); });
    }

    // Lock-key indicators: the key's name while its lock is on, blank otherwise.
    OnUpdate(kIndicatorCaps,
             [this](zyn::CmdUI& ui)
             {
                 ui.SetText("CAP");
                 ui.Enable(m_lockKeys().caps);
             });
    OnUpdate(kIndicatorNum,
             [this](zyn::CmdUI& ui)
             {
                 ui.SetText("NUM");
                 ui.Enable(m_lockKeys().num);
             });
    OnUpdate(kIndicatorScroll,
             [this](zyn::CmdUI& ui)
             {
                 ui.SetText("SCRL");
                 ui.Enable(m_lockKeys().scroll);
             });
}

void CMainFrame::HtmlHelp(std::uint32_t data, unsigned command)
{
    HelpRequest request;
    request.command = command;
    request.data = data;
    if (m_app)
    {
        request.indexFile = m_app->GetCommandLineInfo().m_strHelpIndex;
        request.assistant = m_app->GetCommandLineInfo().m_bHelpAssist;
    }
    HelpAssistDlg::HandleRequest(request, this);
}

void CMainFrame::KeepInsideWorkArea()
{
    if (!m_workArea || isMaximized() || isFullScreen())
        return;
    const QRect frame = frameGeometry();
    const QRect work = m_workArea(frame);
    if (work.isEmpty() || work.contains(frame))
        return;
    // The frame's border stays outside the client rectangle set below.
    const QRect inner = geometry();
    const QMargins border(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                          frame.bottom() - inner.bottom());
    const QRect clipped = WindowPlacement::ClipToWorkArea(frame, work).marginsRemoved(border);
    if (!clipped.isEmpty())
        setGeometry(clipped);
}

void CMainFrame::ArrangeWindows(bool tile)
{
    if (!m_mdi)
        return;
    // The main window first takes its place on the screen, so the windows
    // are arranged in the work area they will have.
    KeepInsideWorkArea();
    if (layout())
        layout()->activate();
    PlaceWindows(tile);
    KeepInsideWorkArea();
    KeepArrangedWindowsUsable();
}

std::vector<QMdiSubWindow*> CMainFrame::ArrangedWindows()
{
    std::vector<QMdiSubWindow*> windows;
    if (!m_mdi)
        return windows;
    for (QMdiSubWindow* window : m_mdi->subWindowList(QMdiArea::CreationOrder))
        if (window->isVisible() && !window->isMinimized())
            windows.push_back(window);
    for (QMdiSubWindow* window : windows)
        if (window->isMaximized())
            window->showNormal();
    if (layout())
        layout()->activate();
    return windows;
}

QRect CMainFrame::ArrangeArea(const std::vector<QSize>& needs)
{
    // Arranged from the start of the area, not from where it was scrolled.
    m_mdi->horizontalScrollBar()->setValue(0);
    m_mdi->verticalScrollBar()->setValue(0);
    // The whole area without scroll bars, less the room of those that a
    // window larger than it will bring up.
    QSize room = m_mdi->contentsRect().size();
    const int barWidth = m_mdi->verticalScrollBar()->sizeHint().width();
    const int barHeight = m_mdi->horizontalScrollBar()->sizeHint().height();
    bool tall = false;
    bool wide = false;
    for (int pass = 0; pass < 2; ++pass)
        for (const QSize& need : needs)
        {
            tall = tall || need.height() > room.height() - (wide ? barHeight : 0);
            wide = wide || need.width() > room.width() - (tall ? barWidth : 0);
        }
    room -= QSize(tall ? barWidth : 0, wide ? barHeight : 0);
    return QRect(QPoint(0, 0), room);
}

void CMainFrame::PlaceArranged(const std::vector<QMdiSubWindow*>& windows,
                               const std::vector<ArrangedPlace>& places)
{
    for (const ArrangedPlace& place : places)
    {
        QMdiSubWindow* window = windows[place.window];
        window->setGeometry(place.rect);
        // Bottom to top: the windows stack in the order given.
        window->raise();
    }
}

void CMainFrame::PlaceWindows(bool tile)
{
    const std::vector<QMdiSubWindow*> windows = ArrangedWindows();
    if (windows.empty())
        return;
    std::vector<QSize> needs;
    for (const QMdiSubWindow* window : windows)
        needs.push_back(ContentSize(*window));
    const QRect area = ArrangeArea(needs);
    const std::size_t active = ActiveIndex(windows);
    std::vector<ArrangedPlace> places = tile ? TilePlaces(area, needs, active) : std::vector<ArrangedPlace>{};
    // Cascade, and Tile where side by side the windows would have to be
    // made smaller than they need: overlapping, every one whole.
    if (places.empty())
        places = CascadePlaces(area, needs, active, CascadeStep(*windows.front()));
    PlaceArranged(windows, places);
}

std::size_t CMainFrame::ActiveIndex(const std::vector<QMdiSubWindow*>& windows) const
{
    return static_cast<std::size_t>(std::find(windows.begin(), windows.end(), m_mdi->activeSubWindow()) -
                                    windows.begin());
}

void CMainFrame::KeepArrangedWindowsUsable()
{
    if (!m_mdi)
        return;
    // The area's size once the frame's own layout has followed any change
    // of the frame above.
    if (layout())
        layout()->activate();
    std::vector<QMdiSubWindow*> windows;
    std::vector<QSize> needs;
    for (QMdiSubWindow* window : m_mdi->subWindowList())
        if (window->isVisible() && !window->isMinimized() && !window->isMaximized())
        {
            windows.push_back(window);
            needs.push_back(ContentSize(*window));
        }
    const QRect area = ArrangeArea(needs);
    if (area.isEmpty())
        return;
    // The frame may have shrunk into the work area after the arrangement:
    // each window keeps the size that shows its content and is moved back
    // inside as far as it can go. Windows may overlap then.
    for (std::size_t i = 0; i < windows.size(); ++i)
    {
        QMdiSubWindow* window = windows[i];
        const QSize size = window->size().expandedTo(needs[i]);
        const QPoint at(std::max(area.left(), std::min(window->x(), area.right() + 1 - size.width())),
                        std::max(area.top(), std::min(window->y(), area.bottom() + 1 - size.height())));
        window->setGeometry(QRect(at, size));
    }
}

void CMainFrame::ForwardToOutputBar(std::uint32_t id)
{
    if (!m_outputBar)
        return;
    if (LogViewCtrl* pane = m_outputBar->GetActivePane())
        pane->setFocus();
    m_outputBar->OnCmdMsg(id, zyn::CmdMsg::Command, nullptr);
}

void CMainFrame::CloseAll()
{
    // Each round closes the active child; a child that stays (its tool was
    // told to cancel) ends the rounds.
    while (QMdiSubWindow* child = m_mdi ? m_mdi->activeSubWindow() : nullptr)
    {
        if (!child->close() || m_mdi->activeSubWindow() == child)
            break;
    }
}

bool CMainFrame::RouteBars(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI)
{
    QWidget* bar = FindBar(id);
    if (!bar)
        return false;
    switch (kind)
    {
    case zyn::CmdMsg::UpdateUI:
        if (id == mainframe::kOutputBarId || !cmdUI)
            return false;
        cmdUI->Enable(true);
        cmdUI->SetCheck(bar->isHidden() ? 0 : 1);
        return true;
    case zyn::CmdMsg::Command:
        bar->setVisible(bar->isHidden());
        return true;
    case zyn::CmdMsg::Probe:
        return true;
    }
    return false;
}

bool CMainFrame::OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI)
{
    // 1: a nested request (a handler asking the frame again) gets only help.
    if (g_routing)
    {
        if (id == mainframe::ID_CONTEXT_HELP || id == mainframe::ID_HELP)
        {
            CommandTarget::OnCmdMsg(id, kind, cmdUI);
            return true;
        }
        return false;
    }
    // 2.
    RoutingGuard guard;

    // 3: the focus window and its parents up to a frame window.
    for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget())
    {
        if (qobject_cast<QMdiSubWindow*>(w))
            break;
        if (auto* target = dynamic_cast<zyn::CommandTarget*>(w); target && target->OnCmdMsg(id, kind, cmdUI))
            return true;
        if (w->isWindow())
            break;
    }
    // 4: the active MDI child.
    if (QMdiSubWindow* child = m_mdi ? m_mdi->activeSubWindow() : nullptr)
        if (auto* target = dynamic_cast<zyn::CommandTarget*>(child);
            target && target->OnCmdMsg(id, kind, cmdUI))
            return true;
    // 5: the frame's own view.
    if (m_activeView && m_activeView->OnCmdMsg(id, kind, cmdUI))
        return true;
    // 6: the extra target.
    if (m_extraTarget && m_extraTarget->OnCmdMsg(id, kind, cmdUI))
        return true;
    // 7: the bars' show/hide.
    if (RouteBars(id, kind, cmdUI))
        return true;
    // 8: the frame's own table.
    if (CommandTarget::OnCmdMsg(id, kind, cmdUI))
        return true;
    // 9: the application and the tools.
    return m_routeEnd && m_routeEnd->OnCmdMsg(id, kind, cmdUI);
}

void CMainFrame::SetAutoDismiss(bool on)
{
    m_autoDismiss = on;
    if (on && !m_autoDismissFilter)
        m_autoDismissFilter = std::make_unique<BatchAutoDismiss>(this);
    else if (!on)
        m_autoDismissFilter.reset();
}

// ---------------------------------------------------------------------------
// Bar layout and placement

void CMainFrame::RestoreBarLayout()
{
    zyn::Profile& profile = zyn::GetProfile();
    std::vector<std::uint8_t> state;
    if (!profile.GetProfileBinary(kSection, kBarStateKey, state) || state.empty())
        return;
    // Applied only when every bar the saved layout names exists here.
    const QStringList names = profile.GetProfileString(kSection, kBarNamesKey, "")
                                  .ToQString()
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return;
    for (const QString& name : names)
    {
        QWidget* bar = findChild<QWidget*>(name);
        if (!bar || !(qobject_cast<QDockWidget*>(bar) || qobject_cast<QToolBar*>(bar)))
            return;
    }
    restoreState(
        QByteArray(reinterpret_cast<const char*>(state.data()), static_cast<qsizetype>(state.size())));
    if (m_dockSizes)
        m_dockSizes->Restore(profile.GetProfileString(kSection, kBarSizesKey, "").ToQString());
}

void CMainFrame::SaveBarLayout()
{
    if (!m_storesLayout)
        return;
    QStringList names;
    for (QWidget* bar : ControlBars())
        if (qobject_cast<QDockWidget*>(bar) || qobject_cast<QToolBar*>(bar))
            names << bar->objectName();
    const QByteArray state = saveState();
    zyn::Profile& profile = zyn::GetProfile();
    profile.WriteProfileBinary(kSection, kBarStateKey, state.constData(),
                               static_cast<std::size_t>(state.size()));
    profile.WriteProfileString(kSection, kBarNamesKey, CString::FromQString(names.join(QLatin1Char(','))));
    // The layout holds the bars at the sizes they have now, which a small
    // window may have forced on them; the next start gives them these back.
    if (m_dockSizes)
        profile.WriteProfileString(kSection, kBarSizesKey, CString::FromQString(m_dockSizes->Saved()));
}

void CMainFrame::SavePlacement()
{
    if (!m_storesLayout)
        return;
    const auto bytes = WindowPlacement::Of(*this).ToBytes();
    zyn::GetProfile().WriteProfileBinary(kSection, kPlacementKey, bytes.data(), bytes.size());
}

void CMainFrame::ShowMain()
{
    bool applied = false;
    if (!m_shift || !m_shift())
    {
        std::vector<std::uint8_t> data;
        zyn::GetProfile().GetProfileBinary(kSection, kPlacementKey, data);
        if (const std::optional<WindowPlacement> placement = WindowPlacement::FromBytes(data))
        {
            const QRect normal = placement->NormalRect();
            const QRect work = m_workArea ? m_workArea(normal) : normal;
            const QRect clipped = WindowPlacement::ClipToWorkArea(normal, work);
            if (!clipped.isEmpty())
            {
                setGeometry(clipped);
                // A minimised window comes back normal.
                if (placement->showCmd == WindowPlacement::kShowMaximized)
                    showMaximized();
                else
                    showNormal();
                applied = true;
            }
        }
    }
    if (!applied)
        show();

    if (m_projectBar)
        m_projectBar->show();
    zyn::Profile& profile = zyn::GetProfile();
    if (profile.GetProfileInt(kSection, kFirstTimeKey, 1) != 0)
    {
        if (m_outputBar)
            m_outputBar->show();
        // The first run the user sees is still to come.
        if (m_storesLayout)
            profile.WriteProfileInt(kSection, kFirstTimeKey, 0);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A wait handles this window's events with the code that waits still on
    // the stack (a command reading the board, a batch run's pause): closing
    // the tools now would delete what that code goes on with. The close is
    // carried out once the wait has ended, never refused: a logout must not be
    // held up for ever, and what ends the wait ends it sooner.
    if (m_closeAfterWaits.PutOff(*this, *event))
        return;
    if (m_app && !m_app->SaveAllModified())
    {
        event->ignore();
        return;
    }
    // The "Error Log" goes with this window: a failure of the saves above
    // or below is told in a box.
    if (m_app)
        m_app->GetHelper().ShutDownBegins();
    SaveBarLayout();
    if (m_app)
        m_app->CloseAllDocuments(true);
    SavePlacement();
    m_closed = true;
    event->accept();
}

void CMainFrame::contextMenuEvent(QContextMenuEvent* event)
{
    // On one of the bars: the View menu at the click point.
    for (QWidget* w = childAt(event->pos()); w && w != this; w = w->parentWidget())
    {
        if (FindBar(BarIdOf(*w)) == w)
        {
            if (QMenu* view = ViewMenu())
            {
                if (!m_suppressViewRebuild)
                    RebuildViewMenu(*view);
                view->popup(event->globalPos());
            }
            event->accept();
            return;
        }
    }
    QMainWindow::contextMenuEvent(event);
}

bool CMainFrame::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip)
    {
        // Prompts go to the message pane; leaving an item brings back the
        // text the bar rests on (the idle text, or a standing text such as
        // settings not saved yet), or during a wait what is told about it.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (m_statusBar)
            m_statusBar->SetMessage(tip.isEmpty() ? m_statusBar->GetWaitTexts().RestingText() : tip);
        return true;
    }
    if (m_deviceEventMessage != 0 && static_cast<std::uint32_t>(event->type()) == m_deviceEventMessage)
    {
        // A device came (wParam non-zero) or went: the device list follows.
        if (m_deviceBar)
            m_deviceBar->OnDeviceChange(static_cast<const zyn::RegisteredMessageEvent*>(event)->wParam() != 0);
        return true;
    }
    return QMainWindow::event(event);
}

// ---------------------------------------------------------------------------
// IMainFrame

void CMainFrame::OnUpdateFrameTitle(bool)
{
    setWindowTitle(QString::fromUtf8(mainframe::kFrameTitle));
}

void CMainFrame::OnOptionsChanged()
{
    OnUpdateFrameTitle(true);
    if (m_app)
        m_app->UpdateCommandUI();
}

void CMainFrame::SetStatusText(const CString& text)
{
    if (!m_statusBar)
        return;
    // A tool that says "Ready" has nothing more to say: the bar goes back to
    // what it rests on, which a standing text (settings not saved yet) is
    // while it is true.
    const QString shown = text.ToQString();
    m_statusBar->SetMessage(shown == QString::fromUtf8(mainframe::kIdleMessage)
                                ? m_statusBar->GetWaitTexts().IdleText()
                                : shown);
}

void CMainFrame::TellAboutWait(const CString& text)
{
    if (m_statusBar)
        m_statusBar->GetWaitTexts().Tell(text.ToQString());
}

void CMainFrame::TakeBackStatusText(const CString& text)
{
    if (m_statusBar && m_statusBar->GetMessage() == text.ToQString())
        m_statusBar->SetMessage(m_statusBar->GetWaitTexts().IdleText());
}

void CMainFrame::TellCloseKept(QWidget* window)
{
    if (!window)
        return;
    // Named: what ends this wait (a batch run's Stop), not a Cancel that only
    // ends another tool's commands.
    const zyn::ReplyWaitPump* pump = zyn::ReplyWaitPump::Installed();
    const QString which = window == this ? QStringLiteral("The window")
                                         : QStringLiteral("The %1 window").arg(window->windowTitle());
    TellAboutWait(CString::FromQString(QStringLiteral("%1 closes once the wait for %2 has ended.%3")
                                           .arg(which, WaitedFor(), pump ? pump->HowToEnd(true) : QString())));
}

QString CMainFrame::WaitedFor() const
{
    const QString spell = m_statusBar ? m_statusBar->GetWaitTexts().What() : QString();
    return spell.isEmpty() ? zyn::GuiWaits::What() : spell;
}

zyn::IStatusBar* CMainFrame::GetStatusBar()
{
    return m_statusBar;
}

zyn::IOutputBar* CMainFrame::GetOutputBar()
{
    return m_outputBar;
}

IProjectBar* CMainFrame::GetProjectBar()
{
    return m_projectBar.data();
}

QVTool* CMainFrame::GetSelectedTabTool()
{
    return m_projectBar ? m_projectBar->GetSelectedTabTool() : nullptr;
}

zyn::IMainFrame::ActiveChild CMainFrame::GetActiveChild()
{
    ActiveChild result;
    auto* frame = m_mdi ? qobject_cast<zyn::MdiChildFrame*>(m_mdi->activeSubWindow()) : nullptr;
    if (!frame)
        return result;
    zyn::View* view = frame->GetActiveView();
    auto* toolDocument = view ? dynamic_cast<QVToolDocument*>(view->GetDocument()) : nullptr;
    if (!toolDocument)
    {
        result.kind = ActiveChild::NoToolView;
        return result;
    }
    result.kind = ActiveChild::ToolView;
    result.tool = toolDocument->GetTool();
    return result;
}

QTreeWidget* CMainFrame::GetToolTree()
{
    return m_projectBar ? m_projectBar->GetToolTree() : nullptr;
}

void CMainFrame::ShowDeviceToolBar(bool show)
{
    if (m_deviceBar)
        m_deviceBar->Show(show);
}

void CMainFrame::RefreshToolTree(bool projectOpen, QVTool* tool, const char* pageName)
{
    if (ToolTree* tree = m_projectBar ? m_projectBar->GetToolTree() : nullptr)
        tree->Refresh(projectOpen, tool, pageName);
}
