/*
 * Maps each named text role to a fixed font: body-face roles at sizes 10 to 16 with the weight the
 * caller picks, and heading-face titles at 27 to 32.
 */
#include "app/design/metrics.h"

#include "app/design/app_type.h"

namespace norvail::TextRole {

QFont badge(QFont::Weight weight)
{
    return AppType::body(10, weight);
}
QFont caption(QFont::Weight weight)
{
    return AppType::body(11, weight);
}
QFont footnote(QFont::Weight weight)
{
    return AppType::body(12, weight);
}
QFont control(QFont::Weight weight)
{
    return AppType::body(13, weight);
}
QFont text(QFont::Weight weight)
{
    // The plain text role takes AppType's default body size rather than a number of its own.
    return AppType::body(AppType::defaultBodySize, weight);
}
QFont lead(QFont::Weight weight)
{
    return AppType::body(15, weight);
}
QFont large(QFont::Weight weight)
{
    return AppType::body(16, weight);
}
QFont cardTitle()
{
    return AppType::heading(27);
}
QFont sectionTitle()
{
    return AppType::heading(28);
}
QFont blockTitle()
{
    return AppType::heading(30);
}
QFont sheetTitle()
{
    return AppType::heading(32);
}

} // namespace norvail::TextRole
