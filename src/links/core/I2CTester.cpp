#include "links/core/I2CTester.h"

#include "links/core/LinkStreams.h"
#include "log/streams/tostream.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>

#include <cstring>
#include <sstream>

namespace
{
CString DialogChooser()
{
    // Only a GUI with a real screen may ask; a headless or batch run never
    // waits on a dialog.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr)
        return {};
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        return {};
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), "Choose an I2C Tester Script",
                                                      QString(), "I2C Scripts (*.i2c);;All files (*)");
    return CString::FromQString(path);
}

I2CTester::ScriptChooser& Chooser()
{
    static I2CTester::ScriptChooser chooser = DialogChooser;
    return chooser;
}

CString ByteList(const std::uint8_t* data, int count)
{
    CString text("{");
    for (int i = 0; i < count; ++i)
        text.AppendFormat(i == 0 ? "%02x" : " %02x", data[i]);
    text += "}";
    return text;
}

bool IsBlank(const std::string& line)
{
    for (char ch : line)
        if (!zyn::IsSpace(ch))
            return false;
    return true;
}
} // namespace

void I2CTester::SetScriptChooser(ScriptChooser chooser)
{
    Chooser() = chooser ? std::move(chooser) : ScriptChooser(DialogChooser);
}

CString I2CTester::ChooseScript()
{
    return Chooser()();
}

I2CTester::ChooserOverride::ChooserOverride(ScriptChooser chooser) : m_previous(Chooser())
{
    SetScriptChooser(std::move(chooser));
}

I2CTester::ChooserOverride::~ChooserOverride()
{
    Chooser() = std::move(m_previous);
}

I2CTester::I2CTester(tostream* log)
{
    m_log = zyn::MakeLinkStream(log, "I2C Tester");
    m_scriptPath = ChooseScript();
    if (!m_scriptPath.IsEmpty())
        m_script.open(m_scriptPath.GetString());
    *m_log << "I2C Interface created, script: " << m_scriptPath << std::endl;
}

I2CTester::~I2CTester() = default;

int I2CTester::Reset()
{
    *m_log << LogBold << "Bus reset" << LogPlain << std::endl;
    return 0;
}

void I2CTester::SetPort(std::uint8_t port)
{
    *m_log << LogBold << "Port changing from " << static_cast<int>(m_port) << " to " << static_cast<int>(port)
           << LogPlain << std::endl;
    m_port = port;
}

void I2CTester::LogWrite(const char* name, const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    *m_log << std::hex << name << "(" << ByteList(data, data != nullptr ? len : 0) << ", "
           << static_cast<int>(addr) << ", " << subaddr << ", " << len << ")" << std::endl;
}

int I2CTester::Send(const std::uint8_t* image, std::uint8_t addr, int subaddr, int len)
{
    LogWrite("Send", image, addr, subaddr, len);
    return 0;
}

int I2CTester::SendData(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    LogWrite("SendData", data, addr, subaddr, len);
    // About the time the bytes would take on a real bus.
    if (len / 16 > 0)
        zyn::Sleep(static_cast<std::uint32_t>(len / 16));
    return 0;
}

int I2CTester::SendDataDownload(const std::uint8_t* data, std::uint8_t addr, int subaddr, int len)
{
    // A download is a write like any other here, and it succeeded.
    return SendData(data, addr, subaddr, len);
}

int I2CTester::SendByteToAddr(std::uint8_t addr, int subaddr, std::uint8_t value)
{
    *m_log << std::hex << "SendByteToAddr(" << static_cast<int>(addr) << ", " << subaddr << ", "
           << static_cast<int>(value) << ")" << std::endl;
    return 0;
}

void I2CTester::CopyComments()
{
    // Runs before the call line is written: comments go to the log on lines
    // of their own, blank lines carry no read and are passed over, and the
    // script is left at the start of the line that answers the call.
    while (m_script.is_open() && m_script.good())
    {
        if (m_script.peek() == ';')
        {
            std::string comment;
            std::getline(m_script, comment);
            if (!comment.empty() && comment.back() == '\r')
                comment.pop_back();
            *m_log << comment << std::endl;
            continue;
        }
        const std::streampos start = m_script.tellg();
        std::string line;
        if (!std::getline(m_script, line))
            break;
        if (!IsBlank(line))
        {
            m_script.seekg(start);
            break;
        }
    }
}

I2CTester::ScriptLine I2CTester::NextLine()
{
    ScriptLine result;
    if (!m_script.is_open())
        return result;
    std::string line;
    std::getline(m_script, line);
    std::istringstream words(line);
    words >> result.word;
    std::string token;
    while (words >> token)
    {
        const char* end = nullptr;
        const std::uint32_t value = zyn::StrToUL(token.c_str(), &end, 16);
        if (end == token.c_str())
            break; // the fields end at the first word that is no number
        result.numbers.push_back(value);
    }
    return result;
}

int I2CTester::ReadByte(std::uint8_t addr)
{
    CopyComments();
    *m_log << std::hex << "ReadByte(" << static_cast<int>(addr) << ")";
    const ScriptLine line = NextLine();
    const std::uint32_t scriptAddr = !line.numbers.empty() ? line.numbers[0] : 0;
    const std::uint32_t value = line.numbers.size() > 1 ? line.numbers[1] : 0;
    if (line.word == "ReadByte" && scriptAddr == addr)
    {
        *m_log << " = " << value << std::endl;
        return static_cast<int>(value & 0xFF);
    }
    *m_log << LogError << " = 0 >>-> Error: found " << line.word << "(" << scriptAddr << ")" << std::endl
           << LogNormal;
    return 0;
}

int I2CTester::ReadStr(std::uint8_t addr, std::uint8_t* buf, int len)
{
    CopyComments();
    *m_log << std::hex << "ReadStr(" << static_cast<int>(addr) << ", "
           << CString::Formatted("%p", static_cast<void*>(buf)) << ", " << len << ")";
    const ScriptLine line = NextLine();
    const auto number = [&](std::size_t i) { return i < line.numbers.size() ? line.numbers[i] : 0u; };
    const std::uint32_t scriptAddr = number(0);
    const std::uint32_t status = number(1);
    const std::uint32_t count = number(2);
    if (line.word == "ReadStr" && scriptAddr == addr && len >= 0 && count == static_cast<std::uint32_t>(len))
    {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint32_t i = 0; i < count; ++i)
            bytes[i] = static_cast<std::uint8_t>(number(3 + i) & 0xFF);
        if (count > 0)
            std::memcpy(buf, bytes.data(), count);
        *m_log << " = " << status << " " << ByteList(bytes.data(), static_cast<int>(count)) << std::endl;
        return static_cast<int>(status);
    }
    *m_log << LogError << " = 0 >>--> Error: found " << line.word << "(" << scriptAddr << ", , " << count << ")"
           << std::endl
           << LogNormal;
    return 0;
}
