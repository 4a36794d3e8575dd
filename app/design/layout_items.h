#pragma once

class QLayout;

namespace norvail {

// Takes every item out of `layout` and deletes it, its widgets later (they may be sending the
// signal that asked for the rebuild): they leave their window at once. For blocks of rows built
// again from their data.
void deleteLayoutItems(QLayout& layout);

} // namespace norvail
