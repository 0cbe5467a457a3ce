/*
 * Collects name, version and date of the running program, its hosted tools and the project's
 * libraries, and shows them in two read-only tables. ForApplication takes the folders and tool
 * names from the application and passes them to the constructor, which does the gathering once.
 * Files found on disk go through AddModule, while tools built into the program are added directly.
 * The results stay in m_modules and m_plugins, which Fill copies into the tables, so later changes
 * on disk do not show. OnToggle works from rectangles saved at the end of construction, and the
 * mouse handlers let the user drag the window by its free area.
 */
#include "app/help/CCreditsDlg.h"

#include "app/help/BuildInfo.h"
#include "app/shell/CProjMgrApp.h"
#include "app/shell/ModuleDirectory.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "project/QVProject.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

namespace
{
constexpr int kListWidth = 420;
constexpr int kListHeight = 150;
constexpr int kLeftColumn = 150;
constexpr int kCaptionHeight = 18;

QTableWidget* MakeList(QWidget* parent, int id, const QRect& rect)
{
    auto* list = new QTableWidget(0, 3, parent); // owned by the dialog
    zyn::SetControlId(*list, id);
    list->setGeometry(rect);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Build Date")});
    // The 4 pixels leave room for the frame. For a 420 wide list this gives 416, split into 249,
    // 83 and 83; integer division rounds down, so the sum of 415 never exceeds the width.
    const int width = list->viewport()->width() > 0 ? rect.width() - 4 : rect.width();
    list->setColumnWidth(0, width * 3 / 5);
    list->setColumnWidth(1, width / 5);
    list->setColumnWidth(2, width / 5);
    return list;
}
} // namespace

CCreditsDlg::CCreditsDlg(QWidget* parent, CString programFolder, CString libraryFolder,
                         std::vector<CString> toolNames)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Credits"));
    zyn::SetControlId(*this, kDialogId);

    auto* label = new QLabel(QStringLiteral("ZYN Quillane\u2122 Plen\n\nProgram modules and plug-in libraries"),
                             this); // owned by the dialog
    zyn::SetControlId(*label, kStaticId);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(10, 10, kLeftColumn - 20, 120);
    auto* ok = new QPushButton(QStringLiteral("OK"), this); // owned by the dialog
    zyn::SetControlId(*ok, zyn::IDOK);
    // Both buttons are placed up from the bottom: with the present constants OK spans 318 to 344
    // and the toggle 284 to 310, which leaves 8 pixels between them.
    ok->setGeometry(10, 2 * kListHeight + 2 * kCaptionHeight + 12 - 30, kLeftColumn - 20, 26);
    ok->setDefault(true);
    m_toggle = new QPushButton(QStringLiteral("Tools Info"), this); // owned by the dialog
    zyn::SetControlId(*m_toggle, kToggleId);
    // Push buttons in a dialog are auto-default, so Enter on a focused toggle would press it; with
    // this off, Enter still means OK.
    m_toggle->setAutoDefault(false);
    m_toggle->setGeometry(10, 2 * kListHeight + 2 * kCaptionHeight + 12 - 64, kLeftColumn - 20, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_toggle, &QPushButton::clicked, this, [this] { OnToggle(); });

    // Each list under a caption of its own.
    const auto caption = [this](const char* text, int top)
    {
        auto* label = new QLabel(QString::fromUtf8(text), this); // owned by the dialog
        label->setGeometry(kLeftColumn, top, kListWidth, kCaptionHeight);
    };
    // Vertical layout: first caption at 6, its list from 24 to 174, second caption at 180, its
    // list from 198 to 348. The resize below to 580 by 358 adds a margin of 10 on the right and at
    // the bottom, so a changed height constant must be carried through all of these sums.
    caption("Program and tools", 6);
    m_moduleList = MakeList(this, kModuleListId, QRect(kLeftColumn, 6 + kCaptionHeight, kListWidth, kListHeight));
    caption("Plug-in libraries", 12 + kCaptionHeight + kListHeight);
    m_pluginList = MakeList(this, kPluginListId,
                            QRect(kLeftColumn, 12 + 2 * kCaptionHeight + kListHeight, kListWidth, kListHeight));
    resize(kLeftColumn + kListWidth + 10, 2 * kListHeight + 2 * kCaptionHeight + 22);

    // The program's own modules, then the hosted tools' libraries.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    AddModule(m_modules, programFolder, CString::FromQString(program.isEmpty() ? QStringLiteral("zynplen") : program));
    // A tool built into the program is listed by its name with its own
    // version and the program's date; any other comes as a library of its own.
    const CString programDate = m_modules.empty() ? CString() : m_modules.front().date;
    for (const CString& name : toolNames)
    {
        if (name.IsEmpty())
            continue;
        // An empty version means the tool is not built in; it is then looked for as a ".so" in the
        // program folder and left out if it cannot be read.
        if (const CString version = buildinfo::BuiltInToolVersion(name); !version.IsEmpty())
            m_modules.push_back({name, version, programDate});
        else
            AddModule(m_modules, programFolder, name + ".so");
    }

    // Every library of the project's library folder, then of its "plugin/".
    if (!libraryFolder.IsEmpty())
    {
        for (const CString& folder : {libraryFolder, libraryFolder + "plugin/"})
        {
            // A folder that does not exist gives an empty list, so a project without "plugin/"
            // needs no check. Names are sorted within each folder, not across both.
            const QStringList found =
                QDir(folder.ToQString()).entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
            for (const QString& name : found)
                AddModule(m_plugins, folder, CString::FromQString(name));
        }
    }
    Fill(*m_moduleList, m_modules);
    Fill(*m_pluginList, m_plugins);

    // Taken only after the resize and the list layout above, because OnToggle computes both widths
    // from these two rectangles.
    m_client = rect();
    m_moduleRect = m_moduleList->geometry();
}

// Works without an application object or an open project: the library path then stays empty and
// the constructor skips the plug-in search.
std::unique_ptr<CCreditsDlg> CCreditsDlg::ForApplication(QWidget* parent)
{
    CString library;
    std::vector<CString> tools;
    if (CProjMgrApp* app = CProjMgrApp::Get())
    {
        if (QVProject* project = app->GetProject())
            library = project->GetLastLibraryPath();
        for (ToolInfo* info : app->GetToolInfos())
            tools.push_back(info->name);
    }
    // The constructor joins folder and file name by plain concatenation, so the slash must be
    // there. An empty path stays empty, since "/" would make it search the root folder.
    if (!library.IsEmpty() && library.Right(1) != "/")
        library += "/";
    return std::make_unique<CCreditsDlg>(parent, GetModuleDirectory(), library, std::move(tools));
}

void CCreditsDlg::ShowForApplication(QWidget* parent)
{
    // The temporary owner lives until the end of this statement, so the dialog is destroyed once
    // exec() returns.
    ForApplication(parent)->exec();
}

// Opening the file serves only as the test for readability; its content is not read. The date is
// the file's last modification time, and the version is looked up by name alone, without the
// folder.
void CCreditsDlg::AddModule(std::vector<ModuleInfo>& list, const CString& folder, const CString& name)
{
    const QString path = (folder + name).ToQString();
    QFile file(path);
    // Opened for reading only: a missing file is left out, never made.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QDateTime written = QFileInfo(file).lastModified();
    file.close();
    const QDate date = written.date();
    ModuleInfo info;
    info.name = name;
    info.version = buildinfo::ModuleVersion(name);
    // Month and day are padded with zeros: 7 March 2024 becomes "03/07/2024".
    info.date = CString::Formatted("%02d/%02d/%4d", date.month(), date.day(), date.year());
    list.push_back(std::move(info));
}

void CCreditsDlg::Fill(QTableWidget& table, const std::vector<ModuleInfo>& modules)
{
    // The rows must exist before setItem is called, as the table does not take an item for a cell
    // outside its range.
    table.setRowCount(static_cast<int>(modules.size()));
    int row = 0;
    for (const ModuleInfo& module : modules)
    {
        const CString* texts[] = {&module.name, &module.version, &module.date};
        const Qt::Alignment aligns[] = {Qt::AlignCenter, Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter};
        for (int column = 0; column < 3; ++column)
        {
            auto* item = new QTableWidgetItem(texts[column]->ToQString()); // owned by the table
            item->setTextAlignment(aligns[column]);
            table.setItem(row, column, item);
        }
        ++row;
    }
}

void CCreditsDlg::OnToggle()
{
    m_expanded = !m_expanded;
    m_toggle->setText(m_expanded ? QStringLiteral("Close Info") : QStringLiteral("Tools Info"));
    // QRect::right() is the last column inside, hence the + 1: a 580 wide client area gives 580
    // again. Collapsed, the width ends where the module list begins, at 150, which cuts off both
    // lists and leaves the label and buttons.
    const int right = m_expanded ? m_client.right() + 1 : m_moduleRect.left();
    resize(right - m_client.left(), m_client.height());
}

// Keeps the distance from the frame's corner to the cursor, which mouseMoveEvent subtracts again.
// Pressed at (500, 300) with the frame at (400, 250), the offset is (100, 50); a cursor at (520,
// 310) then moves the frame to (420, 260).
void CCreditsDlg::mousePressEvent(QMouseEvent* event)
{
    // Any free spot drags the dialog, as its caption would.
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(event);
}

void CCreditsDlg::mouseMoveEvent(QMouseEvent* event)
{
    // A move event carries the held buttons in buttons(); its button() is always NoButton.
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}
