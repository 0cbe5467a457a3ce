#pragma once

#include "links/server/ProjectorServer.h"
#include "sim/ProjectorModel.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zyn::sim
{
// A projector server over the simulated projector. Its projector objects
// write a request's data to the register the request names on the device at
// the projector's address (one sub-address byte up to 255, else two) and
// read from the device's current register; every member call is journalled as
// "Object.Member" or "Object.Member=value", the objects named in creation
// order: "Projector", "Buffer1", "Buffer2"...
//
// Failures are planned per member name: the next call of that member throws
// the given error instead of doing its work.
class TarveshSimServer : public ProjectorServer
{
public:
    explicit TarveshSimServer(ProjectorModel& model);
    ~TarveshSimServer() override;

    std::unique_ptr<ITarveshProjector> CreateProjector() override;
    std::unique_ptr<ITarveshIOBuffer> CreateIOBuffer() override;

    std::vector<std::string> Calls() const;
    void ClearCalls();
    void FailNext(const std::string& member, ServerError error);

    // What the projector reports.
    std::string descriptionText = "Simulated shared projector";
    std::int32_t speed = 100;
    std::int32_t canSetSpeed = 1;
    std::int32_t writeResponse = 1;
    std::int32_t driverType = 2;
    std::int32_t maxMsgSize = 256;
    // Reads answer this many bytes instead of the length asked for (-1: as
    // asked).
    int replyLength = -1;
    // Creations that answer null instead of an object.
    bool refuseProjector = false;
    int refuseBuffersFrom = 0; // 0: none; n: the n-th buffer and later

    ProjectorModel& Model() { return m_model; }

    // Used by the objects.
    void Note(const std::string& call);
    void Check(const std::string& member);

private:
    ProjectorModel& m_model;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<std::string, ServerError> m_failures;
    int m_buffers = 0;
};
} // namespace zyn::sim
