#include "projector/tool/FileDialogService.h"

#include "app/widgets/CBrowseForFolder.h"

#include <QFileDialog>
#include <QStringList>

namespace
{
class QtFileDialogs final : public FileDialogService
{
public:
    CString ChooseFile(const FileDialogRequest& request, QWidget* owner) override
    {
        QFileDialog dialog(owner, request.title.ToQString());
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save || !request.mustExist ? QFileDialog::AnyFile
                                                              : QFileDialog::ExistingFile);
        dialog.setNameFilters(ToQtFilter(request.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
        if (!request.defaultExtension.IsEmpty())
            dialog.setDefaultSuffix(request.defaultExtension.ToQString());
        if (!request.folder.IsEmpty())
            dialog.setDirectory(request.folder.ToQString());
        if (!request.fileName.IsEmpty())
            dialog.selectFile(request.fileName.ToQString());
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return CString::FromQString(dialog.selectedFiles().front());
    }

    CString ChooseFolder(const CString& start, const CString& title, QWidget* owner) override
    {
        CBrowseForFolder browse(owner);
        browse.m_strInitial = start;
        browse.m_strTitle = title;
        return browse.DoModal() ? browse.m_strPath : CString();
    }
};

QtFileDialogs& ProductService()
{
    static QtFileDialogs service;
    return service;
}

FileDialogService*& Current()
{
    static FileDialogService* current = &ProductService();
    return current;
}
} // namespace

QString FileDialogService::ToQtFilter(const CString& filter)
{
    // Pairs of description and pattern; an empty description ends the list.
    const QStringList parts = filter.ToQString().split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
    {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // "*.*" means every file, with or without a dot in its name.
        QString description = parts[i];
        if (patterns == QStringLiteral("*.*"))
            filters << description.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
        else
            filters << description.section(QLatin1Char('('), 0, 0).trimmed() + QStringLiteral(" (") +
                           patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

FileDialogService& GetFileDialogService()
{
    return *Current();
}

FileDialogServiceOverride::FileDialogServiceOverride(FileDialogService& service) : m_previous(Current())
{
    Current() = &service;
}

FileDialogServiceOverride::~FileDialogServiceOverride()
{
    Current() = m_previous;
}
