#include "app/widgets/FocusedEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

FocusedEdit FocusedEdit::Find(const QWidget* window)
{
    FocusedEdit edit;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (window && !window->isAncestorOf(focus)))
        return edit;
    // An editable combo box edits through its line edit.
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->lineEdit())
        focus = combo->lineEdit();
    edit.m_line = qobject_cast<QLineEdit*>(focus);
    edit.m_text = qobject_cast<QTextEdit*>(focus);
    edit.m_plain = qobject_cast<QPlainTextEdit*>(focus);
    return edit;
}

bool FocusedEdit::HasSelection() const
{
    if (m_line)
        return m_line->hasSelectedText();
    if (m_text)
        return m_text->textCursor().hasSelection();
    return m_plain && m_plain->textCursor().hasSelection();
}

bool FocusedEdit::CanUndo() const
{
    if (m_line)
        return m_line->isUndoAvailable();
    if (m_text)
        return m_text->document()->isUndoAvailable();
    return m_plain && m_plain->document()->isUndoAvailable();
}

bool FocusedEdit::CanRedo() const
{
    if (m_line)
        return m_line->isRedoAvailable();
    if (m_text)
        return m_text->document()->isRedoAvailable();
    return m_plain && m_plain->document()->isRedoAvailable();
}

template <typename Action>
void FocusedEdit::Apply(Action action) const
{
    if (m_line)
        action(*m_line);
    else if (m_text)
        action(*m_text);
    else if (m_plain)
        action(*m_plain);
}

void FocusedEdit::Copy() const
{
    Apply([](auto& edit) { edit.copy(); });
}

void FocusedEdit::Cut() const
{
    Apply([](auto& edit) { edit.cut(); });
}

void FocusedEdit::Paste() const
{
    Apply([](auto& edit) { edit.paste(); });
}

void FocusedEdit::SelectAll() const
{
    Apply([](auto& edit) { edit.selectAll(); });
}

void FocusedEdit::Undo() const
{
    Apply([](auto& edit) { edit.undo(); });
}

void FocusedEdit::Redo() const
{
    Apply([](auto& edit) { edit.redo(); });
}

void FocusedEdit::ClearSelection() const
{
    if (m_line)
    {
        if (m_line->hasSelectedText())
            m_line->del();
    }
    else if (m_text)
    {
        m_text->textCursor().removeSelectedText();
    }
    else if (m_plain)
    {
        m_plain->textCursor().removeSelectedText();
    }
}
