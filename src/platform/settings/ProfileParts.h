#pragma once

// What Profile's translation units share of its insides: the store's cache
// of the file, where saves gave up, and its worker. Not for other code.

#include "platform/CString.h"
#include "platform/settings/FileStamp.h"
#include "platform/settings/GivenUpRecord.h"
#include "platform/settings/Profile.h"
#include "platform/settings/ProfileKeys.h"
#include "platform/settings/ProfileLock.h"
#include "platform/settings/SaveWorker.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zyn
{
// What a read finds without reading the file again while its stamp stays.
// After a save of our own the stamp is that of no file: the next read looks
// at the file, and parses it only when it no longer holds what was written.
struct Profile::Cache
{
    FileStamp stamp;                    // the file's, taken just before it was read
    FileStamp::Clock::time_point seen;  // when `stamp` was first seen
    bool settled = false;               // any change after the read shows in the stamp
    bool unreadable = false;            // the file is there but could not be read: no keys
    std::shared_ptr<std::string> bytes; // what the file holds (the keys' plain values may point into it)
    ProfileKeys keys;
    std::optional<bool> damaged; // whether `bytes` look damaged, once a save asked
};

// Where a save last gave up waiting for whoever holds the turn or QSettings'
// lock: a later save gives up at once while that holder shows nothing new.
struct Profile::GivenUp
{
    std::optional<ProfileLock::GivenUp> standstill;
    std::optional<WritersGivenUp> writers; // writing the file in place when a save gave up on them
};

// Saves made on a thread of the store's own (SaveOnAWorker).
struct Profile::Saver
{
    std::optional<std::uint32_t> holdMs;
    Waiting waiting;
    bool behind = false; // a write stopped waiting for the changes not saved yet (m_mutex)
    // Since when the save under way waits for another program (m_mutex).
    std::optional<std::chrono::steady_clock::time_point> waitingSince;
    SaveStep step = SaveStep::Working; // what the save under way does (m_mutex)
    std::vector<pid_t> writers;        // who writes the file, while it waits for them (m_mutex)
    CString told;                      // what `waiting` heard last (m_mutex)
    std::unique_ptr<SaveWorker> worker; // last: its thread runs once the rest is there
};

// How long a write of a run nobody sees waits for its save before it tells
// what the save waits for.
inline constexpr std::uint32_t kTellWaitingMs = 1000;
} // namespace zyn
