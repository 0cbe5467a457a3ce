#pragma once

#include "platform/CString.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QTextBrowser;
class QUrl;

// A small window of our own that shows the program's HTML pages (help
// topics, the open-source page) where the desktop has no program for them.
// A link to another page inside the program's folder is followed in the
// window; any other link is only named in its status line, from where it can
// be copied.
class HelpWindow final : public QWidget
{
public:
    // `programFolder` ends with '/'; pages and links are taken from inside it.
    explicit HelpWindow(CString programFolder, QWidget* parent = nullptr);

    // Shows `page` (an HTML file inside the folder) and brings the window
    // forward; false, showing nothing new, for any other file.
    bool ShowPage(const CString& page);
    // The file shown, or empty.
    CString CurrentPage() const;
    // What a click on `link` (as the page writes it) does: another page of
    // the folder is shown, anything else is named in the status line.
    void FollowLink(const QUrl& link);

    QTextBrowser& Browser() const { return *m_browser; }
    QLabel& StatusLine() const { return *m_status; }

private:
    // The page `link` leads to, with its "#part", or an empty URL when it
    // leaves the folder or is no HTML page.
    QUrl PageOf(const QUrl& link) const;

    CString m_programFolder;
    QTextBrowser* m_browser = nullptr;
    QLabel* m_status = nullptr;
};

// Opens pages through the desktop's opener. Where the desktop refuses one, or
// its launcher finds no program for it afterwards, an HTML page shows in a
// HelpWindow of this object's and any other file (a compiled help file) is
// named in a box: help that is asked for always appears.
class HelpPageShower
{
public:
    explicit HelpPageShower(CString programFolder);
    // The window goes with this object.
    ~HelpPageShower();
    HelpPageShower(const HelpPageShower&) = delete;
    HelpPageShower& operator=(const HelpPageShower&) = delete;

    void Show(const CString& page);
    // The window, while it exists.
    HelpWindow* Window() const;

private:
    // Shared with the opener's late report, which may come after this object
    // is gone (it then shows nothing).
    struct State
    {
        CString programFolder;
        QPointer<HelpWindow> window;
        std::uint64_t latest = 0; // the number of the last page asked for
        void ShowHere(const CString& page);
        ~State();
    };
    std::shared_ptr<State> m_state;
};
