#pragma once

#include "layout/fields/IConsumer.h"

#include <set>

// Producers that hear of each other's changes. A change sent by one producer
// of the group reaches the consumers of every other producer of the group,
// and the sender's own consumers when the sender's notify-own flag is set.
//
// Groups and producers link both ways and own nothing of each other; either
// side unlinks itself when it is destroyed.
class FieldProducerGroup
{
public:
    FieldProducerGroup() = default;
    FieldProducerGroup(const FieldProducerGroup&) = delete;
    FieldProducerGroup& operator=(const FieldProducerGroup&) = delete;
    ~FieldProducerGroup();

    // Links both ways; false when the producer was already in the group.
    bool Add(FieldProducer* producer);
    bool Contains(const FieldProducer* producer) const;

private:
    friend class FieldProducer;

    void NotifyChanged(FieldProducer* sender, const FieldSet& fields);
    // Never reaches the sender, whatever its notify-own flag says: a refresh
    // is a request to the others.
    void NotifyRefresh(FieldProducer* sender, const FieldSet& fields);
    void Unlink(FieldProducer* producer) { m_producers.erase(producer); }

    std::set<FieldProducer*> m_producers;
};
