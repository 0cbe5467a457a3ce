#pragma once

#include "support/EventWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <fcntl.h>
#include <unistd.h>

namespace zyn::test
{
// Runs `call` on a thread of its own and gives back its result, so that a
// call which waits on the FIFO `fifo` fails the test instead of hanging the
// run: after kEventWaitMs the FIFO gets both of its ends, which lets a waiting
// open return, and the next read then sees its end.
template <typename Call> auto WithinSecondsOf(const std::filesystem::path& fifo, Call call)
{
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::milliseconds(kEventWaitMs)) != std::future_status::ready)
    {
        ADD_FAILURE() << "waited on the FIFO " << fifo;
        const int both = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (both >= 0)
            ::close(both);
        // A reader opened meanwhile waits for data; the end of every writer
        // ends its read.
        for (int attempt = 0;
             attempt < 50 && result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
             ++attempt)
        {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        result.wait();
    }
    return result.get();
}
} // namespace zyn::test
