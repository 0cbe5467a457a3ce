#pragma once

#include <set>

class Field;
class FieldProducer;

// A set of fields, ordered by identity (the order means nothing).
using FieldSet = std::set<Field*>;

// Something that cares about fields: a panel window showing them, the command
// executor writing them to the device. Consumers subscribe to fields at a
// FieldProducer and hear of changes made through that producer's groups.
//
// `producer` is the producer whose subscription made the call; `fields` is
// the whole set being sent, not only the fields this consumer watches. The
// set is the producer's own stable copy: a consumer may change fields, and so
// start nested notifications, while it reads it.
class IConsumer
{
public:
    // Supply fresh values of these fields (the command executor reads them
    // from the device; windows have nothing to supply).
    virtual void OnFieldsRefresh(FieldProducer* producer, const FieldSet& fields) = 0;
    // These fields changed.
    virtual void OnFieldsChanged(FieldProducer* producer, const FieldSet& fields) = 0;
    virtual ~IConsumer() = default;
};
