#include "layout/widgets/DisableAbleWidget.h"

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldLookup.h"
#include "layout/fields/FieldProducer.h"
#include "layout/pages/IConsumerWnd.h"
#include "layout/parser/LayoutSyntax.h"
#include "layout/parser/TagWidget.h"
#include "values/Expression.h"

#include <QWidget>

#include <exception>

DisableAbleWidget::DisableAbleWidget(IConsumerWnd& owner, TagWidget& element)
    : m_element(element), m_disable(element.disable), m_owner(owner)
{
}

int DisableAbleWidget::GetStyle() const
{
    return m_element.style == -1 ? LayoutSyntax::DefaultStyle(m_element.GetKind()) : m_element.style;
}

IWidget* DisableAbleWidget::FromControl(const QWidget* control)
{
    if (!control)
        return nullptr;
    return dynamic_cast<IWidget*>(const_cast<QWidget*>(control));
}

void DisableAbleWidget::SetSource(const CString& name)
{
    FieldList::GetInstance().SetValue("_Source", Value(name));
}

void DisableAbleWidget::Guarded(const std::function<void()>& action) noexcept
{
    try
    {
        action();
    }
    catch (const CString& error)
    {
        m_owner.Report(error);
    }
    catch (const std::exception& error)
    {
        m_owner.Report(CString(error.what()));
    }
    catch (...)
    {
        m_owner.Report("Unexpected error");
    }
}

void DisableAbleWidget::UpdateEnable()
{
    bool enabled = true;
    if (!m_disable.IsEmpty())
    {
        try
        {
            Expression expression;
            // Every field the expression reads must exist, and one without a
            // value is asked for it (possibly from the device) first.
            FieldProducer* producer = m_owner.GetProducer();
            for (const CString& name : expression.GetIdentifiers(m_disable, false))
            {
                Field* field = FieldList::GetInstance().GetOrCreate(name);
                if (producer)
                    producer->GetFieldValue(field);
            }
            FieldLookup symbols;
            enabled = !static_cast<bool>(expression.Evaluate(&symbols, m_disable));
            m_lastError.Empty();
        }
        catch (const CString& error)
        {
            enabled = true;
            const CString text = "Disable expression error: " + m_disable + " : " + error;
            if (text != m_lastError)
                m_owner.Report(text);
            m_lastError = text;
        }
    }
    if (QWidget* control = GetWnd())
        control->setEnabled(enabled);
}
