#include "app/model/failure_text.h"

#include "core/record/engine_error.h"
#include "platform/storage/consultant_profile_store.h"

namespace norvail {

std::string describeFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const EngineError& engineError) {
        return std::string(name(engineError.kind()));
    } catch (const ConsultantProfileStore::Failure& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        std::string text = other.what();
        if (const auto end = text.find('\n'); end != std::string::npos)
            text.resize(end);
        return text;
    } catch (...) {
        return "unknown error";
    }
}

} // namespace norvail
