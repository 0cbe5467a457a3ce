#include "app/help/HelpViewer.h"

#include "app/widgets/Opener.h"

#include <QDir>
#include <QFileInfo>

HelpViewer::HelpViewer(CString programFolder) : m_programFolder(std::move(programFolder)) {}

void HelpViewer::Split(const CString& helpPath, CString& file, CString& url)
{
    std::string text = helpPath.str();
    if (const std::size_t window = text.rfind('>'); window != std::string::npos)
        text.erase(window);
    const std::size_t separator = text.find("::");
    if (separator == std::string::npos)
    {
        file = CString(text);
        url.Empty();
        return;
    }
    file = CString(text.substr(0, separator));
    url = CString(text.substr(separator + 2));
}

namespace
{
bool IsInside(const QString& path, const QString& folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}
} // namespace

CString HelpViewer::Resolve(const CString& file) const
{
    if (file.IsEmpty() || m_programFolder.IsEmpty())
        return CString();
    const QString programFolder = QDir::cleanPath(m_programFolder.ToQString());
    QString text = file.ToQString();
    if (QFileInfo(text).isRelative())
        text = programFolder + QLatin1Char('/') + text;
    QString path = QDir::cleanPath(text);
    if (!IsInside(path, programFolder))
        return CString();
    // A link inside the folder may still point out of it.
    const QFileInfo info(path);
    if (info.exists())
    {
        const QString canonicalFolder = QFileInfo(programFolder).canonicalFilePath();
        path = info.canonicalFilePath();
        if (canonicalFolder.isEmpty() || !IsInside(path, canonicalFolder))
            return CString();
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("chm") && suffix != QLatin1String("htm") && suffix != QLatin1String("html"))
        return CString();
    return CString::FromQString(path);
}

bool HelpViewer::Display(const CString& helpPath)
{
    CString file;
    CString url;
    Split(helpPath, file, url);
    const CString resolved = Resolve(file);
    if (resolved.IsEmpty())
        return false;
    if (!zyn::GetOpener().Open(resolved))
        return false;
    if (m_onNavigated)
        m_onNavigated(url.IsEmpty() ? resolved : CString(resolved.str() + "::" + url.str()));
    return true;
}
