#include "FuzzTarget.h"

#include "layout/fields/FieldList.h"
#include "log/streams/tostream.h"
#include "projector/autolock/AlfDvtTest.h"
#include "projector/executor/INamedCommandRunner.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace
{
// Commands that fill nothing: every measured field reads as 0.
class IdleBench final : public INamedCommandRunner
{
public:
    void ReadCommands(const CString&) override {}
    void WriteCommands(const CString&) override {}
    void Wait(std::uint32_t) override {}
    bool IsCancelRequested() override { return false; }
    void CommitEdits() override {}
};

// A folder of the run's own for the input and the result files, removed
// when the run ends.
class RunFolder
{
public:
    RunFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zyn-fuzz-autolock-XXXXXX").string();
        m_path =
            mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::temp_directory_path();
        m_owned = m_path != std::filesystem::temp_directory_path();
    }
    ~RunFolder()
    {
        std::error_code ignored;
        if (m_owned)
            std::filesystem::remove_all(m_path, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_owned = false;
};

const std::filesystem::path& Folder()
{
    static const RunFolder folder;
    return folder.path();
}
} // namespace

// An autolock input file, loaded and run once in each order.
ZYN_FUZZ_TARGET(autolock_input)
{
    const std::filesystem::path input = Folder() / "input.txt";
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    FieldList::DeleteInstance();
    FieldList& fields = FieldList::GetInstance();
    fields.SetValue("pc_alfdvt_infile", Value(input.string().c_str()));
    fields.SetValue("pc_alfdvt_outdir", Value((Folder().string() + "/").c_str()));
    fields.SetValue("pc_alfdvt_iterations", Value(1));
    fields.SetValue("pc_alfdvt_testtype", Value(size ? data[size - 1] % 5 : 0));
    IdleBench bench;
    {
        AlfDvtTest test(bench, GetNullStream());
        if (test.Init())
            test.RunStep();
    }
    FieldList::DeleteInstance();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ignored))
        if (entry.path().filename().string().starts_with("AlfDVT_"))
            std::filesystem::remove(entry.path(), ignored);
}
