#include "layout/widgets/EditWidget.h"

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/pages/IConsumerWnd.h"
#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/TagWidgets.h"
#include "layout/parser/ValueFormat.h"
#include "platform/Numbers.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

using namespace LayoutSyntax;
using ValueFormat::FormatValue;
using ValueFormat::ParseFormattedValue;

namespace
{
// Below zero when a is less than b, compared as the format's kind compares.
int CompareIn(int format, const Value& a, const Value& b)
{
    auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (format)
    {
    case kFormatUnsigned:
        return order(static_cast<unsigned int>(a), static_cast<unsigned int>(b));
    case kFormatText:
        return static_cast<CString>(a).Compare(static_cast<CString>(b));
    case kFormatIeeeFloat:
        return order(static_cast<float>(a), static_cast<float>(b));
    case kFormatIeeeDouble:
        return order(static_cast<double>(a), static_cast<double>(b));
    default:
        return order(static_cast<int>(a), static_cast<int>(b));
    }
}
} // namespace

EditWidget::EditWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent)
    : QWidget(parent), FieldWidget(owner, element), m_format(element.format)
{
    const auto* edit = dynamic_cast<TagEdit*>(&element);
    m_multiplier = ReadMultiplier(m_format, edit ? edit->units : CString());
    m_offset = edit ? edit->offset : CString();

    const int style = GetStyle();
    QWidget* editor = nullptr;
    if ((style & WidgetStyle::kEditMultiline) || m_format == kFormatData)
    {
        m_block = new QPlainTextEdit(this);
        m_block->setReadOnly(IsReadOnly());
        m_block->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_block->setContextMenuPolicy(Qt::DefaultContextMenu);
        editor = m_block;
    }
    else
    {
        m_line = new QLineEdit(this);
        m_line->setReadOnly(IsReadOnly());
        if (style & WidgetStyle::kEditPassword)
            m_line->setEchoMode(QLineEdit::Password);
        if (style & WidgetStyle::kEditCenter)
            m_line->setAlignment(Qt::AlignHCenter);
        else if (style & WidgetStyle::kEditRight)
            m_line->setAlignment(Qt::AlignRight);
        editor = m_line;
    }
    setFocusProxy(editor);
    editor->installEventFilter(this);
}

EditWidget::~EditWidget()
{
    // The editors go before this object stops being a FieldWidget; their
    // last focus-out must not commit into a half-destroyed widget.
    if (m_line)
        m_line->removeEventFilter(this);
    if (m_block)
        m_block->removeEventFilter(this);
}

QWidget* EditWidget::GetEditor() const
{
    if (m_line)
        return m_line;
    return m_block;
}

bool EditWidget::IsReadOnly() const
{
    return (GetStyle() & WidgetStyle::kEditReadOnly) != 0;
}

CString EditWidget::GetText() const
{
    if (m_line)
        return CString::FromQString(m_line->text());
    return CString::FromQString(m_block->toPlainText());
}

void EditWidget::SetText(const CString& text)
{
    if (m_line)
    {
        m_line->setText(text.ToQString());
        return;
    }
    CString shown = text;
    shown.Replace("\r\n", "\n");
    m_block->setPlainText(shown.ToQString());
}

void EditWidget::resizeEvent(QResizeEvent* event)
{
    // The editor fills the field (a layout would cost more than it does).
    GetEditor()->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool EditWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != GetEditor())
        return QWidget::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::KeyPress:
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            break;
        Guarded([this] { Commit(true); });
        return true;
    }
    case QEvent::FocusOut:
        // A menu or list popping up over the field does not take the
        // focus from it the way leaving the field does.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            Guarded([this] { Commit(false); });
        break;
    case QEvent::ContextMenu:
    {
        if (m_format != kFormatData)
            break;
        auto* request = static_cast<QContextMenuEvent*>(event);
        // From the keyboard the menu opens at the centre of the control.
        const QPoint at = request->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(rect().center())
                                                                           : request->globalPos();
        std::unique_ptr<QMenu> menu = CreateDumpMenu();
        menu->exec(at);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void EditWidget::Commit(bool force)
{
    if (!GetField() || IsReadOnly() || m_format == kFormatData)
        return;
    SetSource(GetSourceName());
    const CString text = GetText();
    FieldProducer* producer = GetProducer();
    if (!producer)
        return;
    if (text.IsEmpty())
    {
        if (m_format == kFormatText)
            producer->SetFieldAndNotify(GetField(), Value(CString()), force);
        return;
    }
    Value typed = ParseFormattedValue(m_format, text, m_multiplier);
    const TagWidget& element = *GetTag();
    bool clamped = false;
    if (!element.lo.IsEmpty())
    {
        const Value lo = ParseFormattedValue(m_format, element.lo, m_multiplier);
        if (CompareIn(m_format, typed, lo) < 0)
        {
            GetOwner().Report(
                CString::Formatted("%s value cannot be less than %s", GetField()->GetName().GetString(),
                                   element.lo.GetString()));
            typed = lo;
            clamped = true;
        }
    }
    if (!clamped && !element.hi.IsEmpty())
    {
        const Value hi = ParseFormattedValue(m_format, element.hi, m_multiplier);
        if (CompareIn(m_format, hi, typed) < 0)
        {
            GetOwner().Report(
                CString::Formatted("%s value cannot be more than %s", GetField()->GetName().GetString(),
                                   element.hi.GetString()));
            typed = hi;
            clamped = true;
        }
    }
    producer->SetFieldAndNotify(GetField(), typed, force);
    if (clamped)
        Refresh();
}

void EditWidget::CommitEdit()
{
    if (!GetField() || IsReadOnly() || m_format == kFormatData)
        return;
    const CString text = GetText();
    bool differs = false;
    if (!text.IsEmpty() || m_format != kFormatText)
        differs = ParseFormattedValue(m_format, text, m_multiplier) != GetFieldValue();
    else
        differs = !static_cast<CString>(GetFieldValue()).IsEmpty();
    if (differs)
        Commit(false);
}

CString EditWidget::Dump(const Value& value) const
{
    std::uint32_t base = 0;
    if (Field* named = m_offset.IsEmpty() ? nullptr : FieldList::GetInstance().Find(m_offset))
        base = static_cast<unsigned int>(GetProducer() ? GetProducer()->GetFieldValue(named) : named->GetValue());
    else
        base = zyn::StrToUL(m_offset, nullptr, 0);
    switch (m_dumpMode)
    {
    case kHalfWordsLittleEndian:
    case kHalfWordsBigEndian:
        return ValueFormat::FormatHalfWordDump(base, value, m_dumpMode == kHalfWordsBigEndian);
    case kWordsLittleEndian:
    case kWordsBigEndian:
        return ValueFormat::FormatWordDump(base, value, m_dumpMode == kWordsBigEndian);
    default:
        return ValueFormat::FormatByteDump(base, value);
    }
}

void EditWidget::Refresh()
{
    if (!GetField())
        return;
    const Value value = GetFieldValue();
    const CString text = m_format == kFormatData ? Dump(value) : FormatValue(m_format, value, m_multiplier);
    // Keep the selection (and the view on it) across the new text.
    if (m_line)
    {
        const int start = m_line->selectionStart();
        const int length = m_line->selectionLength();
        const int cursor = m_line->cursorPosition();
        SetText(text);
        if (start >= 0)
            m_line->setSelection(start, length);
        else
            m_line->setCursorPosition(cursor);
        return;
    }
    const QTextCursor kept = m_block->textCursor();
    const int anchor = kept.anchor();
    const int position = kept.position();
    SetText(text);
    QTextCursor restored = m_block->textCursor();
    const int end = static_cast<int>(m_block->document()->characterCount()) - 1;
    restored.setPosition(std::min(anchor, end));
    restored.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    m_block->setTextCursor(restored);
    m_block->ensureCursorVisible();
}

void EditWidget::ApplyInitialValue(bool force)
{
    const Value initial = ParseFormattedValue(m_format, GetTag()->value, m_multiplier);
    SetText(FormatValue(m_format, InitialFieldValue(initial, force), m_multiplier));
}

void EditWidget::SetDumpMode(int mode)
{
    m_dumpMode = mode;
    Refresh();
}

std::unique_ptr<QMenu> EditWidget::CreateDumpMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName("DumpContext");
    QAction* copy = menu->addAction(QStringLiteral("&Copy\tCtrl+C"));
    connect(copy, &QAction::triggered, this, [this] {
        if (m_block)
            m_block->copy();
    });
    QAction* copyAll = menu->addAction(QStringLiteral("Copy &All"));
    connect(copyAll, &QAction::triggered, this, [this] {
        if (!m_block)
            return;
        m_block->selectAll();
        m_block->ensureCursorVisible();
        m_block->copy();
    });
    menu->addAction(QStringLiteral("Format data as:"))->setEnabled(false);
    const char* const modes[] = {"&Bytes", "Half-words (little-endian, 2-byte values)",
                                 "Half-words (big-endian, 2-byte values)", "Words (little-endian, 4-byte values)",
                                 "Words (big-endian, 4-byte values)"};
    for (int mode = 0; mode < 5; ++mode)
    {
        QAction* choice = menu->addAction(QString::fromUtf8(modes[mode]));
        choice->setCheckable(true);
        choice->setChecked(mode == m_dumpMode);
        connect(choice, &QAction::triggered, this, [this, mode] { Guarded([this, mode] { SetDumpMode(mode); }); });
    }
    return menu;
}
