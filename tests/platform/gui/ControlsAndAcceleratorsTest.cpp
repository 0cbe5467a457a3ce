/*
 * Covers two lookups by number: finding a dialog's controls by id, and turning key presses into
 * commands. Accelerator tables are merged with the earlier entry winning, and a binding turns the
 * table into shortcuts on a window that dispatch to a command target. Key presses go through Qt's
 * own shortcut handling, so the window must be active first. The last test checks the lifetime of
 * the shortcuts when a table is replaced.
 */
#include "platform/MessageBoxService.h"
#include "platform/gui/AccelTable.h"
#include "platform/gui/CommandTarget.h"
#include "platform/gui/ControlIds.h"
#include "support/GuiApplication.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

// Qt's own key-press path for shortcuts (exported by QtGui; what its test
// library calls): offers the key to the shortcut map of the focus window.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

namespace
{
// Two buttons share the id 1, one directly in the dialog and one inside the group. The group is
// created first, so a plain depth-first walk would meet the nested button before the dialog's own.
TEST(ControlIds, ControlsAreFoundByIdDirectChildrenFirst)
{
    zyn::test::EnsureApplication();
    QWidget dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* group = new QGroupBox("Last Navigation", &dialog);
    auto* inner = new QLineEdit(group);
    zyn::SetControlId(*inner, 290);
    auto* nestedOk = new QPushButton("nested", group);
    zyn::SetControlId(*nestedOk, zyn::IDOK);
    auto* ok = new QPushButton("Save Changes", &dialog);
    zyn::SetControlId(*ok, zyn::IDOK);
    layout->addWidget(group);
    layout->addWidget(ok);

    EXPECT_EQ(zyn::FindControl(dialog, 290), inner);
    EXPECT_EQ(zyn::FindControl(dialog, 1), ok) << "the dialog's own control before one inside a group";
    EXPECT_EQ(zyn::FindControl(dialog, 288), nullptr);
    EXPECT_EQ(zyn::ControlIdOf(*ok), 1);
    // A widget that was given no id reports 0.
    EXPECT_EQ(zyn::ControlIdOf(dialog), 0);
    // The search starts at the widget passed in, so from the group the nested button is the direct
    // child.
    EXPECT_EQ(zyn::FindControl(*group, 1), nestedOk);
}

TEST(Accelerators, MergedTableKeepsBothTablesFirstEntryOfAKeyWins)
{
    // Ctrl+C appears twice within this table as well, so the first-entry rule is tested inside one
    // table and across two.
    const zyn::AccelTable main{{QKeySequence("Ctrl+N"), 57600},
                               {QKeySequence("Ctrl+C"), 57634},
                               {QKeySequence("F1"), 57670},
                               {QKeySequence("Ctrl+C"), 1}};
    const zyn::AccelTable tool{{QKeySequence("Ctrl+C"), 33000}, {QKeySequence("F5"), 33001}};
    const zyn::AccelTable merged = zyn::AccelTable::Merge(main, tool);
    // Merging drops nothing: four entries and two make six, duplicates included.
    ASSERT_EQ(merged.Entries().size(), 6u);
    EXPECT_EQ(merged.Entries()[4].command, 33000u) << "the tool's entries follow the main table's";

    std::vector<std::uint32_t> effective;
    // Only here do duplicates fall away. Of the three Ctrl+C entries the first, 57634, stays; 1
    // and 33000 are left out.
    for (const auto& e : merged.Effective())
        effective.push_back(e.command);
    EXPECT_EQ(effective, (std::vector<std::uint32_t>{57600, 57634, 57670, 33001}));
    EXPECT_EQ(merged.Lookup(QKeySequence("Ctrl+C")), 57634u);
    EXPECT_EQ(merged.Lookup(QKeySequence("F5")), 33001u);
    // Zero means that the key has no entry.
    EXPECT_EQ(merged.Lookup(QKeySequence("F6")), 0u);
}

TEST(Accelerators, KeyPressRunsTheFirstEntrysCommandOnlyWhileEnabled)
{
    zyn::test::EnsureApplication();
    std::vector<std::uint32_t> ran;
    bool copyEnabled = true;
    zyn::CommandTarget root;
    root.OnCommand(57634, [&] { ran.push_back(57634); });
    root.OnUpdate(57634, [&](zyn::CmdUI& ui) { ui.Enable(copyEnabled); });
    root.OnCommand(33000, [&] { ran.push_back(33000); });
    root.OnCommand(33001, [&] { ran.push_back(33001); });

    QWidget window;
    window.resize(200, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    // The key is offered to the shortcuts of the focus window, so without an active window the
    // presses below would prove nothing.
    ASSERT_TRUE(zyn::test::RunEventLoopUntil([&] { return window.isActiveWindow(); }));

    zyn::AccelBinding binding(window, root);
    binding.SetTable(zyn::AccelTable::Merge({{QKeySequence("Ctrl+C"), 57634}},
                                            {{QKeySequence("Ctrl+C"), 33000}, {QKeySequence("F5"), 33001}}));
    // Sends one key through Qt's shortcut map, then empties the event queue so that whatever the
    // press has posted is handled before the next press.
    auto press = [&](int key, Qt::KeyboardModifiers mods)
    {
        qt_sendShortcutOverrideEvent(&window, 0, key, mods);
        QCoreApplication::processEvents();
    };
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_F5, Qt::NoModifier);
    // Ctrl+C also has an entry for 33000, whose handler is enabled. A disabled first entry must
    // still keep the key to itself and not hand it on.
    copyEnabled = false;
    press(Qt::Key_C, Qt::ControlModifier); // disabled: neither entry runs
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{57634, 33001}));

    // A new table replaces the old one.
    binding.SetTable({{QKeySequence("F6"), 33000}});
    // F5 belonged to the replaced table and must do nothing now; only F6 adds an entry.
    press(Qt::Key_F5, Qt::NoModifier);
    press(Qt::Key_F6, Qt::NoModifier);
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{57634, 33001, 33000}));
}

TEST(Accelerators, ATableSwappedWhileTheWindowsChildrenAreWalkedLeavesThemAlive)
{
    // Closing the main window hides its children one by one; an MDI child
    // activated on the way swaps the frame's table. Qt holds a copy of the
    // children list meanwhile, so the old shortcuts must outlive the swap.
    zyn::test::EnsureApplication();
    zyn::CommandTarget root;
    QWidget window;
    zyn::AccelBinding binding(window, root);
    binding.SetTable({{QKeySequence("F5"), 33001}});
    // One table entry makes one shortcut, a child of the window, so it can be found without access
    // to the binding.
    const QList<QShortcut*> before = window.findChildren<QShortcut*>();
    ASSERT_EQ(before.size(), 1);
    // The QPointer turns null when the shortcut is deleted, so the test can look at it without
    // touching freed memory.
    const QPointer<QShortcut> old = before.front();

    binding.SetTable({{QKeySequence("F6"), 33000}});
    ASSERT_FALSE(old.isNull());
    // The old shortcut still exists at this point and must be disabled, or its key would go on
    // working until it is deleted.
    EXPECT_FALSE(old->isEnabled());

    // No event loop runs here, so the pending deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(window.findChildren<QShortcut*>().size(), 1);
}
} // namespace
