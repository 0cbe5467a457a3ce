#include "project/CProjectclassView.h"

#include "platform/MessageBoxService.h"
#include "platform/gui/AppObject.h"
#include "platform/gui/CommandActions.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/MdiChildFrame.h"
#include "project/CProjectclassDoc.h"
#include "project/CProjectclassList.h"
#include "project/CProjectclassReplaceDlg.h"
#include "values/RegExp.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
const char* const kKindTexts[4] = {"Filter by Names", "Filter by Values", "Filter by Comments",
                                   "Filter by All"};

// The id of a frame's standard toolbar, which the editor's toolbar carries.
constexpr int kStandardToolBarId = 59392;

bool IsListEditCommand(std::uint32_t id)
{
    return id == CProjectclassList::ID_EDIT_CLEAR || id == CProjectclassList::ID_EDIT_COPY ||
           id == CProjectclassList::ID_EDIT_CUT || id == CProjectclassList::ID_EDIT_PASTE;
}
} // namespace

CProjectclassView::CProjectclassView(QWidget* parent, zyn::AppObject* app) : zyn::View(parent), m_app(app)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setIconSize(QSize(16, 16)); // the small toolbar images
    zyn::SetControlId(*m_toolBar, kStandardToolBarId);
    QFont font = m_toolBar->font();
    font.setPointSize(8);
    m_toolBar->setFont(font);
    QStyle* style = this->style();

    // Every button runs its command through this view, then the document.
    auto addTool = [this, style](QStyle::StandardPixmap image, const char* text, std::uint32_t id, const char* tip)
    {
        QAction* action = zyn::MakeCommandAction(m_toolBar, id, text);
        action->setIcon(style->standardIcon(image));
        action->setIconText(QString::fromUtf8(text)); // keeps the "..." that says a dialog follows
        action->setToolTip(QString::fromUtf8(tip));
        m_toolBar->addAction(action);
        zyn::ConnectCommand(*action, *this, this);
        return action;
    };
    addTool(QStyle::SP_DialogSaveButton, "Save", CProjectclassDoc::ID_PROJECTCLASS_SAVE, "Save changes");
    addTool(QStyle::SP_DialogSaveButton, "Save As...", CProjectclassDoc::ID_PROJECTCLASS_SAVE_AS,
            "Save to different file");
    m_toolBar->addSeparator();
    addTool(QStyle::SP_DialogOpenButton, "Merge delta...", CProjectclassDoc::ID_PROJECTCLASS_MERGE_DELTA,
            "Merge pcdelta");
    addTool(QStyle::SP_DialogSaveButton, "Save delta...", CProjectclassDoc::ID_PROJECTCLASS_SAVE_DELTA,
            "Save changes as pcdelta");
    m_toolBar->addSeparator();

    // The filter kind: a click filters at once, the arrow picks the kind.
    m_kindButton = new QToolButton(m_toolBar);
    m_kindButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_kindButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_kindButton->setIcon(style->standardIcon(QStyle::SP_FileDialogContentsView));
    m_kindButton->setToolTip(QStringLiteral("Show only matching items (dropdown to choose filter type)"));
    auto* menu = new QMenu(QStringLiteral("Filter"), m_kindButton);
    for (int kind = 0; kind < 4; ++kind)
    {
        QAction* action = zyn::MakeCommandAction(menu, ID_FILTER_NAMES + static_cast<std::uint32_t>(kind),
                                                 kKindTexts[kind]);
        action->setCheckable(true);
        menu->addAction(action);
        zyn::ConnectCommand(*action, *this, this);
    }
    zyn::ConnectMenuUpdates(*menu, *this, this);
    m_kindButton->setMenu(menu);
    m_kindButton->setText(QStringLiteral("Filter by comments "));
    m_kindButtonWidth = m_kindButton->sizeHint().width();
    m_kindButton->setFixedWidth(m_kindButtonWidth);
    m_kindButton->setText(QString::fromUtf8(kKindTexts[3]));
    connect(m_kindButton, &QToolButton::clicked, this, [this] { zyn::DispatchCommand(*this, ID_FILTER_APPLY); });
    m_toolBar->addWidget(m_kindButton);

    m_filter = new QLineEdit(m_toolBar);
    m_filter->setObjectName(QStringLiteral("filterBox"));
    zyn::SetControlId(*m_filter, kFilterBoxId);
    m_filter->setFixedWidth(100);
    m_filter->setToolTip(QString::fromUtf8(kFilterPrompt));
    m_filter->setPlaceholderText(QString::fromUtf8(kFilterPrompt));
    m_toolBar->addWidget(m_filter);
    connect(m_filter, &QLineEdit::textEdited, this, [this] { ApplyFilter(false); });
    // Enter filters at once, in the filter box only: elsewhere it ends a cell edit.
    connect(m_filter, &QLineEdit::returnPressed, this, [this] { zyn::DispatchCommand(*this, ID_FILTER_APPLY); });
    // "No Filter" follows the box at once rather than at the next idle pass.
    connect(m_filter, &QLineEdit::textChanged, this, [this] { UpdateToolBar(); });

    addTool(QStyle::SP_DialogDiscardButton, "No Filter", ID_FILTER_NONE, "Show all items");
    m_toolBar->addSeparator();
    addTool(QStyle::SP_BrowserReload, "Replace...", ID_REPLACE, "Replace text");

    m_list = new CProjectclassList(this);
    zyn::SetControlId(*m_list, kListId);
    m_list->onStatusText = [this](const CString& text) { ShowStatus(text); };
    layout->addWidget(m_toolBar);
    layout->addWidget(m_list, 1);

    RegisterCommands();
    if (m_app)
    {
        m_toolBarUpdates = std::make_unique<zyn::ActionsUpdater>(*m_toolBar, *this);
        m_app->AddCommandUISource(*m_toolBarUpdates);
    }
}

CProjectclassView::~CProjectclassView()
{
    if (m_app && m_toolBarUpdates)
        m_app->RemoveCommandUISource(*m_toolBarUpdates);
}

zyn::AccelTable CProjectclassView::FrameAccelerators()
{
    using QK = QKeySequence;
    return zyn::AccelTable{
        {QK(Qt::CTRL | Qt::Key_1), ID_FILTER_NAMES},
        {QK(Qt::CTRL | Qt::Key_2), ID_FILTER_VALUES},
        {QK(Qt::CTRL | Qt::Key_3), ID_FILTER_COMMENTS},
        {QK(Qt::CTRL | Qt::Key_4), ID_FILTER_ALL},
        {QK(Qt::CTRL | Qt::Key_0), ID_FILTER_NONE},
        {QK(Qt::CTRL | Qt::Key_R), ID_REPLACE},
        {QK(Qt::CTRL | Qt::Key_S), CProjectclassDoc::ID_PROJECTCLASS_SAVE},
    };
}

void CProjectclassView::RegisterCommands()
{
    OnCommandRange(ID_FILTER_NAMES, ID_FILTER_ALL,
                   [this](std::uint32_t id) { SetFilterKind(static_cast<int>(id - ID_FILTER_NAMES)); });
    OnUpdateRange(ID_FILTER_NAMES, ID_FILTER_ALL,
                  [this](zyn::CmdUI& ui)
                  {
                      ui.Enable(true);
                      ui.SetCheck(static_cast<int>(ui.GetID() - ID_FILTER_NAMES) == m_filterKind ? 1 : 0);
                  });
    OnCommand(ID_FILTER_APPLY, [this] { ApplyFilter(true); });
    OnCommand(ID_FILTER_NONE, [this] { ClearFilter(); });
    zyn::CommandTarget::OnUpdate(ID_FILTER_NONE, [this](zyn::CmdUI& ui) { ui.Enable(!m_filter->text().isEmpty()); });
    OnCommand(ID_REPLACE, [this] { ReplaceText(); });
    for (std::uint32_t id : {CProjectclassList::ID_EDIT_CLEAR, CProjectclassList::ID_EDIT_COPY,
                             CProjectclassList::ID_EDIT_CUT, CProjectclassList::ID_EDIT_PASTE})
    {
        OnCommand(id, [this, id] { m_list->RunEditCommand(id); });
        zyn::CommandTarget::OnUpdate(id, [this, id](zyn::CmdUI& ui) { ui.Enable(m_list->IsEditCommandEnabled(id)); });
    }
}

bool CProjectclassView::HasFocusWithin() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == m_list || m_list->isAncestorOf(focus));
}

bool CProjectclassView::OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI)
{
    // Cut, Copy, Paste and Delete belong to whatever has the focus: the list
    // takes them only when the focus is in it or in one of its cell editors.
    if (IsListEditCommand(id) && !HasFocusWithin())
        return false;
    return View::OnCmdMsg(id, kind, cmdUI);
}

void CProjectclassView::UpdateToolBar()
{
    zyn::UpdateActions(*m_toolBar, *this, true);
}

void CProjectclassView::ShowStatus(const CString& text)
{
    m_statusText = text;
    if (m_statusSink)
        m_statusSink(text);
    else if (auto* main = qobject_cast<QMainWindow*>(window()))
        main->statusBar()->showMessage(text.ToQString());
}

void CProjectclassView::OnInitialUpdate()
{
    View::OnInitialUpdate(); // the list is not attached yet: nothing to refill
    if (zyn::MdiChildFrame* frame = GetParentFrame())
        frame->setWindowState(frame->windowState() | Qt::WindowMaximized);
    m_list->Attach(dynamic_cast<CProjectclassDoc*>(GetDocument()));
    UpdateToolBar();
}

void CProjectclassView::OnUpdate(zyn::View*, std::intptr_t hint, zyn::HintObject* hintObject)
{
    if (hint == CProjectclassDoc::kHintCommitEdits)
        m_list->EndEdit();
    else if (hint == CProjectclassDoc::kHintItemsRebuilding)
        m_list->ReleaseItems();
    else if (auto* names = dynamic_cast<ProjectclassNames*>(hintObject))
    {
        ClearFilter();
        m_list->SelectNames(names->names, true);
    }
    else if (m_list->IsInitialized())
        m_list->Refill();
}

void CProjectclassView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2)
    {
        m_filter->setFocus();
        event->accept();
        return;
    }
    View::keyPressEvent(event);
}

void CProjectclassView::ApplyFilter(bool now)
{
    const CString text = CString::FromQString(m_filter->text());
    if (text == "re:help")
    {
        zyn::GetMessageBoxService().Show(GetRegExpHelpText(), "RegEx Help",
                                         zyn::MB_OK | zyn::MB_ICONINFORMATION);
        m_filter->setFocus();
        m_filter->selectAll();
    }
    m_list->SetFilter(text, m_filterKind, now);
}

void CProjectclassView::SetFilterKind(int kind)
{
    if (kind < 0 || kind > 3)
        return;
    m_filterKind = kind;
    m_kindButton->setText(QString::fromUtf8(kKindTexts[kind]));
    m_kindButton->setFixedWidth(m_kindButtonWidth);
    ApplyFilter(true);
}

void CProjectclassView::ClearFilter()
{
    m_filter->clear();
    m_list->SetFilter("", m_filterKind, true);
}

void CProjectclassView::ReplaceText()
{
    CProjectclassReplaceDlg dialog(m_list->HasSelection(), this);
    if (dialog.exec() == QDialog::Accepted)
        m_list->Replace(dialog.GetFindText(), dialog.GetReplacementText(), dialog.GetFlags());
}
