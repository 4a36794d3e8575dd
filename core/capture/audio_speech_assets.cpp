/*
 * Checks, before any audio is taken, that on-device speech can serve the configured locale, then
 * reserves that locale's models for the run, and separately decides whether fast results can be
 * used. prepare goes through engine availability, locale resolution, standard-module status and
 * the installed-locale list, then reserves and re-reads the status. Any throw after the
 * reservation gives the reservation back before it propagates. authority.checkStart() follows
 * every engine call, so whatever it raises comes up before the next engine step. resolve never
 * fails on a shortfall: it posts one status notice and returns false.
 */
#include "core/capture/audio_speech_assets.h"

#include <algorithm>

namespace norvail {

namespace {

// [[noreturn]] lets callers use this as the last statement of a path that would otherwise have to
// return a value.
[[noreturn]] void unavailable(std::string message)
{
    throw AudioCaptureError::unavailable(std::move(message));
}

std::string unsupportedMessage(const std::string& locale)
{
    return "The local speech assets for " + locale + " are unsupported on this device.";
}

// Downloads are never offered here: the installation request is asked for as the steps say, and
// a request that does come back is run.
bool install(
    SpeechEngine& engine, const SpeechModule& module, const AudioCaptureAuthority& authority)
{
    // With no request, or a request without a downloadAndInstall callback, nothing is installed
    // and only the status read below decides.
    std::optional<InstallRequest> request = engine.installationRequest(module);
    authority.checkStart();
    if (request && request->downloadAndInstall) {
        std::optional<std::string> failure;
        // The lambda stores into a local by reference, and failure is read as soon as the call
        // returns. So only an error reported before downloadAndInstall returns turns into an
        // exception.
        request->downloadAndInstall(
            [&failure](std::optional<std::string> error) { failure = std::move(error); });
        if (failure) {
            throw AudioCaptureError::unavailable(*failure);
        }
        authority.checkStart();
    }
    // Only installed counts as success; any other status returns false and leaves the message to
    // the caller.
    const AssetStatus status = engine.status(module);
    authority.checkStart();
    return status == AssetStatus::installed;
}

} // namespace

PreparedSpeech AudioSpeechAssets::prepare(const CaptureConfiguration& configuration,
    const AudioCaptureAuthority& authority, AudioEventMailbox& mailbox, SpeechEngine& engine)
{
    (void)mailbox; // the Linux engines never download, so preparation reports no progress
    if (!engine.isAvailable()) {
        unavailable("Local speech recognition is unavailable on this computer. No remote speech "
                    "service was selected.");
    }
    // From here on, the engine's returned locale string is used, not the configured identifier.
    const std::optional<std::string> supported
        = engine.supportedLocale(configuration.localeIdentifier);
    if (!supported) {
        unavailable("Local speech does not support the selected locale "
            + configuration.localeIdentifier + ". Select a supported locale before starting.");
    }
    const std::string& locale = *supported;
    authority.checkStart();
    const SpeechModule standard { locale, /*fastResults=*/false };
    AssetStatus status = engine.status(standard);
    authority.checkStart();
    if (status == AssetStatus::unsupported) {
        unavailable(unsupportedMessage(locale));
    }
    // This fails early only when the locale is missing from the installed list and downloads are
    // not allowed. If the locale is listed, or downloads are allowed, it goes on to reserve and
    // re-check.
    if (status != AssetStatus::installed) {
        const std::vector<std::string> installed = engine.installedLocales();
        authority.checkStart();
        if (std::ranges::find(installed, locale) == installed.end()
            && !configuration.allowAssetDownload) {
            const std::string folder = engine.modelFolder(locale);
            // The advice names a folder only when the engine reports one for this locale.
            const std::string advice = folder.empty()
                ? "Install a speech model for " + locale
                : "Unpack a Vosk model for " + locale + " into " + folder;
            unavailable("Local speech assets for " + locale + " are not installed. " + advice
                + " before starting; audio capture has not begun.");
        }
    }
    // Only a reservation this call owns is released on failure; otherwise the engine's reservation
    // is left alone.
    const bool owns = engine.reserve(locale);
    try {
        authority.checkStart();
        // The status is read again after reserving, so the decision rests on the state once the
        // models are held.
        status = engine.status(standard);
        authority.checkStart();
        if (status == AssetStatus::unsupported) {
            unavailable(unsupportedMessage(locale));
        }
        if (status == AssetStatus::installed) {
            return { locale, owns };
        }
        if (configuration.allowAssetDownload) {
            if (install(engine, standard, authority)) {
                return { locale, owns };
            }
            unavailable("Local speech models are not installed; Norvail does not download "
                        "models. Capture was not started.");
        }
        // Reached when the module is neither installed nor unsupported and downloads are off, for
        // example when the locale is listed as installed but the standard module status says
        // otherwise.
        unavailable("Local speech assets for " + locale
            + " are not ready for this transcription configuration. Capture has not begun.");
    } catch (...) {
        if (owns) {
            engine.release(locale);
        }
        throw;
    }
}

bool AudioSpeechFastAssets::resolve(const std::string& locale,
    const CaptureConfiguration& configuration, const AudioCaptureAuthority& authority,
    AudioEventMailbox& mailbox, SpeechEngine& engine)
{
    // With fast results turned off, no engine call is made and no notice is sent.
    if (!configuration.fastSpeechResults) {
        return false;
    }
    const SpeechModule fast { locale, /*fastResults=*/true };
    const AssetStatus status = engine.status(fast);
    authority.checkStart();
    if (status == AssetStatus::installed) {
        return true;
    }
    std::string reason;
    if (status == AssetStatus::unsupported) {
        reason = "this device does not support it for " + locale;
    } else if (configuration.allowAssetDownload) {
        // A cancelled error is rethrown. Any other AudioCaptureError is downgraded to the notice
        // below after one more checkStart, so a stop during the failed install still ends the run.
        // Exceptions of other types are not caught.
        try {
            if (install(engine, fast, authority)) {
                return true;
            }
            reason = "its local speech assets did not finish installing";
        } catch (const AudioCaptureError& error) {
            if (error.kind() == AudioCaptureError::Kind::cancelled) {
                throw;
            }
            authority.checkStart();
            reason = "its local speech assets could not be installed";
        }
    } else {
        reason = "its local speech assets are not installed";
    }
    // Each path that reaches here sends exactly one status event before returning false.
    mailbox.send({ CaptureEvent::Status { "Faster transcript is unavailable because " + reason
        + ". Capture continues with standard local speech; text arrives a few seconds later. The "
          "audio source and scope are unchanged." } });
    return false;
}

} // namespace norvail
