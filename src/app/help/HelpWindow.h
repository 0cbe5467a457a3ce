#pragma once

#include "platform/CString.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QTextBrowser;
class QToolButton;

// A small window of our own that shows the program's HTML pages (help
// topics, the open-source page) where the desktop has no program for them.
// A link to another page inside the program's folder is followed in the
// window; any other link is only named in its status line, from where it can
// be copied. Back and Forward (Alt+Left, Alt+Right) go through the pages
// shown, Home to the contents; Escape closes the window.
class HelpWindow final : public QWidget
{
public:
    // `programFolder` ends with '/'; pages and links are taken from inside it.
    explicit HelpWindow(CString programFolder, QWidget* parent = nullptr);

    // Shows `page` (an HTML file inside the folder), at its part `part`
    // (an anchor of the page; empty for its top), and brings the window to
    // the front; false, showing nothing new, for any other file.
    bool ShowPage(const CString& page, const CString& part = CString());
    // The file shown, or empty.
    CString CurrentPage() const;
    // What a click on `link` (as the page writes it) does: another page of
    // the folder is shown, anything else is named in the status line.
    void FollowLink(const QUrl& link);

    // The page Home shows; until one is set, the first page shown.
    void SetHomePage(const CString& page);
    void Home();

    // Help asked for while the modal `dialog` is open shows over it and
    // takes input meanwhile: the window becomes the dialog's, a window of
    // its own that the desktop keeps above the dialog and the dialog's
    // modality leaves alone. When the dialog closes, the window stays where
    // it is, the next open modal dialog's or again on its own. Null: on its
    // own.
    void StayOver(QWidget* dialog);

    // Places the window for its first showing: inside the work area of the
    // screen `mainWindow` is on, clear of that window's menu bar, at the
    // right. Without a main window, the primary screen's work area.
    void PlaceBeside(const QWidget* mainWindow);

    QTextBrowser& Browser() const { return *m_browser; }
    QLabel& StatusLine() const { return *m_status; }
    QToolButton& BackButton() const { return *m_back; }
    QToolButton& ForwardButton() const { return *m_forward; }
    QToolButton& HomeButton() const { return *m_home; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page `link` leads to, with its "#part", or an empty URL when it
    // leaves the folder or is no HTML page.
    QUrl PageOf(const QUrl& link) const;
    void Go(const QUrl& page);
    // Shown, not minimised, in front and active: help asked for again must
    // not stay hidden behind the main window.
    void BringToFront();

    CString m_programFolder;
    QPointer<QWidget> m_over; // the dialog the window stays over
    QUrl m_homePage;
    QTextBrowser* m_browser = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QToolButton* m_home = nullptr;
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

    // Once the desktop has had no program for a page, the next ones go
    // straight to the window, which comes to the front with each. `part`
    // names the part of the page to show (its anchor; empty for the top).
    void Show(const CString& page, const CString& part = CString());
    // The window, while it exists.
    HelpWindow* Window() const;

    // The window the help window keeps clear of when it first shows (its
    // menu bar); without one, the active window then.
    void SetMainWindow(QWidget* mainWindow);
    // The page the window's Home button shows.
    void SetHomePage(const CString& page);

private:
    // Shared with the opener's late report, which may come after this object
    // is gone (it then shows nothing).
    struct State
    {
        CString programFolder;
        CString homePage;
        QPointer<QWidget> mainWindow;
        QPointer<HelpWindow> window;
        std::uint64_t latest = 0; // the number of the last page asked for
        void ShowHere(const CString& page, const CString& part);
        ~State();
    };
    std::shared_ptr<State> m_state;
};
