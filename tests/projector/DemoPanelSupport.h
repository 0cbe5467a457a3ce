#pragma once

// Driving the demo panel as a user would, for the tests that run it on a
// simulated controller in process or on the zynsim program: its widgets by
// id or button text, typing into an edit field, and saving what the window
// shows.
#include "layout/pages/LayoutPage.h"
#include "layout/parser/TagWidgets.h"
#include "layout/widgets/ButtonWidget.h"
#include "layout/widgets/EditWidget.h"
#include "layout/widgets/IWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>

#include <cstdio>

namespace zyn::test
{
// The widget of the element with this id on the page, as a W.
template <class W> W* PanelControl(LayoutPage& page, const char* id)
{
    for (IWidget* widget : page.GetWidgets())
        if (widget->GetTag()->id == id)
            return dynamic_cast<W*>(widget->GetWnd());
    return nullptr;
}

inline ButtonWidget* PanelButton(LayoutPage& page, const char* text)
{
    for (IWidget* widget : page.GetWidgets())
        if (auto* button = dynamic_cast<ButtonWidget*>(widget->GetWnd()); button && button->text() == text)
            return button;
    return nullptr;
}

// The line editor of the edit field with this id.
inline QLineEdit* PanelEdit(LayoutPage& page, const char* id)
{
    auto* edit = PanelControl<EditWidget>(page, id);
    return edit ? qobject_cast<QLineEdit*>(edit->GetEditor()) : nullptr;
}

// Types a value into an edit field and presses Enter.
inline void TypeInto(LayoutPage& page, const char* id, const char* text)
{
    QLineEdit* line = PanelEdit(page, id);
    ASSERT_NE(line, nullptr) << id;
    line->setText(QString::fromUtf8(text));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(line, &enter);
}

// Saves what `widget` shows as screenshots/<name> in the working folder.
inline void SaveShot(QWidget& widget, const char* name)
{
    const QPixmap shot = widget.grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("screenshots")));
    const QString file = QDir(QStringLiteral("screenshots")).absoluteFilePath(QString::fromUtf8(name));
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    std::printf("screenshot: %s\n", file.toUtf8().constData());
}
} // namespace zyn::test
