// The fake projector server plug-in: the simulated server over a simulated
// projector of its own, exported as TarveshProjectorServer, and
// FakeTarvesh_Server for the test to reach it. A variant built with
// -DOMIT_TarveshProjectorServer leaves the entry point out.

#include "links/server/ProjectorServer.h"
#include "sim/TarveshSimServer.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
zyn::sim::TarveshSimServer& Server()
{
    static zyn::sim::ProjectorModel model;
    static zyn::sim::TarveshSimServer server(model);
    return server;
}
} // namespace

#ifndef OMIT_TarveshProjectorServer
FAKE_EXPORT zyn::ProjectorServer* TarveshProjectorServer()
{
    return &Server();
}
#endif

FAKE_EXPORT zyn::sim::TarveshSimServer* FakeTarvesh_Server()
{
    return &Server();
}
