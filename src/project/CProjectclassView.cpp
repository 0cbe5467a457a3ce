#include "project/CProjectclassView.h"

#include "platform/MessageBoxService.h"
#include "project/CProjectclassDoc.h"
#include "project/CProjectclassList.h"
#include "project/CProjectclassReplaceDlg.h"
#include "values/RegExp.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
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

CString FromQ(const QString& text)
{
    return CString(text.toUtf8().toStdString());
}
} // namespace

CProjectclassView::CProjectclassView(QWidget* parent) : zyn::View(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont font = m_toolBar->font();
    font.setPointSize(8);
    m_toolBar->setFont(font);
    QStyle* style = this->style();

    auto addTool = [this](const QIcon& icon, const char* text, const QKeySequence& key, auto slot)
    {
        QAction* action = m_toolBar->addAction(icon, QString::fromUtf8(text));
        action->setIconText(QString::fromUtf8(text)); // keeps the "..." that says a dialog follows
        if (!key.isEmpty())
        {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    addTool(style->standardIcon(QStyle::SP_DialogSaveButton), "Save", QKeySequence(Qt::CTRL | Qt::Key_S),
            [this] { Save(); })
        ->setToolTip(QStringLiteral("Save changes"));
    addTool(style->standardIcon(QStyle::SP_DialogSaveButton), "Save As...", QKeySequence(),
            [this] { SaveAs(); })
        ->setToolTip(QStringLiteral("Save to different file"));
    m_toolBar->addSeparator();
    addTool(style->standardIcon(QStyle::SP_DialogOpenButton), "Merge delta...", QKeySequence(),
            [this] { MergeDelta(); })
        ->setToolTip(QStringLiteral("Merge pcdelta"));
    addTool(style->standardIcon(QStyle::SP_DialogSaveButton), "Save delta...", QKeySequence(),
            [this] { SaveDelta(); })
        ->setToolTip(QStringLiteral("Save changes as pcdelta"));
    m_toolBar->addSeparator();

    // The filter kind: a click filters at once, the arrow picks the kind.
    m_kindButton = new QToolButton(m_toolBar);
    m_kindButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_kindButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_kindButton->setIcon(style->standardIcon(QStyle::SP_FileDialogContentsView));
    m_kindButton->setToolTip(QStringLiteral("Show only matching items (dropdown to choose filter type)"));
    auto* menu = new QMenu(QStringLiteral("Filter"), m_kindButton);
    auto* group = new QActionGroup(menu);
    for (int kind = 0; kind < 4; ++kind)
    {
        QAction* action = menu->addAction(QString::fromUtf8(kKindTexts[kind]));
        action->setCheckable(true);
        action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + kind)));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QWidget::addAction(action);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, kind] { SetFilterKind(kind); });
        m_kindActions[kind] = action;
    }
    m_kindButton->setMenu(menu);
    m_kindButton->setText(QStringLiteral("Filter by comments "));
    m_kindButtonWidth = m_kindButton->sizeHint().width();
    m_kindButton->setFixedWidth(m_kindButtonWidth);
    m_kindButton->setText(QString::fromUtf8(kKindTexts[3]));
    m_kindActions[3]->setChecked(true);
    connect(m_kindButton, &QToolButton::clicked, this, [this] { ApplyFilter(true); });
    m_toolBar->addWidget(m_kindButton);

    m_filter = new QLineEdit(m_toolBar);
    m_filter->setObjectName(QStringLiteral("filterBox"));
    m_filter->setFixedWidth(100);
    m_filter->setToolTip(QString::fromUtf8(kFilterPrompt));
    m_filter->setPlaceholderText(QString::fromUtf8(kFilterPrompt));
    m_toolBar->addWidget(m_filter);
    connect(m_filter, &QLineEdit::textEdited, this, [this] { ApplyFilter(false); });
    connect(m_filter, &QLineEdit::returnPressed, this, [this] { ApplyFilter(true); });

    QAction* none = addTool(style->standardIcon(QStyle::SP_DialogDiscardButton), "No Filter",
                            QKeySequence(Qt::CTRL | Qt::Key_0), [this] { ClearFilter(); });
    none->setToolTip(QStringLiteral("Show all items"));
    none->setEnabled(false);
    connect(m_filter, &QLineEdit::textChanged, none,
            [none](const QString& text) { none->setEnabled(!text.isEmpty()); });
    m_toolBar->addSeparator();
    addTool(style->standardIcon(QStyle::SP_BrowserReload), "Replace...", QKeySequence(Qt::CTRL | Qt::Key_R),
            [this] { ReplaceText(); })
        ->setToolTip(QStringLiteral("Replace text"));

    m_list = new CProjectclassList(this);
    m_list->onStatusText = [this](const CString& text)
    {
        m_statusText = text;
        if (auto* main = qobject_cast<QMainWindow*>(window()))
            main->statusBar()->showMessage(QString::fromUtf8(text.str().c_str()));
    };
    layout->addWidget(m_toolBar);
    layout->addWidget(m_list, 1);
}

CProjectclassView::~CProjectclassView() = default;

CProjectclassDoc* CProjectclassView::Doc() const
{
    return dynamic_cast<CProjectclassDoc*>(GetDocument());
}

void CProjectclassView::OnInitialUpdate()
{
    m_list->Attach(Doc());
    View::OnInitialUpdate();
}

void CProjectclassView::OnUpdate(zyn::View*, std::intptr_t, zyn::HintObject* hintObject)
{
    if (auto* names = dynamic_cast<ProjectclassNames*>(hintObject))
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
    const CString text = FromQ(m_filter->text());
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
    m_kindActions[kind]->setChecked(true);
    m_kindButton->setText(QString::fromUtf8(kKindTexts[kind]));
    m_kindButton->setFixedWidth(m_kindButtonWidth);
    ApplyFilter(true);
}

void CProjectclassView::ClearFilter()
{
    m_filter->clear();
    m_list->SetFilter("", m_filterKind, true);
}

void CProjectclassView::Save()
{
    CProjectclassDoc* doc = Doc();
    if (!doc)
        return;
    if (doc->GetPathName().IsEmpty())
        SaveAs();
    else
        doc->Save();
}

void CProjectclassView::SaveAs()
{
    CProjectclassDoc* doc = Doc();
    if (!doc || !doc->CheckDuplicateNames())
        return;
    const QString path = QFileDialog::getSaveFileName(this, QString(), QString(),
                                                      QStringLiteral("Projectclass Files (*.projectclass)"));
    if (!path.isEmpty())
        doc->SaveTo(FromQ(path));
}

void CProjectclassView::MergeDelta()
{
    CProjectclassDoc* doc = Doc();
    if (!doc)
        return;
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      QString::fromUtf8(CProjectclassDoc::kDeltaFilter));
    if (!path.isEmpty())
        doc->MergeDelta(FromQ(path));
}

void CProjectclassView::SaveDelta()
{
    CProjectclassDoc* doc = Doc();
    if (!doc || !doc->CanWriteDelta())
        return;
    const QString path = QFileDialog::getSaveFileName(this, QString(), QString(),
                                                      QString::fromUtf8(CProjectclassDoc::kDeltaFilter));
    if (!path.isEmpty())
        doc->WriteDelta(FromQ(path));
}

void CProjectclassView::ReplaceText()
{
    CProjectclassReplaceDlg dialog(m_list->HasSelection(), this);
    if (dialog.exec() == QDialog::Accepted)
        m_list->Replace(dialog.GetFindText(), dialog.GetReplacementText(), dialog.GetFlags());
}
