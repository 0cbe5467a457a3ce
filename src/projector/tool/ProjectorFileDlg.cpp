#include "projector/tool/ProjectorFileDlg.h"

#include "platform/FileExists.h"
#include "log/streams/tostream.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"
#include "projector/tool/ProjrCtrlTool.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace
{
ProjectorFileDlg::FileChooser& Chooser()
{
    static ProjectorFileDlg::FileChooser chooser;
    return chooser;
}

QPushButton* Button(const char* text, int id, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setAutoDefault(false);
    zyn::SetControlId(*button, id);
    return button;
}
} // namespace

void ProjectorFileDlg::SetFileChooser(FileChooser chooser)
{
    Chooser() = std::move(chooser);
}

ProjectorFileDlg::ProjectorFileDlg(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QString::fromUtf8(kTitle));
    m_note = new QLabel(QString::fromUtf8(kNote), this);
    zyn::SetControlId(*m_note, 10183);
    m_list = new QListWidget(this);
    zyn::SetControlId(*m_list, 10175);
    m_add = Button("&Add...", 10176, this);
    m_change = Button("&Change...", 10177, this);
    m_remove = Button("&Remove", 10178, this);
    m_up = Button("Move &Up", 10181, this);
    m_down = Button("Move &Down", 10180, this);
    m_onlyDefaults = new QCheckBox(QStringLiteral("At startup, only &open default file(s)"), this);
    zyn::SetControlId(*m_onlyDefaults, 10179);
    m_onlyDefaults->hide();
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    zyn::SetControlId(*line, 10182);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    // The list stretches both ways, the side buttons keep to the right and
    // the editing buttons to the bottom, as the dialog is resized.
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_note, 0, 0, 1, 2);
    grid->addWidget(m_list, 1, 0);
    auto* side = new QVBoxLayout;
    side->addWidget(m_up);
    side->addWidget(m_down);
    side->addStretch(1);
    grid->addLayout(side, 1, 1);
    auto* edit = new QHBoxLayout;
    edit->addWidget(m_add);
    edit->addWidget(m_change);
    edit->addWidget(m_remove);
    edit->addWidget(m_onlyDefaults);
    edit->addStretch(1);
    grid->addLayout(edit, 2, 0, 1, 2);
    grid->addWidget(line, 3, 0, 1, 2);
    grid->addWidget(buttons, 4, 0, 1, 2);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);

    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_change, &QPushButton::clicked, this, [this] { OnChange(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(m_up, &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(m_down, &QPushButton::clicked, this, [this] { OnMoveDown(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { OnItemChanged(item); });
    connect(buttons, &QDialogButtonBox::accepted, this, &ProjectorFileDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProjectorFileDlg::reject);

    const zyn::Profile& profile = zyn::GetProfile();
    // The remembered size, "%dx%d".
    const std::string size = profile.GetProfileString(kSizeSection, kSizeKey, "").str();
    const char* end = nullptr;
    const int width = zyn::StrToL(size.c_str(), &end, 10);
    const int height = end && *end == 'x' ? zyn::StrToL(end + 1, nullptr, 10) : 0;
    if (width > 0 && height > 0)
        resize(width, height);
    else
        resize(520, 300);
    m_onlyDefaults->setChecked(profile.GetProfileInt(ProjectorFileList::kSection, "ShowOnlyDefault", 1) != 0);
    m_entries = ProjectorFileList::Load(profile);
    FillList();
}

ProjectorFileDlg::~ProjectorFileDlg() = default;

void ProjectorFileDlg::FillList()
{
    m_filling = true;
    const int selected = m_list->currentRow();
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (const ProjectorFileEntry& entry : m_entries)
    {
        const bool exists = zyn::FileExists(entry.path);
        auto* item = new QListWidgetItem(
            exists ? entry.path.ToQString() : QString::fromUtf8(kNotFound) + entry.path.ToQString(), m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.enabled && exists ? Qt::Checked : Qt::Unchecked);
    }
    if (selected >= 0 && selected < m_list->count())
        m_list->setCurrentRow(selected);
    m_list->setUpdatesEnabled(true);
    m_filling = false;
    UpdateButtons();
}

void ProjectorFileDlg::UpdateButtons()
{
    const int row = m_list->currentRow();
    const bool any = row >= 0 && row < m_list->count();
    m_change->setEnabled(any);
    m_remove->setEnabled(any);
    m_up->setEnabled(any && row > 0);
    m_down->setEnabled(any && row + 1 < m_list->count());
}

void ProjectorFileDlg::OnItemChanged(QListWidgetItem* item)
{
    if (m_filling || !item)
        return;
    const int row = m_list->row(item);
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return;
    // The mark follows the check box: a missing file switched on stays on
    // the list switched on, and the loading reports it missing.
    m_entries[static_cast<std::size_t>(row)].enabled = item->checkState() == Qt::Checked;
}

CString ProjectorFileDlg::Choose(const CString& current)
{
    if (Chooser())
        return Chooser()(this, current);
    QString folder;
    if (ProjrCtrlTool* tool = ProjrCtrlTool::Get(); tool && tool->GetProject())
        folder = tool->GetProject()->GetLastLibraryPath().ToQString();
    const QString start = current.IsEmpty() ? folder : current.ToQString();
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), start,
                                                        QStringLiteral("Projector Control Files (*.projector)"));
    return CString(chosen.toUtf8().constData());
}

bool ProjectorFileDlg::RefuseDuplicate(const CString& path, const char* question)
{
    for (const ProjectorFileEntry& entry : m_entries)
        if (entry.path.CompareNoCase(path.GetString()) == 0)
            return zyn::GetMessageBoxService().Show(question, zyn::kApplicationTitle,
                                                    zyn::MB_YESNO | zyn::MB_ICONQUESTION) != zyn::IDYES;
    return false;
}

void ProjectorFileDlg::OnAdd()
{
    const CString path = Choose(CString());
    if (path.IsEmpty())
        return;
    if (!ProjectorFileList::IsStorable(path))
    {
        zyn::GetMessageBoxService().Show(CString(kBadPath) + path, zyn::kApplicationTitle,
                                         zyn::MB_OK | zyn::MB_ICONERROR);
        return;
    }
    if (RefuseDuplicate(path, kAddAgain))
        return;
    m_entries.push_back({path, true});
    FillList();
    m_list->setCurrentRow(static_cast<int>(m_entries.size()) - 1);
}

void ProjectorFileDlg::OnChange()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return;
    ProjectorFileEntry& entry = m_entries[static_cast<std::size_t>(row)];
    const CString path = Choose(entry.path);
    if (path.IsEmpty())
        return;
    if (!ProjectorFileList::IsStorable(path))
    {
        zyn::GetMessageBoxService().Show(CString(kBadPath) + path, zyn::kApplicationTitle,
                                         zyn::MB_OK | zyn::MB_ICONERROR);
        return;
    }
    if (RefuseDuplicate(path, kChangeAgain))
        return;
    m_entries[static_cast<std::size_t>(row)].path = path;
    FillList();
}

void ProjectorFileDlg::OnRemove()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return;
    const CString question = CString("Remove ") + m_entries[static_cast<std::size_t>(row)].path + "?";
    if (zyn::GetMessageBoxService().Show(question, zyn::kApplicationTitle, zyn::MB_OKCANCEL | zyn::MB_ICONQUESTION) !=
        zyn::IDOK)
        return;
    m_entries.erase(m_entries.begin() + row);
    m_list->setCurrentRow(-1);
    FillList();
}

void ProjectorFileDlg::Swap(int from, int to)
{
    if (from < 0 || to < 0 || from >= static_cast<int>(m_entries.size()) || to >= static_cast<int>(m_entries.size()))
        return;
    std::swap(m_entries[static_cast<std::size_t>(from)], m_entries[static_cast<std::size_t>(to)]);
    m_list->setCurrentRow(to);
    FillList();
}

void ProjectorFileDlg::OnMoveUp()
{
    Swap(m_list->currentRow(), m_list->currentRow() - 1);
}

void ProjectorFileDlg::OnMoveDown()
{
    const int row = m_list->currentRow();
    Swap(row, row + 1);
}

void ProjectorFileDlg::accept()
{
    zyn::Profile& profile = zyn::GetProfile();
    profile.WriteProfileInt(ProjectorFileList::kSection, "ShowOnlyDefault", m_onlyDefaults->isChecked() ? 1 : 0);
    if (ProjrCtrlTool* tool = ProjrCtrlTool::Get())
        tool->SaveFileList(m_entries);
    else
        ProjectorFileList::Save(profile, m_entries);
    QDialog::accept();
}

void ProjectorFileDlg::done(int result)
{
    const std::string size = format("%dx%d", width(), height());
    zyn::GetProfile().WriteProfileString(kSizeSection, kSizeKey, size.c_str());
    QDialog::done(result);
}
