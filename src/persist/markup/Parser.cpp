#include "persist/markup/Parser.h"

#include "persist/streams/CipherContext.h"

#include "persist/markup/Tag.h"
#include "persist/markup/TagGroup.h"
#include "platform/MessageBoxService.h"
#include "platform/RegularFile.h"
#include "platform/RegularFileStream.h"
#include "platform/TextEncoding.h"

#include <filesystem>
#include <ostream>
#include <sstream>

Parser::Parser(std::ostream* errorStream) : m_errorStream(errorStream) {}

Parser::Parser(const Parser& other) : Parser(other.m_errorStream) {}

Parser::~Parser() = default;

std::unique_ptr<Tag> Parser::CreateTag(const CString& name)
{
    return std::make_unique<TagGroup>(name);
}

void Parser::ReportError(const CString& text)
{
    ThrowLocated(text);
}

void Parser::ThrowLocated(const CString& text) const
{
    CString located;
    located.Format("Error at line: %d, column: %d", m_tokenizer.GetLine(), m_tokenizer.GetColumn());
    if (!text.IsEmpty())
        located += "\n" + text;
    throw located;
}

void Parser::UnexpectedEof()
{
    ReportError("Unexpected end-of-file");
}

void Parser::Fail(const CString& text)
{
    ReportError(text);
    ThrowLocated(text);
}

void Parser::Advance()
{
    m_tokenizer.GetToken(m_input, m_token);
}

void Parser::Expect(const MarkupToken& expected)
{
    if (m_token.kind != expected.kind)
        Fail("Expecting " + expected.GetName() + ", but found " + m_token.GetName());
    Advance();
}

CString Parser::ReadTagName()
{
    if (m_token.kind != MarkupTokenKind::Name)
        Fail("Expecting a tag name, but found " + m_token.GetName());
    CString name = m_token.text;
    Advance();
    return name;
}

void Parser::ParseAttribute(Tag& tag)
{
    const CString name = m_token.text;
    Advance();
    Expect(m_equals);
    // Whatever token stands here is the value: a quoted string, or a bare
    // name or number of which only that one token counts.
    const CString value = m_token.text;
    Advance();
    tag.SetAttribute(name, value);
}

void Parser::ParseElement(Tag* enclosing)
{
    Expect(m_startTag);
    if (m_depth >= kMaxDepth)
        Fail(CString::Formatted("Elements are nested deeper than %d levels", kMaxDepth));
    ++m_depth;
    const CString name = ReadTagName();
    std::unique_ptr<Tag> created = CreateTag(name);
    if (!created)
        created = Parser::CreateTag(name);
    Tag* tag = created.get();
    // An enclosing tag that holds no children hands the new one back; it is
    // still read (its errors count) and dropped at the end of the element.
    std::unique_ptr<Tag> refused;
    if (!enclosing)
        m_root = std::move(created);
    else
        refused = enclosing->AddChild(std::move(created));

    while (m_token.kind != MarkupTokenKind::EndTag && m_token.kind != MarkupTokenKind::ShortcutClose)
        ParseAttribute(*tag);
    const bool hasContent = m_token.kind == MarkupTokenKind::EndTag;
    Advance();
    if (hasContent)
    {
        ParseContent(*tag);
        ParseEndTag(name);
    }
    --m_depth;
}

void Parser::ParseContent(Tag& tag)
{
    while (m_token.kind != MarkupTokenKind::CloseTag)
    {
        switch (m_token.kind)
        {
        case MarkupTokenKind::EndOfFile:
            UnexpectedEof();
            ThrowLocated("Unexpected end-of-file");
        case MarkupTokenKind::Error:
            Fail("Invalid token in content area");
        case MarkupTokenKind::StartTag:
            ParseElement(&tag);
            break;
        case MarkupTokenKind::Comment:
            tag.AddComment(m_token.text);
            Advance();
            break;
        default:
            m_tokenizer.ReadCharacterData(m_input, m_token);
            if (!m_token.text.IsEmpty())
                tag.AddContent(m_token.text);
            Advance();
            break;
        }
    }
}

void Parser::ParseEndTag(const CString& startName)
{
    Expect(m_closeTag);
    const CString endName = Tag::NormalizeName(ReadTagName());
    Expect(m_closeEnd);
    const CString normalizedStart = Tag::NormalizeName(startName);
    if (endName != normalizedStart)
        Fail("Ending tag name (" + endName + ") doesn't match starting tag name (" + normalizedStart + ")");
}

bool Parser::Run(std::string text, const char* sourceName, bool showMessageBox)
{
    try
    {
        m_root.reset();
        m_input = MarkupInput(std::move(text));
        m_tokenizer.Reset();
        m_token = MarkupToken();
        m_depth = 0;
        Advance();
        // One element is the document; whatever follows it is not read.
        ParseElement(nullptr);
        return true;
    }
    catch (const CString& error)
    {
        // The box names the file: a panel list may hold several, and the
        // located error alone does not say which one it is in.
        if (showMessageBox)
            zyn::AfxMessageBox(sourceName ? CString("File: ") + sourceName + "\n" + error : error);
        if (m_errorStream)
            *m_errorStream << "File: " << (sourceName ? sourceName : "") << ", " << error.str() << '\n';
        return false;
    }
}

bool Parser::ParseFile(const char* path, bool showMessageBox)
{
    m_openFailure.clear();
    if (!path)
        return false;
    // Only regular files are read: a folder, which the original platform
    // refuses to open, fails here the same way, and a FIFO is refused
    // instead of waited on.
    std::string bytes;
    if (!zyn::RegularFile::ReadAll(std::filesystem::path(path), bytes, &m_openFailure))
        return false;
    return ParseText(std::move(bytes), path, showMessageBox);
}

bool Parser::ParseEncryptedFile(const char* path, bool showMessageBox)
{
    m_openFailure.clear();
    if (!path)
        return false;
    zyn::RegularFileStream file{std::filesystem::path(path)};
    if (!file.is_open())
    {
        m_openFailure = file.ErrorText();
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!DecryptStream(file, bytes))
        return false;
    return ParseText(std::string(bytes.begin(), bytes.end()), path, showMessageBox);
}

bool Parser::ParseText(std::string text, const char* sourceName, bool showMessageBox)
{
    // The text ends at a Ctrl-Z, so only what comes before it decides
    // whether the file is UTF-8 or legacy Windows-1252.
    text = MarkupInput::FromFileBytes(std::move(text));
    if (!zyn::IsValidUtf8(text))
        text = zyn::Windows1252ToUtf8(text);
    return Run(std::move(text), sourceName, showMessageBox);
}
