#include "app/widgets/Opener.h"

#include "platform/MessageBoxService.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <memory>

namespace zyn
{
namespace
{
// The handler in place before OpenWithToolkit put its own.
std::atomic<QtMessageHandler> g_outerHandler{nullptr};

// What the toolkit's desktop services write to standard error when they find
// no program for a file. The caller hears it from the answer and shows the
// file itself, so the lines are only noise there.
bool IsNoProgramNote(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && (message.startsWith(QLatin1String("Unable to detect a launcher for ")) ||
                                    message.startsWith(QLatin1String("Unable to detect a web browser to launch ")) ||
                                    message.startsWith(QLatin1String("This plugin does not support QPlatformServices::open")));
}

void WithoutNoProgramNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (IsNoProgramNote(type, message))
        return;
    if (const QtMessageHandler outer = g_outerHandler.load())
        outer(type, context, message);
}

// The toolkit's answer for `url`, without its notes on standard error.
bool OpenWithToolkit(const QUrl& url)
{
    const QtMessageHandler outer = qInstallMessageHandler(&WithoutNoProgramNotes);
    g_outerHandler.store(outer);
    const bool opened = QDesktopServices::openUrl(url);
    qInstallMessageHandler(outer);
    return opened;
}

class LauncherOpener final : public Opener
{
public:
    explicit LauncherOpener(QString launcher) : m_launcher(std::move(launcher)) {}

    bool OpenAt(const CString& path, const CString& part, FailedLater failedLater) override
    {
        QUrl url = QUrl::fromLocalFile(path.ToQString());
        if (!part.IsEmpty())
            url.setFragment(part.ToQString());
        if (m_launcher.isEmpty() || !QCoreApplication::instance())
            return OpenWithToolkit(url);
        // The toolkit starts the launcher detached and so never hears that it
        // found no program for the file: the only trace would be a line on
        // standard error. Started here, its exit code tells.
        auto process = std::make_unique<QProcess>();
        process->setProgram(m_launcher);
        process->setArguments({url.toString(QUrl::FullyEncoded)});
        // What it (or the program it starts) says goes nowhere: where it finds
        // no program, its exit code says so and the caller shows the file.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(process.get(), &QProcess::finished, process.get(),
                         [watched = process.get(), failedLater = std::move(failedLater)](int code,
                                                                                         QProcess::ExitStatus status)
                         {
                             watched->deleteLater();
                             // A launcher killed (by the end of the application) failed nothing.
                             if (status == QProcess::NormalExit && code != 0 && failedLater)
                                 failedLater();
                         });
        process->start();
        if (process->waitForStarted())
        {
            // Goes once it has ended, or with the application.
            process.release()->setParent(QCoreApplication::instance());
            return true;
        }
        return OpenWithToolkit(url);
    }

private:
    QString m_launcher;
};

// xdg-open where a person can see what it opens; elsewhere (offscreen, no
// display server) the toolkit's answer, which is a refusal there.
QString DesktopLauncher()
{
    const QString platform = QGuiApplication::platformName();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || platform == QLatin1String("offscreen") ||
        platform == QLatin1String("minimal"))
        return {};
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

// Looks for the launcher at each open: the application (and so the platform)
// may not exist yet when the opener is first asked for.
class DesktopOpener final : public Opener
{
public:
    bool OpenAt(const CString& path, const CString& part, FailedLater failedLater) override
    {
        return LauncherOpener(DesktopLauncher()).OpenAt(path, part, std::move(failedLater));
    }
};

Opener*& Current()
{
    static DesktopOpener desktop;
    static Opener* current = &desktop;
    return current;
}
} // namespace

std::unique_ptr<Opener> MakeLauncherOpener(QString launcher)
{
    return std::make_unique<LauncherOpener>(std::move(launcher));
}

Opener& GetOpener()
{
    return *Current();
}

CString NoProgramText(const char* what, const CString& path)
{
    return CString("No program on this desktop opens the ") + what + "\n'" + path + "'.";
}

bool OpenOrTell(const CString& path, const char* what)
{
    const CString text = NoProgramText(what, path);
    const auto tell = [text] { AfxMessageBox(text.GetString(), MB_OK | MB_ICONINFORMATION); };
    if (GetOpener().Open(path, tell))
        return true;
    tell();
    return false;
}

OpenerOverride::OpenerOverride(Opener& opener) : m_previous(Current())
{
    Current() = &opener;
}

OpenerOverride::~OpenerOverride()
{
    Current() = m_previous;
}
} // namespace zyn
