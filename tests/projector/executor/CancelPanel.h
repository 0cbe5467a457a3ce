#pragma once

#include "projector/ExecutorTestSupport.h"
#include "platform/gui/ControlIds.h"
#include "support/GuiApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

// A tool's window as a command's wait meets it: the Cancel button (control
// id 2), which sets the tool's cancel flag, and one other button that counts
// the clicks it is given.
class CancelPanelTest : public testing::Test
{
protected:
    CancelPanelTest()
    {
        auto* layout = new QVBoxLayout(&panel);
        other = new QPushButton("Apply", &panel);
        cancel = new QPushButton("Cancel", &panel);
        zyn::SetControlId(*cancel, zyn::IDCANCEL);
        layout->addWidget(other);
        layout->addWidget(cancel);
        QObject::connect(other, &QPushButton::clicked, [this] { ++otherClicks; });
        QObject::connect(cancel, &QPushButton::clicked, [this] { host.SetCancel(true); });
        panel.show();
        QCoreApplication::processEvents();
    }

    QApplication& app = zyn::test::GuiApp(); // first: the widgets need it
    zyn::test::TestHost host;
    QWidget panel;
    QPushButton* other = nullptr;
    QPushButton* cancel = nullptr;
    int otherClicks = 0;
};
