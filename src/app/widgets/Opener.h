#pragma once

#include "platform/CString.h"

#include <QString>

#include <functional>
#include <memory>

namespace zyn
{
// Hands a file to the desktop to open with its associated program. Tests put
// a recording opener in place so nothing is launched.
class Opener
{
public:
    // Called on the GUI thread when a launcher that took a file fails
    // afterwards (it found no program for the file's type).
    using FailedLater = std::function<void()>;

    virtual ~Opener() = default;
    // False when the desktop refused at once. A desktop that took the file
    // and fails later calls `failedLater`, when given.
    bool Open(const CString& path, FailedLater failedLater = {})
    {
        return OpenAt(path, CString(), std::move(failedLater));
    }
    // The same, at the part of the file named `part` (the "#part" of a
    // page's address; empty for the file's start). A program that cannot go
    // to the part opens the file at its start.
    virtual bool OpenAt(const CString& path, const CString& part, FailedLater failedLater) = 0;
};

// The process-wide opener: the desktop's unless overridden.
Opener& GetOpener();

// The desktop's opener over `launcher`, a program given the file's URL as
// xdg-open is, whose exit code says whether a program took it. Without a
// launcher the desktop services of the toolkit open the file (they cannot
// tell a launcher's later failure). The process-wide opener is this over
// xdg-open on a desktop platform.
std::unique_ptr<Opener> MakeLauncherOpener(QString launcher);

// What tells the user that no program on this desktop opens `path`, a file of
// the kind `what` ("help file"), naming the file so it can be opened some
// other way.
CString NoProgramText(const char* what, const CString& path);

// Opens `path`, a file of the kind `what`, through the process-wide opener;
// where the desktop refuses it, or its launcher finds no program for it
// afterwards, a box says so with NoProgramText. False when refused at once.
bool OpenOrTell(const CString& path, const char* what);

// Makes `opener` the process-wide one for the lifetime of this object.
class OpenerOverride
{
public:
    explicit OpenerOverride(Opener& opener);
    ~OpenerOverride();
    OpenerOverride(const OpenerOverride&) = delete;
    OpenerOverride& operator=(const OpenerOverride&) = delete;

private:
    Opener* m_previous;
};
} // namespace zyn
