#pragma once

#include "platform/CString.h"
#include "projector/tool/ProjectorFileList.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// "Select Projector Control Files": which ".projector" files the tool
// loads, in which order, and which of them are switched on. OK stores the
// list; Cancel stores nothing.
class ProjectorFileDlg : public QDialog
{
public:
    static constexpr const char* kTitle = "Select Projector Control Files";
    static constexpr const char* kNote = "Choose one or more .projector files to be displayed.";
    static constexpr const char* kNotFound = "File not found! - ";
    static constexpr const char* kAddAgain = "Note: file is already in the list!\n\nAdd it anyway?";
    static constexpr const char* kChangeAgain = "Note: file is already in the list!\n\nChange it anyway?";
    static constexpr const char* kBadPath = "A projector file path may not contain '|':\n";
    static constexpr const char* kSizeSection = "Settings";
    static constexpr const char* kSizeKey = "ProjectorFileDlg";

    // Asks for a file (the current path as the suggestion); empty when the
    // user cancelled.
    using FileChooser = std::function<CString(QWidget* owner, const CString& current)>;
    // Replaces the open-file dialog (tests); null puts it back.
    static void SetFileChooser(FileChooser chooser);

    explicit ProjectorFileDlg(QWidget* owner = nullptr);
    ~ProjectorFileDlg() override;

    const std::vector<ProjectorFileEntry>& GetEntries() const { return m_entries; }
    QListWidget* GetList() const { return m_list; }

    void OnAdd();
    void OnChange();
    void OnRemove();
    void OnMoveUp();
    void OnMoveDown();
    void accept() override;
    void done(int result) override;

private:
    void FillList();
    void UpdateButtons();
    void OnItemChanged(QListWidgetItem* item);
    CString Choose(const CString& current);
    // True when the path is listed (any case) and the user does not want it again.
    bool RefuseDuplicate(const CString& path, const char* question);
    void Swap(int from, int to);

    QLabel* m_note = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
    QCheckBox* m_onlyDefaults = nullptr;
    std::vector<ProjectorFileEntry> m_entries;
    bool m_filling = false;
};
