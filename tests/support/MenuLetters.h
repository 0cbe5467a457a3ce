#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace zyn::test
{
// The letter a menu text is reached by from the keyboard: the one after its
// single '&' ("&&" shows an '&'), upper-cased; an empty string for none, "?"
// for more than one.
inline QString KeyboardLetterOf(const QString& text)
{
    QString letter;
    for (int i = 0; i + 1 < text.size(); ++i)
    {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&'))
        {
            ++i;
            continue;
        }
        if (!letter.isEmpty())
            return QStringLiteral("?");
        letter = text[i + 1].toUpper();
    }
    return letter;
}

// Every item of `actions` (a menu bar's titles or a menu's items, separators
// left out) that has no letter of its own: none, more than one, or one
// another item of the same list has. One line each, with `path` before it.
// Sub-menus are looked at in turn, each filled first as it is when it opens.
inline std::vector<std::string> MenuLetterFaults(const QList<QAction*>& actions, const std::string& path)
{
    std::vector<std::string> faults;
    std::map<QString, std::string> taken;
    for (QAction* action : actions)
    {
        if (action->isSeparator() || action->text().isEmpty())
            continue;
        const std::string item = path + " > " + action->text().toStdString();
        const QString letter = KeyboardLetterOf(action->text());
        if (letter.isEmpty())
            faults.push_back(item + ": no letter");
        else if (letter == QStringLiteral("?"))
            faults.push_back(item + ": more than one letter");
        else if (const auto [at, added] = taken.emplace(letter, item); !added)
            faults.push_back(item + ": letter " + letter.toStdString() + " of " + at->second);
        if (QMenu* menu = action->menu())
        {
            emit menu->aboutToShow();
            const std::vector<std::string> inner = MenuLetterFaults(menu->actions(), item);
            faults.insert(faults.end(), inner.begin(), inner.end());
        }
    }
    return faults;
}

inline std::vector<std::string> MenuLetterFaults(QMenuBar& bar)
{
    return MenuLetterFaults(bar.actions(), "menu bar");
}
} // namespace zyn::test
