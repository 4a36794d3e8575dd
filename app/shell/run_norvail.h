#pragma once

#include "app/controllers/provider/provider_transport.h"

#include <functional>
#include <memory>

namespace norvail {

// Puts another client in front of the network client that provider requests go through. It is
// called once, after the application object exists, and what it returns is kept until the
// event loop has ended.
using ProviderRoute = std::function<std::shared_ptr<ProviderTransport>(ProviderTransport& network)>;

// The whole of Norvail's process, from the command line to the end of the event loop; returns
// the exit status. Without a route, provider requests go straight to the network.
int runNorvail(int argc, char** argv, const ProviderRoute& route = {});

} // namespace norvail
