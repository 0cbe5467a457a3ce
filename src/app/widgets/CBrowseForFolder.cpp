#include "app/widgets/CBrowseForFolder.h"

#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace
{
// The folder dialog: a choice outside the root or of something that is not
// a folder does not end it.
class FolderDialog final : public QFileDialog
{
public:
    FolderDialog(QWidget* parent, CBrowseForFolder& owner) : QFileDialog(parent), m_owner(owner) {}
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        const CString path = CString::FromQString(chosen.isEmpty() ? directory().absolutePath() : chosen.first());
        if (!m_owner.IsFolder(path))
        {
            // A typed name that names no folder: said, and the dialog stays.
            const auto* typed = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            const CString name = typed && !typed->text().isEmpty() ? CString::FromQString(typed->text()) : path;
            zyn::AfxMessageBox(CString::Formatted("Invalid Folder Name \"%s\"\n", name.GetString()),
                               zyn::MB_OK | zyn::MB_ICONWARNING);
            return;
        }
        if (!m_owner.IsInsideRoot(path))
            return;
        QFileDialog::accept();
    }

private:
    CBrowseForFolder& m_owner;
};
} // namespace

CBrowseForFolder::CBrowseForFolder(QWidget* owner) : m_owner(owner)
{
    m_askName = [this](const CString& current) -> std::optional<CString>
    {
        CNewFolderDlg dialog(m_dialog ? static_cast<QWidget*>(m_dialog.data()) : m_owner.data(), current);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.Name();
    };
}

CBrowseForFolder::~CBrowseForFolder() = default;

bool CBrowseForFolder::IsFolder(const CString& path)
{
    return !path.IsEmpty() && QFileInfo(path.ToQString()).isDir();
}

bool CBrowseForFolder::IsInsideRoot(const CString& path) const
{
    if (m_strRoot.IsEmpty())
        return true;
    const QString root = QDir::cleanPath(QFileInfo(m_strRoot.ToQString()).absoluteFilePath());
    const QString chosen = QDir::cleanPath(QFileInfo(path.ToQString()).absoluteFilePath());
    return chosen == root || chosen.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

void CBrowseForFolder::OnSelectionChanged(const CString& path)
{
    if (path.IsEmpty())
        return;
    m_strPath = path;
    m_okEnabled = IsFolder(path) && IsInsideRoot(path);
    if (m_dialog)
    {
        if (auto* buttons = m_dialog->findChild<QDialogButtonBox*>())
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Open))
                ok->setEnabled(m_okEnabled);
    }
}

void CBrowseForFolder::OnInitialized(QFileDialog& dialog)
{
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
    {
        auto* button = new QPushButton(QStringLiteral("&New Folder..."), buttons); // owned by the dialog
        zyn::SetControlId(*button, kNewFolderButtonId);
        button->setAutoDefault(false);
        buttons->addButton(button, QDialogButtonBox::ActionRole);
        QObject::connect(button, &QPushButton::pressed, &dialog, [this] { OnNewFolder(); });
    }
    if (!m_strInitial.IsEmpty())
    {
        // A folder that is not there is still shown by its text.
        dialog.setDirectory(m_strInitial.ToQString());
        m_strCurrent = m_strInitial;
    }
}

bool CBrowseForFolder::DoModal()
{
    FolderDialog dialog(m_owner, *this);
    m_dialog = &dialog;
    dialog.setFileMode(QFileDialog::Directory);
    // Folders only, our dialog, and folder making through our own button.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    if (!m_strTitle.IsEmpty())
        dialog.setWindowTitle(m_strTitle.ToQString());
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog,
                     [this](const QString& path) { OnSelectionChanged(CString::FromQString(path)); });
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [this](const QString& path) { m_strCurrent = CString::FromQString(path); });
    OnInitialized(dialog);

    m_strPath.Empty();
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    m_dialog.clear();
    if (!chosen)
    {
        m_strPath.Empty();
        return false;
    }
    m_strPath = CString::FromQString(QDir::cleanPath(dialog.selectedFiles().first()));
    m_strDisplayName = CString::FromQString(QFileInfo(m_strPath.ToQString()).fileName());
    m_iImage = -1;
    return !m_strPath.IsEmpty();
}

CString CBrowseForFolder::OnNewFolder()
{
    if (m_dialog)
        m_strCurrent = CString::FromQString(m_dialog->directory().absolutePath());
    const CString current = m_strCurrent;
    if (current.IsEmpty())
        return CString();
    const QFileInfo info(current.ToQString());
    if (!info.exists())
    {
        zyn::AfxMessageBox(CString::Formatted("Folder \"%s\", although is still visible in the control, doesn't "
                                              "exist any more.\nPlease select another folder.",
                                              current.GetString()),
                           zyn::MB_OK | zyn::MB_ICONERROR);
        return CString();
    }
    if (!info.isDir())
    {
        zyn::AfxMessageBox(CString::Formatted("Path \"%s\", although is still visible in the control, doesn't "
                                              "represent a folder any more.\nPlease select another folder.",
                                              current.GetString()),
                           zyn::MB_OK | zyn::MB_ICONERROR);
        return CString();
    }
    const std::optional<CString> name = m_askName ? m_askName(current) : std::nullopt;
    if (!name)
        return CString();
    const CString made = CreateFolder(current, *name);
    if (made.IsEmpty())
        return CString();
    if (m_dialog)
    {
        m_dialog->setDirectory(made.ToQString());
        m_dialog->selectFile(made.ToQString());
    }
    m_strCurrent = made;
    OnSelectionChanged(made);
    return made;
}

CString CBrowseForFolder::CreateFolder(const CString& folder, const CString& name)
{
    CString trimmed = name;
    trimmed.Trim(' ');
    CString path = folder;
    if (path.IsEmpty() || path.Right(1) != "/")
        path += "/";
    path += trimmed;
    if (QFileInfo(path.ToQString()).isDir())
        return path;
    if (::mkdir(path.GetString(), 0777) != 0)
    {
        const int error = errno;
        zyn::AfxMessageBox(
            CString::Formatted("Can't create directory \"%s\".\nReason: %s", path.GetString(), std::strerror(error)),
            zyn::MB_OK | zyn::MB_ICONERROR);
        return CString();
    }
    return path;
}

CNewFolderDlg::CNewFolderDlg(QWidget* parent, const CString& currentFolder) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Create New Folder"));
    zyn::SetControlId(*this, kDialogId);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_name = new QLineEdit(this); // owned by the dialog
    zyn::SetControlId(*m_name, kNameId);
    auto* folder = new QLineEdit(currentFolder.ToQString(), this); // owned by the dialog
    zyn::SetControlId(*folder, kFolderId);
    folder->setReadOnly(true);
    form->addRow(QStringLiteral("New folder name:"), m_name);
    form->addRow(QStringLiteral("In folder:"), folder);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    zyn::SetControlId(*buttons->button(QDialogButtonBox::Ok), zyn::IDOK);
    zyn::SetControlId(*buttons->button(QDialogButtonBox::Cancel), zyn::IDCANCEL);
    connect(buttons, &QDialogButtonBox::accepted, this, &CNewFolderDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, 110);
}

CString CNewFolderDlg::Name() const
{
    CString name = CString::FromQString(m_name->text());
    name.Trim(' ');
    return name;
}

CString CNewFolderDlg::ValidateName(const CString& raw)
{
    CString name = raw;
    name.Trim(' ');
    if (name == "." || name == "..")
        return CString::Formatted("Please enter a valid folder name.  \"%s\" cannot be used as a folder name.",
                                  name.GetString());
    if (name.str().find_first_of("<>:/\\|*?") != std::string::npos)
        return CString::Formatted("Please enter a valid folder name. \"%s\"contains invalid character(s)",
                                  name.GetString());
    return CString();
}

void CNewFolderDlg::accept()
{
    const CString problem = ValidateName(CString::FromQString(m_name->text()));
    if (!problem.IsEmpty())
    {
        zyn::AfxMessageBox(problem, zyn::MB_OK);
        m_name->setFocus();
        return;
    }
    QDialog::accept();
}
