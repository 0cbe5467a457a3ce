// The output pane's renderings: painting, plain text and HTML, the
// clipboard, review files and the searches. Every walk skips the runs the
// pane's filter hides, together with their line ends.
#include "log/view/LogViewCtrl.h"

#include "log/core/ILogHost.h"
#include "log/core/LogChannel.h"
#include "log/core/LogLevel.h"
#include "log/core/OutputSettings.h"
#include "log/view/ReviewFiles.h"
#include "platform/MessageBoxService.h"
#include "platform/TextEncoding.h"
#include "values/RegExp.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <climits>
#include <cstdio>
#include <strings.h>

using namespace logview;

namespace
{
constexpr int kLeftMargin = 2;

// Shows the wait cursor for the lifetime of the object.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString ToDisplay(const char* first, std::size_t length)
{
    const std::string_view bytes(first, length);
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
        {
            ascii = false;
            break;
        }
    if (ascii)
        return QString::fromLatin1(first, static_cast<qsizetype>(length));
    const std::string utf8 = zyn::LegacyBytesToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

int SectionStyleIndex(int sectionBits)
{
    if (sectionBits & 4)
        return OutputSettings::ErrorStyle;
    if (sectionBits & 2)
        return OutputSettings::WarningStyle;
    if (sectionBits & 1)
        return OutputSettings::DebugStyle;
    return OutputSettings::PlainStyle;
}

int StyleBits(const TextStyle& style)
{
    return (style.bold ? 1 : 0) | (style.italic ? 2 : 0) | (style.underline ? 4 : 0);
}

// The section's colour, the plain style's when the section has the default.
std::uint32_t SectionColor(int index, bool text)
{
    const TextStyle& style = GetStyle(index);
    const TextStyle& plain = GetStyle(OutputSettings::PlainStyle);
    const std::uint32_t word = text ? style.textColor : style.backColor;
    const std::uint32_t fallback = text ? plain.textColor : plain.backColor;
    const std::uint32_t def = text ? LogColor::kDefaultText : LogColor::kDefaultBack;
    return (word == def ? fallback : word) & 0xffffffu;
}

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "regex:" in any case, followed by at least one character.
bool IsRegexPattern(const std::string& pattern)
{
    return pattern.size() > 6 && strncasecmp(pattern.c_str(), "regex:", 6) == 0;
}

std::string FontTag(std::uint32_t text, std::uint32_t back)
{
    if (text == LogColor::kDefaultText && back == LogColor::kDefaultBack)
        return {};
    char buffer[96];
    std::string tag = "<font";
    if (text != LogColor::kDefaultText)
    {
        std::snprintf(buffer, sizeof buffer, " COLOR=\"#%02x%02x%02x\"", text & 0xff, (text >> 8) & 0xff,
                      (text >> 16) & 0xff);
        tag += buffer;
    }
    if (back != LogColor::kDefaultBack)
    {
        std::snprintf(buffer, sizeof buffer, " STYLE=\"BACKGROUND-COLOR: #%02x%02x%02x\"", back & 0xff,
                      (back >> 8) & 0xff, (back >> 16) & 0xff);
        tag += buffer;
    }
    return tag + ">";
}
} // namespace

// ---------------------------------------------------------------------------
// Painting

namespace
{
struct PaintState
{
    QPainter* painter = nullptr;
    bool lineVisible = false;
    bool lineSelected = false;
    bool hasFocus = false;
    bool overlay = false;
    int styleBits = 0;
    std::uint32_t textWord = LogColor::kDefaultText;
    std::uint32_t backWord = LogColor::kDefaultBack;
    int sectionBits = 0;
    QRect clip;
    QRect selection;
    int caretLine = 0;
    int lineHeight = 1;
    int widestX = 0;
    int x = kLeftMargin;
    int y = 0;
    int fontBits = -1;
    QColor text;
    QColor back;
    int ascent = 0;
    int tabWidth = 32;
    const QFontMetrics* metrics = nullptr;
    QColor highlight;
    QColor highlightText;
};
} // namespace

void LogViewCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    Paint(painter, event->rect().translated(offset));
}

void LogViewCtrl::Paint(QPainter& painter, const QRect& clipIn)
{
    painter.save();
    QRect clip = clipIn;
    if (clip.isEmpty())
        clip = viewport()->rect().translated(0, verticalScrollBar()->value());

    auto metricsOf = [](int bits) -> const QFontMetrics& { return GetLogFontMetrics(bits); };

    PaintState s;
    s.painter = &painter;
    s.hasFocus = m_hasFocus;
    s.overlay = m_overlay;
    s.clip = clip;
    s.selection = m_selection;
    s.caretLine = m_caretLine;
    s.lineHeight = m_lineHeight;
    s.highlight = palette().color(QPalette::Highlight);
    s.highlightText = palette().color(QPalette::HighlightedText);
    const TextStyle& plain = GetStyle(OutputSettings::PlainStyle);
    const std::uint32_t plainBack = plain.backColor == LogColor::kDefaultBack
                                        ? zyn::LogSystemColor(zyn::ILogHost::SysColor::Window)
                                        : plain.backColor & 0xffffffu;
    painter.fillRect(clip, ToColor(plainBack));
    s.styleBits = StyleBits(plain);
    s.tabWidth = std::max(1, 4 * metricsOf(0).averageCharWidth());

    auto checkLine = [&]
    {
        const int top = s.y;
        const int bottom = s.y + s.lineHeight; // exclusive
        s.lineVisible = top < clip.y() + clip.height() && bottom > clip.y();
        s.lineSelected = top < s.selection.y() + s.selection.height() && bottom > s.selection.y() &&
                         !s.selection.isEmpty();
    };
    auto selectColorsAndFont = [&]
    {
        const int top = SectionStyleIndex(s.sectionBits);
        if (s.lineSelected && s.hasFocus)
        {
            s.text = s.highlightText;
            s.back = s.highlight;
        }
        else if (s.lineSelected)
        {
            s.text = Qt::white;
            s.back = QColor(0xc0, 0xc0, 0xc0);
        }
        else
        {
            s.text = ToColor(s.textWord == LogColor::kDefaultText ? SectionColor(top, true) : s.textWord);
            s.back = ToColor(s.backWord == LogColor::kDefaultBack ? SectionColor(top, false) : s.backWord);
        }
        const int bits = s.styleBits != 0 ? s.styleBits : StyleBits(GetStyle(top));
        if (bits != s.fontBits)
        {
            s.fontBits = bits;
            painter.setFont(GetLogFont(bits));
            s.metrics = &metricsOf(bits);
            s.ascent = s.metrics->ascent();
        }
    };
    auto drawPiece = [&](const QString& piece)
    {
        const int width = s.metrics->horizontalAdvance(piece);
        painter.fillRect(QRect(s.x, s.y, width, s.lineHeight), s.back);
        painter.setPen(s.text);
        painter.drawText(s.x, s.y + s.ascent, piece);
        s.x += width;
    };
    auto drawText = [&](const char* first, std::size_t length)
    {
        std::size_t start = 0;
        for (std::size_t i = 0; i <= length; ++i)
        {
            if (i < length && first[i] != '\t')
                continue;
            if (i > start)
                drawPiece(ToDisplay(first + start, i - start));
            if (i < length)
                s.x = (s.x / s.tabWidth + 1) * s.tabWidth; // tabs count from document x 0
            start = i + 1;
        }
    };
    auto overlayBox = [&](const QString& text)
    {
        painter.save();
        const QFont& bold = GetLogFont(1);
        const QFontMetrics& fm = metricsOf(1);
        const int width = fm.horizontalAdvance(text);
        QColor pen = ToColor(0xff8000);
        QColor fill = ToColor(0xf8d8c2);
        if (s.lineSelected)
        {
            pen = s.hasFocus ? s.highlightText : QColor(Qt::white);
            fill = s.hasFocus ? s.highlight : QColor(0xc0, 0xc0, 0xc0);
        }
        painter.setPen(QPen(pen, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRect(s.x, s.y, width + 4, fm.height()), 2, 2);
        painter.setFont(bold);
        painter.drawText(s.x + 2, s.y + fm.ascent(), text);
        painter.restore();
        s.x += width + 6;
    };
    auto caretFrame = [&]
    {
        if (!s.lineVisible || !s.hasFocus || s.caretLine < s.y || s.caretLine >= s.y + s.lineHeight)
            return;
        const int right = s.x == 0 ? clip.right() : s.x;
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = QRect(QPoint(clip.left(), s.y), QPoint(right, s.y + s.lineHeight - 1)).adjusted(1, 1, -1, -1);
        option.backgroundColor = s.back;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    };
    auto sectionChanged = [&]
    {
        const int top = SectionStyleIndex(s.sectionBits);
        s.textWord = SectionColor(top, true);
        s.backWord = SectionColor(top, false);
        s.styleBits = StyleBits(GetStyle(top));
    };

    // Without a filter a chunk's line is known, so the walk may start at the
    // last chunk whose first line lies wholly above the clip, in the state
    // an earlier paint left there.
    const dl_item* start = NextVisible(m_first.get());
    if (!m_filter.IsActive() && m_first && m_first->kind == LogToken::BlockStart)
    {
        const auto* firstChunk = static_cast<const dl_chunk*>(m_first.get());
        for (const dl_chunk* chunk = firstChunk->nextChunk; chunk; chunk = chunk->nextChunk)
        {
            const long long y = (chunk->firstLine - firstChunk->firstLine) * m_lineHeight;
            if (y + m_lineHeight > clip.y() || y > INT_MAX / 2)
                break;
            if (chunk->checkpoint.generation != m_paintGeneration)
                continue;
            start = chunk;
            s.y = static_cast<int>(y);
            s.textWord = chunk->checkpoint.textWord;
            s.backWord = chunk->checkpoint.backWord;
            s.styleBits = chunk->checkpoint.styleBits;
            s.sectionBits = chunk->checkpoint.sectionBits;
        }
    }
    checkLine();
    selectColorsAndFont();
    const int clipBottom = clip.y() + clip.height();
    for (const dl_item* item = start; item && s.y < clipBottom; item = NextVisible(item->next.get()))
    {
        if (item->kind == LogToken::BlockStart && !m_filter.IsActive())
        {
            PaintCheckpoint& checkpoint = const_cast<dl_chunk*>(static_cast<const dl_chunk*>(item))->checkpoint;
            checkpoint = {m_paintGeneration, s.textWord, s.backWord, s.styleBits, s.sectionBits};
        }
        if (s.overlay && s.lineVisible && item->kind >= 5 && item->kind <= 22)
        {
            const auto* run = static_cast<const dl_run*>(item);
            overlayBox(ToDisplay(run->first, run->Length()));
        }
        switch (item->kind)
        {
        case LogToken::BlockStart:
            if (s.overlay && s.lineVisible)
                overlayBox(QStringLiteral("Chunk"));
            break;
        case LogToken::RunStart:
            if (s.overlay && s.lineVisible)
            {
                const TextBlock::RunHeader h = static_cast<const dl_section*>(item)->Header();
                char text[96];
                std::snprintf(text, sizeof text, "Section ll:%d pl:%d t:%#llx", static_cast<int>(h.levelLow),
                              static_cast<int>(h.levelHigh), static_cast<unsigned long long>(h.Mask()));
                overlayBox(QString::fromLatin1(text));
            }
            break;
        case LogToken::NewLine:
            if (s.overlay && s.lineVisible)
                overlayBox(QStringLiteral("Line"));
            caretFrame();
            s.y += s.lineHeight;
            s.widestX = std::max(s.widestX, s.x);
            s.x = kLeftMargin;
            checkLine();
            selectColorsAndFont();
            break;
        case LogToken::Text:
            if (s.lineVisible)
            {
                const auto* run = static_cast<const dl_run*>(item);
                drawText(run->first, run->Length());
            }
            break;
        case LogToken::Entity:
            if (s.lineVisible)
            {
                const char ch = static_cast<const dl_escape*>(item)->ch;
                drawText(&ch, 1);
            }
            break;
        case LogToken::Foreground:
            s.textWord = static_cast<const dl_color*>(item)->color;
            selectColorsAndFont();
            break;
        case LogToken::Background:
            s.backWord = static_cast<const dl_color*>(item)->color;
            selectColorsAndFont();
            break;
        case LogToken::Bold:
        case LogToken::Italic:
        case LogToken::Underline:
            s.styleBits = static_cast<const dl_style*>(item)->bits;
            selectColorsAndFont();
            break;
        case LogToken::Debug:
        case LogToken::Warning:
        case LogToken::Error:
        {
            const int bit = item->kind == LogToken::Debug ? 1 : item->kind == LogToken::Warning ? 2 : 4;
            if (static_cast<const dl_run*>(item)->IsClosing())
                s.sectionBits &= ~bit;
            else
                s.sectionBits |= bit;
            sectionChanged();
            selectColorsAndFont();
            break;
        }
        default:
            break;
        }
    }
    caretFrame();
    s.widestX = std::max(s.widestX, s.x);
    painter.restore();
    if (s.widestX > m_widestLine)
    {
        m_widestLine = s.widestX;
        UpdateScrollRanges();
    }
}

// ---------------------------------------------------------------------------
// Text and HTML

namespace
{
// Follows the line y of a filtered walk and whether each line is selected.
struct LineTracker
{
    int y = 0;
    int lineHeight = 1;
    QRect selection;
    bool InSelection() const
    {
        const int top = selection.y();
        const int bottom = selection.y() + selection.height();
        const int last = y + lineHeight - 1;
        return (y >= top && y < bottom) || (last >= top && last < bottom);
    }
};
} // namespace

void LogViewCtrl::GetText(bool selectedOnly, std::string& out)
{
    LineTracker line{0, m_lineHeight, m_selection};
    for (const dl_item* item = NextVisible(m_first.get()); item; item = NextVisible(item->next.get()))
    {
        const bool in = !selectedOnly || line.InSelection();
        switch (item->kind)
        {
        case LogToken::NewLine:
            if (in)
                out += "\r\n";
            line.y += m_lineHeight;
            break;
        case LogToken::Text:
            if (in)
            {
                const auto* run = static_cast<const dl_run*>(item);
                out.append(run->first, run->Length());
            }
            break;
        case LogToken::Entity:
            if (in)
                out += static_cast<const dl_escape*>(item)->ch;
            break;
        default:
            break;
        }
    }
}

void LogViewCtrl::GetHtml(bool selectedOnly, std::string& out)
{
    out += "<html><body><pre>";
    std::uint32_t textWord = LogColor::kDefaultText;
    std::uint32_t backWord = LogColor::kDefaultBack;
    std::string pending;
    LineTracker line{0, m_lineHeight, m_selection};
    auto flushPending = [&]
    {
        out += pending;
        pending.clear();
    };
    for (const dl_item* item = NextVisible(m_first.get()); item; item = NextVisible(item->next.get()))
    {
        const bool in = !selectedOnly || line.InSelection();
        switch (item->kind)
        {
        case LogToken::NewLine:
            if (in)
            {
                flushPending();
                out += "\r\n";
            }
            line.y += m_lineHeight;
            break;
        case LogToken::Text:
        case LogToken::Entity:
        case LogToken::Bold:
        case LogToken::Italic:
        case LogToken::Underline:
            if (in)
            {
                flushPending();
                const auto* run = static_cast<const dl_run*>(item);
                out.append(run->first, run->Length());
            }
            break;
        case LogToken::Table:
        case LogToken::Row:
        case LogToken::Column:
            if (in)
            {
                const auto* run = static_cast<const dl_run*>(item);
                out.append(run->first, run->Length());
            }
            break;
        case LogToken::Foreground:
        case LogToken::Background:
        {
            const auto* color = static_cast<const dl_color*>(item);
            const bool text = item->kind == LogToken::Foreground;
            (text ? textWord : backWord) = color->color;
            if (!in)
                break;
            out += "<!-- ZYN:";
            out.append(color->first, color->Length());
            out += " -->";
            if (color->IsClosing())
            {
                if (pending.rfind("<font", 0) == 0)
                    pending.clear(); // its opening was never written
                else
                    out += "</font>";
                pending = text ? FontTag(LogColor::kDefaultText, backWord)
                               : FontTag(textWord, LogColor::kDefaultBack);
            }
            else
            {
                pending = FontTag(textWord, backWord);
            }
            break;
        }
        case LogToken::Debug:
        case LogToken::Warning:
        case LogToken::Error:
        {
            if (!in)
                break;
            const auto* run = static_cast<const dl_run*>(item);
            out += "<!-- ZYN:";
            out.append(run->first, run->Length());
            out += " -->";
            const int index = item->kind == LogToken::Debug     ? OutputSettings::DebugStyle
                              : item->kind == LogToken::Warning ? OutputSettings::WarningStyle
                                                                : OutputSettings::ErrorStyle;
            const TextStyle& style = GetStyle(index);
            if (!run->IsClosing())
            {
                const std::uint32_t text = style.textColor == LogColor::kDefaultText
                                               ? zyn::LogSystemColor(zyn::ILogHost::SysColor::WindowText)
                                               : style.textColor & 0xffffffu;
                const std::uint32_t back = style.backColor == LogColor::kDefaultBack
                                               ? zyn::LogSystemColor(zyn::ILogHost::SysColor::Window)
                                               : style.backColor & 0xffffffu;
                out += FontTag(text, back);
                if (style.bold)
                    out += "<b>";
                if (style.italic)
                    out += "<i>";
                if (style.underline)
                    out += "<u>";
            }
            else
            {
                out += "</font>";
                if (style.bold)
                    out += "</b>";
                if (style.italic)
                    out += "</i>";
                if (style.underline)
                    out += "</u>";
            }
            break;
        }
        default:
            break;
        }
    }
    out += "</pre></body></html>";
}

void AddHtmlClipboardHeader(std::string& html)
{
    constexpr int kHeader = 157;
    const int n = static_cast<int>(html.size());
    char header[kHeader + 40];
    std::snprintf(header, sizeof header,
                  "Version:0.9\r\nStartHTML:%010d\r\nEndHTML:%010d\r\nStartFragment:%010d\r\nEndFragment:%010d\r\n"
                  "StartSelection:%010d\r\nEndSelection:%010d\r\n",
                  kHeader, kHeader + n, kHeader, kHeader + n, kHeader, kHeader + n);
    html.insert(0, header);
}

void LogViewCtrl::PutOnClipboard(bool selectedOnly)
{
    WaitCursor wait;
    auto data = std::make_unique<QMimeData>();
    std::string text;
    GetText(selectedOnly, text);
    const std::string utf8 = zyn::LegacyBytesToUtf8(text);
    data->setData(QStringLiteral("text/plain"), QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())));
    std::string html;
    GetHtml(selectedOnly, html);
    html = zyn::LegacyBytesToUtf8(html);
    data->setData(QStringLiteral("text/html"), QByteArray(html.data(), static_cast<qsizetype>(html.size())));
    AddHtmlClipboardHeader(html);
    data->setData(QStringLiteral("HTML Format"), QByteArray(html.data(), static_cast<qsizetype>(html.size())));
    QApplication::clipboard()->setMimeData(data.release()); // the clipboard owns it
}

void LogViewCtrl::CopySelection()
{
    // Nothing selected leaves the clipboard as it is.
    std::string text;
    GetText(true, text);
    if (text.empty())
        return;
    PutOnClipboard(true);
}

void LogViewCtrl::CopyAll()
{
    PutOnClipboard(false);
}

bool LogViewCtrl::Review(int mode)
{
    WaitCursor wait;
    // Made with its final name and suffix in one step, so no other program
    // can take the name in between.
    QTemporaryFile file(QDir::tempPath() + (mode == 0 ? "/reviewXXXXXX.html" : "/reviewXXXXXX.txt"));
    file.setAutoRemove(false);
    if (!file.open())
    {
        zyn::AfxMessageBox("Error: Cannot create temporary file to hold output window contents for review");
        return false;
    }
    std::string text;
    if (mode == 0)
        GetHtml(false, text);
    else
        GetText(false, text);
    file.write(text.data(), static_cast<qint64>(text.size()));
    const CString path = CString::FromQString(file.fileName());
    file.close();
    ReviewFiles::Keep(path.str());
    if (zyn::ILogHost* host = zyn::GetLogHost())
        host->OpenFile(path);
    return true;
}

// ---------------------------------------------------------------------------
// Searches

int LogViewCtrl::FindText(int from, int to, const std::string& pattern, bool matchCase, bool wholeWord)
{
    std::optional<RegExp> regex;
    std::string plain;
    if (IsRegexPattern(pattern))
    {
        regex.emplace();
        if (const int error = regex->Parse(pattern.c_str() + 6, matchCase))
        {
            zyn::AfxMessageBox(GetRegExpErrorText(error), zyn::MB_ICONWARNING);
            return -1;
        }
    }
    else
    {
        plain = matchCase ? pattern : Lower(pattern);
    }
    RegExpMatchContext context;
    auto test = [&](std::string& line) -> bool
    {
        if (regex)
            return regex->Match(line.c_str(), &context);
        if (!matchCase)
            for (char& c : line)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t at = line.find(plain); at != std::string::npos; at = line.find(plain, at + 1))
        {
            if (!wholeWord)
                return true;
            const std::size_t end = at + plain.size();
            if ((at == 0 || !IsWordChar(line[at - 1])) && (end >= line.size() || !IsWordChar(line[end])))
                return true;
        }
        return false;
    };

    std::string line;
    int y = 0;
    for (const dl_item* item = NextVisible(m_first.get()); item; item = NextVisible(item->next.get()))
    {
        const bool inRange = from <= y && y < to;
        switch (item->kind)
        {
        case LogToken::Text:
            if (inRange)
            {
                const auto* run = static_cast<const dl_run*>(item);
                line.append(run->first, run->Length());
            }
            break;
        case LogToken::Entity:
            if (inRange)
                line += static_cast<const dl_escape*>(item)->ch;
            break;
        case LogToken::NewLine:
            if (inRange && !line.empty() && test(line))
                return y;
            line.clear();
            if (y > INT_MAX - m_lineHeight || y + m_lineHeight >= to)
                return -1;
            y += m_lineHeight;
            break;
        default:
            break;
        }
    }
    if (from <= y && y < to && !line.empty() && test(line))
        return y;
    return -1;
}

int LogViewCtrl::StartOfSearch() const
{
    return m_lineHeight * ((m_caretLine + m_lineHeight) / m_lineHeight);
}

template <class Search> bool LogViewCtrl::FindNext(Search search)
{
    WaitCursor wait;
    const int start = StartOfSearch();
    int y = search(start, INT_MAX);
    if (y < 0 && start != 0)
        y = search(0, start);
    if (y < 0)
        return false;
    SetCaretLine(y, false);
    return true;
}

bool LogViewCtrl::FindNextText(const std::string& pattern, bool matchCase, bool wholeWord)
{
    // A pattern that does not compile is reported once, not once per half
    // of the wrapped search.
    if (IsRegexPattern(pattern))
    {
        RegExp regex;
        if (const int error = regex.Parse(pattern.c_str() + 6, matchCase))
        {
            zyn::AfxMessageBox(GetRegExpErrorText(error), zyn::MB_ICONWARNING);
            return false;
        }
    }
    return FindNext([&](int from, int to) { return FindText(from, to, pattern, matchCase, wholeWord); });
}

int LogViewCtrl::FindWarningError(int from, int to)
{
    int y = 0;
    for (const dl_item* item = NextVisible(m_first.get()); item; item = NextVisible(item->next.get()))
    {
        if (item->kind == LogToken::NewLine)
        {
            if (y > INT_MAX - m_lineHeight || y + m_lineHeight >= to)
                return -1;
            y += m_lineHeight;
        }
        else if ((item->kind == LogToken::Debug || item->kind == LogToken::Warning || item->kind == LogToken::Error) &&
                 from <= y && y < to)
        {
            return y;
        }
    }
    return -1;
}

int LogViewCtrl::FindSectionChange(int from, int to, bool byLevel)
{
    int y = 0;
    std::uint64_t remembered = byLevel ? static_cast<std::uint64_t>(-1) : 0;
    for (const dl_item* item = NextVisible(m_first.get()); item; item = NextVisible(item->next.get()))
    {
        if (item->kind == LogToken::NewLine)
        {
            if (y > INT_MAX - m_lineHeight || y + m_lineHeight >= to)
                return -1;
            y += m_lineHeight;
            continue;
        }
        if (item->kind != LogToken::RunStart)
            continue;
        const auto* section = static_cast<const dl_section*>(item);
        const std::uint64_t value = byLevel ? static_cast<std::uint64_t>(section->Level()) : section->Mask();
        if (y < from)
        {
            remembered = value;
        }
        else if (y < to && value != remembered)
        {
            m_foundLevel = section->Level();
            m_foundMask = section->Mask();
            return y;
        }
    }
    return -1;
}

bool LogViewCtrl::FindNextWarningError()
{
    return FindNext([&](int from, int to) { return FindWarningError(from, to); });
}

bool LogViewCtrl::FindNextTagChange()
{
    return FindNext([&](int from, int to) { return FindSectionChange(from, to, false); });
}

bool LogViewCtrl::FindNextLevelChange()
{
    return FindNext([&](int from, int to) { return FindSectionChange(from, to, true); });
}

std::string LogViewCtrl::GetFoundLevelName() const
{
    if (m_foundLevel < 0 || m_foundLevel > 5)
        return {};
    return LogLevelName(m_foundLevel);
}

std::string LogViewCtrl::GetFoundTagNames() const
{
    std::string names;
    const auto& tags = GetChannel().GetTagNames();
    for (std::size_t bit = 0; bit < tags.size() && bit < 64; ++bit)
    {
        if (!(m_foundMask & (std::uint64_t{1} << bit)))
            continue;
        if (!names.empty())
            names += ", ";
        names += tags[bit];
    }
    return names;
}
