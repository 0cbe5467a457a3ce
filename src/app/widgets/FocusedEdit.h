#pragma once

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

// The edit widget holding the keyboard focus, seen through one face whatever
// its kind (line, rich text or plain text). The edit commands of the shell and
// of the pages act on it.
class FocusedEdit
{
public:
    // The focused edit widget anywhere in the application, or only when it
    // lies inside `window` (when one is given). Empty when the focus is not in
    // an edit widget.
    static FocusedEdit Find(const QWidget* window = nullptr);

    explicit operator bool() const { return m_line || m_text || m_plain; }

    bool HasSelection() const;
    bool CanUndo() const;
    bool CanRedo() const;

    void Copy() const;
    void Cut() const;
    void Paste() const;
    void SelectAll() const;
    void Undo() const;
    void Redo() const;
    // Removes the selected text; without a selection nothing is deleted (a
    // line edit's own delete would take the next character).
    void ClearSelection() const;

private:
    // Calls `action` with the one edit widget there is, if any.
    template <typename Action>
    void Apply(Action action) const;

    QLineEdit* m_line = nullptr;
    QTextEdit* m_text = nullptr;
    QPlainTextEdit* m_plain = nullptr;
};
