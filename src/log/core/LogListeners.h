#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ILogNotify;
class LogChannel;
class TextBlock;

// The process-wide listener registry: category (a channel name, or "" for
// every channel) to listener, registration order kept within a category. The
// registry does not own its listeners.
//
// Listeners may register and unregister (themselves or others) while they are
// being notified: the output pane builds and drops channel iterators inside
// its flush. An entry removed during a walk is not called any more; an entry
// added during a walk may or may not be called by that walk.

// False when exactly this pair is already registered (nothing changes).
bool RegisterLogListener(const std::string& category, ILogNotify* listener);
// Removes the first matching entry; false when there was none.
bool UnregisterLogListener(const std::string& category, ILogNotify* listener);

// The listeners one channel dispatches to, as the registry last listed them
// for it. Each channel keeps its own; only the registry reads or fills it.
struct LogListenerCache
{
    std::uint64_t version = ~std::uint64_t{0};
    // The listeners (own name first, then "") as listed ...
    std::vector<ILogNotify*> listeners;
    // ... and their registry entries, each blank once its listener is
    // unregistered.
    std::vector<ILogNotify* const*> entries;
};

// Per-channel dispatch: the listeners of the channel's own name in
// registration order, then those of "".
void NotifyLine(LogChannel& channel, const std::string& line);
void NotifyTextAdded(LogChannel& channel);
void NotifyBlockRemoved(LogChannel& channel, TextBlock& block);
void NotifyCleared(LogChannel& channel);
void NotifyTitleChanged(LogChannel& channel);

// Broadcasts to every entry, in category order and registration order within
// a category; a listener registered under several categories is called once
// per entry.
void FlushLogListeners();
void NotifyLogSettingsChanged();
