#include "platform/consent/consent_store.h"

#include "core/consent/consent_error.h"
#include "platform/files/atomic_file.h"

#include <exception>
#include <system_error>

namespace norvail {

ConsentStore::ConsentStore(const WallClock& clock)
    : m_clock(clock)
    , m_problem(std::string(loadingText))
{
}

void ConsentStore::setObservers(
    std::function<void()> bookChanged, std::function<void()> problemChanged)
{
    m_bookChanged = std::move(bookChanged);
    m_problemChanged = std::move(problemChanged);
}

void ConsentStore::setBook(ConsentBook book)
{
    if (book == m_book)
        return;
    m_book = std::move(book);
    if (m_bookChanged)
        m_bookChanged();
}

void ConsentStore::setProblem(std::optional<std::string> problem)
{
    if (problem == m_problem)
        return;
    m_problem = std::move(problem);
    if (m_problemChanged)
        m_problemChanged();
}

void ConsentStore::load(const std::filesystem::path& root)
{
    if (m_location)
        return;
    const std::filesystem::path file = root / fileName;
    m_location = file;

    // "Missing" also covers a path through something that is not a folder, as the file
    // cannot be there; any other failure to look means the file may exist and is left alone.
    std::error_code error;
    const std::filesystem::file_status found = std::filesystem::status(file, error);
    if (found.type() == std::filesystem::file_type::not_found) {
        setProblem(std::nullopt);
        if (apply(ConsentBook::starter(m_clock.now())))
            setProblem(std::string(starterNotSavedText));
        return;
    }
    try {
        if (error)
            throw std::system_error(error);
        ConsentBook read = ConsentBook::decode(readFileBounded(file, maxFileBytes));
        setBook(std::move(read));
        setProblem(std::nullopt);
    } catch (const std::exception&) {
        // Whatever the reason, the file stays exactly as found and nothing overwrites it.
        setProblem(std::string(unreadableText));
    }
}

void ConsentStore::failedToLocateStorage()
{
    m_location.reset();
    setProblem(std::string(storageUnavailableText));
}

std::optional<std::string> ConsentStore::update(const std::function<void(ConsentBook&)>& change)
{
    if (m_problem)
        return m_problem;
    ConsentBook changed = m_book;
    try {
        change(changed);
    } catch (const ConsentError& refusal) {
        return std::string(refusal.message());
    } catch (...) {
        // The change did not complete; the copy is dropped and nothing is saved.
        return std::string(changeFailedText);
    }
    return apply(changed);
}

std::optional<std::string> ConsentStore::apply(const ConsentBook& changed)
{
    if (changed == m_book)
        return std::nullopt;
    if (m_problem || !m_location)
        return m_problem ? m_problem : std::string(notOpenText);
    try {
        const std::string bytes = encoded(changed);
        if (bytes.size() > maxFileBytes)
            return std::string(saveFailedText);
        createPrivateFolder(m_location->parent_path());
        writeFileAtomically(*m_location, bytes);
    } catch (const std::exception&) {
        return std::string(saveFailedText);
    }
    setBook(changed);
    return std::nullopt;
}

} // namespace norvail
