#include "app/shell/run_norvail.h"
#include "tests/app/fake_provider/fake_provider_host.h"

#include <memory>

// Norvail for trying without a key: provider requests go to a scripted fictional provider on the
// loopback interface, through the same network client.
int main(int argc, char** argv)
{
    return norvail::runNorvail(argc, argv, [argc, argv](norvail::ProviderTransport& network) {
        auto host = std::make_shared<norvail::test::FakeProviderHost>(network, argc, argv);
        return std::shared_ptr<norvail::ProviderTransport>(host, &host->transport());
    });
}
