/*
 * Describes the workspace pages through one constexpr table of raw string, title and an advanced
 * flag. A compile-time pass checks that the rows follow declaration order and that the main pages
 * come before the advanced ones. So the main and advanced lists are just the front and back of one
 * order array, split at mainPageCount.
 */
#include "app/values/workspace_page.h"

#include <array>
#include <utility>

namespace norvail {

namespace {

struct PageRow {
    WorkspacePage page;
    std::string_view raw;
    std::string_view title;
    bool advanced;
};

} // namespace

static constexpr std::array pageTable = {
    PageRow { WorkspacePage::prepare, "prepare", "Prepare", false },
    PageRow { WorkspacePage::live, "live", "Live call", false },
    PageRow { WorkspacePage::afterCall, "afterCall", "After the call", false },
    PageRow { WorkspacePage::settings, "settings", "Settings", false },
    PageRow { WorkspacePage::transcript, "transcript", "Transcript", true },
    PageRow { WorkspacePage::record, "record", "Opportunity record", true },
    PageRow { WorkspacePage::stage, "stage", "Stage decision", true },
};

static const PageRow& row(WorkspacePage page) noexcept
{
    // Direct indexing relies on the order check below: row i holds the page whose value is i.
    return pageTable[static_cast<std::size_t>(std::to_underlying(page))];
}

// Declaration order, main pages first: the two groups are slices of it.
static constexpr auto pageOrder = [] {
    std::array<WorkspacePage, pageTable.size()> order {};
    bool advancedSeen = false;
    for (std::size_t index = 0; index < pageTable.size(); ++index) {
        if (std::to_underlying(pageTable[index].page) != static_cast<int>(index))
            throw "the page table must list every page in declaration order";
        // A main page listed after an advanced one would land in the advanced slice, so
        // compilation stops here.
        if (advancedSeen && !pageTable[index].advanced)
            throw "the main pages must come before the advanced ones";
        advancedSeen = advancedSeen || pageTable[index].advanced;
        order[index] = pageTable[index].page;
    }
    return order;
}();

// With this table the count is four, so mainPages() holds prepare through settings and
// advancedPages() holds transcript, record and stage.
static constexpr std::size_t mainPageCount = [] {
    std::size_t count = 0;
    for (const PageRow& page : pageTable)
        count += page.advanced ? 0 : 1;
    return count;
}();

std::span<const WorkspacePage> allWorkspacePages() noexcept
{
    return pageOrder;
}

std::span<const WorkspacePage> mainPages() noexcept
{
    return std::span(pageOrder).first(mainPageCount);
}

std::span<const WorkspacePage> advancedPages() noexcept
{
    return std::span(pageOrder).subspan(mainPageCount);
}

std::string_view rawValue(WorkspacePage page) noexcept
{
    return row(page).raw;
}
std::string_view title(WorkspacePage page) noexcept
{
    return row(page).title;
}
bool isAdvanced(WorkspacePage page) noexcept
{
    return row(page).advanced;
}

std::optional<WorkspacePage> workspacePageFromRaw(std::string_view raw) noexcept
{
    for (const PageRow& page : pageTable) {
        // The match on the raw string is exact, so "aftercall" finds nothing.
        if (page.raw == raw)
            return page.page;
    }
    return std::nullopt;
}

} // namespace norvail
