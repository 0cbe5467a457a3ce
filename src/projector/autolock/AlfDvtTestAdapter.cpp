#include "projector/autolock/AlfDvtTestAdapter.h"

#include <string_view>
#include <utility>

static_assert(IAutolockTest::kRunning == AlfDvtTest::kRunning, "the button tests the sequencer's running state");
static_assert(std::string_view(AlfDvtTest::kVersion) == BuiltInButtonCommands::kAutolockVersion,
              "the button's banner names the sequencer's version");
static_assert(std::string_view(AlfDvtTest::kLogChannel) == BuiltInButtonCommands::kAutolockChannel,
              "the button and the sequencer report on one channel");

namespace
{
// Sets a flag for the length of a scope, however the scope ends.
class FlagScope
{
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};
} // namespace

AlfDvtTestAdapter::AlfDvtTestAdapter(std::function<void()> commitEdits)
    : m_runner(std::move(commitEdits)), m_log(AlfDvtTest::kLogChannel), m_test(m_runner, m_log)
{
}

int AlfDvtTestAdapter::GetState() const
{
    return m_initialising ? AlfDvtTest::kRunning : m_test.GetState();
}

bool AlfDvtTestAdapter::Init()
{
    const FlagScope initialising(m_initialising);
    return m_test.Init();
}

bool AlfDvtTestAdapter::RunStep()
{
    // Pressed again while Init waits on the device: the test stays as it is.
    if (m_initialising)
        return true;
    return m_test.RunStep();
}
