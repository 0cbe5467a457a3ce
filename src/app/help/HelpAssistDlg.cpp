#include "app/help/HelpAssistDlg.h"

#include "app/help/NavLoop.h"
#include "app/shell/ModuleDirectory.h"
#include "app/widgets/WindowPlacement.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <functional>

namespace
{
std::unique_ptr<HelpAssistDlg> g_instance;
CString g_programFolder;

void ShowError(const char* text)
{
    zyn::AfxMessageBox(CString::Formatted("Error: %s", text ? text : ""));
}

const char* CommandWord(unsigned command)
{
    switch (command)
    {
    case HelpAssistDlg::HH_DISPLAY_TOPIC:
        return "contents";
    case HelpAssistDlg::HH_HELP_CONTEXT:
        return "context";
    default:
        return "unknown";
    }
}

// The assistant's window: Escape and the close box act as "Close", Enter as
// "Save Changes"; neither ends the window on its own.
class AssistantWindow final : public QDialog
{
public:
    AssistantWindow(QWidget* owner, std::function<void()> onSave, std::function<void()> onClose)
        : QDialog(owner), m_onSave(std::move(onSave)), m_onClose(std::move(onClose))
    {
    }
    void accept() override { m_onSave(); }
    void reject() override { m_onClose(); }

private:
    std::function<void()> m_onSave;
    std::function<void()> m_onClose;
};

QLineEdit* MakeEdit(QWidget* parent, int id)
{
    auto* edit = new QLineEdit(parent); // owned by the dialog
    zyn::SetControlId(*edit, id);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, int id, const char* text)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent); // owned by the dialog
    zyn::SetControlId(*button, id);
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, int id, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent); // owned by the dialog
    zyn::SetControlId(*label, id);
    return label;
}

std::array<CString, 6> TextsOf(const HelpIndexEntry& e)
{
    return {e.index, e.app, e.mode, e.asic, e.file, e.url};
}
} // namespace

HelpAssistDlg* HelpAssistDlg::Get()
{
    return g_instance.get();
}

void HelpAssistDlg::DestroyInstance()
{
    g_instance.reset();
}

void HelpAssistDlg::SetProgramFolder(const CString& folder)
{
    g_programFolder = folder;
}

void HelpAssistDlg::HandleRequest(const HelpRequest& request, QWidget* mainWindow)
{
    if (!g_instance)
    {
        CString folder = g_programFolder.IsEmpty() ? GetModuleDirectory() : g_programFolder;
        if (!folder.IsEmpty() && folder.Right(1) != "/")
            folder += "/";
        const CString name = request.indexFile.IsEmpty() ? CString(kDefaultIndexFile) : request.indexFile;
        g_instance.reset(new HelpAssistDlg(folder, name));
    }
    g_instance->Request(request, mainWindow);
}

HelpAssistDlg::HelpAssistDlg(CString programFolder, CString indexFileName)
    : m_programFolder(std::move(programFolder)), m_indexFileName(std::move(indexFileName)),
      m_viewer(m_programFolder)
{
    m_viewer.SetNavigationListener([this](const CString& url) { OnNavigated(url); });
    try
    {
        m_index.Load(m_programFolder + m_indexFileName);
    }
    catch (const std::exception& e)
    {
        ShowError(e.what());
    }
}

HelpAssistDlg::~HelpAssistDlg()
{
    delete m_window.data();
}

QDialog* HelpAssistDlg::Window() const
{
    return m_window.data();
}

void HelpAssistDlg::Request(const HelpRequest& request, QWidget* mainWindow)
{
    m_topLevelFile = m_index.GetTopLevelFile(request.inHouse, request.app, request.asic);
    m_viewer.SetMainWindow(mainWindow);
    if (!m_topLevelFile.IsEmpty())
        m_viewer.SetHomePage(m_viewer.Resolve(m_programFolder + m_topLevelFile));
    if (request.assistant)
    {
        ShowRequest(request, mainWindow);
        return;
    }
    if (request.command == HH_HELP_CONTEXT)
    {
        OpenTopLevelWindow();
        HelpIndexEntry entry;
        if (m_index.FindLink(request.data, entry))
            m_viewer.Display(m_programFolder + entry.file + "::" + entry.url + kWindowSuffix);
        return;
    }
    m_viewer.Display(m_programFolder + m_topLevelFile + kWindowSuffix);
}

void HelpAssistDlg::OpenTopLevelWindow()
{
    // The help window reports its navigations to the assistant while the
    // assistant is shown (OnNavigated checks for its window).
    if (!m_viewer.IsHelpWindowTracked() && m_viewer.Display(m_programFolder + m_topLevelFile + kWindowSuffix))
        m_viewer.TrackHelpWindow();
}

void HelpAssistDlg::Navigate(const CString& file, const CString& url)
{
    OpenTopLevelWindow();
    CString path = file;
    if (!url.IsEmpty())
        path += "::" + url;
    path += kWindowSuffix;
    m_navigationComplete = 0;
    if (m_viewer.Display(path))
    {
        NavLoop loop(&m_navigationComplete);
        loop.Wait(kNavigationTimeoutMs);
    }
}

void HelpAssistDlg::ShowRequest(const HelpRequest& request, QWidget* mainWindow)
{
    if (!m_window)
        CreateAssistantWindow(mainWindow);

    HelpIndexEntry expected;
    if (request.command == HH_HELP_CONTEXT)
    {
        if (!m_index.FindLink(request.data, expected))
            expected.index = CString::Formatted("%#x", request.data);
    }
    else
    {
        expected.file = m_topLevelFile;
    }

    m_request->setText(CString::Formatted("cmd:%s, idx:%#x, corvant:%s, app:%s, asic:%s hix:%s",
                                          CommandWord(request.command), request.data,
                                          request.inHouse ? "yes" : "no", request.app.GetString(),
                                          request.asic.GetString(), request.indexFile.GetString())
                           .ToQString());
    m_topLevel->setText(m_topLevelFile.ToQString());
    SelectMatching(expected);
    ShowEntry(expected);

    if (expected.file.IsEmpty() && expected.url.IsEmpty())
        expected.file = m_programFolder + m_topLevelFile;
    Navigate(expected.file, expected.url);
}

void HelpAssistDlg::CreateAssistantWindow(QWidget* mainWindow)
{
    auto* window = new AssistantWindow(
        mainWindow, [this] { SaveChanges(); }, [this] { CloseWindow(); }); // owned by this object
    m_window = window;
    window->setWindowTitle(QStringLiteral("Help Assistant"));
    zyn::SetControlId(*window, kDialogId);
    window->setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(window);

    auto* top = new QHBoxLayout;
    auto* requestGroup = new QGroupBox(QStringLiteral("Request"), window);
    zyn::SetControlId(*requestGroup, 466);
    auto* requestLayout = new QVBoxLayout(requestGroup);
    m_request = MakeLabel(requestGroup, kRequestText, "");
    m_request->setTextInteractionFlags(Qt::TextSelectableByMouse);
    requestLayout->addWidget(m_request);
    top->addWidget(requestGroup, 1);
    auto* topLevelBox = new QVBoxLayout;
    topLevelBox->addWidget(MakeLabel(window, 448, "Top-level help file:"));
    m_topLevel = MakeLabel(window, kTopLevelText, "");
    topLevelBox->addWidget(m_topLevel);
    top->addLayout(topLevelBox);
    layout->addLayout(top);

    auto* linksGroup = new QGroupBox(QStringLiteral("Help Links"), window);
    zyn::SetControlId(*linksGroup, 294);
    auto* linksLayout = new QVBoxLayout(linksGroup);
    m_list = new QTreeWidget(linksGroup); // owned by the dialog
    zyn::SetControlId(*m_list, kLinkList);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({QStringLiteral("Index"), QStringLiteral("App"), QStringLiteral("Corvant/OEM"),
                             QStringLiteral("ASIC"), QStringLiteral("File"), QStringLiteral("URL")});
    const int widths[] = {65, 40, 60, 65, 180, 500};
    for (int column = 0; column < 6; ++column)
        m_list->setColumnWidth(column, widths[column]);
    linksLayout->addWidget(m_list);
    layout->addWidget(linksGroup, 1);

    auto* navGroup = new QGroupBox(QStringLiteral("Last Navigation"), window);
    zyn::SetControlId(*navGroup, 295);
    auto* grid = new QGridLayout(navGroup);
    m_indexEdit = MakeEdit(navGroup, kIndexText);
    m_appEdit = MakeEdit(navGroup, kAppText);
    m_modeEdit = MakeEdit(navGroup, kModeText);
    m_asicEdit = MakeEdit(navGroup, kAsicText);
    m_fileEdit = MakeEdit(navGroup, kFileText);
    m_urlEdit = MakeEdit(navGroup, kUrlText);
    grid->addWidget(MakeLabel(navGroup, 296, "Index:"), 0, 0);
    grid->addWidget(m_indexEdit, 0, 1);
    grid->addWidget(MakeLabel(navGroup, 297, "App:"), 0, 2);
    grid->addWidget(m_appEdit, 0, 3);
    grid->addWidget(MakeLabel(navGroup, 302, "Corvant/OEM:"), 0, 4);
    grid->addWidget(m_modeEdit, 0, 5);
    grid->addWidget(MakeLabel(navGroup, 300, "ASIC:"), 0, 6);
    grid->addWidget(m_asicEdit, 0, 7);
    grid->addWidget(MakeLabel(navGroup, 298, "File:"), 1, 0);
    grid->addWidget(m_fileEdit, 1, 1, 1, 7);
    grid->addWidget(MakeLabel(navGroup, 299, "URL:"), 2, 0);
    grid->addWidget(m_urlEdit, 2, 1, 1, 7);
    auto* navButtons = new QHBoxLayout;
    QPushButton* showPage = MakeButton(navGroup, kShowPageButton, "Show Help &Page");
    QPushButton* addUpdate = MakeButton(navGroup, kAddUpdateButton, "Add/Update &Link");
    QPushButton* remove = MakeButton(navGroup, kDeleteButton, "&Delete Link");
    navButtons->addWidget(showPage);
    navButtons->addWidget(addUpdate);
    navButtons->addWidget(remove);
    navButtons->addStretch(1);
    grid->addLayout(navButtons, 3, 0, 1, 8);
    layout->addWidget(navGroup);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    QPushButton* save = MakeButton(window, kSaveButton, "&Save Changes");
    save->setDefault(true);
    QPushButton* close = MakeButton(window, kCloseButton, "Close");
    bottom->addWidget(save);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    QObject::connect(showPage, &QPushButton::clicked, window, [this] { ShowHelpPage(); });
    QObject::connect(addUpdate, &QPushButton::clicked, window, [this] { AddUpdateLink(); });
    QObject::connect(remove, &QPushButton::clicked, window, [this] { DeleteLink(); });
    QObject::connect(save, &QPushButton::clicked, window, [this] { SaveChanges(); });
    QObject::connect(close, &QPushButton::clicked, window, [this] { CloseWindow(); });
    QObject::connect(m_list, &QTreeWidget::itemSelectionChanged, window, [this] { OnLinkSelected(); });
    QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, window, [this] { ShowHelpPage(); });

    FillList();
    window->resize(900, 560);
    std::vector<std::uint8_t> data;
    if (zyn::GetProfile().GetProfileBinary(kPlacementSection, kPlacementKey, data))
    {
        if (const std::optional<WindowPlacement> placement = WindowPlacement::FromBytes(data))
        {
            const QRect rect = placement->NormalRect();
            if (rect.isValid())
                window->setGeometry(rect);
        }
    }
    window->showNormal();
}

void HelpAssistDlg::FillList()
{
    // The controls go with the window (Close, or the main window's end).
    if (!m_window || !m_list)
        return;
    const int keep = FirstSelectedRow();
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const HelpIndexEntry& entry : m_index.Links())
    {
        QStringList texts;
        for (const CString& text : TextsOf(entry))
            texts << text.ToQString();
        m_list->addTopLevelItem(new QTreeWidgetItem(texts)); // owned by the list
    }
    if (keep >= 0 && keep < m_list->topLevelItemCount())
        m_list->topLevelItem(keep)->setSelected(true);
}

int HelpAssistDlg::FirstSelectedRow() const
{
    if (!m_window || !m_list)
        return -1;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        if (m_list->topLevelItem(row)->isSelected())
            return row;
    return -1;
}

void HelpAssistDlg::SelectRow(int row)
{
    const QSignalBlocker blocker(m_list);
    m_list->clearSelection();
    if (QTreeWidgetItem* item = m_list->topLevelItem(row))
    {
        item->setSelected(true);
        m_list->scrollToItem(item);
    }
}

void HelpAssistDlg::SelectMatching(const HelpIndexEntry& expected)
{
    const QSignalBlocker blocker(m_list);
    const std::vector<HelpIndexEntry>& links = m_index.Links();
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
    {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        const bool match = static_cast<std::size_t>(row) < links.size() && links[row] == expected;
        item->setSelected(match);
        if (match)
            m_list->scrollToItem(item);
    }
}

void HelpAssistDlg::ShowEntry(const HelpIndexEntry& entry)
{
    if (!m_window)
        return;
    m_indexEdit->setText(entry.index.ToQString());
    m_appEdit->setText(entry.app.ToQString());
    m_modeEdit->setText(entry.mode.ToQString());
    m_asicEdit->setText(entry.asic.ToQString());
    m_fileEdit->setText(entry.file.ToQString());
    m_urlEdit->setText(entry.url.ToQString());
    m_urlEdit->end(false);
}

HelpIndexEntry HelpAssistDlg::ReadEntry() const
{
    HelpIndexEntry entry;
    entry.index = CString::FromQString(m_indexEdit->text());
    entry.app = CString::FromQString(m_appEdit->text());
    entry.mode = CString::FromQString(m_modeEdit->text());
    entry.asic = CString::FromQString(m_asicEdit->text());
    entry.file = CString::FromQString(m_fileEdit->text());
    entry.url = CString::FromQString(m_urlEdit->text());
    return entry;
}

void HelpAssistDlg::ShowHelpPage()
{
    if (!m_window)
        return;
    const HelpIndexEntry entry = ReadEntry();
    if (!entry.url.IsEmpty())
        Navigate(entry.file, entry.url);
}

void HelpAssistDlg::AddUpdateLink()
{
    if (!m_window)
        return;
    const std::size_t position = m_index.AddOrUpdate(ReadEntry());
    FillList();
    SelectRow(static_cast<int>(position));
}

void HelpAssistDlg::DeleteLink()
{
    if (!m_window)
        return;
    const int row = FirstSelectedRow();
    if (row < 0)
        return;
    m_index.Remove(static_cast<std::size_t>(row));
    const QSignalBlocker blocker(m_list);
    delete m_list->takeTopLevelItem(row);
}

void HelpAssistDlg::OnLinkSelected()
{
    const int row = FirstSelectedRow();
    if (row >= 0 && static_cast<std::size_t>(row) < m_index.Links().size())
        ShowEntry(m_index.Links()[static_cast<std::size_t>(row)]);
}

void HelpAssistDlg::SaveChanges()
{
    try
    {
        m_index.Save(m_programFolder + m_indexFileName);
    }
    catch (const std::exception& e)
    {
        ShowError(e.what());
    }
}

void HelpAssistDlg::CloseWindow()
{
    if (!m_window)
        return;
    const auto bytes = WindowPlacement::Of(*m_window).ToBytes();
    zyn::GetProfile().WriteProfileBinary(kPlacementSection, kPlacementKey, bytes.data(), bytes.size());
    QDialog* window = m_window.data();
    m_window.clear();
    m_list = nullptr;
    window->hide();
    window->deleteLater();
}

void HelpAssistDlg::OnNavigated(const CString& url)
{
    if (!m_window)
        return;
    const std::string text = url.str();
    std::string file;
    std::string topic = text;
    if (const std::size_t separator = text.find("::"); separator != std::string::npos)
    {
        topic = text.substr(separator + 2);
        const std::string before = text.substr(0, separator);
        // A file of the help folder keeps its place below the program's
        // folder, so a link made from it reaches it again.
        const std::string& folder = m_programFolder.str();
        const std::size_t slash = before.find_last_of("\\/");
        if (!folder.empty() && before.size() > folder.size() && before.compare(0, folder.size(), folder) == 0)
            file = before.substr(folder.size());
        else
            file = slash == std::string::npos ? before : before.substr(slash + 1);
        m_fileEdit->setText(QString::fromStdString(file));
    }
    std::string shown;
    shown.reserve(topic.size());
    for (std::size_t at = 0; at < topic.size(); ++at)
    {
        if (topic.compare(at, 3, "%20") == 0)
        {
            shown += ' ';
            at += 2;
        }
        else
            shown += topic[at];
    }
    m_urlEdit->setText(QString::fromStdString(shown));
    m_navigationComplete = 1;
}
