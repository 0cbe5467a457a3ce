/*
 * Shows a document's items as a three-column table and turns clicks, keys, menu commands and
 * clipboard text into changes to that document. The rows hold pointers to items the document owns,
 * so whatever removes or rebuilds items must first take their rows out. Refill is the centre: it
 * filters and sorts the document's items into a fresh set of rows and puts the selection and
 * scroll position back. Edits run from the cell delegate through CommitCell, which stores the text
 * and then tells the model about the cell. Most operations call EndEdit first, so that half-typed
 * text is stored before rows are read, moved or removed.
 */
#include "project/CProjectclassList.h"

#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "project/ProjectclassTableModel.h"
#include "values/RegExp.h"
#include "values/RegExpMatchContext.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <unordered_set>

namespace
{
// Goes through UTF-8, the same encoding Copy and Paste use for clipboard text, so text outside
// ASCII survives the trip.
CString FromQ(const QString& text)
{
    return CString(text.toUtf8().toStdString());
}

// Returns a reference into the item, valid only as long as the item and its field are. Any column
// other than 0 or 1 gives the comment.
const CString& FieldOf(const ProjectclassItem& item, int column)
{
    return column == 0 ? item.name : column == 1 ? item.value : item.comment;
}

// Compiles a filter or find text: "re:" (any case) starts a pattern, any
// other text matches as typed. False when it does not compile.
bool CompileSearch(const CString& text, RegExp& expression, bool& isPattern)
{
    std::string pattern = text.str();
    // The length test comes first, so shorter texts are never indexed past their end. "RE:^ab"
    // gives the pattern "^ab", while "re" is plain text.
    isPattern = pattern.size() >= 3 && (pattern[0] == 'r' || pattern[0] == 'R') &&
                (pattern[1] == 'e' || pattern[1] == 'E') && pattern[2] == ':';
    CString compiled;
    if (isPattern)
        compiled = CString(pattern.substr(3));
    else
    {
        compiled = text;
        // Plain text goes through the same expression engine, so its special characters are
        // escaped first: "a.b" then finds only a real dot.
        EscapeRegExpText(compiled);
    }
    return expression.Parse(compiled, false) == 0;
}

// Single-line editor for names, multi-line editor for values and comments;
// Enter commits, Ctrl+Enter starts a new line, Tab and Shift+Tab move on.
class CellDelegate : public QStyledItemDelegate
{
public:
    explicit CellDelegate(CProjectclassList& list) : QStyledItemDelegate(&list), m_list(list) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        QWidget* created = index.column() == 0 ? CreateNameEditor(parent) : CreateTextEditor(parent);
        // EndEdit and the menu's edit commands reach the open editor through this note, so every
        // editor made here must be reported.
        m_list.NoteEditor(created);
        return created;
    }

    static QWidget* CreateNameEditor(QWidget* parent)
    {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("nameEditor"));
        editor->setToolTip(QStringLiteral("Don't start with 'projectclass.' -- it's assumed!"));
        return editor;
    }

    static QWidget* CreateTextEditor(QWidget* parent)
    {
        auto* editor = new QPlainTextEdit(parent);
        editor->setObjectName(QStringLiteral("textEditor"));
        editor->setToolTip(QStringLiteral("Use Ctrl+Enter to start a new line"));
        editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (auto* line = qobject_cast<QLineEdit*>(editor))
        {
            line->setText(text);
            line->selectAll();
        }
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        {
            plain->setPlainText(text);
            plain->selectAll();
            plain->ensureCursorVisible();
        }
    }

    // Bypasses the model passed in and stores through CommitCell, so the document can refuse the
    // text. A refusal is not reported here: the cell simply keeps its old text.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        QString text;
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            text = line->text();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
            text = plain->toPlainText();
        // Line breaks within a cell are a bare "\n", so carriage returns pasted into an editor are
        // dropped before storing.
        text.remove(QLatin1Char('\r'));
        m_list.CommitCell(index.row(), index.column(), FromQ(text));
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        QRect rect = option.rect;
        if (index.column() == 0)
        {
            editor->setGeometry(rect.adjusted(-1, -2, 0, 1));
            return;
        }
        // The text editor grows downwards to its wrapped text plus a line,
        // and is moved up when it would leave the list.
        rect.adjust(0, -2, 3, 2);
        // Measures the stored text, not what is being typed, so the height follows the cell's
        // content as of the last commit. The 20 pixels taken off the width leave room for the
        // scroll bar, and the minimum of 10 keeps the wrap width positive in a very narrow column.
        const QFontMetrics metrics(editor->font());
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, std::max(rect.width() - 20, 10), 100000),
                                                   Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
        // With a line spacing of 16 and text wrapping to a height of 48, the editor becomes 48 +
        // 16 + 2 = 66 pixels high; it never gets lower than the row itself.
        rect.setHeight(std::max(rect.height(), wrapped.height() + metrics.lineSpacing() + 2));
        const int bottom = m_list.viewport()->height();
        if (rect.bottom() > bottom)
            rect.moveBottom(bottom);
        // Checked after the bottom, so an editor taller than the list keeps its first line in view
        // and runs out at the lower end instead.
        if (rect.top() < 0)
            rect.moveTop(0);
        editor->setGeometry(rect);
    }

protected:
    // Qt's item view installs the delegate as event filter on its editors, so these keys arrive
    // here before the text editor sees them. Returning true consumes the key; anything not
    // handled, including all keys of the name editor, takes the base class's standard treatment.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* plain = qobject_cast<QPlainTextEdit*>(object);
        if (plain && event->type() == QEvent::KeyPress)
        {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            {
                if (key->modifiers() & Qt::ControlModifier)
                    plain->insertPlainText(QStringLiteral("\n"));
                else
                {
                    // Commit must come before close, because closing alone would discard the typed
                    // text.
                    emit commitData(plain);
                    emit closeEditor(plain, QAbstractItemDelegate::NoHint);
                }
                return true;
            }
            // A text editor would take Tab as text: here it moves on.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            {
                // Shift+Tab can arrive as its own key, Backtab, or as Tab with the Shift modifier;
                // both mean back. The view finds the next or previous cell through moveCursor.
                const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                emit commitData(plain);
                emit closeEditor(plain, back ? QAbstractItemDelegate::EditPreviousItem
                                             : QAbstractItemDelegate::EditNextItem);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    CProjectclassList& m_list;
};

// Keeps an item on one clipboard line: a real tab or line break would be taken as a field or item
// boundary, so each is written as a backslash and a letter. Carriage returns are dropped.
std::string Escape(const CString& text)
{
    std::string out;
    for (char c : text.str())
    {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

// Both the clipboard and its data may be null, which counts as having no text.
bool ClipboardHasText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasText();
}

// Turns the two-character sequences written by Escape back into a tab or line break. A backslash
// before any other character, or at the very end, stays as it is.
CString Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 't' || text[i + 1] == 'n'))
        {
            out += text[i + 1] == 't' ? '\t' : '\n';
            ++i;
        }
        else if (text[i] != '\r')
            out += text[i];
    }
    return CString(out);
}
} // namespace

CProjectclassList::CProjectclassList(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("projectclassList"));
    m_model = new ProjectclassTableModel(this);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt starts no edit by itself; edits begin through EditCell, or when Tab in an open editor
    // moves on to a neighbouring cell.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setSortingEnabled(false); // our own three-state sort
    // Every row one text line high, never measured: tens of thousands of rows
    // must refill between two keystrokes.
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    setItemDelegate(new CellDelegate(*this));
    // Single-shot, and restarted by each delayed SetFilter, so a burst of typing causes one refill
    // after the last keystroke.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kRefillDelayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnFilterTimer(); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { CycleSort(section); });
}

CProjectclassList::~CProjectclassList() = default;

void CProjectclassList::Attach(CProjectclassDoc* document)
{
    if (m_document || !document)
        return;
    // Must be set before Refill, which does nothing without a document.
    m_document = document;
    // Each column gets a third of the visible width less a small margin: 620 pixels give 620 / 3 -
    // 5 = 201. The floor of 60 covers a list that is still very narrow or not yet laid out.
    const int width = std::max(viewport()->width() / 3 - 5, 60);
    for (int column = 0; column < 3; ++column)
        setColumnWidth(column, width);
    Refill();
}

void CProjectclassList::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // Column widths stay put while a cell is being edited. Otherwise every resize evens them out
    // again, replacing widths the user has dragged.
    if (m_document && state() != EditingState)
        for (int column = 0; column < 3; ++column)
            setColumnWidth(column, std::max(viewport()->width() / 3 - 5, 60));
}

int CProjectclassList::RowCount() const
{
    return m_model->RowCount();
}

QString CProjectclassList::CellText(int row, int column) const
{
    return m_model->data(m_model->index(row, column), Qt::DisplayRole).toString();
}

ProjectclassItem* CProjectclassList::ItemOfRow(int row) const
{
    return m_model->ItemAt(row);
}

// Works through the delegate: commitData leads to setModelData and on to CommitCell. It returns at
// once when no edit is running, so callers need not check first.
void CProjectclassList::EndEdit()
{
    if (state() != EditingState || !m_editor)
        return;
    QWidget* editor = m_editor;
    // Cleared before the commit, so a nested call to EndEdit during commitData finds no editor and
    // returns instead of committing twice.
    m_editor = nullptr;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QModelIndex CProjectclassList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    const int rows = RowCount();
    // Only Tab movement is changed; arrows, paging and the rest keep Qt's behaviour. The empty
    // list is sent off here too, since the modulo below would divide by zero.
    if (rows == 0 || !current.isValid() || (action != MoveNext && action != MovePrevious))
        return QTableView::moveCursor(action, modifiers);
    int row = current.row();
    int column = current.column();
    if (action == MoveNext && ++column > 2)
    {
        column = 0;
        row = (row + 1) % rows;
    }
    else if (action == MovePrevious && --column < 0)
    {
        column = 2;
        // Adding rows before subtracting one keeps the value from going negative: with 10 rows,
        // row 0 goes to (0 + 10 - 1) % 10 = 9. Forwards, row 9 goes to 10 % 10 = 0.
        row = (row + rows - 1) % rows;
    }
    return m_model->index(row, column);
}

void CProjectclassList::SetFilter(const CString& text, int kind, bool now)
{
    EndEdit();
    if (text == "re:help")
        return;
    m_filterText = text;
    m_filterKind = kind;
    if (now)
        Refill();
    else
        m_timer.start();
}

void CProjectclassList::OnFilterTimer()
{
    Refill();
}

void CProjectclassList::ReleaseItems()
{
    // A second call before the refill must not overwrite the first: the rows are gone by then, and
    // it would save an empty selection.
    if (!m_releasedSelection)
    {
        // Names are kept rather than item pointers, because the pointers will not outlive the
        // rebuild.
        std::set<std::string> names;
        for (int row : SelectedRows())
            names.insert(ItemOfRow(row)->name.str());
        m_releasedSelection = std::move(names);
        m_releasedTop = verticalScrollBar()->value();
    }
    // The reset closes a running editor without storing its text.
    m_model->SetRows({});
}

void CProjectclassList::Refill()
{
    // A refill for any reason already uses the latest filter text, so a waiting one is no longer
    // needed.
    m_timer.stop();
    if (!m_document)
        return;
    // Done before the selection is read, so a name just edited is remembered in its new form and
    // found again below.
    EndEdit();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setUpdatesEnabled(false);
    int top = verticalScrollBar()->value();
    std::set<std::string> selected;
    // A selection saved by ReleaseItems takes the place of the current one, which is empty after
    // the release. It is used once and then reset.
    if (m_releasedSelection)
    {
        selected = std::move(*m_releasedSelection);
        m_releasedSelection.reset();
        top = m_releasedTop;
    }
    else
        for (int row : SelectedRows())
            selected.insert(ItemOfRow(row)->name.str());

    RegExp expression;
    bool isPattern = false;
    const bool filtering = !m_filterText.IsEmpty();
    // A filter that does not compile leaves the list empty rather than showing everything; an
    // empty filter shows every item.
    const bool compiled = !filtering || CompileSearch(m_filterText, expression, isPattern);
    std::vector<ProjectclassItem*> shown;
    if (compiled)
        for (ProjectclassItem& entry : m_document->GetItems())
        {
            bool show = !filtering;
            for (int column = 0; column < 3 && !show; ++column)
            {
                // The single-column filter kinds have the same values as the column numbers, 0 to
                // 2, so they can be compared directly.
                if (m_filterKind != kFilterAll && m_filterKind != column)
                    continue;
                const CString& field = FieldOf(entry, column);
                RegExpMatchContext context;
                // An empty field never counts as a match, even for a pattern that accepts empty
                // text. The loop stops at the first matching column.
                show = !field.IsEmpty() && expression.Match(field, &context);
            }
            if (show)
                shown.push_back(&entry);
        }
    if (m_sortDirection != kSortNone && m_sortColumn >= 0)
    {
        const int column = m_sortColumn;
        const bool descending = m_sortDirection == kSortDescending;
        // Stable, so items with equal text stay in document order. Descending swaps the operands
        // instead of negating the result: equal items must compare false both ways, or the
        // ordering would be invalid for the sort. The comparison is by bytes, so "Z" comes before
        // "a".
        std::stable_sort(shown.begin(), shown.end(),
                         [column, descending](const auto* a, const auto* b)
                         {
                             const std::string& left = FieldOf(*a, column).str();
                             const std::string& right = FieldOf(*b, column).str();
                             return descending ? right < left : left < right;
                         });
    }
    // Selection is restored by name, so when several shown items share a selected name, all of
    // them become selected.
    std::vector<int> reselect;
    if (!selected.empty())
        for (std::size_t row = 0; row < shown.size(); ++row)
            if (selected.count(shown[row]->name.str()))
                reselect.push_back(static_cast<int>(row));
    m_model->SetRows(std::move(shown));
    SelectRows(reselect);

    setUpdatesEnabled(true);
    // Comes after the new rows are in place; the scroll bar limits the value to its range if the
    // list has become shorter.
    verticalScrollBar()->setValue(top);
    viewport()->update();
    QApplication::restoreOverrideCursor();
    if (onStatusText)
        onStatusText(CString(zyn::FormatInt(RowCount()) + " items"));
}

// Repeated clicks on one column go through 1, 2, (2 + 1) % 3 = 0, that is ascending, descending,
// none; a click on another column starts over at ascending. With no sort the column is reset to
// -1, so the next click on the same header counts as a new column, and rows return to document
// order.
void CProjectclassList::CycleSort(int column)
{
    EndEdit();
    if (column != m_sortColumn)
    {
        m_sortColumn = column;
        m_sortDirection = kSortAscending;
    }
    else
        m_sortDirection = (m_sortDirection + 1) % 3;
    if (m_sortDirection == kSortNone)
        m_sortColumn = -1;
    horizontalHeader()->setSortIndicatorShown(m_sortDirection != kSortNone);
    if (m_sortDirection != kSortNone)
        horizontalHeader()->setSortIndicator(column, m_sortDirection == kSortAscending ? Qt::AscendingOrder
                                                                                       : Qt::DescendingOrder);
    Refill();
}

// Looks only among the rows now shown, so names hidden by the filter are not selected. Sorting is
// set directly rather than through CycleSort, which could step on to descending. If nothing
// matches, the selection is cleared and the list does not scroll.
void CProjectclassList::SelectNames(const std::vector<CString>& names, bool sortByName)
{
    if (sortByName)
    {
        m_sortColumn = 0;
        m_sortDirection = kSortAscending;
        horizontalHeader()->setSortIndicatorShown(true);
        horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
        Refill();
    }
    std::vector<int> rows;
    for (int row = 0; row < RowCount(); ++row)
        if (std::find(names.begin(), names.end(), ItemOfRow(row)->name) != names.end())
            rows.push_back(row);
    SelectRows(rows);
    if (!rows.empty())
        scrollTo(m_model->index(rows.front(), 0));
}

// Returns row numbers ascending and without repeats, which SelectRows and RemoveRowsAndItems rely
// on. Ranges may come in any order, hence the sort before removing repeats.
std::vector<int> CProjectclassList::SelectedRows() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void CProjectclassList::SelectRows(const std::vector<int>& rows)
{
    QItemSelection selection;
    // Joins neighbours into one range: rows 2, 3, 4, 7 become 2-4 and 7-7. This keeps the
    // selection small when thousands of rows are selected.
    for (std::size_t i = 0; i < rows.size();)
    {
        std::size_t last = i;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        selection.select(m_model->index(rows[i], 0), m_model->index(rows[last], 2));
        i = last + 1;
    }
    // Replaces the old selection, so an empty list of rows clears it.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool CProjectclassList::HasSelection() const
{
    return selectionModel() && selectionModel()->hasSelection();
}

bool CProjectclassList::CommitCell(int row, int column, const CString& text)
{
    ProjectclassItem* entry = ItemOfRow(row);
    if (!entry || !m_document)
        return false;
    bool stored = true;
    if (column == 0)
        stored = m_document->SetItemName(*entry, text);
    else if (column == 1)
        stored = m_document->SetItemValue(*entry, text);
    else
        stored = m_document->SetItemComment(*entry, text);
    // The model is told only after the document has accepted the text. The row is not filtered or
    // sorted anew here; it keeps its place until the next refill.
    if (stored)
        m_model->CellChanged(row, column);
    return stored;
}

void CProjectclassList::EditCell(int row, int column)
{
    if (row < 0 || row >= RowCount() || column < 0 || column > 2)
        return;
    // The running edit is stored before the current cell moves, and the target row becomes the
    // only selected one.
    EndEdit();
    const QModelIndex cell = m_model->index(row, column);
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(cell);
    edit(cell);
}

bool CProjectclassList::event(QEvent* event)
{
    // Tab and F2 start an edit here: the shell's shortcuts on those keys must
    // not take them from the list.
    if (event->type() == QEvent::ShortcutOverride && state() != EditingState)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_F2) && !(key->modifiers() & Qt::ShiftModifier))
        {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent then handles.
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void CProjectclassList::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (state() != EditingState && !shift && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_F2))
    {
        const std::vector<int> rows = SelectedRows();
        // Editing starts at the name of the topmost selected row, whichever cell is current. With
        // nothing selected the key falls through to the normal handling below.
        if (!rows.empty())
        {
            EditCell(rows.front(), 0);
            event->accept();
            return;
        }
    }
    if (event->matches(QKeySequence::Copy))
        Copy();
    else if (event->matches(QKeySequence::Cut))
        Cut();
    else if (event->matches(QKeySequence::Paste))
        Paste();
    else if (event->key() == Qt::Key_Delete && state() != EditingState)
        Delete();
    else
    {
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CProjectclassList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The first plain click on a row selects it and the next one edits the clicked cell. Clicks
    // with Ctrl or Shift go to Qt, so they can still change the selection.
    if (index.isValid() && event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
        selectionModel()->isRowSelected(index.row(), QModelIndex()))
    {
        EditCell(index.row(), index.column());
        event->accept();
        return;
    }
    EndEdit();
    QTableView::mousePressEvent(event);
}

std::string CProjectclassList::ClipboardText(const std::vector<const ProjectclassItem*>& items)
{
    std::string text;
    for (const ProjectclassItem* entry : items)
        text += entry->name.str() + "\t" + Escape(entry->value) + "\t" + Escape(entry->comment) + "\r\n";
    return text;
}

std::vector<ProjectclassItem> CProjectclassList::ParseClipboardText(const std::string& text)
{
    std::vector<ProjectclassItem> items;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find("\r\n", start);
        const std::size_t zero = text.find('\0', start);
        std::size_t next = end == std::string::npos ? text.size() : end + 2;
        // An item ends at "\r\n" or at a zero character, whichever comes first. Text without
        // either is one last item reaching to the end.
        if (zero != std::string::npos && (end == std::string::npos || zero < end))
        {
            end = zero;
            next = zero + 1;
        }
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // An empty line ends the parsing; whatever follows it is ignored.
        if (line.empty())
            break;
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (;;)
        {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        // Missing fields become empty and surplus ones are not read: "a\tb" gives name "a", value
        // "b" and an empty comment.
        fields.resize(std::max<std::size_t>(fields.size(), 3));
        items.push_back({CString(fields[0]), Unescape(fields[1]), Unescape(fields[2]), {}});
        start = next;
    }
    return items;
}

void CProjectclassList::Copy()
{
    std::vector<const ProjectclassItem*> items;
    for (int row : SelectedRows())
        items.push_back(ItemOfRow(row));
    // With nothing selected the clipboard keeps what it has.
    if (items.empty())
        return;
    QApplication::clipboard()->setText(QString::fromUtf8(ClipboardText(items)));
}

void CProjectclassList::RemoveRowsAndItems(const std::vector<int>& rows)
{
    if (rows.empty() || !m_document)
        return;
    // The items are collected before any row is removed, since afterwards the row numbers no
    // longer lead to them.
    std::unordered_set<const ProjectclassItem*> doomed;
    for (int row : rows)
        doomed.insert(ItemOfRow(row));
    // The rows go first, a run of neighbours at a time from the bottom, so no
    // row ever shows an item the document has let go.
    for (std::size_t i = rows.size(); i > 0;)
    {
        std::size_t first = i - 1;
        while (first > 0 && rows[first - 1] == rows[first] - 1)
            --first;
        // Working from the bottom keeps the remaining numbers right: for rows 2, 3, 7 it removes
        // 7-7 first, then 2-3.
        m_model->RemoveRows(rows[first], rows[i - 1]);
        i = first;
    }
    CProjectclassDoc::Items& items = m_document->GetItems();
    for (auto it = items.begin(); it != items.end();)
    {
        // Taken before the deletion, because the iterator to a deleted item can no longer be
        // advanced.
        const auto next = std::next(it);
        if (doomed.count(&*it))
            m_document->DeleteItem(it);
        it = next;
    }
}

void CProjectclassList::Cut()
{
    if (!HasSelection())
        return;
    // Ending the edit first means the copied text includes what was just typed.
    EndEdit();
    Copy();
    RemoveRowsAndItems(SelectedRows());
}

bool CProjectclassList::Delete()
{
    if (!HasSelection())
        return false;
    EndEdit();
    if (zyn::GetMessageBoxService().Show("Delete the selected item(s)?", zyn::kApplicationTitle,
                                         zyn::MB_YESNO | zyn::MB_ICONQUESTION) != zyn::IDYES)
        return false;
    RemoveRowsAndItems(SelectedRows());
    return true;
}

void CProjectclassList::Paste()
{
    const QString clip = QApplication::clipboard()->text();
    if (clip.isEmpty() || !m_document)
        return;
    const std::vector<ProjectclassItem> items = ParseClipboardText(clip.toUtf8().toStdString());
    if (items.empty())
        return;
    EndEdit();
    std::vector<ProjectclassItem*> added;
    // The iterator from AddItems is taken as the first new item, with everything after it new as
    // well. The rows point at the document's own items, not at the parsed copies.
    for (auto it = m_document->AddItems(items); it != m_document->GetItems().end(); ++it)
        added.push_back(&*it);
    const int first = RowCount();
    // New rows go to the bottom whatever the filter or sort order; the next refill puts them in
    // place or hides them.
    m_model->AppendRows(added);
    std::vector<int> rows;
    for (int row = first; row < RowCount(); ++row)
        rows.push_back(row);
    SelectRows(rows);
    if (!rows.empty())
        scrollTo(m_model->index(rows.back(), 0));
}

bool CProjectclassList::IsEditCommandEnabled(std::uint32_t id) const
{
    // In an editor, Cut, Copy and Delete need selected text there; selected rows do not count.
    // Paste depends only on the clipboard.
    if (IsEditing() && m_editor)
    {
        if (id == ID_EDIT_PASTE)
            return ClipboardHasText();
        if (auto* line = qobject_cast<QLineEdit*>(m_editor.data()))
            return line->hasSelectedText();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(m_editor.data()))
            return plain->textCursor().hasSelection();
        return false;
    }
    if (id == ID_EDIT_PASTE)
        return m_document && ClipboardHasText();
    return HasSelection();
}

void CProjectclassList::RunEditCommand(std::uint32_t id)
{
    // The same test that enables the menu guards the command, so the editor branches below can
    // count on selected text for everything but Paste.
    if (!IsEditCommandEnabled(id))
        return;
    if (IsEditing() && m_editor)
    {
        if (auto* line = qobject_cast<QLineEdit*>(m_editor.data()))
        {
            if (id == ID_EDIT_COPY)
                line->copy();
            else if (id == ID_EDIT_CUT)
                line->cut();
            else if (id == ID_EDIT_PASTE)
                line->paste();
            else if (id == ID_EDIT_CLEAR)
                line->del();
        }
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_editor.data()))
        {
            if (id == ID_EDIT_COPY)
                plain->copy();
            else if (id == ID_EDIT_CUT)
                plain->cut();
            else if (id == ID_EDIT_PASTE)
                plain->paste();
            else if (id == ID_EDIT_CLEAR)
                plain->textCursor().removeSelectedText();
        }
        return;
    }
    switch (id)
    {
    case ID_EDIT_COPY:
        Copy();
        break;
    case ID_EDIT_CUT:
        Cut();
        break;
    case ID_EDIT_PASTE:
        Paste();
        break;
    case ID_EDIT_CLEAR:
        Delete();
        break;
    default:
        break;
    }
}

void CProjectclassList::Replace(const CString& find, const CString& replacement, int flags)
{
    EndEdit();
    RegExp expression;
    bool isPattern = false;
    if (find.IsEmpty() || !CompileSearch(find, expression, isPattern))
        return;
    std::vector<int> rows;
    if (flags & kReplaceSelectionOnly)
        rows = SelectedRows();
    else
        for (int row = 0; row < RowCount(); ++row)
            rows.push_back(row);
    const int columnFlags[3] = {kReplaceNames, kReplaceValues, kReplaceComments};
    std::vector<int> matched;
    for (int row : rows)
    {
        bool any = false;
        for (int column = 0; column < 3; ++column)
        {
            if (!(flags & columnFlags[column]))
                continue;
            // A copy, because the match positions point into this string and must stay valid after
            // CommitCell changes the item's field.
            const std::string text = FieldOf(*ItemOfRow(row), column).str();
            RegExpMatchContext context;
            // Matches once per cell, so only the first occurrence in each field is replaced.
            if (!expression.Match(text.c_str(), &context) || !context.GetMatchStart())
                continue;
            any = true;
            std::string with = replacement.str();
            if (isPattern)
            {
                // "\1" is the first match group, up to "\9".
                std::string expanded;
                for (std::size_t i = 0; i < with.size(); ++i)
                {
                    // Groups are counted from 0, so "\1" reads group 0. A reference to a group the
                    // pattern does not have stays in the text as typed.
                    if (with[i] == '\\' && i + 1 < with.size() && with[i + 1] >= '1' && with[i + 1] <= '9' &&
                        with[i + 1] - '1' < context.GetGroupCount())
                    {
                        expanded += context.GetGroupText(with[i + 1] - '1').str();
                        ++i;
                    }
                    else
                        expanded += with[i];
                }
                with = expanded;
            }
            const std::size_t start = static_cast<std::size_t>(context.GetMatchStart() - text.c_str());
            const std::size_t end = static_cast<std::size_t>(context.GetMatchEnd() - text.c_str());
            // Finding "bar" in "foo bar" gives start 4 and end 7; with the replacement "x" the
            // result is "foo x".
            const std::string result = text.substr(0, start) + with + text.substr(end);
            // With the select-only flag nothing is stored and the run just finds rows. A row
            // counts as matched even when the document refuses the new text.
            if (!(flags & kReplaceSelectOnly))
                CommitCell(row, column, CString(result));
        }
        if (any)
            matched.push_back(row);
    }
    // Matched rows selected, every other examined row not; rows left out of a
    // selection-only run were not selected to begin with.
    SelectRows(matched);
    viewport()->update();
}
