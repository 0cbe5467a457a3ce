#pragma once

#include "projector/tool/FileDialogService.h"

#include <string>
#include <utility>
#include <vector>

namespace zyn::test
{
// Answers projector control's file dialogs from a queue (an empty queue is a
// cancel) and writes the requests down, for as long as it lives.
class ScriptedFileDialogs : public FileDialogService
{
public:
    ScriptedFileDialogs() : m_override(*this) {}
    CString ChooseFile(const FileDialogRequest& request, QWidget*) override
    {
        requests.push_back(request);
        if (answers.empty())
            return {};
        CString answer(answers.front().c_str());
        answers.erase(answers.begin());
        return answer;
    }
    CString ChooseFolder(const CString& start, const CString& title, QWidget*) override
    {
        folders.emplace_back(start.str(), title.str());
        return CString(folderAnswer.c_str());
    }

    std::vector<std::string> answers;
    std::string folderAnswer;
    std::vector<FileDialogRequest> requests;
    std::vector<std::pair<std::string, std::string>> folders;

private:
    FileDialogServiceOverride m_override;
};
} // namespace zyn::test
