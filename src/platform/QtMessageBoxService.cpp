/*
 * Turns a message-box style into a QMessageBox and the button pressed back into an answer id. Show
 * picks the route: stderr and the batch answer without a QApplication, a direct call on the GUI
 * thread, or a blocking hand-over to it from another thread. Both window routes end in
 * ShowOnGuiThread, which builds the box from the style.
 */
#include "platform/QtMessageBoxService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include <cstdio>

namespace zyn
{
namespace
{
QMessageBox::StandardButton StandardButtonFor(int id)
{
    switch (id)
    {
    case IDOK:
        return QMessageBox::Ok;
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDABORT:
        return QMessageBox::Abort;
    case IDRETRY:
        return QMessageBox::Retry;
    case IDIGNORE:
        return QMessageBox::Ignore;
    case IDYES:
        return QMessageBox::Yes;
    // Ids without a case of their own land here too, so a new id needs a case, or its button reads
    // No while still answering with the new id.
    default:
        return QMessageBox::No;
    }
}

QMessageBox::Icon IconFor(unsigned int type)
{
    switch (type & MB_ICONMASK)
    {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int ShowOnGuiThread(const CString& text, const CString& caption, unsigned int type)
{
    QMessageBox box(IconFor(type), caption.ToQString(), text.ToQString(), QMessageBox::NoButton,
                    QApplication::activeWindow());
    const std::vector<int> ids = ButtonsOf(type);
    const int defaultId = DefaultButtonOf(type);
    for (const int id : ids)
    {
        QPushButton* button = box.addButton(StandardButtonFor(id));
        button->setProperty("ctrlId", id);
        if (id == defaultId)
            box.setDefaultButton(button);
        // Escape answers Cancel where there is one and OK on a lone OK box;
        // Qt's own choice covers the rest.
        if (id == IDCANCEL || ids.size() == 1)
            box.setEscapeButton(button);
    }
    // The result of exec() is ignored: the answer is the id stored on the clicked button, not Qt's
    // own button value.
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return BatchAnswerOf(type); // closed without a button (the window was destroyed)
    return clicked->property("ctrlId").toInt();
}
} // namespace

int QtMessageBoxService::Show(const CString& text, const CString& caption, unsigned int type)
{
    // The cast gives null both without an application object and with a plain QCoreApplication,
    // which cannot show widgets.
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
    {
        std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
        return BatchAnswerOf(type);
    }
    // A blocking queued call to the thread it is made from would deadlock, so the GUI thread calls
    // directly.
    if (QThread::currentThread() == app->thread())
        return ShowOnGuiThread(text, caption, type);

    // Set beforehand so that the answer is defined even if the call is not delivered. The lambda
    // may capture locals by reference because this thread waits until it has run.
    int answer = BatchAnswerOf(type);
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowOnGuiThread(text, caption, type); }, Qt::BlockingQueuedConnection);
    return answer;
}

bool QtMessageBoxService::ShowsWindows() const
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}
} // namespace zyn
