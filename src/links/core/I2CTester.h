#pragma once

#include "links/core/I2C.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class tostream;

// A link without hardware (type 6). Every call is written to the "I2C Tester"
// channel; writes always succeed; every read takes its answer from the next
// line of a tester script (".i2c") and checks that the script expected
// exactly this read:
//
//   ; comment              copied to the log before the next read
//   ReadByte addr value
//   ReadStr addr status count byte1 ... byteN
//
// Numbers are hexadecimal, with or without "0x". A read that does not match
// is logged in the error colour and answers 0; the next read takes the next
// line, so one mismatch does not stop a run.
class I2CTester : public I2C
{
public:
    // Picks the script when a tester is created; an empty text means the
    // choice was cancelled. The default asks in a file dialog when the
    // program has a visible GUI and cancels otherwise, so nothing blocks a
    // headless run; batch runs and tests install their own.
    using ScriptChooser = std::function<CString()>;
    static void SetScriptChooser(ScriptChooser chooser);
    static CString ChooseScript();

    // Installs a chooser for the lifetime of the object.
    class ChooserOverride
    {
    public:
        explicit ChooserOverride(ScriptChooser chooser);
        ~ChooserOverride();
        ChooserOverride(const ChooserOverride&) = delete;
        ChooserOverride& operator=(const ChooserOverride&) = delete;

    private:
        ScriptChooser m_previous;
    };

    explicit I2CTester(tostream* log = nullptr);
    ~I2CTester() override;

    int Reset() override;
    void SetPort(std::uint8_t port) override;
    int Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len) override;
    int SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len) override;
    int SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value) override;
    int ReadByte(std::uint8_t addr) override;
    int ReadStr(std::uint8_t addr, std::uint8_t* buf, int len) override;
    std::uint8_t TypeID() override { return 6; }
    CString GetDescription() override { return "I2C Tester Interface"; }

    const CString& ScriptPath() const { return m_scriptPath; }

private:
    struct ScriptLine
    {
        std::string word;
        std::vector<std::uint32_t> numbers;
    };
    void CopyComments();
    ScriptLine NextLine();
    void LogWrite(const char* name, const std::uint8_t* data, std::uint8_t addr, int subaddr, int len);

    std::unique_ptr<tostream> m_log;
    std::uint8_t m_port = 0;
    CString m_scriptPath;
    std::ifstream m_script;
};
