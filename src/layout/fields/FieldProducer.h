#pragma once

#include "layout/fields/IConsumer.h"
#include "values/Value.h"

#include <functional>
#include <set>
#include <utility>
#include <vector>

class Field;
class FieldProducerGroup;

namespace zyn
{
class Profile;
}

// Carries field changes from the code that sets them to the consumers that
// care. A producer holds the subscriptions of its consumers, the fields
// changed through it and not yet sent, and links to groups of producers.
// Changes travel only through groups: a producer in no group notifies nobody.
//
// Mode kImmediate sends every change at once. Any other mode records changes
// until SendChangedFields; with notify-own set, the producer's own consumers
// still hear of each change at once, one field at a time.
//
// Consumers are called from a stable copy of the subscriptions, so a
// consumer may set fields (nested notifications run to their end first),
// subscribe, or unsubscribe itself or others while it is being called; a
// consumer removed during a notification is not called afterwards.
class FieldProducer
{
public:
    static constexpr int kImmediate = 1;
    static constexpr int kDeferred = 2;

    // Notify-own starts set.
    explicit FieldProducer(int mode);
    FieldProducer(const FieldProducer&) = delete;
    FieldProducer& operator=(const FieldProducer&) = delete;
    ~FieldProducer();

    // The panel windows' mode from the settings: any non-zero "Mode" in
    // "ProjectorControl" (1 when absent) means immediate, 0 deferred.
    static int ModeFromSettings(const zyn::Profile& profile);

    // False when the pair was already subscribed.
    bool AddConsumer(IConsumer* consumer, Field* field);
    // Drops every subscription of the consumer; a consumer being destroyed
    // must call it (panel windows do).
    void RemoveConsumer(IConsumer* consumer);
    // Links both ways; false when already linked.
    bool AddGroup(FieldProducerGroup* group);

    // Sets the field and records the change; in immediate mode sends it.
    // Without `force`, a value equal to the current one (see Field::SetValue)
    // records and sends nothing and answers false. True when recorded. The
    // field keeps its value from before the first change recorded until the
    // send (Field::GetValueBeforeChange).
    bool SetFieldAndNotify(Field* field, const Value& value, bool force = false);
    // The field's value; a field that has none yet is first offered to the
    // group for a refresh (the command executor may read it from the device).
    // Unsigned 0 when nobody supplied one.
    Value& GetFieldValue(Field* field);
    // Sends the recorded changes through the groups and forgets them. When a
    // consumer throws, the fields stay recorded and the exception passes on.
    void SendChangedFields();
    // Sends every field the consumer subscribes to, as changed; the recorded
    // changes are left alone.
    void SendAllFields(IConsumer* consumer);
    // Asks the other producers of the groups to refresh every field the
    // consumer subscribes to.
    void RequestRefresh(IConsumer* consumer);

    int GetMode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    bool GetNotifyOwn() const { return m_notifyOwn; }
    void SetNotifyOwn(bool notifyOwn) { m_notifyOwn = notifyOwn; }
    const FieldSet& GetChangedFields() const { return m_changed; }
    void ClearChangedFields();

    // Told of each field whose value SetFieldAndNotify changed, before anyone
    // is notified (a forced send of an equal value changed nothing). The
    // projector tool learns from it that the panel's settings were edited.
    using ChangeListener = std::function<void(const Field& field)>;
    void SetChangeListener(ChangeListener listener) { m_changeListener = std::move(listener); }

private:
    friend class FieldProducerGroup;

    enum class Notice
    {
        Changed,
        Refresh,
    };

    void NotifyGroups(Notice notice, const FieldSet& fields);
    void NotifyConsumers(Notice notice, const FieldSet& fields);
    FieldSet FieldsOf(IConsumer* consumer) const;
    bool IsSubscribed(IConsumer* consumer) const;
    void Unlink(FieldProducerGroup* group) { m_groups.erase(group); }

    // The same subscriptions twice: by consumer, and by field for finding
    // the consumers of a change.
    std::set<std::pair<IConsumer*, Field*>> m_subscriptions;
    std::set<std::pair<Field*, IConsumer*>> m_byField;
    std::set<FieldProducerGroup*> m_groups;
    FieldSet m_changed;
    ChangeListener m_changeListener;
    int m_mode;
    bool m_notifyOwn = true;
};
