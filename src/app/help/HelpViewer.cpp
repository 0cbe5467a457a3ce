/*
 * Turns a help path into a page on disk and passes it to the page shower. Display splits the path,
 * resolves the file against the program folder and, for an HTML file with a url, resolves the
 * topic's page through the same check. An empty result at either step ends the request before
 * anything is shown or the listener is called.
 */
#include "app/help/HelpViewer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

// The parameter is moved from by the time m_pages is built, so it reads the member, which must
// stay declared before it.
HelpViewer::HelpViewer(CString programFolder) : m_programFolder(std::move(programFolder)), m_pages(m_programFolder) {}

void HelpViewer::Split(const CString& helpPath, CString& file, CString& url)
{
    std::string text = helpPath.str();
    // Cut first, so that a "::" after the last '>' is not taken for the separator.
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
    // The added '/' ends the match at a whole folder name: "/opt/app2/a.htm" is not inside
    // "/opt/app".
    return path.startsWith(folder + QLatin1Char('/'));
}
} // namespace

CString HelpViewer::Resolve(const CString& folder, const CString& file)
{
    if (file.IsEmpty() || folder.IsEmpty())
        return CString();
    const QString programFolder = QDir::cleanPath(folder.ToQString());
    QString text = file.ToQString();
    if (QFileInfo(text).isRelative())
        text = programFolder + QLatin1Char('/') + text;
    // Folds ".." before the comparison: "/opt/app/../a.htm" becomes "/opt/a.htm" and is refused.
    QString path = QDir::cleanPath(text);
    if (!IsInside(path, programFolder))
        return CString();
    // A link inside the folder may still point out of it.
    const QFileInfo info(path);
    // A missing file has no canonical path, so it is judged by its cleaned path alone.
    if (info.exists())
    {
        const QString canonicalFolder = QFileInfo(programFolder).canonicalFilePath();
        path = info.canonicalFilePath();
        if (canonicalFolder.isEmpty() || !IsInside(path, canonicalFolder))
            return CString();
    }
    // Taken from the canonical path, so a link's target decides the type, not the link's name.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("chm") && suffix != QLatin1String("htm") && suffix != QLatin1String("html"))
        return CString();
    return CString::FromQString(path);
}

CString HelpViewer::ResolveTopicPage(const CString& resolvedFile, const CString& url) const
{
    const QString suffix = QFileInfo(resolvedFile.ToQString()).suffix().toLower();
    if (suffix != QLatin1String("htm") && suffix != QLatin1String("html"))
        return CString();
    QString page = url.ToQString();
    if (const qsizetype cut = page.indexOf(QRegularExpression(QStringLiteral("[#?]"))); cut >= 0)
        page.truncate(cut);
    page.replace(QLatin1String("%20"), QLatin1String(" "));
    // Leaves "/#serial", already cut to "/", empty, which selects the file itself.
    while (page.startsWith(QLatin1Char('/')) || page.startsWith(QLatin1Char('\\')))
        page.remove(0, 1);
    if (page.isEmpty())
        return resolvedFile; // a part of the file's own page
    page.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString folder = QFileInfo(resolvedFile.ToQString()).absolutePath();
    // Joined to the file's own folder but checked against the program folder, so "../a.html" may
    // climb as far as that.
    const CString resolved = Resolve(CString::FromQString(folder + QLatin1Char('/') + page));
    if (resolved.IsEmpty() || QFileInfo(resolved.ToQString()).suffix().toLower() == QLatin1String("chm"))
        return CString();
    return resolved;
}

CString HelpViewer::TopicPart(const CString& url)
{
    const std::string text = url.str();
    const std::size_t hash = text.find('#');
    return hash == std::string::npos ? CString() : CString(text.substr(hash + 1));
}

bool HelpViewer::Display(const CString& helpPath)
{
    CString file;
    CString url;
    Split(helpPath, file, url);
    CString resolved = Resolve(file);
    if (resolved.IsEmpty())
        return false;
    // The topic of an HTML help file is a page of its own: that page opens,
    // or nothing when the topic names no page of the help folder.
    CString target = resolved;
    CString part;
    if (!url.IsEmpty())
    {
        const QString suffix = QFileInfo(resolved.ToQString()).suffix().toLower();
        if (suffix != QLatin1String("chm"))
        {
            target = ResolveTopicPage(resolved, url);
            if (target.IsEmpty())
                return false;
            part = TopicPart(url);
        }
    }
    m_pages.Show(target, part);
    // The listener gets the help file with the url as asked for, not the topic page that was
    // opened.
    if (m_onNavigated)
        m_onNavigated(url.IsEmpty() ? resolved : CString(resolved.str() + "::" + url.str()));
    return true;
}
