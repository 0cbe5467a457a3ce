#pragma once

#include "app/help/HelpWindow.h"
#include "platform/CString.h"

#include <functional>

// Shows help topics. A help path has the form "file[::url][>window]" as the
// help index builds it; the file must lie inside the program's folder (or its
// "help" folder below) and be a ".chm", ".htm" or ".html" file, or nothing is
// handed to the desktop. The file opens through the opener service; the
// desktop cannot go to a topic inside a compiled help file, so the viewer
// reports the topic it was asked for as the place it navigated to. Where the
// desktop has no program for the page, it shows in a help window of our own
// (see HelpWindow.h).
//
// An HTML help file is the contents page of a folder of pages: its topics
// ("help/index.html::/output.html") are the pages beside it, and the page of
// the topic is what opens, at the part the topic names after a '#'
// ("/preferences.html#serial").
class HelpViewer
{
public:
    // `programFolder` ends with '/'.
    explicit HelpViewer(CString programFolder);

    // Opens the file of `helpPath`; false when refused (outside the help
    // folder, no help file, a topic that names no page).
    bool Display(const CString& helpPath);

    // The absolute file a help file text names, or empty when it lies outside
    // the help folder or is not a help file. A relative text is taken from
    // the program's folder.
    CString Resolve(const CString& file) const { return Resolve(m_programFolder, file); }
    // The same inside any program folder.
    static CString Resolve(const CString& programFolder, const CString& file);

    // The page an HTML help file's topic names: the url (without a leading
    // '/', a "#part" or a "?query", "%20" read as a blank) taken from the
    // folder of `resolvedFile`; empty when it leaves the help folder or is no
    // HTML page; the file itself when the url names only a part of it. A
    // compiled help file has no pages of its own: empty.
    CString ResolveTopicPage(const CString& resolvedFile, const CString& url) const;

    // The part of a page a topic's url names after its '#', or empty.
    static CString TopicPart(const CString& url);

    // Splits "file::url>window" into its file and url (the window is dropped).
    static void Split(const CString& helpPath, CString& file, CString& url);

    // The help window opened for the top-level file: remembered until
    // forgotten (the desktop says nothing when its window closes).
    bool IsHelpWindowTracked() const { return m_tracked; }
    void TrackHelpWindow() { m_tracked = true; }
    void ForgetHelpWindow() { m_tracked = false; }

    // Called after each displayed path with the "file::url" it reached.
    void SetNavigationListener(std::function<void(const CString& url)> listener)
    {
        m_onNavigated = std::move(listener);
    }

    const CString& ProgramFolder() const { return m_programFolder; }
    // For our own window: the window it keeps clear of, and its Home page.
    void SetMainWindow(QWidget* mainWindow) { m_pages.SetMainWindow(mainWindow); }
    void SetHomePage(const CString& page) { m_pages.SetHomePage(page); }
    // Our own window for pages the desktop cannot open (null until needed).
    HelpWindow* Window() const { return m_pages.Window(); }

private:
    CString m_programFolder;
    HelpPageShower m_pages;
    bool m_tracked = false;
    std::function<void(const CString&)> m_onNavigated;
};
