#pragma once

#include "platform/CString.h"
#include "project/CProjectclassDoc.h"

#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ProjectclassTableModel;

// The three-column list of a project-class document's items (name, value,
// comment), edited in place, filtered, sorted by column, copied and pasted as
// tab-separated text. Each row carries its document item.
class CProjectclassList : public QTableView
{
public:
    static constexpr int kRefillDelayMs = 500;

    enum FilterKind
    {
        kFilterNames = 0,
        kFilterValues = 1,
        kFilterComments = 2,
        kFilterAll = 3,
    };
    enum SortDirection
    {
        kSortNone = 0,
        kSortAscending = 1,
        kSortDescending = 2,
    };
    // Replace flags.
    static constexpr int kReplaceSelectionOnly = 1;
    static constexpr int kReplaceNames = 2;
    static constexpr int kReplaceValues = 4;
    static constexpr int kReplaceComments = 8;
    static constexpr int kReplaceSelectOnly = 16;

    // The main menu's edit commands the list answers.
    static constexpr std::uint32_t ID_EDIT_CLEAR = 57632;
    static constexpr std::uint32_t ID_EDIT_COPY = 57634;
    static constexpr std::uint32_t ID_EDIT_CUT = 57635;
    static constexpr std::uint32_t ID_EDIT_PASTE = 57637;

    explicit CProjectclassList(QWidget* parent = nullptr);
    ~CProjectclassList() override;

    // Once only: binds the document, lays out the columns and fills the list.
    void Attach(CProjectclassDoc* document);
    bool IsInitialized() const { return m_document != nullptr; }

    // "re:help" changes nothing; otherwise the filter refills now or after
    // the delay (a later call restarts the wait).
    void SetFilter(const CString& text, int kind, bool now);
    const CString& GetFilterText() const { return m_filterText; }
    bool IsRefillPending() const { return m_timer.isActive(); }
    // What the timer runs.
    void OnFilterTimer();
    void Refill();
    // The document is about to rebuild its items: the rows let go of them,
    // keeping the names of the selected rows and the scroll position for the
    // refill that follows. A running edit is dropped (the items it would go
    // to are about to be replaced).
    void ReleaseItems();

    int GetSortColumn() const { return m_sortColumn; }
    int GetSortDirection() const { return m_sortDirection; }
    // A header click: none, ascending, descending, none again.
    void CycleSort(int column);

    void SelectNames(const std::vector<CString>& names, bool sortByName);
    void Replace(const CString& find, const CString& replacement, int flags);

    void Copy();
    void Cut();
    void Paste();
    // Asks first; false when the user declines or nothing is selected.
    bool Delete();
    bool HasSelection() const;

    // The main menu's Cut, Copy, Paste and Delete. While a cell is edited they
    // work on the editor's text, as their keys do there; otherwise on rows.
    bool IsEditCommandEnabled(std::uint32_t id) const;
    void RunEditCommand(std::uint32_t id);

    bool IsEditing() const { return state() == EditingState; }
    // Starts editing a cell, as a click on a selected row or Tab does.
    void EditCell(int row, int column);
    // Ends a running edit, storing the editor's text.
    void EndEdit();
    // Stores an edited cell's text in the document; false (cell unchanged)
    // when the document refuses it.
    bool CommitCell(int row, int column, const CString& text);

    int RowCount() const;
    QString CellText(int row, int column) const;
    ProjectclassItem* ItemOfRow(int row) const;
    // The cell editor now shown (set by the editors' delegate).
    void NoteEditor(QWidget* editor) { m_editor = editor; }
    // Told the row count after every refill ("%d items").
    std::function<void(const CString&)> onStatusText;

    // Clipboard text of items, and items of clipboard text.
    static std::string ClipboardText(const std::vector<const ProjectclassItem*>& items);
    static std::vector<ProjectclassItem> ParseClipboardText(const std::string& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tab and Shift+Tab run through the cells row by row and wrap around.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    std::vector<int> SelectedRows() const;
    // Selects exactly these rows (sorted ascending), in as few ranges as they form.
    void SelectRows(const std::vector<int>& rows);
    // Takes the rows (sorted ascending) out of the list and their items out
    // of the document.
    void RemoveRowsAndItems(const std::vector<int>& rows);

    CProjectclassDoc* m_document = nullptr;
    ProjectclassTableModel* m_model = nullptr; // owned as a child
    QPointer<QWidget> m_editor;
    QTimer m_timer;
    CString m_filterText;
    int m_filterKind = kFilterAll;
    int m_sortColumn = -1;
    int m_sortDirection = kSortNone;
    // Kept by ReleaseItems for the next refill.
    std::optional<std::set<std::string>> m_releasedSelection;
    int m_releasedTop = 0;
};
