/*
 * Answers modal dialogs while a signal's end is under way, by two paths. Dialogs already up, found
 * by the constructor, and those whose Show event the application-wide filter sees are queued
 * through CloseSoon to CloseWithSafeAnswer, which clicks a button or rejects. Boxes asked for
 * through the message-box service never become widgets: Show logs the text and returns an answer.
 * Both paths report through TellAtTheEnd, which writes on the GUI thread only.
 */
#include "app/shell/end/UnattendedEnd.h"

#include "log/core/ChannelEcho.h"
#include "log/streams/tostream.h"
#include "platform/gui/ControlIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <cstdio>

namespace zyn
{
namespace
{
constexpr const char* kErrorLog = "Error Log";

bool OnTheGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A dialog run modally: exec() (or open()) has made it so before it shows.
bool IsModalDialog(const QWidget& widget)
{
    return widget.isWindow() && qobject_cast<const QDialog*>(&widget) &&
           (widget.isModal() || widget.testAttribute(Qt::WA_ShowModal));
}

// Null when a message box offers several buttons but none of the three, or when a dialog has no
// such control; the caller then rejects the dialog.
QAbstractButton* SafeButtonOf(QDialog& dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(&dialog))
    {
        for (const QMessageBox::StandardButton which :
             {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort})
            if (QAbstractButton* button = box->button(which))
                return button;
        // A box that only informs: its one button reads it.
        return box->buttons().size() == 1 ? box->buttons().front() : nullptr;
    }
    for (const int id : {IDCANCEL, IDNO, IDABORT})
        if (auto* button = qobject_cast<QAbstractButton*>(FindControl(dialog, id)))
            return button;
    return nullptr;
}
} // namespace

void TellAtTheEnd(const CString& text)
{
    if (!OnTheGuiThread())
    {
        // Without an application there is no loop to post to, and the text is dropped.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [text] { TellAtTheEnd(text); }, Qt::QueuedConnection);
        return;
    }
    tostream errors(kErrorLog);
    errors << LogError << text << std::endl << LogNormal;
}

UnattendedEnd::UnattendedEnd(bool echo)
    : m_echo(echo ? std::make_unique<ChannelEcho>(kErrorLog, stderr, "zynplen: ") : nullptr),
      m_override(*this)
{
    // The boxes and dialogs up now, the innermost among them too; those
    // shown from now on as they show.
    qApp->installEventFilter(this);
    // The cast below relies on IsModalDialog having checked the type.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && IsModalDialog(*window))
            CloseSoon(*static_cast<QDialog*>(window));
}

UnattendedEnd::~UnattendedEnd()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

int UnattendedEnd::Show(const CString& text, const CString& caption, unsigned int type)
{
    // Caption "Save" with text "Disk full" is told as "Save: Disk full"; an empty caption or the
    // application's title adds nothing.
    TellAtTheEnd(caption == kApplicationTitle || caption.IsEmpty() ? text : caption + ": " + text);
    return SafeAnswerOf(type);
}

void UnattendedEnd::CloseWithSafeAnswer(QDialog& dialog)
{
    // A dialog shown twice before the loop runs is queued twice; the second call stops here.
    if (!dialog.isVisible())
        return; // answered meanwhile
    // Told before the click, which lets the code that raised the box go on. Other dialogs are
    // closed without a line.
    if (const auto* box = qobject_cast<const QMessageBox*>(&dialog))
        TellAtTheEnd(CString::FromQString(box->text()));
    if (QAbstractButton* button = SafeButtonOf(dialog))
        button->click();
    else
        dialog.reject();
}

void UnattendedEnd::CloseSoon(QDialog& dialog)
{
    QMetaObject::invokeMethod(
        &dialog,
        [guarded = QPointer<QDialog>(&dialog)]
        {
            if (guarded)
                CloseWithSafeAnswer(*guarded);
        },
        Qt::QueuedConnection);
}

bool UnattendedEnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType())
    {
        auto* widget = static_cast<QWidget*>(watched);
        if (IsModalDialog(*widget))
            CloseSoon(*static_cast<QDialog*>(widget));
    }
    // The event is passed on, so the dialog still shows and its close comes later from the loop.
    return QObject::eventFilter(watched, event);
}
} // namespace zyn
