#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace norvail {

// The pages of the workspace window, in sidebar order. The raw value of a page is its case name.
enum class WorkspacePage { prepare, live, afterCall, settings, transcript, record, stage };

// Every page, in declaration order.
[[nodiscard]] std::span<const WorkspacePage> allWorkspacePages() noexcept;
// The main pages (prepare, live, afterCall, settings) and the advanced ones (transcript, record,
// stage), each in declaration order.
[[nodiscard]] std::span<const WorkspacePage> mainPages() noexcept;
[[nodiscard]] std::span<const WorkspacePage> advancedPages() noexcept;

[[nodiscard]] std::string_view rawValue(WorkspacePage page) noexcept;
// The sidebar title ("After the call").
[[nodiscard]] std::string_view title(WorkspacePage page) noexcept;
[[nodiscard]] bool isAdvanced(WorkspacePage page) noexcept;

// The page whose raw value is exactly `raw` (case-sensitive); nothing for any other text.
[[nodiscard]] std::optional<WorkspacePage> workspacePageFromRaw(std::string_view raw) noexcept;

} // namespace norvail
