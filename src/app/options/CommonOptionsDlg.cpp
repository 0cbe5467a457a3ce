/*
 * Runs a preferences dialog whose list rows, stack indexes and m_pages entries share one
 * numbering, so a single int names a page everywhere. DoModal calls InitDialog, which adds and
 * initialises the pages, fills the list and selects a page; from then on list clicks go through
 * SelectPage and the keyboard through StepPage. Both ask the current page for leave and end by
 * bringing list, title and g_rememberedPage into line. OK applies the pages in turn.
 * RunPreferencesDialog lets the pages edit a copy of the options and assigns it back only on
 * acceptance.
 */
#include "app/options/CommonOptionsDlg.h"

#include "app/options/COptionsPage.h"
#include "app/options/CommPage.h"
#include "app/shell/CProjMgrApp.h"
#include "app/tools/QVTool.h"
#include "app/tools/ToolInfo.h"
#include "app/widgets/HelpResource.h"
#include "log/core/OutputSettings.h"
#include "log/view/COutputFontPage.h"
#include "log/view/COutputPage.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/GuiWait.h"

#include <QFont>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSizeGrip>
#include <QStackedWidget>

namespace
{
// The page last shown, for the next opening within this run.
int g_rememberedPage = 0;

constexpr int F = WindowResizer::kFollows;
constexpr int X = WindowResizer::kFixed;
// kPlaceholder has no row here: it stays hidden once the constructor has taken its rectangle for
// the stack.
const WindowResizer::Anchor kAnchors[] = {
    {CommonOptionsDlg::kTitle, X, X, X, F},
    {CommonOptionsDlg::kPageList, X, F, X, X},
    {CommonOptionsDlg::kSheet, X, F, X, F},
    {zyn::IDOK, F, F, F, F},
    {zyn::IDCANCEL, F, F, F, F},
    {CommonOptionsDlg::kSizeBox, F, F, F, F},
};

// The dialog's size as designed; the controls are placed for it.
constexpr int kWidth = 720;
constexpr int kHeight = 470;
constexpr int kListWidth = 170;
constexpr int kMargin = 8;
constexpr int kTitleHeight = 36;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kGrip = 16;
} // namespace

CommonOptionsDlg::CommonOptionsDlg(QWidget* parent, int initialPage) : QDialog(parent), m_initialPage(initialPage)
{
    setWindowTitle(QStringLiteral("Preferences"));
    zyn::SetControlId(*this, kDialogId); // the help index knows the dialog by it
    // The dialog places its own QSizeGrip below, with a control id the resizer table can refer to,
    // so QDialog's built-in grip is kept off.
    setSizeGripEnabled(false);
    resize(kWidth, kHeight);

    m_list = new QListWidget(this);
    zyn::SetControlId(*m_list, kPageList);
    m_list->setGeometry(kMargin, kMargin, kListWidth, kHeight - 3 * kMargin - kButtonHeight);
    m_list->setFont(QFont(QStringLiteral("Tahoma"), 10));
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, palette().color(QPalette::Light));
    m_list->setPalette(listPalette);

    // With the designed sizes the page column starts at 2 * 8 + 170 = 186 and is 720 - 186 - 8 =
    // 526 wide.
    const int pageLeft = 2 * kMargin + kListWidth;
    const int pageWidth = kWidth - pageLeft - kMargin;
    m_title = new QLineEdit(this);
    zyn::SetControlId(*m_title, kTitle);
    m_title->setReadOnly(true);
    m_title->setFocusPolicy(Qt::NoFocus);
    m_title->setGeometry(pageLeft, kMargin, pageWidth, kTitleHeight);
    m_title->setFont(QFont(QStringLiteral("Tahoma"), 18));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::Base, palette().color(QPalette::Highlight));
    titlePalette.setColor(QPalette::Text, palette().color(QPalette::HighlightedText));
    m_title->setPalette(titlePalette);

    // The page area's place holder stays hidden; the page stack takes its rectangle.
    auto* placeholder = new QLabel(this);
    zyn::SetControlId(*placeholder, kPlaceholder);
    // The area starts at 2 * 8 + 36 = 52 and is 470 - 40 - 36 - 26 = 368 high, so it ends at 420,
    // above the buttons at 436.
    const QRect pageArea(pageLeft, 2 * kMargin + kTitleHeight, pageWidth,
                         kHeight - 5 * kMargin - kTitleHeight - kButtonHeight);
    placeholder->setGeometry(pageArea);
    placeholder->hide();
    m_sheet = new QStackedWidget(this);
    zyn::SetControlId(*m_sheet, kSheet);
    m_sheet->setGeometry(pageArea);

    const int buttonTop = kHeight - kMargin - kButtonHeight;
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    zyn::SetControlId(*m_ok, zyn::IDOK);
    m_ok->setDefault(true);
    // Both buttons leave room for the grip in the corner: OK starts at 720 - 2 * 96 - 16 = 512 and
    // ends at 600, Cancel starts at 608.
    m_ok->setGeometry(kWidth - 2 * (kButtonWidth + kMargin) - kGrip, buttonTop, kButtonWidth, kButtonHeight);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    zyn::SetControlId(*m_cancel, zyn::IDCANCEL);
    m_cancel->setGeometry(kWidth - kButtonWidth - kMargin - kGrip, buttonTop, kButtonWidth, kButtonHeight);
    m_sizeBox = new QSizeGrip(this);
    zyn::SetControlId(*m_sizeBox, kSizeBox);
    m_sizeBox->setGeometry(kWidth - kGrip, kHeight - kGrip, kGrip, kGrip);

    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row)
            {
                // The list reports row -1 when it has no current item; that is no page to show.
                if (row >= 0 && row < GetPageCount())
                    SelectPage(row);
            });

    // Qt delivers Shift+Tab as Key_Backtab, so the backward switch is bound to Backtab, both with
    // and without the Shift modifier.
    const struct
    {
        QKeySequence keys;
        int step;
    } switches[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& entry : switches)
    {
        auto* shortcut = new QShortcut(entry.keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Copied by value because the handler outlives the local table that entry refers to.
        const int step = entry.step;
        connect(shortcut, &QShortcut::activated, this, [this, step] { StepPage(step); });
    }
}

CommonOptionsDlg::~CommonOptionsDlg() = default;

int CommonOptionsDlg::GetRememberedPage()
{
    return g_rememberedPage;
}

// Takes the index unchecked; SelectPage tests it against the real pages when it is used.
void CommonOptionsDlg::SetRememberedPage(int index)
{
    g_rememberedPage = index;
}

void CommonOptionsDlg::AddPage(std::unique_ptr<PreferencePage> page)
{
    // Dropping null pages here is what lets the loops over m_pages use their pointers without a
    // test.
    if (!page)
        return;
    PreferencePage* raw = page.get();
    // Help for what the page shows: the help index knows it by its template.
    if (const int id = zyn::ControlIdOf(*raw); id > 0)
        zyn::SetHelpResource(*raw, static_cast<std::uint32_t>(id));
    // The stack and m_pages must grow together, or an index would mean different pages in each.
    m_sheet->addWidget(page.release()); // the stack owns its pages
    m_pages.push_back(raw);
}

std::uint32_t CommonOptionsDlg::HelpResourceAt(const QPoint*) const
{
    // The list, the title and the buttons are about the page shown.
    const PreferencePage* page = GetPage(GetActiveIndex());
    return page ? zyn::HelpResourceOf(*page) : 0;
}

PreferencePage* CommonOptionsDlg::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int CommonOptionsDlg::GetActiveIndex() const
{
    return m_sheet->currentIndex();
}

void CommonOptionsDlg::InitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    // AddPages is virtual, so it is called here and not in the constructor, where the derived
    // class's version would not be reached yet.
    AddPages();
    // Every page gets its controls filled now, so OK can ask pages the user
    // never looked at.
    for (PreferencePage* page : m_pages)
    {
        // Switches the stack directly, so no page is asked for leave while the others are still
        // being initialised.
        m_sheet->setCurrentWidget(page);
        page->InitOnce();
    }
    // The loop leaves the last page current. Going back to the first makes that the page
    // SelectPage asks for leave below.
    if (!m_pages.empty())
        m_sheet->setCurrentIndex(0);
    FillPageList();
    // An explicit page replaces the remembered one; -1 keeps it. RunPreferencesDialog passes 1 for
    // the output font page, which then also becomes the remembered page.
    if (m_initialPage >= 0)
        g_rememberedPage = m_initialPage;
    SelectPage(g_rememberedPage);
    m_resizer.Attach(this, kAnchors, static_cast<int>(std::size(kAnchors)), "CommonOptionsDlg");
}

int CommonOptionsDlg::DoModal()
{
    InitDialog();
    return exec();
}

void CommonOptionsDlg::FillPageList()
{
    // Clearing the list loses its current row, so the row is saved and restored if it still
    // exists.
    const int selected = m_list->currentRow();
    // Without the block, clearing and refilling would emit currentRowChanged and switch pages
    // through SelectPage.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (PreferencePage* page : m_pages)
        m_list->addItem(page->GetCaption().left(260));
    if (selected >= 0 && selected < m_list->count())
        m_list->setCurrentRow(selected);
}

void CommonOptionsDlg::SelectPage(int index)
{
    PreferencePage* target = GetPage(index);
    PreferencePage* current = GetPage(m_sheet->currentIndex());
    // A page is not asked when it is itself the target. StepPage relies on this: it has already
    // asked and moved the stack, so the call through SyncWithSheet does not ask twice.
    const bool refused = !target || (current && current != target && !current->OnKillActive());
    // The setCurrentRow calls below would otherwise re-enter this method through
    // currentRowChanged.
    const QSignalBlocker block(m_list);
    if (refused)
    {
        // After a click the list has already moved to the refused row, so it is put back on the
        // remembered page, or on no row when the list is too short for that index.
        m_list->setCurrentRow(g_rememberedPage < m_list->count() ? g_rememberedPage : -1);
        return;
    }
    m_sheet->setCurrentIndex(index);
    m_list->setCurrentRow(index);
    // Needs a list row for the page, so FillPageList must have run after the pages were added. The
    // title is thus the caption as cut for the list.
    m_title->setText(m_list->item(index)->text());
    g_rememberedPage = index;
}

// Here the stack already shows the target, so SelectPage only updates the list, the title and the
// remembered index.
void CommonOptionsDlg::SyncWithSheet()
{
    if (m_sheet->currentIndex() != g_rememberedPage)
        SelectPage(m_sheet->currentIndex());
}

void CommonOptionsDlg::StepPage(int step)
{
    const int count = GetPageCount();
    if (count == 0)
        return;
    const int from = m_sheet->currentIndex();
    // The second addition of count keeps the result non-negative, as % keeps the sign in C++. With
    // 5 pages, stepping back from 0 gives -1, then 4; stepping forward from 4 gives 0.
    const int to = ((from + step) % count + count) % count;
    PreferencePage* current = GetPage(from);
    if (to == from || (current && !current->OnKillActive()))
        return;
    m_sheet->setCurrentIndex(to);
    SyncWithSheet();
}

// Pages ahead of a refusing one have already applied by the time the loop stops. The output
// settings are applied only after every page has agreed.
void CommonOptionsDlg::OnOK()
{
    for (PreferencePage* page : m_pages)
    {
        if (!page->OnApply())
            return;
    }
    OutputSettings::GetInstance().Apply();
    accept();
}

void CommonOptionsDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Sizes set before InitDialog, such as the constructor's own resize, are not passed on because
    // the resizer is not attached yet.
    if (m_initialised)
        m_resizer.OnSize(event->size().width(), event->size().height());
}

// The dialog keeps only the pointer, so the options must outlive it.
COptionsDlg2::COptionsDlg2(COptions* options, QWidget* parent, int initialPage)
    : CommonOptionsDlg(parent, initialPage), m_options(options)
{
}

// The order decides the page indexes: output 0, output font 1, communications 2, then the tools'
// pages. RunPreferencesDialog depends on the font page being 1.
void COptionsDlg2::AddPages()
{
    AddPage(std::make_unique<COutputPage>());
    AddPage(std::make_unique<COutputFontPage>());
    auto comm = std::make_unique<CommPage>();
    // The options are handed over before AddPage, so they are in place when InitDialog later calls
    // InitOnce.
    comm->SetOptions(m_options);
    AddPage(std::move(comm));

    CProjMgrApp* app = CProjMgrApp::Get();
    if (!app)
        return;
    for (ToolInfo* info : app->GetToolInfos())
    {
        QVTool* tool = info ? info->GetTool() : nullptr;
        if (!tool || !app->IsToolActive(tool))
            continue;
        std::vector<QVTool::PreferencePageFactory> factories;
        try
        {
            factories = tool->GetPreferencePages();
        }
        catch (...)
        {
            // A tool that cannot list its pages contributes none.
            continue;
        }
        for (const auto& factory : factories)
        {
            try
            {
                // An empty factory counts as a page that is not there instead of being called.
                std::unique_ptr<PreferencePage> page = factory ? factory() : nullptr;
                if (page && page->IsAvailable())
                {
                    // Only pages derived from COptionsPage take the options; other tool pages are
                    // added as they are.
                    if (auto* optionsPage = dynamic_cast<COptionsPage*>(page.get()))
                        optionsPage->SetOptions(m_options);
                    AddPage(std::move(page));
                }
            }
            catch (...)
            {
                // That page is dropped; the tool's next one is tried.
            }
        }
    }
}

void RunPreferencesDialog(CProjMgrApp& app, bool outputPage)
{
    // Declared before the dialog and so destroyed after it, which keeps the pointer held by the
    // dialog valid. On Cancel the copy is simply dropped.
    COptions copy(app.GetOptions());
    QWidget* parent = app.GetMainFrame() ? app.GetMainFrame()->GetWindow() : nullptr;
    COptionsDlg2 dialog(&copy, parent, outputPage ? 1 : -1);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    // Assigned before the frame is notified, so that a handler reading the application's options
    // finds the new values.
    app.GetOptions() = copy;
    if (zyn::IMainFrame* frame = app.GetMainFrame())
    {
        frame->OnOptionsChanged();
        // The links are made anew with the new settings only once the wait
        // has ended (the listeners are told then).
        if (zyn::GuiWaits::IsWaiting())
            frame->TellAboutWait(CString("The new settings take effect once the wait for ") +
                                 CString::FromQString(zyn::GuiWaits::What()) + " has ended.");
    }
}
