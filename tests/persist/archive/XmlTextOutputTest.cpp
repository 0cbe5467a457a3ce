#include "persist/archive/XmlTextOutput.h"

#include <gtest/gtest.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlwriter.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using zyn::archive::XmlTextOutput;

namespace
{
// One writer call, made on our writer and on libxml2's text writer alike.
struct Call
{
    enum Kind
    {
        Start,
        Attribute,
        Text,
        Raw,
        End,
        Doctype,
    } kind;
    std::string first = {};
    std::string second = {};
};

struct Written
{
    std::string bytes;
    std::vector<bool> accepted;
};

Written WithOurs(const std::vector<Call>& calls)
{
    std::ostringstream out;
    Written written;
    {
        XmlTextOutput output(out);
        for (const Call& call : calls)
        {
            bool accepted = true;
            switch (call.kind)
            {
            case Call::Start:
                accepted = output.StartElement(call.first);
                break;
            case Call::Attribute:
                accepted = output.Attribute(call.first, call.second);
                break;
            case Call::Text:
                output.Text(call.first);
                break;
            case Call::Raw:
                output.Raw(call.first);
                break;
            case Call::End:
                accepted = output.EndElement();
                break;
            case Call::Doctype:
                accepted = output.Doctype(call.first);
                break;
            }
            written.accepted.push_back(accepted);
        }
        output.EndDocument();
    }
    written.bytes = out.str();
    return written;
}

int Append(void* context, const char* buffer, int length)
{
    static_cast<std::string*>(context)->append(buffer, static_cast<std::size_t>(length));
    return length;
}

int Close(void*)
{
    return 0;
}

struct WriterDeleter
{
    void operator()(xmlTextWriter* writer) const { xmlFreeTextWriter(writer); }
};

const xmlChar* X(const std::string& text)
{
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

// libxml2's writer as documents used to be written with it: indenting on,
// a tab per level.
Written WithLibxml(const std::vector<Call>& calls)
{
    Written written;
    {
        std::unique_ptr<xmlTextWriter, WriterDeleter> writer(
            xmlNewTextWriter(xmlOutputBufferCreateIO(Append, Close, &written.bytes, nullptr)));
        if (!writer)
            throw std::runtime_error("no libxml2 writer");
        xmlTextWriterSetIndent(writer.get(), 1);
        xmlTextWriterSetIndentString(writer.get(), reinterpret_cast<const xmlChar*>("\t"));
        for (const Call& call : calls)
        {
            int result = 0;
            switch (call.kind)
            {
            case Call::Start:
                result = xmlTextWriterStartElement(writer.get(), X(call.first));
                break;
            case Call::Attribute:
                result = xmlTextWriterWriteAttribute(writer.get(), X(call.first), X(call.second));
                break;
            case Call::Text:
                result = xmlTextWriterWriteString(writer.get(), X(call.first));
                break;
            case Call::Raw:
                result = xmlTextWriterWriteRawLen(writer.get(), X(call.first),
                                                  static_cast<int>(call.first.size()));
                break;
            case Call::End:
                result = xmlTextWriterEndElement(writer.get());
                break;
            case Call::Doctype:
                result = xmlTextWriterStartDTD(writer.get(), X(call.first), nullptr, nullptr);
                if (result >= 0)
                    result = xmlTextWriterEndDTD(writer.get());
                break;
            }
            written.accepted.push_back(result >= 0);
        }
        xmlTextWriterEndDocument(writer.get());
    }
    return written;
}

std::string Describe(const std::vector<Call>& calls)
{
    static const char* const kNames[] = {"start", "attribute", "text", "raw", "end", "doctype"};
    std::string text;
    for (const Call& call : calls)
        text += std::string(kNames[call.kind]) + "(" + call.first +
                (call.second.empty() ? "" : "=" + call.second) + ") ";
    return text;
}

void ExpectSameAsLibxml(const std::vector<Call>& calls)
{
    const Written ours = WithOurs(calls);
    const Written theirs = WithLibxml(calls);
    EXPECT_EQ(theirs.bytes, ours.bytes) << Describe(calls);
    EXPECT_EQ(theirs.accepted, ours.accepted) << Describe(calls);
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";

TEST(XmlTextOutput, LayoutOfTheArchivesDocuments)
{
    using C = Call;
    const std::vector<std::vector<Call>> cases = {
        {},
        {{C::Raw, kDeclaration}, {C::Start, "root"}, {C::Attribute, "version", "2"}},
        {{C::Raw, kDeclaration},
         {C::Doctype, "boost_serialization"},
         {C::Start, "boost_serialization"},
         {C::Attribute, "signature", "serialization::archive"},
         {C::Start, "v"},
         {C::Start, "count"},
         {C::Raw, "2"},
         {C::End},
         {C::Start, "item"},
         {C::Raw, ""},
         {C::End},
         {C::Start, "empty"},
         {C::End},
         {C::End}},
        // Text before and after a child: the end tag then follows the text.
        {{C::Start, "a"}, {C::Text, "x"}, {C::Start, "b"}, {C::End}, {C::Text, "y"}, {C::End}},
        {{C::Start, "a"}, {C::Start, "b"}, {C::Start, "c"}, {C::Raw, "1"}, {C::End}, {C::End}, {C::End}},
        // Several top-level elements and text outside any element.
        {{C::Start, "a"}, {C::End}, {C::Text, "a<b"}, {C::Start, "b"}, {C::Raw, "1"}, {C::End}},
        // Everything left open is closed at the end.
        {{C::Start, "a"}, {C::Start, "b"}, {C::Attribute, "k", "v"}, {C::Start, "c"}, {C::Text, "t"}},
    };
    for (const auto& calls : cases)
        ExpectSameAsLibxml(calls);
}

TEST(XmlTextOutput, EscapingOfTextsAndAttributeValues)
{
    const std::string texts[] = {
        "",
        "plain 12",
        "a<b>c&d",
        "say \"x\" 'y'",
        "cr\r lf\n tab\t",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        std::string("ab\0cd", 5),
        "legacy \xE9t\xE9",
        "cut \xC3",
        "\x7f del",
        "bell \x07",
        "]]> &amp;",
    };
    for (const std::string& text : texts)
    {
        ExpectSameAsLibxml({{Call::Start, "t"}, {Call::Text, text}, {Call::End}});
        ExpectSameAsLibxml({{Call::Start, "t"}, {Call::Attribute, "v", text}, {Call::End}});
    }
}

TEST(XmlTextOutput, CallsThatWouldBreakTheDocumentAreRefused)
{
    using C = Call;
    const std::vector<std::vector<Call>> cases = {
        {{C::Start, ""}, {C::Start, "a"}},
        {{C::Start, "a"}, {C::Attribute, "", "v"}, {C::Attribute, "k", "v"}},
        {{C::Attribute, "k", "v"}, {C::Start, "a"}},
        {{C::Start, "a"}, {C::Raw, "x"}, {C::Attribute, "k", "v"}},
        {{C::Start, "a"}, {C::Start, "b"}, {C::End}, {C::Attribute, "k", "v"}},
        {{C::Start, "a"}, {C::Doctype, "a"}, {C::End}},
        {{C::Doctype, ""}, {C::Start, "a"}},
        {{C::Start, "a"}, {C::End}, {C::End}},
    };
    for (const auto& calls : cases)
    {
        const Written ours = WithOurs(calls);
        EXPECT_NE(std::count(ours.accepted.begin(), ours.accepted.end(), false), 0) << Describe(calls);
        ExpectSameAsLibxml(calls);
    }
}

// Generated documents: nesting, attributes, text and raw content in every
// order the writer allows, with texts from the escaping table.
TEST(XmlTextOutput, GeneratedDocumentsMatchLibxml)
{
    const std::string names[] = {"a", "item", "count", "x_1", "boost_serialization", "p.q"};
    const std::string texts[] = {
        "",
        "7",
        "item 12",
        "a<b",
        "x & y",
        "q\"",
        "\r\n",
        "\t",
        "caf\xC3\xA9",
        "\xE9t\xE9",
        "\xF0\x9F\x98\x80",
        "'",
    };
    std::mt19937 random(20261214);
    const auto pick = [&](const auto& pool)
    { return pool[std::uniform_int_distribution<std::size_t>(0, std::size(pool) - 1)(random)]; };
    for (int document = 0; document < 400; ++document)
    {
        std::vector<Call> calls;
        if (random() % 2)
            calls.push_back({Call::Raw, kDeclaration, ""});
        if (random() % 3 == 0)
            calls.push_back({Call::Doctype, pick(names), ""});
        int depth = 0;
        bool fresh = false; // the innermost element has had nothing but attributes
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
        {
            switch (random() % 6)
            {
            case 0:
            case 1:
                if (depth < 6)
                {
                    calls.push_back({Call::Start, pick(names), ""});
                    ++depth;
                    fresh = true;
                }
                break;
            case 2:
                if (fresh)
                    calls.push_back({Call::Attribute, pick(names), pick(texts)});
                break;
            case 3:
                calls.push_back({random() % 2 ? Call::Text : Call::Raw, pick(texts), ""});
                fresh = false;
                break;
            default:
                if (depth > 0)
                {
                    calls.push_back({Call::End, "", ""});
                    --depth;
                    fresh = false;
                }
                break;
            }
        }
        ExpectSameAsLibxml(calls);
        if (HasFailure())
            break;
    }
}

// A document far larger than the writer's buffer reaches the stream whole.
TEST(XmlTextOutput, LargeDocumentsArriveWhole)
{
    std::vector<Call> calls = {{Call::Start, "items", ""}};
    for (int i = 0; i < 20000; ++i)
    {
        calls.push_back({Call::Start, "item", ""});
        calls.push_back({Call::Attribute, "id", std::to_string(i)});
        calls.push_back({Call::Text, "item " + std::to_string(i) + (i % 7 ? "" : " <seventh>"), ""});
        calls.push_back({Call::End, "", ""});
    }
    ExpectSameAsLibxml(calls);
}
} // namespace
