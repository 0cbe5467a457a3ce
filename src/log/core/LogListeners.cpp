#include "log/core/LogListeners.h"

#include "log/core/ILogNotify.h"
#include "log/core/LogChannel.h"

#include <cstdint>
#include <map>
#include <tuple>

namespace
{
// A node-based multimap keeps every other entry's position valid while one
// is inserted. Removal during a walk only blanks the entry; the blanked
// entries are erased once the outermost walk has ended, so a walk never
// steps on a freed node.
class Registry
{
public:
    static Registry& Instance()
    {
        static Registry registry;
        return registry;
    }

    bool Register(const std::string& category, ILogNotify* listener)
    {
        auto [first, last] = m_entries.equal_range(category);
        for (auto it = first; it != last; ++it)
            if (it->second == listener)
                return false;
        m_entries.emplace_hint(last, category, listener);
        ++m_version;
        return true;
    }

    bool Unregister(const std::string& category, ILogNotify* listener)
    {
        auto [first, last] = m_entries.equal_range(category);
        for (auto it = first; it != last; ++it)
        {
            if (it->second != listener)
                continue;
            ++m_version;
            if (m_walkDepth > 0)
            {
                it->second = nullptr;
                m_hasBlanks = true;
            }
            else
            {
                m_entries.erase(it);
            }
            return true;
        }
        return false;
    }

    template <class Call> void Dispatch(const std::string& channelName, Call call)
    {
        if (m_entries.empty())
            return;
        Walk walk(*this);
        if (!channelName.empty())
        {
            // Copied: a nested dispatch may replace the memo.
            const auto [first, last] = Range(channelName);
            for (auto it = first; it != last; ++it)
                if (it->second)
                    call(*it->second);
        }
        // "" sorts first: its entries open the map, no search needed.
        for (auto it = m_entries.begin(); it != m_entries.end() && it->first.empty(); ++it)
            if (it->second)
                call(*it->second);
    }

    // The same over the channel's own list, which is listed anew when the
    // registry has changed since. A list is never listed anew during a walk
    // (an outer walk may be going through it): a stale one then falls back
    // to the search by name.
    template <class Call> void Dispatch(LogChannel& channel, Call call)
    {
        if (m_entries.empty())
            return;
        LogListenerCache& cache = channel.ListenerCache();
        if (cache.version != m_version)
        {
            if (m_walkDepth > 0)
            {
                Dispatch(channel.GetName(), call);
                return;
            }
            List(channel.GetName(), cache);
        }
        if (cache.listeners.empty())
            return;
        Walk walk(*this);
        // Nothing relists this cache while a walk is on, so its vectors stay
        // as they are. While the registry is unchanged no entry has been
        // blanked, and the listener listed is still the entry's.
        for (std::size_t i = 0; i < cache.listeners.size(); ++i)
            if (ILogNotify* listener = m_version == cache.version ? cache.listeners[i] : *cache.entries[i])
                call(*listener);
    }

    template <class Call> void Broadcast(Call call)
    {
        Walk walk(*this);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second)
                call(*it->second);
    }

private:
    class Walk
    {
    public:
        explicit Walk(Registry& registry) : m_registry(registry) { ++m_registry.m_walkDepth; }
        ~Walk()
        {
            if (--m_registry.m_walkDepth == 0 && m_registry.m_hasBlanks)
                m_registry.EraseBlanks();
        }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        Registry& m_registry;
    };

    using Entries = std::multimap<std::string, ILogNotify*, std::less<>>;
    using Iterator = Entries::iterator;

    // The entries of one channel name, for a dispatch during a walk that
    // finds its channel's list stale. The last range found is kept until the
    // registry changes. The range stays valid during a walk: nothing is
    // erased while one is on, and an entry added to this category lands
    // before the range's end.
    std::pair<Iterator, Iterator> Range(const std::string& category)
    {
        if (m_memoVersion != m_version || m_memoCategory != category)
        {
            std::tie(m_memoFirst, m_memoLast) = m_entries.equal_range(category);
            m_memoCategory = category;
            m_memoVersion = m_version;
        }
        return {m_memoFirst, m_memoLast};
    }

    void List(const std::string& channelName, LogListenerCache& cache)
    {
        cache.listeners.clear();
        cache.entries.clear();
        const auto add = [&](Iterator it)
        {
            cache.listeners.push_back(it->second);
            cache.entries.push_back(&it->second);
        };
        if (!channelName.empty())
        {
            const auto [first, last] = m_entries.equal_range(channelName);
            for (auto it = first; it != last; ++it)
                add(it);
        }
        for (auto it = m_entries.begin(); it != m_entries.end() && it->first.empty(); ++it)
            add(it);
        cache.version = m_version;
    }

    void EraseBlanks()
    {
        std::erase_if(m_entries, [](const auto& entry) { return entry.second == nullptr; });
        m_hasBlanks = false;
        ++m_version;
    }

    Entries m_entries;
    std::uint64_t m_version = 0;
    std::uint64_t m_memoVersion = ~std::uint64_t{0};
    std::string m_memoCategory;
    Iterator m_memoFirst;
    Iterator m_memoLast;
    int m_walkDepth = 0;
    bool m_hasBlanks = false;
};
} // namespace

bool RegisterLogListener(const std::string& category, ILogNotify* listener)
{
    return Registry::Instance().Register(category, listener);
}

bool UnregisterLogListener(const std::string& category, ILogNotify* listener)
{
    return Registry::Instance().Unregister(category, listener);
}

void NotifyLine(LogChannel& channel, const std::string& line)
{
    const std::string& name = channel.GetName();
    Registry::Instance().Dispatch(channel,
                                  [&](ILogNotify& l)
                                  {
                                      if (l.TakesLines())
                                          l.OnLine(name, line);
                                  });
}

void NotifyTextAdded(LogChannel& channel)
{
    Registry::Instance().Dispatch(channel,
                                  [&](ILogNotify& l)
                                  {
                                      if (l.TakesTextAdded())
                                          l.OnTextAdded(channel);
                                  });
}

void NotifyBlockRemoved(LogChannel& channel, TextBlock& block)
{
    Registry::Instance().Dispatch(channel, [&](ILogNotify& l) { l.OnBlockRemoved(channel, block); });
}

void NotifyCleared(LogChannel& channel)
{
    Registry::Instance().Dispatch(channel, [&](ILogNotify& l) { l.OnCleared(channel); });
}

void NotifyTitleChanged(LogChannel& channel)
{
    Registry::Instance().Dispatch(channel, [&](ILogNotify& l) { l.OnTitleChanged(channel); });
}

void FlushLogListeners()
{
    Registry::Instance().Broadcast([](ILogNotify& l) { l.OnFlush(); });
}

void NotifyLogSettingsChanged()
{
    Registry::Instance().Broadcast([](ILogNotify& l) { l.OnSettingsChanged(); });
}
