#include "layout/fields/FieldProducerGroup.h"

#include "layout/fields/FieldProducer.h"

#include <vector>

FieldProducerGroup::~FieldProducerGroup()
{
    for (FieldProducer* producer : m_producers)
        producer->Unlink(this);
}

bool FieldProducerGroup::Add(FieldProducer* producer)
{
    if (!m_producers.insert(producer).second)
        return false;
    producer->AddGroup(this);
    return true;
}

bool FieldProducerGroup::Contains(const FieldProducer* producer) const
{
    return m_producers.contains(const_cast<FieldProducer*>(producer));
}

void FieldProducerGroup::NotifyChanged(FieldProducer* sender, const FieldSet& fields)
{
    // Walk a copy: a consumer may destroy a producer of the group (which
    // unlinks it) while we are on our way.
    const std::vector<FieldProducer*> producers(m_producers.begin(), m_producers.end());
    for (FieldProducer* producer : producers)
    {
        if (!m_producers.contains(producer))
            continue;
        if (producer != sender || sender->m_notifyOwn)
            producer->NotifyConsumers(FieldProducer::Notice::Changed, fields);
    }
}

void FieldProducerGroup::NotifyRefresh(FieldProducer* sender, const FieldSet& fields)
{
    const std::vector<FieldProducer*> producers(m_producers.begin(), m_producers.end());
    for (FieldProducer* producer : producers)
    {
        if (producer != sender && m_producers.contains(producer))
            producer->NotifyConsumers(FieldProducer::Notice::Refresh, fields);
    }
}
