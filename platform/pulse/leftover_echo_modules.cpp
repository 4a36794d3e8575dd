/*
 * Finds echo-cancel modules whose source name carries this program's prefix, and unloads them
 * through the connection.
 */
#include "platform/pulse/leftover_echo_modules.h"

#include "platform/pulse/microphone_device.h"
#include "platform/pulse/pulse_connection.h"

#include <string>

namespace norvail {

std::vector<ModuleFacts> leftoverEchoModules(const std::vector<ModuleFacts>& modules)
{
    // The match text is "source_name=", then the own prefix, then "ec_".
    const std::string ours = "source_name=" + std::string(ownSourcePrefix) + "ec_";
    std::vector<ModuleFacts> leftovers;
    for (const ModuleFacts& module : modules) {
        // The match text may appear anywhere in the module's argument.
        if (module.name == "module-echo-cancel" && module.argument.find(ours) != std::string::npos)
            leftovers.push_back(module);
    }
    return leftovers;
}

std::size_t removeLeftoverEchoModules(PulseConnection& connection)
{
    // Unloads the list taken before any unload. The returned count is how many unloads were asked
    // for.
    const std::vector<ModuleFacts> leftovers = leftoverEchoModules(connection.modules());
    for (const ModuleFacts& module : leftovers)
        connection.unloadModule(module.index);
    return leftovers.size();
}

} // namespace norvail
