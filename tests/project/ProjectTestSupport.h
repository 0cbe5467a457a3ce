#pragma once

#include "log/streams/tostream.h"
#include "persist/streams/EclStreams.h"
#include "project/IProjectHost.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zyn::test
{
// A host that records the relays and keeps the "Error Log" in memory.
class FakeProjectHost : public zyn::IProjectHost
{
public:
    FakeProjectHost() { zyn::SetProjectHost(this); }
    ~FakeProjectHost() override { zyn::SetProjectHost(nullptr); }

    QVTool* FindActiveTool(const CString& name) override
    {
        calls.push_back("find " + name.str());
        return activeTool;
    }
    int SetToolModified(QVTool*, int value) override { return Record("modified", value); }
    int SetToolStatusFlag(QVTool*, int value) override { return Record("status", value); }
    int IsToolModified(QVTool*) override { return Record("is-modified", 0); }
    int GetToolStatusFlag(QVTool*) override { return Record("get-status", 0); }
    int GetToolSubStatusFlag(QVTool*) override { return Record("get-sub-status", 0); }
    void NotifyTools(QVTool*, int code) override { Record("notify", code); }
    int SetToolActive(QVTool*, int on) override { return Record("active", on); }
    void CloseProjectTools() override { calls.push_back("close-tools"); }
    tostream* GetErrorLog() override { return &errorLog; }

    std::string Log() const { return buffer.str(); }

    std::vector<std::string> calls;
    QVTool* activeTool = nullptr;
    int answer = 7;
    std::stringbuf buffer;
    tostream errorLog{static_cast<std::streambuf*>(&buffer)};

private:
    int Record(const char* what, int value)
    {
        calls.push_back(std::string(what) + " " + std::to_string(value));
        return answer;
    }
};

// Writes a file with exactly these bytes.
inline std::string WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return path.string();
}

// Writes mark-up the way the project-class editor stores it: CR LF lines,
// enciphered with the archive cipher, no header.
inline std::string WriteEnciphered(const std::filesystem::path& path, const std::string& text)
{
    ecl::ofstream out(path, std::ios::out | std::ios::trunc, 0x10001);
    out << text;
    out.close();
    return path.string();
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace zyn::test
