#include "layout/fields/FieldProducer.h"

#include "layout/fields/Field.h"
#include "layout/fields/FieldProducerGroup.h"
#include "platform/settings/Profile.h"

#include <algorithm>

FieldProducer::FieldProducer(int mode) : m_mode(mode) {}

FieldProducer::~FieldProducer()
{
    for (FieldProducerGroup* group : m_groups)
        group->Unlink(this);
}

int FieldProducer::ModeFromSettings(const zyn::Profile& profile)
{
    return profile.GetProfileInt("ProjectorControl", "Mode", 1) != 0 ? kImmediate : kDeferred;
}

bool FieldProducer::AddConsumer(IConsumer* consumer, Field* field)
{
    if (!m_subscriptions.emplace(consumer, field).second)
        return false;
    m_byField.emplace(field, consumer);
    return true;
}

void FieldProducer::RemoveConsumer(IConsumer* consumer)
{
    auto it = m_subscriptions.lower_bound({consumer, nullptr});
    while (it != m_subscriptions.end() && it->first == consumer)
    {
        m_byField.erase({it->second, consumer});
        it = m_subscriptions.erase(it);
    }
}

bool FieldProducer::IsSubscribed(IConsumer* consumer) const
{
    const auto it = m_subscriptions.lower_bound({consumer, nullptr});
    return it != m_subscriptions.end() && it->first == consumer;
}

FieldSet FieldProducer::FieldsOf(IConsumer* consumer) const
{
    FieldSet fields;
    for (auto it = m_subscriptions.lower_bound({consumer, nullptr});
         it != m_subscriptions.end() && it->first == consumer; ++it)
        fields.insert(it->second);
    return fields;
}

bool FieldProducer::AddGroup(FieldProducerGroup* group)
{
    if (!m_groups.insert(group).second)
        return false;
    group->Add(this);
    return true;
}

bool FieldProducer::SetFieldAndNotify(Field* field, const Value& value, bool force)
{
    const std::optional<Value> before = field->HasValue() ? std::optional<Value>(field->GetValue()) : std::nullopt;
    const bool changed = field->SetValue(value);
    if (!changed && !force)
        return false;
    if (changed && before)
        field->KeepValueBeforeChange(*before);
    if (changed && m_changeListener)
        m_changeListener(*field);
    m_changed.insert(field);
    if (m_mode == kImmediate)
    {
        SendChangedFields();
    }
    else if (m_notifyOwn)
    {
        // Our own windows follow every change at once; the others wait for
        // the explicit send. The field stays recorded for that send.
        NotifyConsumers(Notice::Changed, FieldSet{field});
    }
    return true;
}

Value& FieldProducer::GetFieldValue(Field* field)
{
    if (!field->HasValue())
        NotifyGroups(Notice::Refresh, FieldSet{field});
    return field->GetValue();
}

void FieldProducer::SendChangedFields()
{
    if (m_changed.empty())
        return;
    // Take the set first: consumers may record or send changes of their own
    // meanwhile, and those must neither disturb this walk nor be lost.
    FieldSet sending;
    sending.swap(m_changed);
    try
    {
        NotifyGroups(Notice::Changed, sending);
    }
    catch (...)
    {
        // The changes were not delivered to everyone: keep them recorded.
        m_changed.merge(sending);
        throw;
    }
    // Sent: the consumers have taken what they need of the value before
    // (the command executor, to put it back when a write fails). A field
    // changed again meanwhile still waits, from the same value.
    for (Field* field : sending)
        if (!m_changed.contains(field))
            field->ForgetValueBeforeChange();
}

void FieldProducer::ClearChangedFields()
{
    for (Field* field : m_changed)
        field->ForgetValueBeforeChange();
    m_changed.clear();
}

void FieldProducer::SendAllFields(IConsumer* consumer)
{
    const FieldSet fields = FieldsOf(consumer);
    if (!fields.empty())
        NotifyGroups(Notice::Changed, fields);
}

void FieldProducer::RequestRefresh(IConsumer* consumer)
{
    const FieldSet fields = FieldsOf(consumer);
    if (!fields.empty())
        NotifyGroups(Notice::Refresh, fields);
}

void FieldProducer::NotifyGroups(Notice notice, const FieldSet& fields)
{
    const std::vector<FieldProducerGroup*> groups(m_groups.begin(), m_groups.end());
    for (FieldProducerGroup* group : groups)
    {
        if (!m_groups.contains(group))
            continue;
        if (notice == Notice::Changed)
            group->NotifyChanged(this, fields);
        else
            group->NotifyRefresh(this, fields);
    }
}

void FieldProducer::NotifyConsumers(Notice notice, const FieldSet& fields)
{
    // Each consumer once, however many of the fields it watches.
    std::vector<IConsumer*> consumers;
    for (Field* field : fields)
    {
        for (auto it = m_byField.lower_bound({field, nullptr}); it != m_byField.end() && it->first == field;
             ++it)
            consumers.push_back(it->second);
    }
    std::sort(consumers.begin(), consumers.end());
    consumers.erase(std::unique(consumers.begin(), consumers.end()), consumers.end());

    for (IConsumer* consumer : consumers)
    {
        // A consumer unsubscribed by an earlier call (a window closed by it)
        // may no longer exist.
        if (!IsSubscribed(consumer))
            continue;
        if (notice == Notice::Changed)
            consumer->OnFieldsChanged(this, fields);
        else
            consumer->OnFieldsRefresh(this, fields);
    }
}
